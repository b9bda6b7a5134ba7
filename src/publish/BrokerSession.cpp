#include "publish/BrokerSession.h"

#include "publish/MosquittoConnection.h"

#include <QtDebug>
#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace publish {

BrokerSession::BrokerSession(const MqttSettings& settings, std::optional<QByteArray> password,
                             const Publisher::Timing& timing, std::shared_ptr<Outbox> outbox)
    : m_settings(settings), m_password(std::move(password)), m_timing(timing),
      m_outbox(std::move(outbox)), m_topics(settings.topicPrefix), m_retryPause(timing.firstRetry) {
    for (QTimer* timer : {&m_retryTimer, &m_connectTimer, &m_stopTimer, &m_pumpTimer})
        timer->setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &BrokerSession::connectToBroker);
    connect(&m_connectTimer, &QTimer::timeout, this, &BrokerSession::connectTimedOut);
    connect(&m_stopTimer, &QTimer::timeout, this, &BrokerSession::finish);
    connect(&m_pumpTimer, &QTimer::timeout, this, &BrokerSession::pump);
}

BrokerSession::~BrokerSession() {
    delete m_connection;
}

void BrokerSession::open() {
    // Raising one's nice value needs no privilege; should it fail, publishing merely keeps par.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), PublishingNice);
    connectToBroker();
}

void BrokerSession::stop() {
    if (m_state != State::Connected) {
        finish();
        return;
    }
    setState(State::Stopping);
    m_stopTimer.start(m_timing.stopGrace);
    pump();
}

void BrokerSession::setState(State state, const QString& reason) {
    m_state = state;
    Q_EMIT stateChanged(state, reason);
}

void BrokerSession::connectToBroker() {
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
    options.maxInFlight = Publisher::InFlightWindow;

    m_connection = new MosquittoConnection(options, this);
    connect(m_connection, &MosquittoConnection::connected, this, &BrokerSession::connected);
    connect(m_connection, &MosquittoConnection::delivered, this, &BrokerSession::delivered);
    connect(m_connection, &MosquittoConnection::closed, this, &BrokerSession::connectionClosed);
    m_connectTimer.start(m_timing.connectTimeout);
    m_connection->open();
}

void BrokerSession::connected() {
    m_connectTimer.stop();
    m_retryPause = m_timing.firstRetry;
    {
        // The broker may have lost the retained messages, or published the last will meanwhile.
        const std::lock_guard lock(m_outbox->mutex);
        m_outbox->queue.clearRetained();
        for (const auto& [topic, payload] : m_outbox->retained)
            m_outbox->queue.put({MessageKind::Retained, topic, payload, {}});
    }
    setState(State::Connected);
    pump();
}

void BrokerSession::delivered(int messageId) {
    const auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                 [&](const InFlight& f) { return f.messageId == messageId; });
    if (it != m_inFlight.end())
        m_inFlight.erase(it);
    if (m_offlineMessageId == messageId) {
        m_connection->close();
        return;
    }
    // Messages wait for the pump's next round, so that they leave in batches; only those held
    // back by a full window, and the last ones before a stop, go as soon as there is room.
    if (m_windowFull || m_state == State::Stopping)
        pumpLater(); // once for all the acknowledgements that came together
}

void BrokerSession::connectionClosed(const QString& reason) {
    dropConnection();
    if (m_state == State::Stopping) {
        finish();
        return;
    }
    setState(State::Reconnecting,
             reason.isEmpty() ? QStringLiteral("the broker closed the connection") : reason);
    m_retryTimer.start(m_retryPause);
    m_retryPause = std::min(m_retryPause * 2, m_timing.longestRetry);
}

void BrokerSession::connectTimedOut() {
    connectionClosed(QStringLiteral("no answer within %1 s")
                         .arg(std::chrono::duration<double>(m_timing.connectTimeout).count()));
}

void BrokerSession::pumpLater() {
    if (!m_pumpTimer.isActive())
        m_pumpTimer.start(0);
}

void BrokerSession::pump() {
    if (!m_connection || (m_state != State::Connected && m_state != State::Stopping))
        return; // connected() comes back to what waits
    // The acknowledgements since the last round make room in the window first.
    m_connection->readNow();
    std::vector<Outgoing> batch;
    bool drained = false;
    {
        const std::lock_guard lock(m_outbox->mutex);
        Outbox& outbox = *m_outbox;
        const std::size_t room = Publisher::InFlightWindow - m_inFlight.size();
        batch.reserve(std::min(room, static_cast<std::size_t>(outbox.queue.measurementCount() +
                                                              outbox.queue.eventCount() +
                                                              outbox.queue.retainedCount())));
        while (batch.size() < room && !outbox.queue.isEmpty())
            batch.push_back(outbox.queue.take());
        drained = outbox.queue.isEmpty();
        m_windowFull = !drained && batch.size() == room;
        // Messages came since the last look: more are likely, look again without being woken.
        // Nothing came: the next message wakes this thread.
        outbox.wakePosted = !batch.empty() || !drained;
    }
    if (!batch.empty() && !m_pumpTimer.isActive())
        m_pumpTimer.start(PumpInterval);
    // While rounds follow one another they read the answers; between flows, and while the
    // window is full, the socket wakes this thread for them.
    m_connection->setReadOnDemand(m_pumpTimer.isActive() && !m_windowFull);
    if (!batch.empty() && !sendAll(batch))
        return;
    if (m_state == State::Stopping && drained && !m_offlineMessageId)
        sendOffline();
}

bool BrokerSession::sendAll(std::vector<Outgoing>& batch) {
    m_connection->holdWrites(true);
    for (auto it = batch.begin(); it != batch.end(); ++it) {
        if (!send(*it)) {
            // It goes again after the reconnection that closed() starts, with those after it.
            putBack({std::make_move_iterator(it), std::make_move_iterator(batch.end())});
            m_connection->holdWrites(false);
            return false;
        }
    }
    m_connection->holdWrites(false);
    return true;
}

void BrokerSession::sendOffline() {
    // Last of all: the clean end's own "offline", then goodbye once the broker has it.
    bool connectionTrouble = false;
    m_offlineMessageId =
        m_connection->publish(m_topics.status(), statusOfflinePayload(), true, &connectionTrouble);
    if (!m_offlineMessageId)
        finish(); // the connection is failing: its last will says "offline"
}

bool BrokerSession::send(Outgoing& message) {
    if (message.kind == MessageKind::Measurement && message.payload.isEmpty()) {
        message.topic = m_topics.measurement(message.measurement.taken.sensor);
        message.payload = measurementPayload(message.measurement);
    }
    bool connectionTrouble = false;
    const std::optional<int> messageId = m_connection->publish(
        message.topic, message.payload, message.retained(), &connectionTrouble);
    if (messageId) {
        m_inFlight.push_back({*messageId, std::move(message)});
        return true;
    }
    if (connectionTrouble)
        return false;
    qWarning("MQTT: the broker cannot take a message on %s", message.topic.constData());
    return true;
}

void BrokerSession::putBack(std::vector<Outgoing> messages) {
    const std::lock_guard lock(m_outbox->mutex);
    m_outbox->queue.putBack(std::move(messages));
}

void BrokerSession::dropConnection() {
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
    putBack(std::move(back));
    m_offlineMessageId.reset();
}

void BrokerSession::finish() {
    if (m_finished)
        return;
    m_finished = true;
    for (QTimer* timer : {&m_retryTimer, &m_connectTimer, &m_stopTimer, &m_pumpTimer})
        timer->stop();
    dropConnection();
    Q_EMIT finished();
}

} // namespace publish
