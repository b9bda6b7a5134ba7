// The station and the recorder as Sparkplug B edge nodes on a real mosquitto broker, what they
// send decoded by the reference decoder (Eclipse Tahu's sparkplug-payload, run by node): births
// with every metric and its type, data equal to the data files, seq across its wrap, the will, a
// broker restart, a rebirth command and a primary host that is awaited.

#include "MeasurementRows.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "Scenario.h"
#include "SimulatedRun.h"
#include "SmallFileSystem.h"
#include "app/StationPublishing.h"
#include "model/StationSettings.h"
#include "publish/PublishMessages.h"
#include "publish/SparkplugNode.h"
#include "station/RunStatistics.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>

using publish::Publisher;
using simulator::SensorConfig;

namespace {

constexpr int NetworkTimeoutMs = 30000; // a reconnection waits for its back-off
const QByteArray Group = "Plant";
const QByteArray Node = "station1";
const QString Filter = QStringLiteral("spBv1.0/Plant/#");
const QByteArray SparkplugKeys = "[Sparkplug]\nGroupId=" + Group + "\nEdgeNodeId=" + Node + "\n";

QString decoderMissing; // why the reference decoder cannot be had, if it cannot

// One message as the reference decoder read it.
struct Decoded {
    QByteArray topic;
    QJsonObject payload;
    QByteArray type() const { return topic.split('/').value(2); }
    QByteArray device() const { return topic.split('/').value(4); }
    qint64 seq() const { return payload.value(QStringLiteral("seq")).toInteger(-1); }
    QJsonArray metrics() const { return payload.value(QStringLiteral("metrics")).toArray(); }
    // The metric of that name (births and deaths name theirs).
    QJsonObject metric(const QString& name) const {
        for (const QJsonValue& m : metrics()) {
            if (m.toObject().value(QStringLiteral("name")).toString() == name)
                return m.toObject();
        }
        return {};
    }
    qint64 bdSeq() const {
        return metric(QStringLiteral("bdSeq")).value(QStringLiteral("value")).toInteger(-1);
    }
};

// Starts the tool around the reference library (sparkplug-tool.js) with a command.
void startReferenceTool(QProcess& node, const QString& command) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NODE_PATH"),
                       QStringLiteral(TINTAVO5_NPM_DIR "/node_modules"));
    node.setProcessEnvironment(environment);
    node.start(QStringLiteral("node"), {QStringLiteral(TINTAVO5_SPARKPLUG_TOOL), command});
}

// What the subscriber got, through the reference decoder.
QList<Decoded> decodedMessages(const MqttSubscriber& subscriber) {
    QByteArray input;
    for (const MqttSubscriber::Message& m : subscriber.messages())
        input += m.topic + ' ' + m.payload.toHex() + '\n';
    QProcess node;
    startReferenceTool(node, QStringLiteral("decode"));
    node.write(input);
    node.closeWriteChannel();
    QList<Decoded> decoded;
    if (!node.waitForFinished(NetworkTimeoutMs) || node.exitCode() != 0) {
        qWarning("the decoder failed: %s", node.readAllStandardError().constData());
        return decoded;
    }
    for (const QByteArray& line : node.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        decoded.append({object.value(QStringLiteral("topic")).toString().toUtf8(),
                        object.value(QStringLiteral("payload")).toObject()});
    }
    return decoded;
}

qsizetype countOf(const MqttSubscriber& subscriber, const char* type) {
    const QByteArray part = "/" + QByteArray(type) + "/";
    return std::count_if(subscriber.messages().begin(), subscriber.messages().end(),
                         [&](const MqttSubscriber::Message& m) { return m.topic.contains(part); });
}

// A message on the broker, by its own client; with `file`, the payload is that file's bytes.
void publishOnBroker(const MosquittoBroker& broker, const QString& topic, const QByteArray& text,
                     bool retained, const QString& file = {}) {
    QStringList arguments{QStringLiteral("-p"), QString::number(broker.port()),
                          QStringLiteral("-q"), QStringLiteral("1"),
                          QStringLiteral("-t"), topic};
    if (retained)
        arguments << QStringLiteral("-r");
    if (file.isEmpty())
        arguments << QStringLiteral("-m") << QString::fromUtf8(text);
    else
        arguments << QStringLiteral("-f") << file;
    QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_pub"), arguments), 0);
}

// The reference encoder's rebirth command for the node, published.
void sendRebirth(const MosquittoBroker& broker, const QString& directory) {
    QProcess node;
    const QString file = QDir(directory).filePath(QStringLiteral("rebirth.bin"));
    node.setStandardOutputFile(file);
    startReferenceTool(node, QStringLiteral("rebirth"));
    QVERIFY(node.waitForFinished(NetworkTimeoutMs) && node.exitCode() == 0);
    publishOnBroker(broker, QStringLiteral("spBv1.0/Plant/NCMD/station1"), {}, false, file);
}

void writeSettings(const QString& directory, const QByteArray& content) {
    QFile file(model::StationSettings::filePath(directory));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(content) == content.size());
}

// Scenarios give up after twice a reconnection's patience.
constexpr double ScenarioSeconds = 2 * NetworkTimeoutMs / 1000.0;

// A station with sensors 1 and 2 on TCP, polled continuously at interval 0 (or streaming at
// StreamRateHz each), saving every value, publishing with the given settings.
struct StationOnBroker {
    static constexpr double StreamRateHz = 200;
    SimulatedRun run;
    std::unique_ptr<app::StationPublishing> publishing;

    // `prepare` runs once the run's directories exist, before the sensors are set up.
    bool start(const QByteArray& settings, RecordMode mode = Continuous,
               const std::function<void()>& prepare = {}) {
        if (!run.start())
            return false;
        if (prepare)
            prepare();
        failTestOnUnansweredPopup(run.testStation.popups);
        SensorConfig config;
        config.rateHz = StreamRateHz;
        for (int n = 1; n <= 2; ++n)
            run.addSensor(n, SensorConfig::Transport::Tcp, config);
        for (int item = 1; item <= station::DataItemCount; ++item)
            run.saveValue(station::DataItem(item));
        run.setRecordMode(mode, 0, 0);
        writeSettings(run.model.settingsDirectory(), settings);
        publishing = std::make_unique<app::StationPublishing>(run.window);
        return publishing->start();
    }
    void stop() { run.menu().runStop->trigger(); }
    // Runs the run through the steps (the last stops it; past the deadline it is stopped), then
    // ends publishing. Empty when every step was taken, else where it stopped.
    QString runThrough(QList<Scenario::Step> steps) {
        const Scenario scenario(
            std::move(steps), [this] { stop(); }, ScenarioSeconds);
        run.run();
        publishing->end();
        return scenario.finished() ? QString() : scenario.where();
    }
};

QByteArray brokerKeys(const MosquittoBroker& broker, const QByteArray& more = {}) {
    return "[Mqtt]\nBroker=" + broker.url().toUtf8() + "\n" + more + SparkplugKeys;
}

// The type name the decoder gives each metric of a birth, by metric name.
QMap<QString, QString> typesOf(const Decoded& birth) {
    QMap<QString, QString> types;
    for (const QJsonValue& m : birth.metrics())
        types.insert(m.toObject().value(QStringLiteral("name")).toString(),
                     m.toObject().value(QStringLiteral("type")).toString());
    return types;
}

} // namespace

class SparkplugBrokerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void birthsAndDataFollowTheDataFiles();
    void rebirthAndBrokerRestart();
    void primaryHostIsAwaited();
    void lostRowsAreToldAsTheyAreCounted();
    void killedRecorderLeavesItsDeath();
};

void SparkplugBrokerTest::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {"/usr/sbin", "/usr/bin"})
            .isEmpty())
        QSKIP("mosquitto is not installed (scripts/setup installs it)");
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        QSKIP("node is not installed (scripts/setup installs Debian's nodejs)");
    QFile missing(QStringLiteral(TINTAVO5_NPM_DIR "/missing.txt"));
    if (missing.open(QIODevice::ReadOnly))
        decoderMissing = QString::fromUtf8(missing.readAll().trimmed());
    else if (!QFile::exists(
                 QStringLiteral(TINTAVO5_NPM_DIR "/node_modules/sparkplug-payload/package.json")))
        decoderMissing = QStringLiteral("the reference decoder is not installed (the ctest fixture "
                                        "sparkplug_decoder installs it)");
    if (!decoderMissing.isEmpty())
        QSKIP(qPrintable(decoderMissing));
}

// Sparkplug B alone (Json=0): the NBIRTH and the DBIRTHs with every metric and its type, every
// measurement as DDATA equal to its row, seq on through its wrap at 255, and the clean end's
// NDEATH with the session's bdSeq.
void SparkplugBrokerTest::birthsAndDataFollowTheDataFiles() {
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber live(broker, Filter, MqttSubscriber::Payloads::Binary);
    QVERIFY2(live.start(), qPrintable(live.output()));
    StationOnBroker station;
    QVERIFY(station.start(brokerKeys(broker, "Json=0\n"), Streaming));
    QTRY_COMPARE_WITH_TIMEOUT(station.publishing->publisher().state(), Publisher::State::Connected,
                              NetworkTimeoutMs);
    QVERIFY2(
        station.publishing->statusText().contains(QStringLiteral("Sparkplug B: Plant/station1")),
        qPrintable(station.publishing->statusText()));

    // Past one wrap of seq.
    const QString stopped = station.runThrough({{[&] { return live.messages().size() > 300; },
                                                 [&] {
                                                     station.stop();
                                                 }}});
    QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
    QTRY_VERIFY_WITH_TIMEOUT(countOf(live, "NDEATH") == 1, NetworkTimeoutMs);

    const QList<Decoded> messages = decodedMessages(live);
    QCOMPARE(messages.size(), live.messages().size());
    const Decoded& nbirth = messages.first();
    QCOMPARE(nbirth.topic, QByteArray("spBv1.0/Plant/NBIRTH/station1"));
    QCOMPARE(nbirth.seq(), 0);
    QCOMPARE(nbirth.bdSeq(), 0);
    const QMap<QString, QString> nodeTypes = typesOf(nbirth);
    QCOMPARE(nodeTypes.value(QStringLiteral("bdSeq")), QStringLiteral("UInt64"));
    QCOMPARE(nodeTypes.value(QStringLiteral("Node Control/Rebirth")), QStringLiteral("Boolean"));
    QCOMPARE(nodeTypes.value(QStringLiteral("Run/State")), QStringLiteral("String"));
    QCOMPARE(nodeTypes.value(QStringLiteral("Run/Mode")), QStringLiteral("Int32"));
    QCOMPARE(nodeTypes.value(QStringLiteral("Run/Interval")), QStringLiteral("Int32"));
    for (int p = 1; p <= station::ProductParameterCount; ++p)
        QCOMPARE(nodeTypes.value(QStringLiteral("Run/Product Parameter %1").arg(p)),
                 QStringLiteral("String"));
    QCOMPARE(nodeTypes.value(QStringLiteral("Run/Lost Rows")), QStringLiteral("UInt64"));
    QCOMPARE(nodeTypes.size(), 6 + station::ProductParameterCount);

    // Every device metric and its type.
    QMap<QString, QString> deviceTypes;
    for (const char* text : {"Name", "Link", "Identification", "State", "Alarm/Rule"})
        deviceTypes.insert(QLatin1String(text), QStringLiteral("String"));
    deviceTypes.insert(QStringLiteral("Tolerance"), QStringLiteral("Int32"));
    for (const char* int16 : {"Setvalue/X s", "Setvalue/Y i", "Setvalue/INT M", "Alarm/Delta C"})
        deviceTypes.insert(QLatin1String(int16), QStringLiteral("Int16"));
    for (const char* value : publish::MeasurementValueNames)
        deviceTypes.insert(QLatin1String(value), QStringLiteral("Int16"));
    for (const char* uint64 : {"Record", "Alarm/Record"})
        deviceTypes.insert(QLatin1String(uint64), QStringLiteral("UInt64"));
    deviceTypes.insert(QStringLiteral("Out of Tolerance"), QStringLiteral("Boolean"));
    for (station::SummaryKey key : station::summaryKeys())
        deviceTypes.insert(QStringLiteral("Statistics/") + station::summaryKeyName(key),
                           station::isCountKey(key) ? QStringLiteral("UInt64")
                                                    : QStringLiteral("Double"));

    // The names behind the aliases, from the births; every alias once in the node.
    QMap<qint64, QString> names;
    for (const Decoded& m : messages) {
        if (m.type() != "NBIRTH" && m.type() != "DBIRTH")
            continue;
        if (m.type() == "DBIRTH")
            QCOMPARE(typesOf(m), deviceTypes);
        for (const QJsonValue& metric : m.metrics()) {
            const qint64 alias = metric.toObject().value(QStringLiteral("alias")).toInteger(-1);
            const QString name = metric.toObject().value(QStringLiteral("name")).toString();
            QVERIFY2(!names.contains(alias) || names.value(alias) == name, qPrintable(name));
            names.insert(alias, name);
        }
    }

    // seq: one more with every message after the NBIRTH, through the wrap; the NDEATH has none.
    const Decoded& ndeath = messages.last();
    QCOMPARE(ndeath.type(), QByteArray("NDEATH"));
    QCOMPARE(ndeath.bdSeq(), nbirth.bdSeq());
    QVERIFY(!ndeath.payload.contains(QStringLiteral("seq")));
    QVERIFY(messages.size() > 258);
    for (qsizetype i = 1; i + 1 < messages.size(); ++i)
        QCOMPARE(messages[i].seq(), i % 256);

    // Every row of each data file, value for value, in DDATA of its sensor.
    for (int n = 1; n <= 2; ++n) {
        const QByteArray device = "sensor" + QByteArray::number(n);
        using Published = std::array<qint64, station::DataItemCount + 1>; // record, then values
        QList<Published> published;
        QList<qint64> times;
        for (const Decoded& m : messages) {
            if (m.type() != "DDATA" || m.device() != device)
                continue;
            for (const QJsonValue& v : m.metrics()) {
                const QJsonObject metric = v.toObject();
                const QString name = names.value(metric.value(QStringLiteral("alias")).toInteger());
                const qint64 value = metric.value(QStringLiteral("value")).toInteger();
                if (name == u"Record") {
                    published.append(Published{value});
                    times.append(metric.value(QStringLiteral("timestamp")).toInteger());
                    continue;
                }
                const auto item = std::find_if(
                    publish::MeasurementValueNames.begin(), publish::MeasurementValueNames.end(),
                    [&](const char* n) { return name == QLatin1String(n); });
                if (item != publish::MeasurementValueNames.end() && !published.isEmpty()) {
                    QCOMPARE(metric.value(QStringLiteral("timestamp")).toInteger(), times.last());
                    published
                        .last()[std::size_t(1 + (item - publish::MeasurementValueNames.begin()))] =
                        value;
                }
            }
        }
        const QByteArrayList rows = dataRowsOf(station.run.dataFile(n));
        QVERIFY(rows.size() > 10);
        qsizetype negative = 0; // signed values read back as signed
        for (const Published& p : published)
            negative += std::count_if(p.begin() + 1, p.end(), [](qint64 v) { return v < 0; });
        QVERIFY(negative > 0);
        QCOMPARE(published.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto values = measurementOfRow(rows[i]);
            QVERIFY(values);
            QCOMPARE(published[i][0], i + 1);
            for (int v = 0; v < station::DataItemCount; ++v)
                QCOMPARE(published[i][std::size_t(v + 1)], qint64((*values)[v]));
        }
    }
}

// A rebirth command from the reference encoder: NBIRTH with seq 0 and the same bdSeq, then the
// DBIRTHs. The broker restarts: a new session, bdSeq + 1, births again. The JSON topics go on
// beside it all.
void SparkplugBrokerTest::rebirthAndBrokerRestart() {
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber live(broker, Filter, MqttSubscriber::Payloads::Binary);
    QVERIFY2(live.start(), qPrintable(live.output()));
    MqttSubscriber json(broker, QStringLiteral("tintavo5/test/status"));
    QVERIFY2(json.start(), qPrintable(json.output()));
    StationOnBroker station;
    QVERIFY(station.start(brokerKeys(broker, "TopicPrefix=tintavo5/test\n")));
    QTemporaryDir directory;

    // The births of the latest NBIRTH are whole and data follows them.
    const auto bornAgain = [&](qsizetype births) {
        const QList<MqttSubscriber::Message>& m = live.messages();
        qsizetype seen = 0;
        qsizetype at = -1;
        for (qsizetype i = 0; i < m.size(); ++i) {
            if (m[i].topic.contains("/NBIRTH/") && ++seen == births)
                at = i;
        }
        if (at < 0)
            return false;
        const auto after = [&](const char* type) {
            return std::any_of(m.begin() + at, m.end(),
                               [&](const auto& x) { return x.topic.contains(type); });
        };
        return after("/DBIRTH/station1/sensor1") && after("/DBIRTH/station1/sensor2") &&
               after("/DDATA/");
    };
    const QString stopped =
        station.runThrough({{[&] { return bornAgain(1); },
                             [&] {
                                 sendRebirth(broker, directory.path());
                             }},
                            {[&] { return bornAgain(2); },
                             [&] {
                                 QVERIFY(broker.stop());
                                 QVERIFY2(broker.start(), qPrintable(broker.output()));
                             }},
                            {[&] { return bornAgain(3); },
                             [&] {
                                 station.stop();
                             }}});
    QVERIFY2(stopped.isEmpty(), qPrintable(stopped));

    const QList<Decoded> messages = decodedMessages(live);
    QList<qsizetype> nbirths;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].type() == "NBIRTH")
            nbirths << i;
    }
    QCOMPARE(nbirths.size(), 3);
    const qint64 bdSeq = messages[nbirths[0]].bdSeq();
    QCOMPARE(messages[nbirths[1]].bdSeq(), bdSeq);     // the rebirth: the same session
    QCOMPARE(messages[nbirths[2]].bdSeq(), bdSeq + 1); // a new session
    for (qsizetype at : nbirths) {
        QCOMPARE(messages[at].seq(), 0);
        if (at == nbirths.first())
            continue; // before the run: its sensors were born as they came
        // The DBIRTHs of the sensors in use follow at once, counting on from the NBIRTH.
        QCOMPARE(messages[at + 1].type(), QByteArray("DBIRTH"));
        QCOMPARE(messages[at + 1].seq(), 1);
        QCOMPARE(messages[at + 2].type(), QByteArray("DBIRTH"));
        QCOMPARE(messages[at + 2].seq(), 2);
    }
    QCOMPARE(json.messagesOn("tintavo5/test/status").first().payload, QByteArray("online"));
    QTRY_COMPARE_WITH_TIMEOUT(json.lastPayload("tintavo5/test/status"), QByteArray("offline"),
                              NetworkTimeoutMs);
}

// PrimaryHostId: nothing before the host's STATE says online, then the births. A STATE older
// than one taken says nothing. The host going offline ends the session (NDEATH with its bdSeq);
// the next session waits for the host again and is born with bdSeq + 1.
void SparkplugBrokerTest::primaryHostIsAwaited() {
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber live(broker, Filter, MqttSubscriber::Payloads::Binary);
    QVERIFY2(live.start(), qPrintable(live.output()));
    StationOnBroker station;
    QVERIFY(station.start(brokerKeys(broker, "Json=0\n") + "PrimaryHostId=scada\n"));
    int reconnections = 0;
    QObject::connect(&station.publishing->publisher(), &Publisher::stateChanged,
                     &station.publishing->publisher(), [&](Publisher::State state) {
                         reconnections += state == Publisher::State::Reconnecting;
                     });
    QTemporaryDir directory;

    const QString state = QStringLiteral("spBv1.0/STATE/scada");
    const auto stateText = [](bool online, qint64 ageMs = 0) {
        return QStringLiteral(R"({"online":%1,"timestamp":%2})")
            .arg(online ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(QDateTime::currentMSecsSinceEpoch() - ageMs)
            .toUtf8();
    };
    qsizetype beforeTheHost = -1;
    const QString stopped = station.runThrough(
        {{[&] {
              return station.publishing->publisher().state() == Publisher::State::Connected &&
                     dataRowsOf(station.run.dataFile(1)).size() >= 20;
          },
          [&] {
              beforeTheHost = live.messages().size();
              publishOnBroker(broker, state, stateText(true), true);
          }},
         {[&] { return countOf(live, "NBIRTH") == 1 && countOf(live, "DDATA") > 0; },
          [&] {
              // Stale: an hour old. The rebirth behind it shows it was passed over.
              publishOnBroker(broker, state, stateText(false, 3600 * 1000), false);
              sendRebirth(broker, directory.path());
          }},
         {[&] { return countOf(live, "NBIRTH") == 2; },
          [&] {
              publishOnBroker(broker, state, stateText(false), true);
          }},
         {[&] {
              return countOf(live, "NDEATH") == 1 && reconnections == 1 &&
                     station.publishing->publisher().state() == Publisher::State::Connected;
          },
          [&] {
              publishOnBroker(broker, state, stateText(true), true);
          }},
         {[&] { return countOf(live, "NBIRTH") == 3; },
          [&] {
              station.stop();
          }}});
    QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
    QCOMPARE(beforeTheHost, 0);
    QVERIFY2(station.publishing->statusText().contains(QStringLiteral("Sparkplug B")),
             qPrintable(station.publishing->statusText()));

    QList<Decoded> lifecycle; // births and deaths of the node, in their order
    for (const Decoded& m : decodedMessages(live)) {
        if (m.type() == "NBIRTH" || m.type() == "NDEATH")
            lifecycle << m;
    }
    QList<QByteArray> types;
    QList<qint64> bdSeqs;
    for (const Decoded& m : std::as_const(lifecycle)) {
        types << m.type();
        bdSeqs << m.bdSeq();
    }
    QCOMPARE(types.mid(0, 4), (QList<QByteArray>{"NBIRTH", "NBIRTH", "NDEATH", "NBIRTH"}));
    QCOMPARE(bdSeqs.mid(0, 4), (QList<qint64>{0, 0, 0, 1}));
}

// The data files' disk fills during a run: Run/Lost Rows goes out in an NDATA of its own while
// the run goes on, not with the figures (put far off here) nor at the run's end.
void SparkplugBrokerTest::lostRowsAreToldAsTheyAreCounted() {
    using publish::SparkplugNode;
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber nodeData(broker, QStringLiteral("spBv1.0/Plant/NDATA/#"),
                            MqttSubscriber::Payloads::Binary);
    QVERIFY2(nodeData.start(), qPrintable(nodeData.output()));
    StationOnBroker station;
    std::unique_ptr<SmallFileSystem> disk;
    QVERIFY(station.start(brokerKeys(broker, "Json=0\n"), Streaming, [&] {
        const QString directory = station.run.dataDirectory();
        disk = std::make_unique<SmallFileSystem>(directory, 64);
        if (disk->mounted())
            QVERIFY(SmallFileSystem::fill(directory + QStringLiteral("/filler"), 8) >= 0);
    }));
    if (!disk->mounted())
        QSKIP(qPrintable(disk->error()));
    station.publishing->setStatisticsInterval(std::chrono::hours(1));

    const QString lostRows =
        QString::number(SparkplugNode::alias(SparkplugNode::NodeMetric::LostRows));
    const QString runState =
        QString::number(SparkplugNode::alias(SparkplugNode::NodeMetric::RunState));
    // The value of the metric of that alias in a node data message, if it has one.
    const auto valueOf = [](const Decoded& m, const QString& alias) -> std::optional<qint64> {
        for (const QJsonValue& v : m.metrics()) {
            const QJsonObject metric = v.toObject();
            if (QString::number(metric.value(QStringLiteral("alias")).toInteger()) == alias)
                return metric.value(QStringLiteral("value")).toInteger();
        }
        return std::nullopt;
    };
    qsizetype looked = 0;
    const auto toldDuringTheRun = [&] {
        if (nodeData.messages().size() == looked)
            return false;
        looked = nodeData.messages().size();
        const QList<Decoded> messages = decodedMessages(nodeData);
        return std::any_of(messages.begin(), messages.end(), [&](const Decoded& m) {
            return valueOf(m, lostRows).value_or(0) > 0 && !valueOf(m, runState);
        });
    };
    const QString stopped = station.runThrough(
        {{[&] { return station.run.model.sensor(1).lostRows > 0 && toldDuringTheRun(); },
          [&] {
              // Room again for the rows that come until the end and the run's summary files.
              QVERIFY(disk->grow(16 * 1024));
              station.stop();
          }}});
    QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
}

// The recorder is an edge node of its own, <EdgeNodeId>-<line>, and says so in its journal.
// Killed, the broker delivers its will: the NDEATH with its NBIRTH's bdSeq.
void SparkplugBrokerTest::killedRecorderLeavesItsDeath() {
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber live(broker, Filter, MqttSubscriber::Payloads::Binary);
    QVERIFY2(live.start(), qPrintable(live.output()));

    QTemporaryDir directory;
    const QString data = directory.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    const auto sensor = startSensor({});
    const QString config = writeRunConfiguration(directory.filePath(QStringLiteral("line3.cfg")),
                                                 {sensor->tcpPort()}, data, Continuous, 0, 0);
    writeSettings(directory.path(), "[Mqtt]\nJson=0\n" + SparkplugKeys);
    QProcess recorder;
    recorder.start(QStringLiteral(TINTAVO5_RECORDER),
                   {QStringLiteral("--program-dir"), directory.path(), QStringLiteral("--mqtt"),
                    broker.url(), config});
    QVERIFY(recorder.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(
        !live.messagesOn("spBv1.0/Plant/DBIRTH/station1-line3/sensor1").isEmpty() &&
            countOf(live, "DDATA") > 0,
        recorder.readAllStandardError().constData(), NetworkTimeoutMs);
    ::kill(pid_t(recorder.processId()), SIGKILL);
    recorder.waitForFinished();
    QTRY_VERIFY_WITH_TIMEOUT(countOf(live, "NDEATH") == 1, NetworkTimeoutMs);

    const QString journal = QString::fromUtf8(recorder.readAllStandardOutput());
    QVERIFY2(journal.contains(QStringLiteral("Sparkplug B to %1: group Plant, node station1-line3")
                                  .arg(broker.url().mid(7))),
             qPrintable(journal));
    const QList<Decoded> messages = decodedMessages(live);
    QCOMPARE(messages.first().topic, QByteArray("spBv1.0/Plant/NBIRTH/station1-line3"));
    QCOMPARE(messages.last().topic, QByteArray("spBv1.0/Plant/NDEATH/station1-line3"));
    QCOMPARE(messages.last().bdSeq(), messages.first().bdSeq());
}

QTEST_MAIN(SparkplugBrokerTest)
#include "tst_sparkplugbroker.moc"
