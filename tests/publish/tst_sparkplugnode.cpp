// The Sparkplug B edge node without a broker: births, counters, aliases, data batches, leaving
// sensors, commands, the primary host's STATE and the [Sparkplug] settings.

#include "publish/MqttSettings.h"
#include "publish/SparkplugNode.h"
#include "sparkplug_b.pb.h"

#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using publish::SparkplugMessage;
using publish::SparkplugNode;
namespace proto = org::eclipse::tahu::protobuf;

namespace {

// Fixed, so timestamps can be compared exactly: the births carry it unchanged and measurementOf()
// adds the record number to it.
constexpr qint64 Now = 1796000000000; // ms since the epoch

// QVERIFY and QCOMPARE leave a function with a plain return, which one that returns a value can't
// take, so a payload that doesn't parse ends the whole run through qFatal.
proto::Payload decoded(const SparkplugMessage& message) {
    proto::Payload payload;
    if (!payload.ParseFromArray(message.payload.constData(), int(message.payload.size())))
        qFatal("not a Sparkplug B payload on %s", message.topic.constData());
    return payload;
}

publish::SensorStateMessage stateOf(int sensor, station::LinkState state) {
    publish::SensorStateMessage message;
    message.sensor = sensor;
    message.state = state;
    message.identification = QStringLiteral("SIM %1").arg(sensor);
    message.link = QStringLiteral("127.0.0.1:%1").arg(10000 + sensor);
    return message;
}

// Each record gets its own time, Now + record, and values that count up from `first`: with -400
// the items are -400, -399, -398 and so on. Name, tolerance and X setting are the same for each
// record of a sensor, so only the first measurement after a birth changes them.
publish::MeasurementMessage measurementOf(int sensor, qint64 record, qint16 first) {
    publish::MeasurementMessage m;
    m.name = QStringLiteral("Line %1").arg(sensor);
    m.taken.sensor = sensor;
    m.taken.record = record;
    m.taken.takenMs = Now + record;
    m.taken.tolerance = 10;
    m.taken.setXs = -400;
    for (int i = 0; i < station::DataItemCount; ++i)
        m.taken.values.items.at(std::size_t(i)) = qint16(first + i);
    return m;
}

// A node with sensors 1 and 2 connected, born; its births in `births`.
struct BornNode {
    SparkplugNode node{QStringLiteral("Plant"), QStringLiteral("station1")};
    std::vector<SparkplugMessage> births;
    // The order matters. The sensors are told while there is no session, and what that yields is
    // thrown away. The will comes before sessionConnected() because MQTT hands it over with the
    // connection request. births() then uses up sequence numbers 0 to 2, so the next message of
    // this node has 3.
    BornNode() {
        std::vector<SparkplugMessage> ignored;
        for (int n : {1, 2})
            node.sensorState(stateOf(n, station::LinkState::Connected), Now, ignored);
        node.willOfNextSession(Now);
        node.sessionConnected();
        node.births(Now, births);
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data isn't a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class SparkplugNodeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void birthsCarryEveryMetricTypedWithAUniqueAlias();
    void bdSeqCountsSessionsThatReachedTheBroker();
    void dataBatchesMeasurementsAndSeqWraps();
    void aSensorThatLeavesDiesAfterItsMeasurements();
    void rebirthCommands_data();
    void rebirthCommands();
    void hostState_data();
    void hostState();
    void settings_data();
    void settings();
};

void SparkplugNodeTest::birthsCarryEveryMetricTypedWithAUniqueAlias() {
    BornNode born;
    QCOMPARE(born.births.size(), std::size_t(3));
    QCOMPARE(born.births[0].topic, QByteArray("spBv1.0/Plant/NBIRTH/station1"));
    QCOMPARE(born.births[1].topic, QByteArray("spBv1.0/Plant/DBIRTH/station1/sensor1"));
    QCOMPARE(born.births[2].topic, QByteArray("spBv1.0/Plant/DBIRTH/station1/sensor2"));
    // Collected over all three births rather than per message: data messages leave the names out,
    // so an alias has to be unique in the whole node, and the same metric of sensors 1 and 2 needs
    // two different ones.
    QSet<quint64> aliases;
    for (std::size_t i = 0; i < born.births.size(); ++i) {
        QCOMPARE(born.births[i].qos, 0);
        const proto::Payload payload = decoded(born.births[i]);
        // One sequence runs through node and device messages alike: NBIRTH has 0, the two DBIRTHs
        // 1 and 2.
        QCOMPARE(payload.seq(), quint64(i));
        QCOMPARE(payload.timestamp(), quint64(Now));
        for (const auto& metric : payload.metrics()) {
            QVERIFY2(!metric.name().empty() && metric.has_alias() && metric.datatype() != 0,
                     metric.name().c_str());
            QVERIFY2(!aliases.contains(metric.alias()), metric.name().c_str());
            aliases.insert(metric.alias());
        }
    }
    const proto::Payload nbirth = decoded(born.births[0]);
    // The enumerators double as positions in the birth, with Count as the number of metrics. An
    // enumerator added without its metric, or a metric out of order, fails here or in the lookups
    // by index below.
    QCOMPARE(nbirth.metrics_size(), int(SparkplugNode::NodeMetric::Count));
    const auto& bdSeq = nbirth.metrics(0);
    QCOMPARE(bdSeq.name(), std::string("bdSeq"));
    QCOMPARE(bdSeq.datatype(), quint32(proto::UInt64));
    QCOMPARE(bdSeq.long_value(), quint64(0));
    QCOMPARE(nbirth.metrics(1).name(), std::string("Node Control/Rebirth"));
    QCOMPARE(nbirth.metrics(1).boolean_value(), false);
    QCOMPARE(nbirth.metrics(2).string_value(), std::string("idle"));

    const proto::Payload dbirth = decoded(born.births[1]);
    QCOMPARE(dbirth.metrics_size(), int(SparkplugNode::DeviceMetric::Count));
    QCOMPARE(dbirth.metrics(int(SparkplugNode::DeviceMetric::Identification)).string_value(),
             std::string("SIM 1"));
    QCOMPARE(dbirth.metrics(int(SparkplugNode::DeviceMetric::State)).string_value(),
             std::string("connected"));
    const auto& red = dbirth.metrics(int(SparkplugNode::DeviceMetric::FirstValue));
    QCOMPARE(red.name(), std::string("Red"));
    QCOMPARE(red.datatype(), quint32(proto::Int16));
    const auto& count = dbirth.metrics(int(SparkplugNode::DeviceMetric::FirstStatistic));
    QCOMPARE(count.name(), std::string("Statistics/count"));
    QCOMPARE(count.datatype(), quint32(proto::UInt64));
    // A metric without a value yet is still in the birth, flagged as null, so that its name, type
    // and alias are known before the first figures come.
    QVERIFY(count.is_null()); // no figures yet
}

void SparkplugNodeTest::bdSeqCountsSessionsThatReachedTheBroker() {
    SparkplugNode node(QStringLiteral("Plant"), QStringLiteral("station1"));
    // Gives the bdSeq of the next will, or -1 if the payload has a seq, which the will must not
    // have. As -1 equals none of the expected values, the caller's comparison then fails.
    const auto bdSeqOfWill = [&] {
        const SparkplugMessage will = node.willOfNextSession(Now);
        // The checks sit in a void lambda because QCOMPARE returns without a value. A failure in
        // here is recorded but leaves only this inner lambda.
        [&] {
            QCOMPARE(will.topic, QByteArray("spBv1.0/Plant/NDEATH/station1"));
            QCOMPARE(will.qos, 1);
        }();
        const proto::Payload payload = decoded(will);
        return payload.has_seq() ? -1 : int(payload.metrics(0).long_value());
    };
    QCOMPARE(bdSeqOfWill(), 0);
    QCOMPARE(bdSeqOfWill(), 0); // the broker was never reached: no new session
    // Only sessionConnected() moves the number on, and it wraps within a byte: session 255 gives
    // 255, 256 gives 0 and 300 gives 44.
    for (int session = 1; session <= 300; ++session) {
        node.sessionConnected();
        QCOMPARE(bdSeqOfWill(), session % 256);
    }
    std::vector<SparkplugMessage> births;
    // The last will asked for in the loop carried 44. Once that session connects, its births and
    // its explicit death must carry the same 44, since a host matches a death to its birth by this
    // number.
    node.sessionConnected();
    node.births(Now, births);
    QCOMPARE(decoded(births.front()).metrics(0).long_value(), quint64(300 % 256));
    QCOMPARE(decoded(node.death(Now)).metrics(0).long_value(), quint64(300 % 256));
}

void SparkplugNodeTest::dataBatchesMeasurementsAndSeqWraps() {
    BornNode born;
    std::vector<SparkplugMessage> sent;
    qint64 record = 0;
    for (int round = 0; round < 200; ++round) {
        // Elements of a braced list are evaluated from left to right, so the first round has
        // records 1 and 2 for sensor 1 and record 1 for sensor 2. Sensor 1 comes twice with sensor
        // 2 in between, which shows that the batch is grouped by sensor.
        const std::vector<publish::MeasurementMessage> batch = {measurementOf(1, ++record, -400),
                                                                measurementOf(2, record, 7),
                                                                measurementOf(1, ++record, -399)};
        born.node.measurements(batch.data(), batch.size(), sent);
    }
    // measurements() appends to `sent`, so the messages of all rounds pile up: even indices are
    // sensor 1, odd ones sensor 2. With the offset of 3, index 252 has seq 255, index 253 wraps to
    // 0 and the last, 399, has 146.
    QCOMPARE(sent.size(), std::size_t(400)); // one DDATA per sensor and batch
    for (std::size_t i = 0; i < sent.size(); ++i)
        QCOMPARE(decoded(sent[i]).seq(), quint64((i + 3) % 256)); // after NBIRTH and 2 DBIRTHs

    const proto::Payload first = decoded(sent[0]);
    QCOMPARE(sent[0].topic, QByteArray("spBv1.0/Plant/DDATA/station1/sensor1"));
    // Name, Tolerance and X s changed with the first measurement, then 2 x (Record, Out of
    // Tolerance, 16 values), each with its measurement's time.
    QCOMPARE(first.metrics_size(), 3 + 2 * 18);
    // Positions in this message: 0 to 2 are the changed settings, 3 to 20 the first measurement
    // and 21 to 38 the second. Within a measurement the record comes first, then Out of Tolerance,
    // then the values, so 5 is the first value and 3 + 18 the second record.
    const auto& xs = first.metrics(2);
    QCOMPARE(xs.alias(), SparkplugNode::alias(1, SparkplugNode::DeviceMetric::SetXs));
    // Protobuf holds an Int16 metric in an unsigned 32-bit field, so a negative number is
    // sign-extended: 2^32 - 400 is 0xFFFFFE70. Casting to qint32, as done for `red` below, gives
    // -400 back.
    QCOMPARE(xs.int_value(), quint32(0xFFFFFE70)); // -400 as the definition carries it
    const auto& red = first.metrics(5);
    // Data metrics are known by alias alone; the name was told in the birth.
    QVERIFY(red.name().empty());
    QCOMPARE(red.alias(), SparkplugNode::alias(1, SparkplugNode::DeviceMetric::FirstValue));
    QCOMPARE(qint32(red.int_value()), -400);
    QCOMPARE(red.timestamp(), quint64(Now + 1));
    QCOMPARE(first.metrics(3 + 18).long_value(), quint64(2)); // the second record
    QCOMPARE(first.metrics(3 + 18).timestamp(), quint64(Now + 2));
    // Index 2 is sensor 1's message of the second round.
    QCOMPARE(decoded(sent[2]).metrics_size(), 2 * 18); // nothing else changed
}

void SparkplugNodeTest::aSensorThatLeavesDiesAfterItsMeasurements() {
    BornNode born;
    std::vector<SparkplugMessage> sent;
    born.node.sensorState(stateOf(1, station::LinkState::Disconnected), Now, sent);
    // A disconnection only marks the sensor. Its death waits for deathsOfLeftSensors(), so
    // measurements still on their way can go out first; a DDATA after the DDEATH would belong to a
    // device the host holds for dead.
    QVERIFY(sent.empty());
    const std::vector<publish::MeasurementMessage> last = {measurementOf(1, 1, 0)};
    born.node.measurements(last.data(), last.size(), sent);
    born.node.deathsOfLeftSensors(Now, sent);
    QCOMPARE(sent.size(), std::size_t(2));
    QCOMPARE(sent[0].topic, QByteArray("spBv1.0/Plant/DDATA/station1/sensor1"));
    QCOMPARE(sent[1].topic, QByteArray("spBv1.0/Plant/DDEATH/station1/sensor1"));
    // The births took 0 to 2 and the DDATA 3.
    QCOMPARE(decoded(sent[1]).seq(), quint64(4));
    // Connecting is enough for a new birth; the node doesn't wait for Connected.
    born.node.sensorState(stateOf(1, station::LinkState::Connecting), Now, sent);
    QCOMPARE(sent.back().topic, QByteArray("spBv1.0/Plant/DBIRTH/station1/sensor1"));
    // The run's changes go as NDATA, only what changed.
    publish::RunMessage run;
    run.state = publish::RunState::Running;
    run.mode = 2;
    // The other fields of `run` keep their defaults and don't count as changes against what the
    // NBIRTH told.
    born.node.run(run, Now, sent);
    QCOMPARE(sent.back().topic, QByteArray("spBv1.0/Plant/NDATA/station1"));
    QCOMPARE(decoded(sent.back()).metrics_size(), 2); // Run/State and Run/Mode
}

void SparkplugNodeTest::rebirthCommands_data() {
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("rebirth");
    const QByteArray command = "spBv1.0/Plant/NCMD/station1";
    // A null name or an empty alias leaves that field out of the payload, so each row shows that
    // one of the two is enough to recognise the metric.
    const auto payloadOf = [](const char* name, std::optional<quint64> alias, bool value) {
        proto::Payload payload;
        auto& metric = *payload.add_metrics();
        if (name)
            metric.set_name(name);
        if (alias)
            metric.set_alias(*alias);
        metric.set_datatype(proto::Boolean);
        metric.set_boolean_value(value);
        return QByteArray::fromStdString(payload.SerializeAsString());
    };
    const quint64 alias = SparkplugNode::alias(SparkplugNode::NodeMetric::Rebirth);
    QTest::newRow("by name") << command << payloadOf("Node Control/Rebirth", {}, true) << true;
    QTest::newRow("by alias") << command << payloadOf(nullptr, alias, true) << true;
    QTest::newRow("false") << command << payloadOf("Node Control/Rebirth", {}, false) << false;
    QTest::newRow("another metric")
        << command << payloadOf("Node Control/Reboot", {}, true) << false;
    QTest::newRow("another node") << QByteArray("spBv1.0/Plant/NCMD/station2")
                                  << payloadOf("Node Control/Rebirth", {}, true) << false;
    // The length is given because these are raw bytes, not text. All three have the varint
    // continuation bit set, so the first field tag never ends and parsing fails.
    QTest::newRow("not protobuf") << command << QByteArray("\xff\xff\xff", 3) << false;
}

void SparkplugNodeTest::rebirthCommands() {
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, payload);
    QFETCH(bool, rebirth);
    // This node was never connected or born: recognising the command depends on its own group and
    // node names, not on a session.
    const SparkplugNode node(QStringLiteral("Plant"), QStringLiteral("station1"));
    QCOMPARE(node.isRebirthCommand(topic, payload), rebirth);
}

void SparkplugNodeTest::hostState_data() {
    using News = publish::PrimaryHostState::News;
    QTest::addColumn<QByteArrayList>("payloads"); // told in this order
    QTest::addColumn<News>("news");               // what the last one says
    const auto state = [](bool online, qint64 timestamp) {
        return QByteArray(R"({"online":)") + (online ? "true" : "false") + R"(,"timestamp":)" +
               QByteArray::number(timestamp) + '}';
    };
    QTest::newRow("online") << QByteArrayList{R"({"online": true, "timestamp": 1796000000000})"}
                            << News::Online;
    QTest::newRow("offline") << QByteArrayList{state(false, 1)} << News::Offline;
    QTest::newRow("text") << QByteArrayList{"ONLINE"} << News::None;
    QTest::newRow("no flag") << QByteArrayList{R"({"timestamp":1})"} << News::None;
    // The flag has to be a JSON boolean; the text "true" isn't taken for one.
    QTest::newRow("string flag") << QByteArrayList{R"({"online":"true"})"} << News::None;
    QTest::newRow("older offline is stale")
        << QByteArrayList{state(true, 200), state(false, 100)} << News::None;
    QTest::newRow("newer offline")
        << QByteArrayList{state(true, 100), state(false, 200)} << News::Offline;
    // An equal timestamp still counts as news. Only a smaller one is stale, otherwise the retained
    // message delivered again after reconnecting would be dropped.
    QTest::newRow("retained again after a reconnection")
        << QByteArrayList{state(true, 200), state(true, 200)} << News::Online;
    // The stale 100 must leave the remembered time at 200. If it were stored, 150 would look newer
    // and wrongly report the host as offline.
    QTest::newRow("stale one does not move the time on")
        << QByteArrayList{state(true, 200), state(false, 100), state(false, 150)} << News::None;
    // Without a timestamp there is nothing to compare, so the message is taken as it is, even
    // after one with 200.
    QTest::newRow("without a timestamp")
        << QByteArrayList{state(true, 200), R"({"online":false})"} << News::Offline;
}

void SparkplugNodeTest::hostState() {
    QFETCH(QByteArrayList, payloads);
    QFETCH(publish::PrimaryHostState::News, news);
    publish::PrimaryHostState host;
    // Only the answer to the last payload is compared; the earlier ones just set the remembered
    // time.
    publish::PrimaryHostState::News last = publish::PrimaryHostState::News::None;
    for (const QByteArray& payload : payloads)
        last = host.told(payload);
    QCOMPARE(last, news);
}

void SparkplugNodeTest::settings_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("node");    // group/node read, when no problem
    QTest::addColumn<QString>("problem"); // the start of the one problem told, if any
    const QByteArray broker = "[Mqtt]\nBroker=mqtt://127.0.0.1:1883\n";
    QTest::newRow("off") << broker << QString() << QString();
    // The test's host name is "line/3 #é". As the default node name it has '/', '#' and 'é' each
    // replaced by '_' while the space stays, which gives "line_3 __".
    QTest::newRow("host name as node") << broker + "[Sparkplug]\nGroupId=Plant\n"
                                       << "Plant/line_3 __" << QString();
    QTest::newRow("node given")
        << broker + "[Sparkplug]\nGroupId=Plant\nEdgeNodeId=Line3\nPrimaryHostId=scada\n"
        << "Plant/Line3" << QString();
    // QSettings reads an unquoted comma in an INI value as a list separator, so the reader has to
    // put the parts together again to get "Plant,East".
    QTest::newRow("comma in group") << broker + "[Sparkplug]\nGroupId=Plant,East\nEdgeNodeId=L3\n"
                                    << "Plant,East/L3" << QString();
    // `broker` ends inside [Mqtt], so a Json line appended right after it belongs to that section.
    QTest::newRow("sparkplug only") << broker + "Json=0\n[Sparkplug]\nGroupId=Plant\n"
                                    << "Plant/line_3 __" << QString();
    // JSON is off and there is no Sparkplug group, so no format is left; the problem is reported
    // against Json.
    QTest::newRow("nothing to publish") << broker + "Json=0\n" << QString() << "[Mqtt] Json:";
    QTest::newRow("json not 0 or 1") << broker + "Json=yes\n" << QString() << "[Mqtt] Json:";
    // A name written in the file is refused when it has characters reserved in topics, unlike the
    // host name, which is adapted.
    QTest::newRow("wildcard in group") << broker + "[Sparkplug]\nGroupId=Plant/#\n"
                                       << QString() << "[Sparkplug] GroupId:";
    QTest::newRow("wildcard in node") << broker + "[Sparkplug]\nGroupId=Plant\nEdgeNodeId=Line+3\n"
                                      << QString() << "[Sparkplug] EdgeNodeId:";
    QTest::newRow("unknown key") << broker + "[Sparkplug]\nGroupId=Plant\nGroup=Other\n"
                                 << QString() << "[Sparkplug] Group: unknown key";
}

void SparkplugNodeTest::settings() {
    QFETCH(QByteArray, file);
    QFETCH(QString, node);
    QFETCH(QString, problem);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Tintavo5Station.ini"));
    QFile ini(path);
    QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(file) == file.size());
    // Closing writes out the buffered data; QSettings opens the file by its path and would
    // otherwise miss it.
    ini.close();
    QSettings settings(path, QSettings::IniFormat);
    const publish::MqttSettingsReading reading =
        publish::readMqttSettings(settings, QStringLiteral("line/3 #é"));
    if (!problem.isEmpty()) {
        QCOMPARE(reading.problems.size(), 1);
        QVERIFY2(reading.problems.first().startsWith(problem),
                 qPrintable(reading.problems.first()));
        // One problem switches off publishing as a whole, not only the Sparkplug part.
        QVERIFY(!reading.settings.enabled);
        return;
    }
    QVERIFY2(reading.ok(), qPrintable(reading.problems.join(u'\n')));
    const publish::SparkplugSettings& sparkplug = reading.settings.sparkplug;
    QCOMPARE(sparkplug.enabled(), !node.isEmpty());
    if (sparkplug.enabled())
        QCOMPARE(sparkplug.groupId + u'/' + sparkplug.edgeNodeId, node);
    // Json is on unless the file turns it off, so the rows that don't mention it expect true.
    QCOMPARE(reading.settings.json, !file.contains("Json=0"));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SparkplugNodeTest)
#include "tst_sparkplugnode.moc"
