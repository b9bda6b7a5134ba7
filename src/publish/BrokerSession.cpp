#include "publish/BrokerSession.h"

#include "publish/MosquittoConnection.h"
#include "publish/Topics.h"

#include <QtDebug>
#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace publish {

namespace {

// The station's own topics: <prefix>/status says "online" (retained) and "offline" at a clean end
// and as the will; the retained topics go again after every connection.
class JsonDialect : public SessionDialect {
public:
    explicit JsonDialect(const MqttSettings& settings)
        : m_topics(settings.topicPrefix), m_clientId(settings.clientId), m_qos(settings.qos) {}

    QString clientId() const override { return m_clientId; }
    Will nextWill() override { return {m_topics.status(), statusOfflinePayload(), m_qos, true}; }
    void connected(Outbox& outbox, std::vector<WireMessage>&) override {
        // The broker may have lost the retained messages, or published the last will meanwhile.
        const std::lock_guard lock(outbox.mutex);
        outbox.queue.clearRetained();
        for (const auto& [topic, payload] : outbox.retained)
            outbox.queue.put({MessageKind::Retained, topic, payload, {}, {}});
    }
    void toWire(std::vector<Outgoing>& taken, bool, std::vector<WireMessage>& out) override {
        for (Outgoing& message : taken) {
            if (message.kind == MessageKind::Measurement && message.payload.isEmpty()) {
                message.topic = m_topics.measurement(message.measurement.taken.sensor);
                message.payload = measurementPayload(message.measurement);
            }
            out.push_back(
                {message.topic, message.payload, m_qos, message.retained(), std::move(message)});
        }
    }
    WireMessage goodbye() override {
        return {m_topics.status(), statusOfflinePayload(), m_qos, true, std::nullopt};
    }

private:
    Topics m_topics;
    QString m_clientId;
    int m_qos;
};

} // namespace

std::unique_ptr<SessionDialect> makeJsonDialect(const MqttSettings& settings) {
    return std::make_unique<JsonDialect>(settings);
}

BrokerSession::BrokerSession(const MqttSettings& settings, std::optional<QByteArray> password,
                             const Publisher::Timing& timing, std::shared_ptr<Outbox> outbox,
                             std::unique_ptr<SessionDialect> dialect)
    : m_settings(settings), m_password(std::move(password)), m_timing(timing),
      m_outbox(std::move(outbox)), m_dialect(std::move(dialect)), m_retryPause(timing.firstRetry) {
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
    options.clientId = m_dialect->clientId();
    options.username = m_settings.username;
    options.password = m_password;
    options.caFile = m_settings.caFile;
    options.certFile = m_settings.certFile;
    options.keyFile = m_settings.keyFile;
    const SessionDialect::Will will = m_dialect->nextWill();
    options.willTopic = will.topic;
    options.willPayload = will.payload;
    options.willQos = will.qos;
    options.willRetained = will.retained;
    options.qos = m_settings.qos;
    options.keepAliveSeconds = m_timing.keepAliveSeconds;
    options.maxInFlight = Publisher::InFlightWindow;

    m_connection = new MosquittoConnection(options, this);
    connect(m_connection, &MosquittoConnection::connected, this, &BrokerSession::connected);
    connect(m_connection, &MosquittoConnection::delivered, this, &BrokerSession::delivered);
    connect(m_connection, &MosquittoConnection::closed, this, &BrokerSession::connectionClosed);
    connect(m_connection, &MosquittoConnection::messageArrived, this, &BrokerSession::arrived);
    m_connectTimer.start(m_timing.connectTimeout);
    m_connection->open();
}

void BrokerSession::connected() {
    m_connectTimer.stop();
    m_retryPause = m_timing.firstRetry;
    for (const QByteArray& topic : m_dialect->subscriptions())
        m_connection->subscribe(topic);
    m_wire.clear();
    m_dialect->connected(*m_outbox, m_wire);
    setState(State::Connected);
    if (!m_wire.empty() && !sendAll(m_wire))
        return;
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
    const QString ending = std::exchange(m_endingReason, {});
    setState(State::Reconnecting, !ending.isEmpty() ? ending
                                  : reason.isEmpty()
                                      ? QStringLiteral("the broker closed the connection")
                                      : reason);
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
    if (!m_connection)
        return;
    std::vector<Outgoing> batch;
    bool drained = false;
    if (!m_dialect->takesFromQueue()) {
        // What waits stays, bounded, until the dialect may send (arrived() looks again then); a
        // stop does not wait for it.
        const std::lock_guard lock(m_outbox->mutex);
        m_outbox->wakePosted = true;
        drained = true;
    } else {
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
    m_wire.clear();
    if (!batch.empty() || drained)
        m_dialect->toWire(batch, drained, m_wire);
    if (!m_wire.empty() && !sendAll(m_wire))
        return;
    if (m_state == State::Stopping && drained && !m_offlineMessageId)
        sendOffline();
}

bool BrokerSession::sendAll(std::vector<WireMessage>& batch) {
    m_connection->holdWrites(true);
    for (auto it = batch.begin(); it != batch.end(); ++it) {
        if (!send(*it)) {
            // It goes again after the reconnection that closed() starts, with those after it.
            std::vector<Outgoing> back;
            for (; it != batch.end(); ++it) {
                if (it->origin)
                    back.push_back(std::move(*it->origin));
            }
            putBack(std::move(back));
            batch.clear();
            m_connection->holdWrites(false);
            return false;
        }
    }
    batch.clear();
    m_connection->holdWrites(false);
    return true;
}

void BrokerSession::arrived(const QByteArray& topic, const QByteArray& payload) {
    std::vector<WireMessage> wire;
    const SessionDialect::Answer answer = m_dialect->arrived(topic, payload, *m_outbox, wire);
    const bool connected = m_connection && m_state == State::Connected;
    if (answer.endSession) {
        if (connected)
            endSession(answer.reason);
        return;
    }
    if (!wire.empty() && connected)
        (void)sendAll(wire);
    if (m_dialect->takesFromQueue())
        pumpLater(); // what waited for the dialect goes now
}

bool BrokerSession::sayGoodbye() {
    const WireMessage goodbye = m_dialect->goodbye();
    const station::Result<int> sent =
        m_connection->publish(goodbye.topic, goodbye.payload, goodbye.qos, goodbye.retained);
    if (!sent) {
        m_offlineMessageId.reset();
        return false;
    }
    m_offlineMessageId = *sent;
    return true;
}

void BrokerSession::sendOffline() {
    // Last of all: the clean end's own "offline", then goodbye once the broker has it.
    if (!sayGoodbye())
        finish(); // the connection is failing: its last will says "offline"
}

void BrokerSession::endSession(const QString& reason) {
    // The connection closes once the broker has the goodbye; a new one follows as after any loss.
    m_endingReason = reason;
    if (!sayGoodbye())
        m_connection->close();
}

bool BrokerSession::send(WireMessage& message) {
    const station::Result<int> sent =
        m_connection->publish(message.topic, message.payload, message.qos, message.retained);
    if (sent) {
        m_inFlight.push_back({*sent, std::move(message.origin)});
        return true;
    }
    if (sent.failure().code == station::Failure::Code::ConnectionLost)
        return false;
    qWarning("MQTT: the broker cannot take a message on %s: %s", message.topic.constData(),
             qPrintable(sent.failure().reason));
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
    for (InFlight& f : m_inFlight) {
        if (f.origin)
            back.push_back(std::move(*f.origin));
    }
    m_inFlight.clear();
    putBack(std::move(back));
    m_offlineMessageId.reset();
    m_dialect->disconnected();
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

#include "moc_BrokerSession.cpp"
