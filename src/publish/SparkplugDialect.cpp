#include "publish/SessionDialect.h"
#include "publish/SparkplugNode.h"

#include <QDateTime>
#include <type_traits>

namespace publish {

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The station as a Sparkplug B edge node on a connection of its own (its will is the NDEATH).
// Births go out once connected, or once the primary host says it is online; what the queue holds
// becomes the node's data messages in its order.
class SparkplugDialect : public SessionDialect {
public:
    explicit SparkplugDialect(const MqttSettings& settings)
        : m_node(settings.sparkplug.groupId, settings.sparkplug.edgeNodeId),
          m_primaryHost(settings.sparkplug.primaryHostId),
          m_clientId(settings.clientId + QStringLiteral("-sparkplug")) {}

    QString clientId() const override { return m_clientId; }

    Will nextWill() override {
        const SparkplugMessage death = m_node.willOfNextSession(nowMs());
        return {death.topic, death.payload, death.qos, false};
    }

    QList<QByteArray> subscriptions() const override {
        // Device commands are taken and left unanswered: no device metric can be written.
        QList<QByteArray> topics{m_node.commandTopic(), m_node.nodeTopic("DCMD") + "/#"};
        if (!m_primaryHost.isEmpty())
            topics << SparkplugNode::stateTopic(m_primaryHost);
        return topics;
    }

    void connected(Outbox& outbox, std::vector<WireMessage>& out) override {
        m_node.sessionConnected();
        if (m_primaryHost.isEmpty())
            births(outbox, out);
    }

    void disconnected() override { m_node.unborn(); }

    bool takesFromQueue() const override { return m_node.isBorn(); }

    void toWire(std::vector<Outgoing>& taken, bool drained,
                std::vector<WireMessage>& out) override {
        m_messages.clear();
        for (std::size_t i = 0; i < taken.size();) {
            if (taken[i].kind != MessageKind::Measurement) {
                apply(taken[i], m_messages);
                ++i;
                continue;
            }
            // A run of measurements: one DDATA per sensor.
            m_measurements.clear();
            for (; i < taken.size() && taken[i].kind == MessageKind::Measurement; ++i)
                m_measurements.push_back(std::move(taken[i].measurement));
            m_node.measurements(m_measurements.data(), m_measurements.size(), m_messages);
        }
        if (drained)
            m_node.deathsOfLeftSensors(nowMs(), m_messages);
        for (SparkplugMessage& m : m_messages)
            out.push_back({std::move(m.topic), std::move(m.payload), m.qos, false, std::nullopt});
    }

    WireMessage goodbye() override {
        const SparkplugMessage death = m_node.death(nowMs());
        m_node.unborn();
        return {death.topic, death.payload, death.qos, false, std::nullopt};
    }

    Answer arrived(const QByteArray& topic, const QByteArray& payload, Outbox& outbox,
                   std::vector<WireMessage>& out) override {
        if (m_node.isRebirthCommand(topic, payload)) {
            births(outbox, out);
            return {};
        }
        if (m_primaryHost.isEmpty() || topic != SparkplugNode::stateTopic(m_primaryHost))
            return {};
        switch (m_hostState.told(payload)) {
        case PrimaryHostState::News::Online:
            births(outbox, out); // each time the host comes back
            return {};
        case PrimaryHostState::News::Offline:
            // The host cannot hear this session: it ends, and the next one waits for the host.
            if (m_node.isBorn())
                return {true,
                        QStringLiteral("the primary host %1 went offline").arg(m_primaryHost)};
            return {};
        case PrimaryHostState::News::None:
            return {};
        }
        return {};
    }

private:
    // The latest of what waits (states, the run, figures) goes into the births, then the births.
    void births(Outbox& outbox, std::vector<WireMessage>& out) {
        m_node.unborn();
        {
            const std::lock_guard lock(outbox.mutex);
            while (outbox.queue.retainedCount() > 0) {
                apply(outbox.queue.take(), m_messages); // not born: nothing to send
            }
        }
        m_messages.clear();
        m_node.births(nowMs(), m_messages);
        for (SparkplugMessage& m : m_messages)
            out.push_back({std::move(m.topic), std::move(m.payload), m.qos, false, std::nullopt});
    }

    void apply(const Outgoing& message, std::vector<SparkplugMessage>& out) {
        std::visit(
            [&](const auto& update) {
                using T = std::decay_t<decltype(update)>;
                if constexpr (std::is_same_v<T, SensorStateMessage>)
                    m_node.sensorState(update, nowMs(), out);
                else if constexpr (std::is_same_v<T, RunMessage>)
                    m_node.run(update, nowMs(), out);
                else if constexpr (std::is_same_v<T, StatisticsMessage>)
                    m_node.statistics(update, nowMs(), out);
                else if constexpr (std::is_same_v<T, AlarmMessage>)
                    m_node.alarm(update, out);
            },
            message.update);
    }

    SparkplugNode m_node;
    QString m_primaryHost;
    PrimaryHostState m_hostState;
    QString m_clientId;
    std::vector<SparkplugMessage> m_messages;       // of one round, their memory kept
    std::vector<MeasurementMessage> m_measurements; // likewise
};

} // namespace

std::unique_ptr<SessionDialect> makeSparkplugDialect(const MqttSettings& settings) {
    return std::make_unique<SparkplugDialect>(settings);
}

} // namespace publish
