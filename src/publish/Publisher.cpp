#include "publish/Publisher.h"

#include "publish/BrokerSession.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <algorithm>
#include <utility>

namespace publish {

Publisher::Publisher(QObject* parent) : QObject(parent) {}

Publisher::~Publisher() {
    endSession();
}

station::Done Publisher::start(const MqttSettings& settings) {
    using station::Failure;
    if (m_state != State::Off)
        return Failure{
            Failure::Code::Refused, {}, QStringLiteral("publishing has already started")};
    if (!settings.enabled)
        return {};
    const QStringList problems = checkSettingFiles(settings);
    if (!problems.isEmpty())
        return Failure{Failure::Code::CannotRead, {}, problems.join(u'\n')};
    std::optional<QByteArray> password;
    if (!settings.passwordFile.isEmpty()) {
        const station::Result<QByteArray> read = readPasswordFile(settings.passwordFile);
        if (!read)
            return Failure{read.failure().code, read.failure().subject,
                           passwordFileProblem(read.failure())};
        password = *read;
    }
    m_broker = settings.broker;
    m_topics = Topics(settings.topicPrefix);
    m_sparkplug = settings.sparkplug;
    m_droppedTold = 0;
    m_channels.clear();
    const auto addChannel = [&](bool json) {
        Channel channel;
        channel.json = json;
        channel.outbox = std::make_shared<Outbox>();
        channel.outbox->queue = OutgoingQueue(settings.queueLimit);
        if (json)
            channel.outbox->retained = {{m_topics.status(), statusOnlinePayload()}};
        m_channels.push_back(std::move(channel));
    };
    if (settings.json)
        addChannel(true);
    if (settings.sparkplug.enabled())
        addChannel(false);

    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QLatin1String(ThreadName));
    const quint64 session = ++m_sessionNumber;
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        Channel& channel = m_channels[i];
        channel.session = new BrokerSession(settings, password, m_timing, channel.outbox,
                                            channel.json ? makeJsonDialect(settings)
                                                         : makeSparkplugDialect(settings));
        channel.session->moveToThread(m_thread.get());
        connect(m_thread.get(), &QThread::finished, channel.session, &QObject::deleteLater);
        connect(channel.session, &BrokerSession::stateChanged, this,
                [this, session, i](State state, const QString& reason) {
                    if (session == m_sessionNumber)
                        sessionStateChanged(i, state, reason);
                });
        connect(channel.session, &BrokerSession::finished, this, [this, session, i] {
            if (session != m_sessionNumber)
                return;
            m_channels[i].finished = true;
            if (std::all_of(m_channels.begin(), m_channels.end(),
                            [](const Channel& c) { return c.finished; }))
                finishStop();
        });
    }
    setState(State::Connecting);
    m_thread->start();
    for (const Channel& channel : m_channels)
        QMetaObject::invokeMethod(channel.session, &BrokerSession::open, Qt::QueuedConnection);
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
        for (const Channel& channel : m_channels)
            QMetaObject::invokeMethod(channel.session, &BrokerSession::stop, Qt::QueuedConnection);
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
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        const bool last = i + 1 == m_channels.size();
        putAndWake(m_channels[i], [&](Outbox& outbox) {
            outbox.queue.putMeasurements(last ? std::exchange(m_handOver, {}) : m_handOver);
            dropped = std::max(dropped, outbox.queue.droppedMeasurements());
        });
    }
    m_handOver.clear();
    if (dropped != std::exchange(m_droppedTold, dropped))
        Q_EMIT measurementsDropped();
}

void Publisher::publishSensorState(const SensorStateMessage& message) {
    if (takesMessages())
        enqueue(
            MessageKind::Retained, m_topics.sensorState(message.sensor),
            [&] { return sensorStatePayload(message); }, message);
}

void Publisher::publishRun(const RunMessage& message) {
    if (takesMessages())
        enqueue(
            MessageKind::Retained, m_topics.run(), [&] { return runPayload(message); }, message);
}

void Publisher::publishStatistics(int sensor, const station::RunFigures& figures) {
    if (takesMessages())
        enqueue(
            MessageKind::Retained, m_topics.statistics(sensor),
            [&] { return statisticsPayload(figures); }, StatisticsMessage{sensor, figures});
}

void Publisher::publishAlarm(const AlarmMessage& message) {
    if (takesMessages())
        enqueue(
            MessageKind::Event, m_topics.alarm(message.sensor),
            [&] { return alarmPayload(message); }, message);
}

OutgoingQueue::MeasurementCounts Publisher::measurementCounts() const {
    OutgoingQueue::MeasurementCounts counts;
    for (const Channel& channel : m_channels) {
        const std::lock_guard lock(channel.outbox->mutex);
        const OutgoingQueue::MeasurementCounts of =
            channel.outbox->queue.measurementCountsWith(m_handOver.size());
        counts.waiting = std::max(counts.waiting, of.waiting);
        counts.dropped = std::max(counts.dropped, of.dropped);
    }
    if (m_channels.empty())
        counts.dropped = m_droppedTold;
    return counts;
}

quint64 Publisher::droppedMeasurements() const {
    return measurementCounts().dropped;
}

int Publisher::waitingMeasurements() const {
    return measurementCounts().waiting;
}

QString Publisher::sparkplugNode() const {
    if (!m_sparkplug.enabled())
        return {};
    return m_sparkplug.groupId + u'/' + m_sparkplug.edgeNodeId;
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

void Publisher::sessionStateChanged(std::size_t channel, State state, const QString& reason) {
    m_channels[channel].state = state;
    m_channels[channel].reason = reason;
    // Once stopping, the sessions' end decides: only finished() moves on.
    if (!takesMessages())
        return;
    // The state of the connection further behind: reconnecting, then connecting, then connected.
    const auto behind = std::max_element(
        m_channels.begin(), m_channels.end(), [](const Channel& a, const Channel& b) {
            const auto rank = [](State s) {
                return s == State::Reconnecting ? 2 : s == State::Connecting ? 1 : 0;
            };
            return rank(a.state) < rank(b.state);
        });
    setState(behind->state, behind->reason);
}

template <typename Put> void Publisher::putAndWake(Channel& channel, Put put) {
    bool wake = false;
    {
        const std::lock_guard lock(channel.outbox->mutex);
        put(*channel.outbox);
        wake = !std::exchange(channel.outbox->wakePosted, true);
    }
    if (wake)
        QMetaObject::invokeMethod(channel.session, &BrokerSession::pump, Qt::QueuedConnection);
}

template <typename MakePayload>
void Publisher::enqueue(MessageKind kind, const QByteArray& topic, MakePayload makePayload,
                        const Update& update) {
    // What was measured before this goes into the queue before it.
    handOver();
    for (Channel& channel : m_channels) {
        // The topic also tells a newer retained message of the same thing in the queue.
        Outgoing message{kind, topic, {}, {}, {}};
        if (channel.json)
            message.payload = makePayload();
        else
            message.update = update;
        putAndWake(channel, [&message](Outbox& outbox) {
            if (message.retained() && !message.payload.isEmpty()) {
                auto& retained = outbox.retained;
                const auto same =
                    std::find_if(retained.begin(), retained.end(),
                                 [&](const auto& r) { return r.first == message.topic; });
                if (same == retained.end())
                    retained.emplace_back(message.topic, message.payload);
                else
                    same->second = message.payload;
            }
            outbox.queue.put(std::move(message));
        });
    }
}

void Publisher::endSession() {
    if (!m_thread)
        return;
    ++m_sessionNumber;
    // The sessions' objects go with their thread: the connections are dropped without goodbye.
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    for (Channel& channel : m_channels)
        channel.session = nullptr;
}

void Publisher::finishStop() {
    // The drops stay told after the stop.
    m_droppedTold = droppedMeasurements();
    endSession();
    m_handOver.clear();
    m_channels.clear();
    setState(State::Off);
    Q_EMIT stopped();
}

} // namespace publish

#include "moc_Publisher.cpp"
