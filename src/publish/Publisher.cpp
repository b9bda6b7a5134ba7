#include "publish/Publisher.h"

#include "publish/BrokerSession.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <algorithm>
#include <utility>

namespace publish {

Publisher::Publisher(QObject* parent) : QObject(parent), m_outbox(std::make_shared<Outbox>()) {}

Publisher::~Publisher() {
    endSession();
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
    m_broker = settings.broker;
    m_topics = Topics(settings.topicPrefix);
    {
        const std::lock_guard lock(m_outbox->mutex);
        m_outbox->queue = OutgoingQueue(settings.queueLimit);
        m_outbox->retained = {{m_topics.status(), statusOnlinePayload()}};
        m_outbox->wakePosted = false;
    }
    m_droppedTold = 0;

    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QLatin1String(ThreadName));
    m_session = new BrokerSession(settings, std::move(password), m_timing, m_outbox);
    m_session->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_session, &QObject::deleteLater);
    const quint64 session = ++m_sessionNumber;
    connect(m_session, &BrokerSession::stateChanged, this,
            [this, session](State state, const QString& reason) {
                if (session == m_sessionNumber)
                    sessionStateChanged(state, reason);
            });
    connect(m_session, &BrokerSession::finished, this, [this, session] {
        if (session == m_sessionNumber)
            finishStop();
    });
    setState(State::Connecting);
    m_thread->start();
    QMetaObject::invokeMethod(m_session, &BrokerSession::open, Qt::QueuedConnection);
    return {};
}

void Publisher::stop() {
    switch (m_state) {
    case State::Off:
    case State::Stopping:
        return;
    case State::Connected:
        handOver(); // what was published before the stop goes out
        setState(State::Stopping);
        QMetaObject::invokeMethod(m_session, &BrokerSession::stop, Qt::QueuedConnection);
        return;
    case State::Connecting:
    case State::Reconnecting:
        finishStop();
        return;
    }
}

void Publisher::publishMeasurement(const station::Measurement& taken, const QString& sensorName) {
    // Once per measurement: no lock and no message, its values wait for the pass's hand-over.
    if (!takesMessages())
        return;
    if (m_handOver.empty())
        m_handOver.reserve(HandOverBatch);
    // The hand-over rides on the loop's pass itself where the loop tells of its passes: a posted
    // hand-over would cost the loop a round of its own per pass, which under a display server's
    // event dispatcher is dear.
    if (!watchPasses() && !std::exchange(m_handOverPosted, true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_handOverPosted = false;
                handOver();
            },
            Qt::QueuedConnection);
    }
    m_handOver.push_back({taken, sensorName});
    if (m_handOver.size() >= HandOverBatch)
        handOver();
}

bool Publisher::watchPasses() {
    if (m_passDispatcher)
        return true;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher)
        return false;
    m_passDispatcher = dispatcher;
    // Every pass ends with one or the other: before the loop waits, or when it goes on at once.
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Publisher::handOver);
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, &Publisher::handOver);
    return true;
}

void Publisher::handOver() {
    if (m_handOver.empty())
        return;
    quint64 dropped = 0;
    putAndWake([&](Outbox& outbox) {
        outbox.queue.putMeasurements(std::exchange(m_handOver, {}));
        dropped = outbox.queue.droppedMeasurements();
    });
    if (dropped != std::exchange(m_droppedTold, dropped))
        Q_EMIT measurementsDropped();
}

void Publisher::publishSensorState(const SensorStateMessage& message) {
    if (takesMessages())
        enqueue({MessageKind::Retained,
                 m_topics.sensorState(message.sensor),
                 sensorStatePayload(message),
                 {}});
}

void Publisher::publishRun(const RunMessage& message) {
    if (takesMessages())
        enqueue({MessageKind::Retained, m_topics.run(), runPayload(message), {}});
}

void Publisher::publishStatistics(int sensor, const station::RunFigures& figures) {
    if (takesMessages())
        enqueue(
            {MessageKind::Retained, m_topics.statistics(sensor), statisticsPayload(figures), {}});
}

void Publisher::publishAlarm(const AlarmMessage& message) {
    if (takesMessages())
        enqueue({MessageKind::Event, m_topics.alarm(message.sensor), alarmPayload(message), {}});
}

OutgoingQueue::MeasurementCounts Publisher::measurementCounts() const {
    const std::lock_guard lock(m_outbox->mutex);
    return m_outbox->queue.measurementCountsWith(m_handOver.size());
}

quint64 Publisher::droppedMeasurements() const {
    return measurementCounts().dropped;
}

int Publisher::waitingMeasurements() const {
    return measurementCounts().waiting;
}

QString Publisher::stateText() const {
    const QString where = m_broker.hostAndPort();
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

void Publisher::sessionStateChanged(State state, const QString& reason) {
    // Once stopping, the session's end decides: only finished() moves on.
    if (takesMessages())
        setState(state, reason);
}

template <typename Put> void Publisher::putAndWake(Put put) {
    bool wake = false;
    {
        const std::lock_guard lock(m_outbox->mutex);
        put(*m_outbox);
        wake = !std::exchange(m_outbox->wakePosted, true);
    }
    if (wake)
        QMetaObject::invokeMethod(m_session, &BrokerSession::pump, Qt::QueuedConnection);
}

void Publisher::enqueue(Outgoing message) {
    putAndWake([&message](Outbox& outbox) {
        if (message.retained()) {
            auto& retained = outbox.retained;
            const auto same = std::find_if(retained.begin(), retained.end(),
                                           [&](const auto& r) { return r.first == message.topic; });
            if (same == retained.end())
                retained.emplace_back(message.topic, message.payload);
            else
                same->second = message.payload;
        }
        outbox.queue.put(std::move(message));
    });
}

void Publisher::endSession() {
    if (!m_thread)
        return;
    ++m_sessionNumber;
    // The session's objects go with its thread: the connection is dropped without goodbye.
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_session = nullptr;
}

void Publisher::finishStop() {
    endSession();
    m_handOver.clear();
    {
        const std::lock_guard lock(m_outbox->mutex);
        m_outbox->queue.clear();
        m_outbox->retained.clear();
    }
    setState(State::Off);
    Q_EMIT stopped();
}

} // namespace publish
