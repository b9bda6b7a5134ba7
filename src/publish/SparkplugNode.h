#pragma once

#include "publish/PublishMessages.h"
#include "station/Measurement.h"
#include "station/RunStatistics.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace org::eclipse::tahu::protobuf {
class Payload;
class Payload_Metric;
} // namespace org::eclipse::tahu::protobuf

namespace publish {

// One message of the edge node: its topic, its protobuf payload and its QoS (never retained).
struct SparkplugMessage {
    QByteArray topic;
    QByteArray payload;
    int qos = 0;
};

// What a primary host's STATE messages ({"online": true|false, "timestamp": …}) say, in the
// order they came. A message older than one already taken (by its timestamp) is stale and says
// nothing, as is what is not such a payload.
class PrimaryHostState {
public:
    enum class News { None, Online, Offline };
    News told(const QByteArray& payload);

private:
    std::optional<qint64> m_latestMs; // the timestamp of the latest message taken
};

// The station as a Sparkplug B (3.0) edge node, without any MQTT: the topic namespace, the birth,
// data and death certificates, the bdSeq and seq counters, the aliases, rebirth commands and a
// primary host's STATE. It keeps the node's picture (the run, and per sensor its link, values,
// figures and last alarm) from what it is told, so that births always carry the current values;
// what it is told before the births only updates that picture.
//
// Node id <EdgeNodeId>, one device "sensor<n>" per sensor in use (connecting or connected). Every
// metric has an alias, unique across the node: the device number (0 for the node) times 256 plus
// the metric's index. Data messages name their metrics by alias and carry each with its type.
class SparkplugNode {
public:
    static constexpr char Namespace[] = "spBv1.0";
    static constexpr int SequenceModulus = 256; // seq and bdSeq go from 255 to 0
    static constexpr int DeathQos = 1;          // NDEATH, as will and at a clean end
    static constexpr char RebirthMetric[] = "Node Control/Rebirth";
    static constexpr char BdSeqMetric[] = "bdSeq";

    // The node's metrics; the index makes the alias.
    enum class NodeMetric : int {
        BdSeq,
        Rebirth,
        RunState,
        RunMode,
        RunInterval,
        FirstProductParameter,
        LostRows = FirstProductParameter + station::ProductParameterCount,
        Count
    };
    // A device's metrics; the index makes the alias.
    enum class DeviceMetric : int {
        Name,
        Link,
        Identification,
        State,
        Tolerance,
        SetXs,
        SetYi,
        SetIntM,
        Record,
        OutOfTolerance,
        FirstValue,
        FirstStatistic = FirstValue + station::DataItemCount,
        AlarmRule = FirstStatistic + station::SummaryKeyCount,
        AlarmRecord,
        AlarmDeltaC,
        Count
    };

    SparkplugNode(const QString& groupId, const QString& edgeNodeId);
    ~SparkplugNode();
    SparkplugNode(const SparkplugNode&) = delete;
    SparkplugNode& operator=(const SparkplugNode&) = delete;

    // spBv1.0/<group>/<type>/<node>, and /<device> for a sensor (1 to 8).
    QByteArray nodeTopic(const char* type) const;
    QByteArray deviceTopic(const char* type, int sensor) const;
    // What the node subscribes to: its commands, and the STATE of its primary host if any.
    QByteArray commandTopic() const { return nodeTopic("NCMD"); }
    static QByteArray stateTopic(const QString& hostId);
    static QString metricName(NodeMetric metric);
    static QString metricName(DeviceMetric metric);
    static quint64 alias(NodeMetric metric);
    static quint64 alias(int sensor, DeviceMetric metric);

    // The NDEATH of the coming MQTT session, to register as its will. A session follows one that
    // reached the broker with the next bdSeq.
    SparkplugMessage willOfNextSession(qint64 nowMs);
    // The session whose will was made last has reached the broker.
    void sessionConnected() { m_sessionConnected = true; }
    int bdSeq() const { return m_bdSeq; }
    // The NDEATH of the current session, for a clean end.
    SparkplugMessage death(qint64 nowMs) const;

    // NBIRTH (seq 0) and a DBIRTH for every sensor in use, with the current values; from now on
    // what the node is told is sent.
    void births(qint64 nowMs, std::vector<SparkplugMessage>& out);
    // Nothing is sent until the next births (the connection ended, the host went offline).
    void unborn();
    bool isBorn() const { return m_born; }

    // What the node is told, in the order it happened; once born, what is to be sent is added to
    // out. Measurements of one sensor go in one DDATA, each metric stamped with its own time.
    void measurements(const MeasurementMessage* first, std::size_t count,
                      std::vector<SparkplugMessage>& out);
    void sensorState(const SensorStateMessage& message, qint64 nowMs,
                     std::vector<SparkplugMessage>& out);
    void run(const RunMessage& message, qint64 nowMs, std::vector<SparkplugMessage>& out);
    void statistics(const StatisticsMessage& message, qint64 nowMs,
                    std::vector<SparkplugMessage>& out);
    void alarm(const AlarmMessage& message, std::vector<SparkplugMessage>& out);
    // A sensor that left is declared dead (DDEATH) only once the measurements put before its
    // leaving have gone: the caller says when none wait.
    void deathsOfLeftSensors(qint64 nowMs, std::vector<SparkplugMessage>& out);

    // Whether a message on the command topic asks for a rebirth (by name or alias).
    bool isRebirthCommand(const QByteArray& topic, const QByteArray& payload) const;

private:
    struct Device {
        bool inUse = false;   // connecting or connected: a device of the node
        bool born = false;    // its DBIRTH went out in this birth
        bool leaving = false; // its DDEATH waits for the measurements before it
        QString name;
        QString link;
        QString identification;
        station::LinkState state = station::LinkState::Idle;
        qint32 tolerance = 0;
        qint16 setXs = 0;
        qint16 setYi = 0;
        qint16 setIntM = 0;
        qint64 record = 0;
        bool outOfTolerance = false;
        station::MeasurementValues values;
        qint64 takenMs = 0; // of the last measurement
        std::optional<station::RunFigures> figures;
        std::optional<AlarmMessage> lastAlarm;
    };
    using Payload = org::eclipse::tahu::protobuf::Payload;
    using Metric = org::eclipse::tahu::protobuf::Payload_Metric;

    Device& device(int sensor) { return m_devices.at(std::size_t(sensor - 1)); }
    // Starts a payload with the time and the next seq.
    Payload& startPayload(qint64 nowMs, bool withSeq = true);
    void finish(QByteArray topic, std::vector<SparkplugMessage>& out);
    void deviceBirth(int sensor, qint64 nowMs, std::vector<SparkplugMessage>& out);
    void writeNodeMetric(Metric& metric, NodeMetric which) const;
    void writeDeviceMetric(Metric& metric, const Device& d, DeviceMetric which) const;
    Metric& addDeviceMetric(int sensor, DeviceMetric which, qint64 timeMs, bool named);
    Metric& addNodeMetric(NodeMetric which, qint64 timeMs, bool named);
    QString runStateName() const; // idle, setting up, running, paused, stopped
    qint64 lostRows() const;

    QByteArray m_group;
    QByteArray m_node;
    std::unique_ptr<Payload> m_payload; // made again for every message, its memory kept
    int m_bdSeq = 0;
    bool m_sessionConnected = false;
    bool m_born = false;
    int m_seq = 0; // of the next message after the NBIRTH
    std::optional<RunMessage> m_run;
    std::array<Device, station::SensorCount> m_devices{};
};

} // namespace publish
