// The station publishing to a real mosquitto broker: a whole run checked against its data files,
// a broker that goes away during a run, and settings that cannot be followed.

#include "MeasurementRows.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "RowStatistics.h"
#include "Scenario.h"
#include "SimulatedRun.h"
#include "app/StationPublishing.h"
#include "model/StationSettings.h"
#include "publish/PublishMessages.h"
#include "ui/controls/NumericField.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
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
#include <functional>

using publish::Publisher;
using simulator::SensorConfig;
using simulator::SensorEngine;
using simulator::SimulatedSensor;

namespace {

constexpr int NetworkTimeoutMs = 30000; // a reconnection waits for its back-off
const QByteArray Prefix = "tintavo5/test";

QByteArray topic(const char* below) {
    return Prefix + '/' + below;
}
QByteArray sensorTopic(int n, const char* what) {
    return Prefix + "/sensor/" + QByteArray::number(n) + '/' + what;
}

QJsonObject json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

// Writes section [Mqtt] of the station settings file in `directory`.
void writeMqttSettings(const QString& directory, const QByteArray& keys) {
    QFile file(model::StationSettings::filePath(directory));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("[Mqtt]\n" + keys) > 0);
}

// The records of the measurements of sensor n that arrived, in their order.
QList<qint64> recordsOf(const MqttSubscriber& subscriber, int n) {
    QList<qint64> records;
    for (const MqttSubscriber::Message& m : subscriber.messagesOn(sensorTopic(n, "measurement")))
        records << json(m.payload).value(QStringLiteral("record")).toInteger();
    return records;
}

// Scenarios give up after twice a reconnection's patience.
constexpr double ScenarioSeconds = 2 * NetworkTimeoutMs / 1000.0;

// The station program on a counted run at interval 0 of two simulated sensors, "Line 1" and
// "Line 2", that saves every data item and publishes to a broker.
class ProgramRun {
public:
    // Starts the sensors, each with an identification and seed of its own, and the program on
    // `records` records; false when that cannot be done.
    bool start(const MosquittoBroker& broker, int records) {
        if (!m_directory.isValid() || !QDir().mkpath(dataDirectory()))
            return false;
        for (int n = 1; n <= 2; ++n) {
            SensorConfig sensor;
            sensor.identification = QStringLiteral("SIM %1").arg(n);
            sensor.seed = quint32(n);
            m_sensors.push_back(startSensor(sensor));
            m_ports << m_sensors.back()->tcpPort();
        }
        QList<int> everyItem;
        for (int item = 1; item <= station::DataItemCount; ++item)
            everyItem << item;
        const QString config =
            writeRunConfiguration(m_directory.filePath(QStringLiteral("run.cfg")), m_ports,
                                  dataDirectory(), Counted, 0, records, everyItem);
        writeMqttSettings(m_directory.path(), "TopicPrefix=" + Prefix + "\n");
        if (QTest::currentTestFailed())
            return false;
        m_program.setProgram(QStringLiteral(TINTAVO5_MONITOR));
        m_program.setArguments({QStringLiteral("--program-dir"), m_directory.path(),
                                QStringLiteral("--config"), config, QStringLiteral("--mqtt"),
                                broker.url(), QStringLiteral("--start"),
                                QStringLiteral("--quit-when-done")});
        m_program.start();
        return m_program.waitForStarted();
    }

    // Waits this long for the program to end, and kills it when it has not; true when it ended
    // by itself with exit code 0 (errors() tells what it said).
    bool exitsCleanlyWithin(double seconds) {
        if (!ui::waitUntil([&] { return m_program.state() == QProcess::NotRunning; },
                           ui::Deadline::in(seconds)))
            m_program.kill();
        m_program.waitForFinished();
        return m_program.exitStatus() == QProcess::NormalExit && m_program.exitCode() == 0;
    }
    QByteArray errors() { return m_program.readAllStandardError(); }

    QString dataDirectory() const { return m_directory.filePath(QStringLiteral("data")); }
    QString dataFile(int n) const {
        return QStringLiteral("%1/_Line %2.dat").arg(dataDirectory()).arg(n);
    }
    quint16 port(int n) const { return m_ports[n - 1]; }
    SimulatedSensor& sensor(int n) { return *m_sensors[std::size_t(n - 1)]; }

private:
    QTemporaryDir m_directory;
    std::vector<std::unique_ptr<SimulatedSensor>> m_sensors;
    QList<quint16> m_ports;
    QProcess m_program; // ended before the sensors and the directory go
};

} // namespace

class StationPublishingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void countedRunArrivesValueForValue();
    void brokerAwayCostsTheRunNothing();
    void brokerKilledDuringAProgramRunCostsItNothing();
    void statisticsAndAlarmsFollowTheDataFile();
    void settingsProblemsAreToldAndPublishingStaysOff_data();
    void settingsProblemsAreToldAndPublishingStaysOff();
};

void StationPublishingTest::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {"/usr/sbin", "/usr/bin"})
            .isEmpty())
        QSKIP("mosquitto is not installed (scripts/setup installs it)");
}

void StationPublishingTest::countedRunArrivesValueForValue() {
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber live(broker, QStringLiteral("tintavo5/#"));
    QVERIFY2(live.start(), qPrintable(live.output()));

    ProgramRun program;
    QVERIFY(program.start(broker, 5));
    QVERIFY2(program.exitsCleanlyWithin(3 * Patience), program.errors().constData());
    QTRY_COMPARE_WITH_TIMEOUT(live.lastPayload(topic("status")), QByteArray("offline"),
                              NetworkTimeoutMs);

    for (int n = 1; n <= 2; ++n) {
        const QByteArrayList rows = dataRowsOf(program.dataFile(n));
        const QList<MqttSubscriber::Message> measurements =
            live.messagesOn(sensorTopic(n, "measurement"));
        QCOMPARE(rows.size(), 5);
        QCOMPARE(measurements.size(), 5);
        for (int i = 0; i < 5; ++i) {
            const auto values = measurementOfRow(rows[i]);
            QVERIFY(values);
            const QJsonObject m = json(measurements[i].payload);
            QCOMPARE(m.value(QStringLiteral("sensor")).toInt(), n);
            QCOMPARE(m.value(QStringLiteral("name")).toString(), QStringLiteral("Line %1").arg(n));
            QCOMPARE(m.value(QStringLiteral("record")).toInt(), i + 1);
            QCOMPARE(m.value(QStringLiteral("tolerance")).toInt(), 10);
            const QJsonObject published = m.value(QStringLiteral("values")).toObject();
            for (int v = 0; v < station::DataItemCount; ++v)
                QCOMPARE(published.value(QLatin1String(publish::MeasurementValueNames[v])).toInt(),
                         int((*values)[v]));
        }
    }

    // What a client that comes later finds: the retained picture of the station.
    MqttSubscriber later(broker, QStringLiteral("tintavo5/#"));
    QVERIFY2(later.start(), qPrintable(later.output()));
    const QList<QByteArray> retainedTopics = {topic("status"), topic("run"),
                                              sensorTopic(1, "state"), sensorTopic(2, "state")};
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(retainedTopics.begin(), retainedTopics.end(),
                    [&](const QByteArray& t) { return !later.lastPayload(t).isNull(); }),
        NetworkTimeoutMs);
    for (const MqttSubscriber::Message& m : later.messages())
        QVERIFY2(m.retained, m.topic.constData());
    QCOMPARE(later.lastPayload(topic("status")), QByteArray("offline"));
    const QJsonObject run = json(later.lastPayload(topic("run")));
    QCOMPARE(run.value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
    QCOMPARE(run.value(QStringLiteral("mode")).toInt(), 0);
    const QJsonObject files = run.value(QStringLiteral("files")).toObject();
    QCOMPARE(files.value(QStringLiteral("2")).toString(),
             QDir::toNativeSeparators(program.dataFile(2)));
    const QJsonObject lostRows = run.value(QStringLiteral("lostRows")).toObject();
    QCOMPARE(lostRows.value(QStringLiteral("2")).toInteger(-1), 0);
    for (int n = 1; n <= 2; ++n) {
        const QJsonObject state = json(later.lastPayload(sensorTopic(n, "state")));
        QCOMPARE(state.value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
        QCOMPARE(state.value(QStringLiteral("identification")).toString(),
                 QStringLiteral("SIM %1").arg(n));
        QCOMPARE(state.value(QStringLiteral("link")).toString(),
                 QStringLiteral("127.0.0.1:%1").arg(program.port(n)));
    }
    // On the way, the live client saw each sensor connected and the run running.
    for (int n = 1; n <= 2; ++n) {
        const QList<MqttSubscriber::Message> states = live.messagesOn(sensorTopic(n, "state"));
        QVERIFY(std::any_of(states.begin(), states.end(), [](const auto& m) {
            return json(m.payload).value(QStringLiteral("state")) == QStringLiteral("connected");
        }));
    }
    QCOMPARE(json(live.messagesOn(topic("run")).first().payload).value(QStringLiteral("state")),
             QStringLiteral("running"));
}

void StationPublishingTest::brokerAwayCostsTheRunNothing() {
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber live(broker, QStringLiteral("tintavo5/#"));
    QVERIFY2(live.start(), qPrintable(live.output()));

    SimulatedRun run;
    QVERIFY(run.start());
    failTestOnUnansweredPopup(run.testStation.popups);
    for (int n = 1; n <= 2; ++n)
        run.addSensor(n, SensorConfig::Transport::Tcp);
    run.setRecordMode(Continuous, 0, 0);
    constexpr int QueueLimit = 2;
    writeMqttSettings(run.model.settingsDirectory(),
                      "Broker=" + broker.url().toUtf8() + "\nTopicPrefix=" + Prefix +
                          "\nQueueLimit=" + QByteArray::number(QueueLimit) + "\n");
    app::StationPublishing publishing(run.window);
    QVERIFY(publishing.start());
    QTRY_COMPARE_WITH_TIMEOUT(publishing.publisher().state(), Publisher::State::Connected,
                              NetworkTimeoutMs);

    const auto rows = [&] {
        return dataRowsOf(run.dataFile(1)).size();
    };
    qsizetype rowsWhenAway = 0;
    const Scenario scenario(
        {{[&] { return recordsOf(live, 1).size() >= 2; },
          [&] {
              QVERIFY(broker.stop());
              rowsWhenAway = rows();
          }},
         // Both sensors measure more than the queue holds while the broker is away.
         {[&] {
              return rows() > rowsWhenAway + QueueLimit &&
                     publishing.publisher().state() == Publisher::State::Reconnecting;
          },
          [&] {
              QVERIFY2(broker.start(), qPrintable(broker.output()));
          }},
         {[&] {
              return !recordsOf(live, 1).isEmpty() &&
                     recordsOf(live, 1).last() > rowsWhenAway + QueueLimit;
          },
          [&] {
              run.menu().runStop->trigger();
          }}},
        [&] { run.menu().runStop->trigger(); }, ScenarioSeconds);
    run.run();
    QVERIFY2(scenario.finished(), qPrintable(QStringLiteral("stopped before step %1: %2")
                                                 .arg(scenario.stepsDone() + 1)
                                                 .arg(publishing.statusText())));

    // The files hold every measurement, the broker got the last of each sensor's.
    for (int n = 1; n <= 2; ++n) {
        const qsizetype taken = dataRowsOf(run.dataFile(n)).size();
        QCOMPARE(double(taken), run.model.sensor(n).measurementCount);
        QTRY_VERIFY_WITH_TIMEOUT(
            !recordsOf(live, n).isEmpty() && recordsOf(live, n).last() == taken, NetworkTimeoutMs);
    }
    const quint64 dropped = publishing.publisher().droppedMeasurements();
    QVERIFY(dropped > 0);
    const auto* label =
        run.window.panels.mainWindow()->findChild<QLabel*>(QStringLiteral("MAINP_PUBLISHING"));
    QVERIFY(label);
    QVERIFY(label->isVisibleTo(run.window.panels.mainWindow()));
    QTRY_VERIFY(label->text().contains(QStringLiteral("measurements dropped: %1").arg(dropped)));
    QVERIFY2(label->text().contains(QStringLiteral("connected to ") + broker.url().mid(7)),
             qPrintable(label->text()));

    publishing.end();
    QCOMPARE(publishing.publisher().state(), Publisher::State::Off);
    QTRY_COMPARE_WITH_TIMEOUT(live.lastPayload(topic("status")), QByteArray("offline"),
                              NetworkTimeoutMs);
}

// The broker dies in the middle of a run of the station program (SIGKILL: no goodbye to any
// client, nothing saved) and comes back on its port a moment later. The run goes on and ends as
// always, every record whole in the files, and publishing picks up again before the run is over.
void StationPublishingTest::brokerKilledDuringAProgramRunCostsItNothing() {
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber live(broker, QStringLiteral("tintavo5/#"));
    QVERIFY2(live.start(), qPrintable(live.output()));

    // Long enough to go on well past the kill and the reconnection's first pauses.
    constexpr int Records = 20;
    ProgramRun program;
    QVERIFY(program.start(broker, Records));

    // The records the station has asked of sensor 1 so far.
    const auto asked = [&] {
        return program.sensor(1).engine().requestsReceived() - SetUpRequests;
    };
    int askedAtKill = 0;
    int askedAtRestart = 0;
    const Scenario scenario(
        {{[&] { return recordsOf(live, 1).size() >= 2 && recordsOf(live, 2).size() >= 2; },
          [&] {
              broker.kill();
              askedAtKill = asked();
          }},
         // The run goes on without the broker.
         {[&] { return asked() > askedAtKill; },
          [&] {
              QVERIFY2(broker.start(), qPrintable(broker.output()));
              askedAtRestart = asked();
          }},
         // Publishing picks up again: a record asked after the restart arrives.
         {[&] {
              return !recordsOf(live, 1).isEmpty() && recordsOf(live, 1).last() > askedAtRestart;
          },
          [] {
          }}},
        [] {}, ScenarioSeconds);
    QVERIFY2(program.exitsCleanlyWithin(3 * Patience), program.errors().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(
        scenario.finished(),
        qPrintable(QStringLiteral("stopped before step %1").arg(scenario.stepsDone() + 1)),
        NetworkTimeoutMs);

    // Each row one whole frame, the frame counter counting on: no measurement lost or doubled.
    for (int n = 1; n <= 2; ++n) {
        const QByteArrayList rows = dataRowsOf(program.dataFile(n));
        QCOMPARE(rows.size(), qsizetype(Records));
        for (int i = 0; i < Records; ++i) {
            const auto values = measurementOfRow(rows[i]);
            QVERIFY2(values && SensorEngine::isWholeMeasurement(*values), rows[i].constData());
            QCOMPARE(SensorEngine::sequenceOf(*values), quint16(i));
        }
    }
}

// A sensor judged against a tolerance of 1 that its Delta C leaves all the time: its figures go
// out during the run and at its end, retained, and each alarm once; all as the data file says.
void StationPublishingTest::statisticsAndAlarmsFollowTheDataFile() {
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber live(broker, QStringLiteral("tintavo5/#"));
    QVERIFY2(live.start(), qPrintable(live.output()));

    SimulatedRun run;
    QVERIFY(run.start());
    failTestOnUnansweredPopup(run.testStation.popups);
    run.addSensor(1, SensorConfig::Transport::Tcp);
    run.window.panels.sensorSub(1)->deltaCTol->setValue(1);
    run.saveValue(station::DataItem::IntM);
    run.setRecordMode(Continuous, 0, 0);
    writeMqttSettings(run.model.settingsDirectory(),
                      "Broker=" + broker.url().toUtf8() + "\nTopicPrefix=" + Prefix + "\n");
    app::StationPublishing publishing(run.window);
    publishing.setStatisticsInterval(std::chrono::milliseconds(100));
    QVERIFY(publishing.start());
    QTRY_COMPARE_WITH_TIMEOUT(publishing.publisher().state(), Publisher::State::Connected,
                              NetworkTimeoutMs);

    const QByteArray statisticsTopic = sensorTopic(1, "statistics");
    const Scenario scenario(
        {{[&] {
              return live.messagesOn(statisticsTopic).size() >= 3 &&
                     run.model.sensor(1).measurementCount >= 40;
          },
          [&] {
              run.menu().runStop->trigger();
          }}},
        [&] { run.menu().runStop->trigger(); }, ScenarioSeconds);
    run.run();
    QVERIFY(scenario.finished());

    const station::SensorState& sensor = run.model.sensor(1);
    QList<station::RunAlarm> alarms;
    const station::RunStatistics again =
        statisticsOfRows(dataRowsOf(run.dataFile(1)), 1, sensor.setXs, sensor.setYi, sensor.setIntM,
                         station::DefaultAlarmStreak, &alarms);
    const QByteArray finalFigures = publish::statisticsPayload(again.figures());
    QVERIFY(finalFigures.startsWith("{\"count\":" + QByteArray::number(again.count()) +
                                    ",\"deltaCMean\":"));
    QTRY_COMPARE_WITH_TIMEOUT(live.lastPayload(statisticsTopic), finalFigures, NetworkTimeoutMs);
    // During the run the count only grew.
    qint64 count = 0;
    for (const MqttSubscriber::Message& m : live.messagesOn(statisticsTopic)) {
        const qint64 now = json(m.payload).value(QStringLiteral("count")).toInteger();
        QVERIFY(now >= count);
        count = now;
    }

    QVERIFY(!alarms.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(live.messagesOn(sensorTopic(1, "alarm")).size(), alarms.size(),
                              NetworkTimeoutMs);
    const QList<MqttSubscriber::Message> published = live.messagesOn(sensorTopic(1, "alarm"));
    for (qsizetype i = 0; i < alarms.size(); ++i) {
        QVERIFY(published[i].payload.startsWith("{\"time\":\""));
        const QJsonObject alarm = json(published[i].payload);
        QVERIFY(
            QDateTime::fromString(alarm.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs)
                .isValid());
        QCOMPARE(alarm.value(QStringLiteral("sensor")).toInt(), 1);
        QCOMPARE(alarm.value(QStringLiteral("record")).toInteger(), alarms[i].record);
        QCOMPARE(alarm.value(QStringLiteral("rule")).toString(),
                 station::runRuleName(alarms[i].rule));
        QCOMPARE(alarm.value(QStringLiteral("deltaC")).toDouble(), alarms[i].deltaC);
    }

    // A client that comes later finds the final figures, retained; alarms are not kept.
    MqttSubscriber later(broker, QStringLiteral("tintavo5/#"));
    QVERIFY2(later.start(), qPrintable(later.output()));
    QTRY_COMPARE_WITH_TIMEOUT(later.lastPayload(statisticsTopic), finalFigures, NetworkTimeoutMs);
    QVERIFY(later.messagesOn(sensorTopic(1, "alarm")).isEmpty());
    publishing.end();
}

void StationPublishingTest::settingsProblemsAreToldAndPublishingStaysOff_data() {
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<bool>("asked");     // publishing was asked for
    QTest::addColumn<QString>("saying"); // what the operator is told
    QTest::newRow("no section") << QByteArray() << false << QString();
    QTest::newRow("empty broker") << QByteArray("Broker=\n") << false << QString();
    QTest::newRow("not a broker address")
        << QByteArray("Broker=http://example.org\n") << true << "[Mqtt] Broker";
    QTest::newRow("qos out of range")
        << QByteArray("Broker=mqtt://127.0.0.1:1\nQos=2\n") << true << "[Mqtt] Qos";
    QTest::newRow("password file missing")
        << QByteArray("Broker=mqtt://127.0.0.1:1\nUsername=station\nPasswordFile=missing.txt\n")
        << true << "[Mqtt] PasswordFile";
    QTest::newRow("password without a user")
        << QByteArray("Broker=mqtt://127.0.0.1:1\nPasswordFile=password.txt\n") << true
        << "[Mqtt] PasswordFile";
}

void StationPublishingTest::settingsProblemsAreToldAndPublishingStaysOff() {
    QFETCH(QByteArray, keys);
    QFETCH(bool, asked);
    QFETCH(QString, saying);
    TestStation station;
    QVERIFY(station.start());
    if (!keys.isEmpty())
        writeMqttSettings(station.model.settingsDirectory(), keys);
    const QByteArray secret = "s3cret-of-the-station";
    QFile password(
        QDir(station.model.settingsDirectory()).filePath(QStringLiteral("password.txt")));
    QVERIFY(password.open(QIODevice::WriteOnly) && password.write(secret + '\n') > 0);
    password.close();
    if (asked)
        station.popups.acknowledgeMessage();
    failTestOnUnansweredPopup(station.popups);

    app::StationPublishing publishing(station.window);
    QCOMPARE(publishing.start(), !asked);
    QCOMPARE(publishing.publisher().state(), Publisher::State::Off);
    QVERIFY(!station.model.isListening(&publishing.modelPublishing()));
    QCOMPARE(station.popups.pendingAnswers(), 0);
    const auto* label =
        station.window.panels.mainWindow()->findChild<QLabel*>(QStringLiteral("MAINP_PUBLISHING"));
    if (!asked) {
        QVERIFY(station.popups.records().isEmpty());
        QVERIFY(!label); // the window is as it always was
        return;
    }
    const QString told = station.popups.records().last().text;
    QVERIFY2(told.contains(saying), qPrintable(told));
    QVERIFY(!told.contains(QString::fromUtf8(secret)));
    QVERIFY(label);
    QVERIFY2(label->text().startsWith(QStringLiteral("Publishing: off (settings problem")),
             qPrintable(label->text()));
}

QTEST_MAIN(StationPublishingTest)
#include "tst_stationpublishing.moc"
