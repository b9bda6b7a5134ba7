#include "publish/Publisher.h"

#include "publish/MosquittoConnection.h"

#include <QtDebug>
#include <algorithm>
#include <cmath>

namespace publish {

Publisher::Publisher(QObject* parent) : QObject(parent) {
    for (QTimer* timer : {&m_retryTimer, &m_connectTimer, &m_stopTimer, &m_pumpTimer})
        timer->setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &Publisher::connectToBroker);
    connect(&m_connectTimer, &QTimer::timeout, this, &Publisher::connectTimedOut);
    connect(&m_stopTimer, &QTimer::timeout, this, &Publisher::finishStop);
    connect(&m_pumpTimer, &QTimer::timeout, this, &Publisher::pump);
}

Publisher::~Publisher() {
    delete m_connection;
}

QString Publisher::start(const MqttSettings& settings) {
    if (m_state != State::Off)
        return QStringLiteral("publishing has already started");
    if (!settings.enabled)
        return {};
    const QStringList problems = checkSettingFiles(settings);
    if (!problems.isEmpty())
        return problems.join(u'\n');
    std::optional<QByteArray> password;
    if (!settings.passwordFile.isEmpty()) {
        QString problem;
        password = readPasswordFile(settings.passwordFile, &problem);
        if (!password)
            return problem;
    }
    m_settings = settings;
    m_password = std::move(password);
    m_topics = Topics(settings.topicPrefix);
    m_queue = OutgoingQueue(settings.queueLimit);
    m_retained = {{m_topics.status(), statusOnlinePayload()}};
    m_retryPause = m_timing.firstRetry;
    setState(State::Connecting);
    connectToBroker();
    return {};
}

void Publisher::stop() {
    switch (m_state) {
    case State::Off:
    case State::Stopping:
        return;
    case State::Connected:
        setState(State::Stopping);
        m_stopTimer.start(m_timing.stopGrace);
        pump();
        return;
    case State::Connecting:
    case State::Reconnecting:
        finishStop();
        return;
    }
}

void Publisher::publishMeasurement(const MeasurementMessage& message) {
    if (m_state == State::Off || m_state == State::Stopping)
        return;
    enqueue({MessageKind::Measurement, {}, {}, message});
}

void Publisher::publishSensorState(const SensorStateMessage& message) {
    putRetained(m_topics.sensorState(message.sensor), sensorStatePayload(message));
}

void Publisher::publishRun(const RunMessage& message) {
    putRetained(m_topics.run(), runPayload(message));
}

QString Publisher::stateText() const {
    const QString where = m_settings.broker.hostAndPort();
    switch (m_state) {
    case State::Off:
        break;
    case State::Connecting:
        return QStringLiteral("connecting to %1").arg(where);
    case State::Connected:
        return QStringLiteral("connected to %1").arg(where);
    case State::Reconnecting:
        return QStringLiteral("reconnecting to %1 (%2)").arg(where, m_reason);
    case State::Stopping:
        return QStringLiteral("stopping");
    }
    return QStringLiteral("off");
}

void Publisher::setState(State state, const QString& reason) {
    if (state == m_state && reason == m_reason)
        return;
    m_state = state;
    m_reason = reason;
    Q_EMIT stateChanged(state);
}

void Publisher::connectToBroker() {
    MosquittoConnection::Options options;
    options.broker = m_settings.broker;
    options.clientId = m_settings.clientId;
    options.username = m_settings.username;
    options.password = m_password;
    options.caFile = m_settings.caFile;
    options.certFile = m_settings.certFile;
    options.keyFile = m_settings.keyFile;
    options.willTopic = m_topics.status();
    options.willPayload = statusOfflinePayload();
    options.qos = m_settings.qos;
    options.keepAliveSeconds = m_timing.keepAliveSeconds;
    options.maxInFlight = InFlightWindow;

    m_connection = new MosquittoConnection(options, this);
    connect(m_connection, &MosquittoConnection::connected, this, &Publisher::connected);
    connect(m_connection, &MosquittoConnection::delivered, this, &Publisher::delivered);
    connect(m_connection, &MosquittoConnection::closed, this, &Publisher::connectionClosed);
    m_connectTimer.start(m_timing.connectTimeout);
    m_connection->open();
}

void Publisher::connected() {
    m_connectTimer.stop();
    m_retryPause = m_timing.firstRetry;
    // The broker may have lost the retained messages, or published the last will meanwhile.
    m_queue.clearRetained();
    for (const auto& [topic, payload] : m_retained)
        m_queue.put({MessageKind::Retained, topic, payload, {}});
    setState(State::Connected);
    pump();
}

void Publisher::delivered(int messageId) {
    const auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                 [&](const InFlight& f) { return f.messageId == messageId; });
    if (it != m_inFlight.end())
        m_inFlight.erase(it);
    if (m_offlineMessageId == messageId) {
        m_connection->close();
        return;
    }
    pumpLater(); // once for all the acknowledgements that came together
}

void Publisher::connectionClosed(const QString& reason) {
    dropConnection();
    if (m_state == State::Stopping) {
        finishStop();
        return;
    }
    setState(State::Reconnecting,
             reason.isEmpty() ? QStringLiteral("the broker closed the connection") : reason);
    m_retryTimer.start(m_retryPause);
    m_retryPause = std::min(m_retryPause * 2, m_timing.longestRetry);
}

void Publisher::connectTimedOut() {
    connectionClosed(QStringLiteral("no answer within %1 s")
                         .arg(std::chrono::duration<double>(m_timing.connectTimeout).count()));
}

void Publisher::putRetained(const QByteArray& topic, const QByteArray& payload) {
    if (m_state == State::Off || m_state == State::Stopping)
        return;
    const auto same = std::find_if(m_retained.begin(), m_retained.end(),
                                   [&](const auto& entry) { return entry.first == topic; });
    if (same == m_retained.end())
        m_retained.emplace_back(topic, payload);
    else
        same->second = payload;
    enqueue({MessageKind::Retained, topic, payload, {}});
}

void Publisher::enqueue(Outgoing message) {
    m_queue.put(std::move(message));
    if (m_state == State::Connected)
        pumpLater();
}

void Publisher::pumpLater() {
    if (m_pumpTimer.isActive())
        return;
    // Stopping, the station has nothing left to do: what waits goes at once.
    const double waitMs = m_state == State::Stopping ? 0 : m_pacing.waitMs();
    m_pumpTimer.start(static_cast<int>(std::ceil(waitMs)));
}

void Publisher::pump() {
    if (!m_connection || (m_state != State::Connected && m_state != State::Stopping))
        return;
    m_pacing.beginTurn();
    bool sliceUsed = false;
    bool connectionTrouble = false;
    while (m_inFlight.size() < InFlightWindow && !m_queue.isEmpty()) {
        if (m_pacing.sinceTurnBeganMs() >= PumpSliceMs) {
            sliceUsed = true;
            break;
        }
        if (!send(m_queue.take())) {
            connectionTrouble = true;
            break;
        }
    }
    m_pacing.endTurn();
    if (connectionTrouble)
        return;
    if (sliceUsed) {
        pumpLater();
        return;
    }
    if (m_state != State::Stopping || !m_queue.isEmpty() || m_offlineMessageId)
        return;
    // Last of all: the clean end's own "offline", then goodbye once the broker has it.
    m_offlineMessageId =
        m_connection->publish(m_topics.status(), statusOfflinePayload(), true, &connectionTrouble);
    if (!m_offlineMessageId)
        finishStop(); // the connection is failing: its last will says "offline"
}

bool Publisher::send(Outgoing message) {
    if (message.kind == MessageKind::Measurement && message.payload.isEmpty()) {
        message.topic = m_topics.measurement(message.measurement.sensor);
        message.payload = measurementPayload(message.measurement);
    }
    bool connectionTrouble = false;
    const std::optional<int> messageId = m_connection->publish(
        message.topic, message.payload, message.retained(), &connectionTrouble);
    if (messageId) {
        m_inFlight.push_back({*messageId, std::move(message)});
        return true;
    }
    if (connectionTrouble) {
        // It goes again after the reconnection that closed() starts.
        std::vector<Outgoing> back;
        back.push_back(std::move(message));
        m_queue.putBack(std::move(back));
        return false;
    }
    qWarning("MQTT: the broker cannot take a message on %s", message.topic.constData());
    return true;
}

void Publisher::dropConnection() {
    m_connectTimer.stop();
    if (m_connection) {
        m_connection->disconnect(this);
        m_connection->deleteLater();
        m_connection = nullptr;
    }
    // Whatever the broker has not acknowledged goes again on the next connection.
    std::vector<Outgoing> back;
    for (InFlight& f : m_inFlight)
        back.push_back(std::move(f.message));
    m_inFlight.clear();
    m_queue.putBack(std::move(back));
    m_offlineMessageId.reset();
}

void Publisher::finishStop() {
    for (QTimer* timer : {&m_retryTimer, &m_connectTimer, &m_stopTimer, &m_pumpTimer})
        timer->stop();
    dropConnection();
    m_queue.clear();
    m_retained.clear();
    m_password.reset();
    setState(State::Off);
    Q_EMIT stopped();
}

} // namespace publish
