/*
 * Keeps the latest known picture of the station (run, sensor states, values, figures, alarms) and
 * turns it, and its changes, into encoded Sparkplug B messages appended to the caller's vector.
 * Updates are remembered even while the node is not born, so births can always announce a whole
 * picture; after that, data messages name metrics by alias alone. Messages other than the node's
 * death are built one at a time in one shared payload: starting it takes a sequence number,
 * metrics are added, finishing encodes it. A small separate part judges what the primary host says
 * of its state.
 */
#include "publish/SparkplugNode.h"

#include "sparkplug_b.pb.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace publish {

namespace proto = org::eclipse::tahu::protobuf;

namespace {

// Aliases come in blocks of 256: the node's metrics have 0 to 255, sensor 1 has 256 to 511, sensor
// 2 has 512 to 767. Sensors count from 1, which leaves block 0 to the node.
constexpr quint64 AliasesPerDevice = 256;
// With more metrics than a block holds, the last ones would get aliases of the next sensor's
// block, and one alias would stand for two metrics.
static_assert(int(SparkplugNode::NodeMetric::Count) <= int(AliasesPerDevice));
static_assert(int(SparkplugNode::DeviceMetric::Count) <= int(AliasesPerDevice));

QByteArray deviceId(int sensor) {
    return "sensor" + QByteArray::number(sensor);
}

// Int8, Int16 and Int32 travel in the unsigned 32-bit field as their two's complement.
void setSigned(proto::Payload_Metric& metric, proto::DataType type, qint32 value) {
    metric.set_datatype(type);
    // The value is already widened to 32 bits, so a -1 goes out as 4294967295 for Int16 just as
    // for Int32.
    metric.set_int_value(static_cast<quint32>(value));
}

void setUInt64(proto::Payload_Metric& metric, quint64 value) {
    metric.set_datatype(proto::UInt64);
    metric.set_long_value(value);
}

void setBoolean(proto::Payload_Metric& metric, bool value) {
    metric.set_datatype(proto::Boolean);
    metric.set_boolean_value(value);
}

void setString(proto::Payload_Metric& metric, const QString& value) {
    metric.set_datatype(proto::String);
    metric.set_string_value(value.toStdString());
}

// The type is set even without a value, so a metric announced as null has the same datatype it
// will have once a value comes.
void setNull(proto::Payload_Metric& metric, proto::DataType type) {
    metric.set_datatype(type);
    metric.set_is_null(true);
}

QString nodeMetricName(SparkplugNode::NodeMetric metric) {
    using M = SparkplugNode::NodeMetric;
    const int index = int(metric);
    // The product parameters are a range of indexes without enumerators of their own, so they are
    // handled before the switch. This relies on LostRows coming after the last of them; the first
    // index gives "Run/Product Parameter 1".
    if (index >= int(M::FirstProductParameter) && index < int(M::LostRows))
        return QStringLiteral("Run/Product Parameter %1")
            .arg(index - int(M::FirstProductParameter) + 1);
    switch (metric) {
    case M::BdSeq:
        return QLatin1String(SparkplugNode::BdSeqMetric);
    case M::Rebirth:
        return QLatin1String(SparkplugNode::RebirthMetric);
    case M::RunState:
        return QStringLiteral("Run/State");
    case M::RunMode:
        return QStringLiteral("Run/Mode");
    case M::RunInterval:
        return QStringLiteral("Run/Interval");
    case M::LostRows:
        return QStringLiteral("Run/Lost Rows");
    default:
        return {};
    }
}

QString deviceMetricName(SparkplugNode::DeviceMetric metric) {
    using M = SparkplugNode::DeviceMetric;
    const int index = int(metric);
    // The enum's order carries meaning here: the measured values lie from FirstValue up to
    // FirstStatistic, the statistics from there up to AlarmRule. Each range is indexed from 0 into
    // its own table, so an enumerator put inside a range would shift the names behind it.
    if (index >= int(M::FirstValue) && index < int(M::FirstStatistic))
        return QLatin1String(MeasurementValueNames.at(std::size_t(index - int(M::FirstValue))));
    if (index >= int(M::FirstStatistic) && index < int(M::AlarmRule))
        return QStringLiteral("Statistics/") + station::summaryKeyName(station::summaryKeys().at(
                                                   std::size_t(index - int(M::FirstStatistic))));
    switch (metric) {
    case M::Name:
        return QStringLiteral("Name");
    case M::Link:
        return QStringLiteral("Link");
    case M::Identification:
        return QStringLiteral("Identification");
    case M::State:
        return QStringLiteral("State");
    case M::Tolerance:
        return QStringLiteral("Tolerance");
    case M::SetXs:
        return QStringLiteral("Setvalue/X s");
    case M::SetYi:
        return QStringLiteral("Setvalue/Y i");
    case M::SetIntM:
        return QStringLiteral("Setvalue/INT M");
    case M::Record:
        return QStringLiteral("Record");
    case M::OutOfTolerance:
        return QStringLiteral("Out of Tolerance");
    case M::AlarmRule:
        return QStringLiteral("Alarm/Rule");
    case M::AlarmRecord:
        return QStringLiteral("Alarm/Record");
    case M::AlarmDeltaC:
        return QStringLiteral("Alarm/Delta C");
    default:
        return {};
    }
}

// A sensor still connecting counts as in use, so its device is born before its first measurement.
bool inUse(station::LinkState state) {
    return state == station::LinkState::Connecting || state == station::LinkState::Connected;
}

SparkplugNode::DeviceMetric valueMetric(int item) {
    return SparkplugNode::DeviceMetric(int(SparkplugNode::DeviceMetric::FirstValue) + item);
}

} // namespace

SparkplugNode::SparkplugNode(const QString& groupId, const QString& edgeNodeId)
    : m_group(groupId.toUtf8()), m_node(edgeNodeId.toUtf8()),
      m_payload(std::make_unique<Payload>()) {}

// Defined here, where the protobuf payload type is complete, as the unique_ptr's deleter needs.
SparkplugNode::~SparkplugNode() = default;

// The message type stands between group and node: group "plant" and node "st1" with "NDATA" give
// the namespace, then /plant/NDATA/st1. A device topic adds the sensor, as in
// /plant/DDATA/st1/sensor3.
QByteArray SparkplugNode::nodeTopic(const char* type) const {
    return QByteArray(Namespace) + '/' + m_group + '/' + type + '/' + m_node;
}

QByteArray SparkplugNode::deviceTopic(const char* type, int sensor) const {
    return nodeTopic(type) + '/' + deviceId(sensor);
}

// Neither group nor node is part of it: the host's state is told for the host alone. The dialect
// uses the same text to subscribe and to recognise the arriving topic, so both must come from
// here.
QByteArray SparkplugNode::stateTopic(const QString& hostId) {
    return QByteArray(Namespace) + "/STATE/" + hostId.toUtf8();
}

QString SparkplugNode::metricName(NodeMetric metric) {
    return nodeMetricName(metric);
}

QString SparkplugNode::metricName(DeviceMetric metric) {
    return deviceMetricName(metric);
}

quint64 SparkplugNode::alias(NodeMetric metric) {
    return quint64(metric);
}

// Metric index 5 of sensor 2 has alias 2 * 256 + 5 = 517. The numbers follow from the enum alone,
// so they stay the same from one birth to the next.
quint64 SparkplugNode::alias(int sensor, DeviceMetric metric) {
    return quint64(sensor) * AliasesPerDevice + quint64(metric);
}

SparkplugMessage SparkplugNode::willOfNextSession(qint64 nowMs) {
    // The number moves on only when the session of the previous will did connect; the exchange
    // clears the flag so that it counts once. With 4 used and connected, the next will has 5, and
    // failed attempts after it repeat 5. The births then carry the same number, which lets a host
    // match a death to its birth.
    if (std::exchange(m_sessionConnected, false))
        m_bdSeq = (m_bdSeq + 1) % SequenceModulus;
    return death(nowMs);
}

// Serves both as the last will and as the goodbye of a clean end. It has no sequence number and
// leaves m_seq alone, since a will is made before the session whose messages are counted.
SparkplugMessage SparkplugNode::death(qint64 nowMs) const {
    // Its own payload: a will is made while messages of the session may be half built.
    Payload payload;
    payload.set_timestamp(quint64(nowMs));
    Metric& metric = *payload.add_metrics();
    metric.set_name(BdSeqMetric);
    metric.set_timestamp(quint64(nowMs));
    setUInt64(metric, quint64(m_bdSeq));
    QByteArray bytes(qsizetype(payload.ByteSizeLong()), Qt::Uninitialized);
    payload.SerializeToArray(bytes.data(), int(bytes.size()));
    return {nodeTopic("NDEATH"), bytes, DeathQos};
}

SparkplugNode::Payload& SparkplugNode::startPayload(qint64 nowMs, bool withSeq) {
    // Drops whatever the previous message left, so a message must be finished before the next is
    // started. Clearing also lets protobuf reuse the memory.
    m_payload->Clear();
    m_payload->set_timestamp(quint64(nowMs));
    if (withSeq) {
        // The number is used up at the start, not at the finish: a payload started and then not
        // sent would look to the host like a lost message. That is why callers check whether there
        // is anything to say before they start one.
        m_payload->set_seq(quint64(m_seq));
        m_seq = (m_seq + 1) % SequenceModulus;
    }
    return *m_payload;
}

// Encodes what startPayload() and the added metrics have built, into a buffer of exactly the
// encoded size. The shared payload stays filled until the next start.
void SparkplugNode::finish(QByteArray topic, std::vector<SparkplugMessage>& out) {
    QByteArray bytes(qsizetype(m_payload->ByteSizeLong()), Qt::Uninitialized);
    m_payload->SerializeToArray(bytes.data(), int(bytes.size()));
    out.push_back({std::move(topic), std::move(bytes), 0});
}

void SparkplugNode::births(qint64 nowMs, std::vector<SparkplugMessage>& out) {
    m_born = true;
    // The node's birth must carry 0, and the device births count on from it: with sensors 1 and 3
    // in use, NBIRTH has 0, the birth of sensor 1 has 1 and that of sensor 3 has 2.
    m_seq = 0;
    startPayload(nowMs);
    // A birth lists the whole range of metrics with name and alias, because later messages give
    // the alias without the name.
    for (int m = 0; m < int(NodeMetric::Count); ++m)
        writeNodeMetric(addNodeMetric(NodeMetric(m), nowMs, true), NodeMetric(m));
    finish(nodeTopic("NBIRTH"), out);
    for (int n = 1; n <= station::SensorCount; ++n) {
        Device& d = device(n);
        // A rebirth starts over for the devices too: the node's birth voids earlier device births,
        // and a sensor that was leaving is simply not born again, so it needs no DDEATH.
        d.born = false;
        d.leaving = false;
        if (d.inUse)
            deviceBirth(n, nowMs, out);
    }
}

// Announces the device with what is remembered of it at this moment, so callers with newer state
// must store it first or send the difference afterwards. It fills the shared payload, so no other
// message may be half built.
void SparkplugNode::deviceBirth(int sensor, qint64 nowMs, std::vector<SparkplugMessage>& out) {
    Device& d = device(sensor);
    startPayload(nowMs);
    for (int m = 0; m < int(DeviceMetric::Count); ++m)
        writeDeviceMetric(addDeviceMetric(sensor, DeviceMetric(m), nowMs, true), d,
                          DeviceMetric(m));
    finish(deviceTopic("DBIRTH", sensor), out);
    d.born = true;
    d.leaving = false;
}

// Forgets what was announced but keeps the values, the run and the use of each sensor, from which
// the next births are made. Updates that come until then are stored without making messages.
void SparkplugNode::unborn() {
    m_born = false;
    for (Device& d : m_devices) {
        d.born = false;
        d.leaving = false;
    }
}

// Adds to the message under construction and leaves datatype and value to the caller. The name is
// for births; data messages pass false and rely on the alias announced there.
SparkplugNode::Metric& SparkplugNode::addNodeMetric(NodeMetric which, qint64 timeMs, bool named) {
    Metric& metric = *m_payload->add_metrics();
    if (named)
        metric.set_name(metricName(which).toStdString());
    metric.set_alias(alias(which));
    metric.set_timestamp(quint64(timeMs));
    return metric;
}

SparkplugNode::Metric& SparkplugNode::addDeviceMetric(int sensor, DeviceMetric which, qint64 timeMs,
                                                      bool named) {
    Metric& metric = *m_payload->add_metrics();
    if (named)
        metric.set_name(metricName(which).toStdString());
    metric.set_alias(alias(sensor, which));
    metric.set_timestamp(quint64(timeMs));
    return metric;
}

QString SparkplugNode::runStateName() const {
    if (!m_run)
        return QStringLiteral("idle");
    // Setting up goes before the run's own state, which is not looked at until the set-up is over.
    if (m_run->settingUp)
        return QStringLiteral("setting up");
    return runStateText(m_run->state);
}

qint64 SparkplugNode::lostRows() const {
    qint64 lost = 0;
    if (m_run) {
        for (const qint64 rows : m_run->lostRows)
            lost += rows;
    }
    return lost;
}

// Writes type and value only, into whatever metric it is given. This lets run() encode single
// metrics for comparison without touching the shared payload; without a run the values are empty
// texts, zeros and "idle".
void SparkplugNode::writeNodeMetric(Metric& metric, NodeMetric which) const {
    const int index = int(which);
    if (index >= int(NodeMetric::FirstProductParameter) && index < int(NodeMetric::LostRows)) {
        // Parameters are looked up by a number counted from 1, the same number that stands in the
        // metric's name.
        const int p = index - int(NodeMetric::FirstProductParameter) + 1;
        setString(metric, m_run ? m_run->parameters.value(p) : QString());
        return;
    }
    switch (which) {
    case NodeMetric::BdSeq:
        setUInt64(metric, quint64(m_bdSeq));
        return;
    case NodeMetric::Rebirth:
        // Reported as false at all times: the metric is announced so that a host can write true to
        // it, which isRebirthCommand() recognises.
        setBoolean(metric, false);
        return;
    case NodeMetric::RunState:
        setString(metric, runStateName());
        return;
    case NodeMetric::RunMode:
        setSigned(metric, proto::Int32, m_run ? m_run->mode : 0);
        return;
    case NodeMetric::RunInterval:
        setSigned(metric, proto::Int32, m_run ? m_run->intervalSeconds : 0);
        return;
    case NodeMetric::LostRows:
        setUInt64(metric, quint64(lostRows()));
        return;
    default:
        return;
    }
}

void SparkplugNode::writeDeviceMetric(Metric& metric, const Device& d, DeviceMetric which) const {
    const int index = int(which);
    if (index >= int(DeviceMetric::FirstValue) && index < int(DeviceMetric::FirstStatistic)) {
        setSigned(metric, proto::Int16,
                  d.values.items.at(std::size_t(index - int(DeviceMetric::FirstValue))));
        return;
    }
    if (index >= int(DeviceMetric::FirstStatistic) && index < int(DeviceMetric::AlarmRule)) {
        const station::SummaryKey key =
            station::summaryKeys().at(std::size_t(index - int(DeviceMetric::FirstStatistic)));
        // Counts travel as whole numbers, other figures as doubles. Without figures, or when the
        // key has no value, the metric is null but keeps the type it would otherwise have.
        const bool count = station::isCountKey(key);
        const std::optional<double> value =
            d.figures ? station::roundedForSummary(station::summaryValue(*d.figures, key))
                      : std::nullopt;
        if (!value)
            setNull(metric, count ? proto::UInt64 : proto::Double);
        else if (count)
            setUInt64(metric, quint64(std::llround(*value)));
        else {
            metric.set_datatype(proto::Double);
            metric.set_double_value(*value);
        }
        return;
    }
    switch (which) {
    case DeviceMetric::Name:
        setString(metric, d.name);
        return;
    case DeviceMetric::Link:
        setString(metric, d.link);
        return;
    case DeviceMetric::Identification:
        setString(metric, d.identification);
        return;
    case DeviceMetric::State:
        setString(metric, sensorLinkStateText(d.state));
        return;
    case DeviceMetric::Tolerance:
        setSigned(metric, proto::Int32, d.tolerance);
        return;
    case DeviceMetric::SetXs:
        setSigned(metric, proto::Int16, d.setXs);
        return;
    case DeviceMetric::SetYi:
        setSigned(metric, proto::Int16, d.setYi);
        return;
    case DeviceMetric::SetIntM:
        setSigned(metric, proto::Int16, d.setIntM);
        return;
    case DeviceMetric::Record:
        setUInt64(metric, quint64(d.record));
        return;
    case DeviceMetric::OutOfTolerance:
        setBoolean(metric, d.outOfTolerance);
        return;
    case DeviceMetric::AlarmRule:
        // Until a sensor's first alarm the three alarm metrics are null rather than empty or 0,
        // which could be taken for a real alarm.
        if (d.lastAlarm)
            setString(metric, station::runRuleName(d.lastAlarm->rule));
        else
            setNull(metric, proto::String);
        return;
    case DeviceMetric::AlarmRecord:
        if (d.lastAlarm)
            setUInt64(metric, quint64(d.lastAlarm->record));
        else
            setNull(metric, proto::UInt64);
        return;
    case DeviceMetric::AlarmDeltaC:
        // The deviation is rounded to a whole number, halves away from zero: 2.5 goes out as 3 and
        // -2.5 as -3.
        if (d.lastAlarm)
            setSigned(metric, proto::Int16, qint32(std::lround(d.lastAlarm->deltaC)));
        else
            setNull(metric, proto::Int16);
        return;
    default:
        return;
    }
}

// The outer loop stops at the first measurement of each sensor, the inner one gathers that
// sensor's later ones. Measurements of sensors 1, 2, 1 give a DDATA for sensor 1 with two sets of
// metrics, told apart by their timestamps, then one for sensor 2.
void SparkplugNode::measurements(const MeasurementMessage* first, std::size_t count,
                                 std::vector<SparkplugMessage>& out) {
    // One DDATA per sensor, its measurements in their order.
    std::array<bool, station::SensorCount> done{};
    const MeasurementMessage* const end = first + count;
    for (const MeasurementMessage* m = first; m != end; ++m) {
        const int n = m->taken.sensor;
        // The range check also guards the index into done; a measurement with an unknown sensor
        // number is passed over.
        if (n < 1 || n > station::SensorCount || done.at(std::size_t(n - 1)))
            continue;
        done.at(std::size_t(n - 1)) = true;
        Device& d = device(n);
        // The birth shows the device as remembered before this measurement; the DDATA that follows
        // brings the new values. It has to be complete before startPayload() below, since both use
        // the shared payload.
        if (m_born && !d.born) {
            d.inUse = true; // a sensor that measures is in use, whatever was told before
            deviceBirth(n, m->taken.takenMs, out);
        }
        if (m_born)
            startPayload(m->taken.takenMs);
        for (const MeasurementMessage* same = m; same != end; ++same) {
            if (same->taken.sensor != n)
                continue;
            const station::Measurement& t = same->taken;
            const qint64 ms = t.takenMs;
            if (m_born) {
                // Overwritten by each measurement, so the message ends up with the time of its
                // last one while the metrics keep their own times.
                m_payload->set_timestamp(quint64(ms));
                // Adds the metric only when its value differs, and gives null otherwise so that
                // the caller skips writing. Since d is updated after each measurement, the second
                // of a batch is compared with the first: tolerances 5, 5, 7 after a remembered 5
                // send one metric, the 7.
                const auto changed = [&](DeviceMetric which, bool differs) {
                    if (differs)
                        return &addDeviceMetric(n, which, ms, false);
                    return static_cast<Metric*>(nullptr);
                };
                if (Metric* metric = changed(DeviceMetric::Name, same->name != d.name))
                    setString(*metric, same->name);
                if (Metric* metric = changed(DeviceMetric::Tolerance, t.tolerance != d.tolerance))
                    setSigned(*metric, proto::Int32, t.tolerance);
                if (Metric* metric = changed(DeviceMetric::SetXs, t.setXs != d.setXs))
                    setSigned(*metric, proto::Int16, t.setXs);
                if (Metric* metric = changed(DeviceMetric::SetYi, t.setYi != d.setYi))
                    setSigned(*metric, proto::Int16, t.setYi);
                if (Metric* metric = changed(DeviceMetric::SetIntM, t.setIntM != d.setIntM))
                    setSigned(*metric, proto::Int16, t.setIntM);
                // Record number, tolerance verdict and values are sent for each measurement even
                // if unchanged, so that every record is complete at the host.
                setUInt64(addDeviceMetric(n, DeviceMetric::Record, ms, false), quint64(t.record));
                setBoolean(addDeviceMetric(n, DeviceMetric::OutOfTolerance, ms, false),
                           t.outOfTolerance);
                for (int item = 0; item < station::DataItemCount; ++item)
                    setSigned(addDeviceMetric(n, valueMetric(item), ms, false), proto::Int16,
                              t.values.items.at(std::size_t(item)));
            }
            // Done whether born or not, and only after the comparisons above, which need the
            // previous values.
            d.name = same->name;
            d.tolerance = t.tolerance;
            d.setXs = t.setXs;
            d.setYi = t.setYi;
            d.setIntM = t.setIntM;
            d.record = t.record;
            d.outOfTolerance = t.outOfTolerance;
            d.values = t.values;
            d.takenMs = ms;
        }
        if (m_born)
            finish(deviceTopic("DDATA", n), out);
    }
}

void SparkplugNode::sensorState(const SensorStateMessage& message, qint64 nowMs,
                                std::vector<SparkplugMessage>& out) {
    if (message.sensor < 1 || message.sensor > station::SensorCount)
        return;
    const int n = message.sensor;
    Device& d = device(n);
    // The old state is copied before it is overwritten, to tell below which metrics changed.
    const Device before = d;
    d.state = message.state;
    d.identification = message.identification;
    d.link = message.link;
    d.inUse = inUse(message.state);
    // The dialect's births rely on this: they feed waiting updates in while the node is unborn,
    // and the births then carry the result.
    if (!m_born)
        return;
    // The birth already contains the new state, link and identification, so no data message
    // follows.
    if (d.inUse && !d.born) {
        deviceBirth(n, nowMs, out);
        return;
    }
    if (!d.inUse) {
        // A device that was not born has no death to announce, hence the flag takes over born.
        d.leaving = d.born; // its DDEATH follows the measurements queued before this
        return;
    }
    // A sensor back in use before its DDEATH went out keeps its birth; what changed meanwhile goes
    // out as ordinary data.
    d.leaving = false;
    const bool linkChanged = before.link != d.link;
    const bool identificationChanged = before.identification != d.identification;
    const bool stateChanged = before.state != d.state;
    if (!linkChanged && !identificationChanged && !stateChanged)
        return;
    startPayload(nowMs);
    if (linkChanged)
        setString(addDeviceMetric(n, DeviceMetric::Link, nowMs, false), d.link);
    if (identificationChanged)
        setString(addDeviceMetric(n, DeviceMetric::Identification, nowMs, false), d.identification);
    if (stateChanged)
        setString(addDeviceMetric(n, DeviceMetric::State, nowMs, false),
                  sensorLinkStateText(d.state));
    finish(deviceTopic("DDATA", n), out);
}

// Called once the queue is drained. Were the death sent with the state change, a measurement still
// waiting would find the device unborn and measurements() would announce it again, leaving a
// sensor alive that is gone.
void SparkplugNode::deathsOfLeftSensors(qint64 nowMs, std::vector<SparkplugMessage>& out) {
    for (int n = 1; n <= station::SensorCount; ++n) {
        Device& d = device(n);
        if (!d.leaving)
            continue;
        d.leaving = false;
        d.born = false;
        if (!m_born)
            continue;
        // A device's death has no metrics, but it takes its place in the sequence like the other
        // messages of the session.
        startPayload(nowMs);
        finish(deviceTopic("DDEATH", n), out);
    }
}

void SparkplugNode::run(const RunMessage& message, qint64 nowMs,
                        std::vector<SparkplugMessage>& out) {
    // A metric changed when its encoded value did.
    const auto encoded = [this](NodeMetric which) {
        // A fresh metric holds neither alias nor timestamp, so two encodings differ only when the
        // value, or its being there, does.
        Metric metric;
        writeNodeMetric(metric, which);
        return metric.SerializeAsString();
    };
    // Starts behind the metrics that a run does not touch, bdSeq and the rebirth control.
    constexpr int First = int(NodeMetric::RunState);
    std::array<std::string, std::size_t(NodeMetric::Count) - First> was;
    // Must be taken before m_run is replaced, because the encoding reads the run stored in the
    // node.
    for (int m = First; m < int(NodeMetric::Count); ++m)
        was.at(std::size_t(m - First)) = encoded(NodeMetric(m));
    m_run = message;
    if (!m_born)
        return;
    std::vector<NodeMetric> changed;
    for (int m = First; m < int(NodeMetric::Count); ++m) {
        if (encoded(NodeMetric(m)) != was.at(std::size_t(m - First)))
            changed.push_back(NodeMetric(m));
    }
    // A run message that changes nothing visible stops here, before a sequence number is used up.
    if (changed.empty())
        return;
    startPayload(nowMs);
    for (NodeMetric m : changed)
        writeNodeMetric(addNodeMetric(m, nowMs, false), m);
    finish(nodeTopic("NDATA"), out);
}

void SparkplugNode::statistics(const StatisticsMessage& message, qint64 nowMs,
                               std::vector<SparkplugMessage>& out) {
    if (message.sensor < 1 || message.sensor > station::SensorCount)
        return;
    Device& d = device(message.sensor);
    // Kept even when no message can go out now; the device's next birth then includes the figures.
    d.figures = message.figures;
    if (!m_born || !d.born)
        return;
    startPayload(nowMs);
    // The figures go out as a whole set without comparison, nulls included, so the host never
    // mixes figures of two updates.
    for (int m = int(DeviceMetric::FirstStatistic); m < int(DeviceMetric::AlarmRule); ++m)
        writeDeviceMetric(addDeviceMetric(message.sensor, DeviceMetric(m), nowMs, false), d,
                          DeviceMetric(m));
    finish(deviceTopic("DDATA", message.sensor), out);
}

void SparkplugNode::alarm(const AlarmMessage& message, std::vector<SparkplugMessage>& out) {
    if (message.sensor < 1 || message.sensor > station::SensorCount)
        return;
    Device& d = device(message.sensor);
    d.lastAlarm = message;
    if (!m_born || !d.born)
        return;
    // The message bears the time of the alarm itself, not the time of sending, which may be later
    // when it waited in the queue.
    const qint64 ms = message.time.toMSecsSinceEpoch();
    startPayload(ms);
    // Rule, record and deviation go together even if some are unchanged, so a repeated alarm of
    // the same rule still reaches the host.
    for (DeviceMetric m :
         {DeviceMetric::AlarmRule, DeviceMetric::AlarmRecord, DeviceMetric::AlarmDeltaC})
        writeDeviceMetric(addDeviceMetric(message.sensor, m, ms, false), d, m);
    finish(deviceTopic("DDATA", message.sensor), out);
}

// True only for a readable payload on the node's command topic that writes true to the rebirth
// metric. Other commands, and a false, are ignored.
bool SparkplugNode::isRebirthCommand(const QByteArray& topic, const QByteArray& payload) const {
    if (topic != commandTopic())
        return false;
    Payload command;
    if (!command.ParseFromArray(payload.constData(), int(payload.size())))
        return false;
    for (const Metric& metric : command.metrics()) {
        // The metric may be given by name or by alias; the alias counts only when there is no
        // name, so a differently named metric is not taken for it.
        const bool rebirth =
            metric.name() == RebirthMetric || (!metric.has_name() && metric.has_alias() &&
                                               metric.alias() == alias(NodeMetric::Rebirth));
        if (rebirth && metric.has_boolean_value() && metric.boolean_value())
            return true;
    }
    return false;
}

PrimaryHostState::News PrimaryHostState::told(const QByteArray& payload) {
    // Text that is not a JSON object gives an empty object here, so "online" is missing and the
    // message counts as no news.
    const QJsonObject state = QJsonDocument::fromJson(payload).object();
    const QJsonValue online = state.value(QStringLiteral("online"));
    if (!online.isBool())
        return News::None;
    const QJsonValue timestamp = state.value(QStringLiteral("timestamp"));
    if (timestamp.isDouble()) {
        const qint64 ms = timestamp.toInteger();
        // Older news than the latest is dropped, so a late "offline" cannot undo a newer "online":
        // after 2000, a message with 1500 is ignored and one with 2000 still counts. A message
        // without a timestamp is taken as it comes and leaves the latest time unchanged.
        if (m_latestMs && ms < *m_latestMs)
            return News::None;
        m_latestMs = ms;
    }
    return online.toBool() ? News::Online : News::Offline;
}

} // namespace publish
