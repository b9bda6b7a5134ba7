// Publishing without a broker: the settings of [Mqtt], the message payloads
// byte for byte, the topics, and the bounded queue.

#include "publish/MqttSettings.h"
#include "publish/OutgoingQueue.h"
#include "publish/PublishMessages.h"
#include "publish/Publisher.h"
#include "publish/Topics.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace publish;

Q_DECLARE_METATYPE(publish::SettingKeys)

namespace {

MeasurementMessage sampleMeasurement() {
    MeasurementMessage m;
    m.taken.takenMs = QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9, 7), Qt::UTC).toMSecsSinceEpoch();
    m.taken.sensor = 3;
    m.name = QStringLiteral("Line \"3\" \\ Süd");
    m.taken.record = 42;
    m.taken.tolerance = 10;
    m.taken.outOfTolerance = true;
    m.taken.values.items = {-1, 2, 3, 515, 478, 300, 7, 8, 9, 10, 25, 1, 0, 12, -32768, 32767};
    m.taken.setXs = 512;
    m.taken.setYi = 480;
    m.taken.setIntM = 300;
    return m;
}

QStringList names(const QList<Outgoing>& messages) {
    QStringList list;
    for (const Outgoing& m : messages) {
        // A measurement waits as its values: its record stands for it.
        const bool waited = m.kind == MessageKind::Measurement && m.payload.isEmpty();
        list.append(waited ? QStringLiteral("m=%1").arg(m.measurement.taken.record)
                           : QString::fromUtf8(m.topic + '=' + m.payload));
    }
    return list;
}

QList<Outgoing> takeAll(OutgoingQueue& queue) {
    QList<Outgoing> taken;
    while (!queue.isEmpty())
        taken.append(queue.take());
    return taken;
}

Outgoing retained(const char* topic, const char* payload) {
    return {MessageKind::Retained, topic, payload, {}};
}

Outgoing measurement(int record) {
    Outgoing message{MessageKind::Measurement, {}, {}, {}};
    message.measurement.taken.record = record;
    return message;
}

Outgoing eventOn(const char* topic, int number) {
    return {MessageKind::Event, topic, QByteArray::number(number), {}};
}

} // namespace

class PublishFormatsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settings_data();
    void settings();
    void settingsProblems_data();
    void settingsProblems();
    void settingsFromFileWithOverride();
    void settingFiles();

    void measurementPayload();
    void sensorStatePayloads_data();
    void sensorStatePayloads();
    void runPayloads_data();
    void runPayloads();
    void statisticsPayload();
    void alarmPayload();
    void timesAreUtcWithMilliseconds_data();
    void timesAreUtcWithMilliseconds();
    void topics();

    void fullQueueDropsTheOldestMeasurements_data();
    void fullQueueDropsTheOldestMeasurements();
    void waitingMeasurementsKeepEveryValueAndName();
    void retainedMessagesGoFirstAndAreNeverDropped();
    void messagesPutBackKeepTheirOrder();
    void eventsGoBeforeMeasurementsAndKeepTheirOwnBound();

    void publisherOff();
};

void PublishFormatsTest::settings_data() {
    QTest::addColumn<SettingKeys>("keys");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("hostAndPort");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("topicPrefix");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<int>("qos");
    QTest::addColumn<int>("queueLimit");

    QTest::newRow("no section") << SettingKeys{} << false << "" << false << ""
                                << "" << 1 << 10000;
    QTest::newRow("empty broker, other keys ignored")
        << SettingKeys{{"Broker", ""}, {"Qos", "7"}} << false << "" << false << ""
        << "" << 1 << 10000;
    QTest::newRow("defaults") << SettingKeys{{"Broker", "mqtt://broker.plant:1883"}} << true
                              << "broker.plant:1883" << false << "tintavo5/line3"
                              << "tintavo5-line3" << 1 << 10000;
    QTest::newRow("default port") << SettingKeys{{"Broker", "mqtt://10.1.2.3"}} << true
                                  << "10.1.2.3:1883" << false << "tintavo5/line3"
                                  << "tintavo5-line3" << 1 << 10000;
    QTest::newRow("TLS, default port") << SettingKeys{{"Broker", "MQTTS://broker.plant"}} << true
                                       << "broker.plant:8883" << true << "tintavo5/line3"
                                       << "tintavo5-line3" << 1 << 10000;
    QTest::newRow("IPv6") << SettingKeys{{"Broker", "mqtt://[::1]:1884/"}} << true << "[::1]:1884"
                          << false << "tintavo5/line3"
                          << "tintavo5-line3" << 1 << 10000;
    QTest::newRow("everything given")
        << SettingKeys{{"Broker", " mqtts://broker.plant:9883 "},
                       {"TopicPrefix", "plant/hall 2/line3"},
                       {"ClientId", "station-7"},
                       {"Qos", "0"},
                       {"QueueLimit", "500"},
                       {"Username", "station"},
                       {"PasswordFile", "/etc/tintavo5/mqtt-password"},
                       {"CaFile", "/etc/tintavo5/ca.pem"},
                       {"CertFile", "/etc/tintavo5/station.pem"},
                       {"KeyFile", "/etc/tintavo5/station.key"}}
        << true << "broker.plant:9883" << true << "plant/hall 2/line3"
        << "station-7" << 0 << 500;
}

void PublishFormatsTest::settings() {
    QFETCH(SettingKeys, keys);
    QFETCH(bool, enabled);
    QFETCH(QString, hostAndPort);
    QFETCH(bool, tls);
    QFETCH(QString, topicPrefix);
    QFETCH(QString, clientId);
    QFETCH(int, qos);
    QFETCH(int, queueLimit);
    const MqttSettingsReading reading = readMqttSettings(keys, QStringLiteral("line3"));
    QCOMPARE(reading.problems, QStringList());
    const MqttSettings& s = reading.settings;
    QCOMPARE(s.enabled, enabled);
    if (!enabled)
        return;
    QCOMPARE(s.broker.hostAndPort(), hostAndPort);
    QCOMPARE(s.broker.tls, tls);
    QCOMPARE(s.topicPrefix, topicPrefix);
    QCOMPARE(s.clientId, clientId);
    QCOMPARE(s.qos, qos);
    QCOMPARE(s.queueLimit, queueLimit);
    QCOMPARE(s.username, keys.value("Username"));
    QCOMPARE(s.passwordFile, keys.value("PasswordFile"));
    QCOMPARE(s.caFile, keys.value("CaFile"));
    QCOMPARE(s.certFile, keys.value("CertFile"));
    QCOMPARE(s.keyFile, keys.value("KeyFile"));
}

void PublishFormatsTest::settingsProblems_data() {
    QTest::addColumn<SettingKeys>("keys");
    QTest::addColumn<QStringList>("problems");
    const QString broker = QStringLiteral("mqtt://broker:1883");
    const QString tlsBroker = QStringLiteral("mqtts://broker:8883");

    QTest::newRow("not a URL") << SettingKeys{{"Broker", "broker:1883"}}
                               << QStringList{"[Mqtt] Broker: \"broker:1883\" is not "
                                              "mqtt://host:port or mqtts://host:port"};
    QTest::newRow("other scheme") << SettingKeys{{"Broker", "http://broker"}}
                                  << QStringList{"[Mqtt] Broker: \"http://broker\" is not "
                                                 "mqtt://host:port or mqtts://host:port"};
    QTest::newRow("path") << SettingKeys{{"Broker", "mqtt://broker/x"}}
                          << QStringList{"[Mqtt] Broker: \"mqtt://broker/x\" is not "
                                         "mqtt://host:port or mqtts://host:port"};
    QTest::newRow("port out of range") << SettingKeys{{"Broker", "mqtt://broker:70000"}}
                                       << QStringList{"[Mqtt] Broker: \"mqtt://broker:70000\" "
                                                      "is not mqtt://host:port or "
                                                      "mqtts://host:port"};
    QTest::newRow("port 0") << SettingKeys{{"Broker", "mqtt://broker:0"}}
                            << QStringList{"[Mqtt] Broker: port 0 in \"mqtt://broker:0\" is no "
                                           "port"};
    QTest::newRow("password in the URL")
        << SettingKeys{{"Broker", "mqtt://station:secret@broker"}}
        << QStringList{"[Mqtt] Broker: holds a user name or password; give them "
                       "as Username and "
                       "PasswordFile instead"};
    QTest::newRow("QoS 2") << SettingKeys{{"Broker", broker}, {"Qos", "2"}}
                           << QStringList{"[Mqtt] Qos: must be a whole number from 0 to 1, not "
                                          "\"2\""};
    QTest::newRow("queue limit 0") << SettingKeys{{"Broker", broker}, {"QueueLimit", "0"}}
                                   << QStringList{"[Mqtt] QueueLimit: must be a whole number "
                                                  "from 1 to 1000000, not \"0\""};
    QTest::newRow("queue limit not a number")
        << SettingKeys{{"Broker", broker}, {"QueueLimit", "lots"}}
        << QStringList{"[Mqtt] QueueLimit: must be a whole number from 1 to 1000000, not "
                       "\"lots\""};
    QTest::newRow("wildcard in the prefix")
        << SettingKeys{{"Broker", broker}, {"TopicPrefix", "plant/+/line"}}
        << QStringList{"[Mqtt] TopicPrefix: \"plant/+/line\" must not hold the "
                       "wildcards + or #"};
    QTest::newRow("prefix ends with /") << SettingKeys{{"Broker", broker}, {"TopicPrefix", "a/"}}
                                        << QStringList{"[Mqtt] TopicPrefix: \"a/\" must not end "
                                                       "with /"};
    QTest::newRow("password file without user")
        << SettingKeys{{"Broker", broker}, {"PasswordFile", "/etc/pw"}}
        << QStringList{"[Mqtt] PasswordFile: needs a Username"};
    QTest::newRow("certificate without key")
        << SettingKeys{{"Broker", tlsBroker}, {"CertFile", "/etc/c.pem"}}
        << QStringList{"[Mqtt] KeyFile: CertFile and KeyFile go together"};
    QTest::newRow("TLS files without TLS")
        << SettingKeys{{"Broker", broker}, {"CaFile", "/etc/ca.pem"}}
        << QStringList{"[Mqtt] CaFile: is for TLS; the Broker must be mqtts://"};
    QTest::newRow("unknown key, several problems")
        << SettingKeys{{"Broker", broker}, {"Password", "secret"}, {"Qos", "x"}}
        << QStringList{"[Mqtt] Password: unknown key",
                       "[Mqtt] Qos: must be a whole number from 0 to 1, not \"x\""};
}

void PublishFormatsTest::settingsProblems() {
    QFETCH(SettingKeys, keys);
    QFETCH(QStringList, problems);
    const MqttSettingsReading reading = readMqttSettings(keys, QStringLiteral("line3"));
    QCOMPARE(reading.problems, problems);
    QVERIFY(!reading.ok());
    QVERIFY(!reading.settings.enabled);
}

void PublishFormatsTest::settingsFromFileWithOverride() {
    QTemporaryDir directory;
    const QString path = directory.filePath("Tintavo5Station.ini");
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue("Password/DefaultPassword", "123");
        file.setValue("Mqtt/Broker", "mqtt://broker.plant:1883");
        file.setValue("Mqtt/PasswordFile", "/etc/tintavo5/a,b");
        file.setValue("Mqtt/Username", "station");
    }
    QSettings file(path, QSettings::IniFormat);
    const MqttSettingsReading fromFile = readMqttSettings(file, "host/1");
    QCOMPARE(fromFile.problems, QStringList());
    QCOMPARE(fromFile.settings.broker.hostAndPort(), "broker.plant:1883");
    QCOMPARE(fromFile.settings.passwordFile, "/etc/tintavo5/a,b");
    QCOMPARE(fromFile.settings.topicPrefix, "tintavo5/host_1");

    const MqttSettingsReading overridden =
        readMqttSettings(file, "host1", QStringLiteral("mqtts://other:8884"));
    QCOMPARE(overridden.settings.broker, (BrokerAddress{true, "other", 8884}));
    QVERIFY(!readMqttSettings(file, "host1", QString()).settings.enabled);
}

void PublishFormatsTest::settingFiles() {
    QTemporaryDir directory;
    const QString passwordFile = directory.filePath("password");
    QFile file(passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("pass word\r\nsecond line\n");
    file.close();
    QCOMPARE(*readPasswordFile(passwordFile), QByteArray("pass word"));

    const QString missing = directory.filePath("missing");
    const station::Result<QByteArray> refused = readPasswordFile(missing);
    QVERIFY(!refused);
    QCOMPARE(refused.failure().code, station::Failure::Code::CannotRead);
    const QString problem = passwordFileProblem(refused.failure());
    QVERIFY2(problem.startsWith("[Mqtt] PasswordFile: cannot read \"" + missing + "\""),
             qPrintable(problem));

    MqttSettings settings;
    settings.passwordFile = passwordFile;
    settings.caFile = missing;
    settings.certFile = directory.path(); // a directory is no file
    QCOMPARE(checkSettingFiles(settings),
             (QStringList{"[Mqtt] CaFile: cannot read \"" + missing + "\"",
                          "[Mqtt] CertFile: cannot read \"" + directory.path() + "\""}));
}

void PublishFormatsTest::measurementPayload() {
    QCOMPARE(publish::measurementPayload(sampleMeasurement()),
             QByteArray("{\"time\":\"2026-03-07T14:05:09.007Z\",\"sensor\":3,"
                        "\"name\":\"Line \\\"3\\\" \\\\ Süd\",\"record\":42,\"tolerance\":10,"
                        "\"outOfTolerance\":true,\"values\":{\"Red\":-1,\"Green\":2,\"Blue\":"
                        "3,"
                        "\"X s\":515,\"Y i\":478,\"INT M\":300,\"Color\":7,\"Raw Red\":8,"
                        "\"Raw Green\":9,\"Raw "
                        "Blue\":10,\"Temp\":25,\"Group\":1,\"Trigger\":0,"
                        "\"Delta C\":12,\"Free 1\":-32768,\"Free 2\":32767},"
                        "\"set\":{\"X s\":512,\"Y i\":480,\"INT M\":300}}"));
}

void PublishFormatsTest::sensorStatePayloads_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("identification");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("connecting") << int(station::LinkState::Connecting) << ""
                                << "COM5"
                                << QByteArray("{\"state\":\"connecting\",\"identification\":\"\","
                                              "\"link\":\"COM5\"}");
    QTest::newRow("connected") << int(station::LinkState::Connected) << "TINTAVO5\tV2"
                               << "h:10001"
                               << QByteArray("{\"state\":\"connected\","
                                             "\"identification\":\"TINTAVO5\\tV2\","
                                             "\"link\":\"h:10001\"}");
    QTest::newRow("connection failure")
        << int(station::LinkState::ConnectionFailure) << ""
        << "COM6"
        << QByteArray("{\"state\":\"connection "
                      "failure\",\"identification\":\"\",\"link\":\"COM6\"}");
    QTest::newRow("disconnected") << int(station::LinkState::Disconnected) << "x\x01"
                                  << "COM7"
                                  << QByteArray(
                                         "{\"state\":\"disconnected\","
                                         "\"identification\":\"x\\u0001\",\"link\":\"COM7\"}");
    QTest::newRow("idle") << int(station::LinkState::Idle) << ""
                          << ""
                          << QByteArray(
                                 "{\"state\":\"idle\",\"identification\":\"\",\"link\":\"\"}");
}

void PublishFormatsTest::sensorStatePayloads() {
    QFETCH(int, state);
    QFETCH(QString, identification);
    QFETCH(QString, link);
    QFETCH(QByteArray, payload);
    QCOMPARE(sensorStatePayload({1, station::LinkState(state), identification, link}), payload);
}

void PublishFormatsTest::runPayloads_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("running") << int(RunState::Running) << 0
                             << QByteArray("{\"state\":\"running\",\"mode\":0,\"interval\":5,");
    QTest::newRow("paused") << int(RunState::Paused) << 1
                            << QByteArray("{\"state\":\"paused\",\"mode\":1,\"interval\":5,");
    QTest::newRow("stopped") << int(RunState::Stopped) << 2
                             << QByteArray("{\"state\":\"stopped\",\"mode\":2,\"interval\":5,");
}

void PublishFormatsTest::runPayloads() {
    QFETCH(int, state);
    QFETCH(int, mode);
    QFETCH(QByteArray, payload);
    RunMessage run;
    run.state = RunState(state);
    run.mode = mode;
    run.intervalSeconds = 5;
    run.parameters = {{10, "Kim"}, {2, "A"}, {1, "Lot7"}};
    run.files = {{8, "/d/Lot7_A_Line 8.dat"}, {1, "C:\\d\\Lot7_A_Line 1.dat"}};
    run.lostRows = {{8, 750}, {1, 0}};
    QCOMPARE(runPayload(run), payload +
                                  "\"parameters\":{\"1\":\"Lot7\",\"2\":\"A\",\"10\":\"Kim\"},"
                                  "\"files\":{\"1\":\"C:\\\\d\\\\Lot7_A_Line "
                                  "1.dat\",\"8\":\"/d/Lot7_A_Line 8.dat\"},"
                                  "\"lostRows\":{\"1\":0,\"8\":750}}");
    QCOMPARE(runPayload({RunState(state), mode, 5, {}, {}, {}}),
             payload + "\"parameters\":{},\"files\":{},\"lostRows\":{}}");
}

void PublishFormatsTest::statisticsPayload() {
    station::RunStatistics statistics;
    for (int deltaC : {2, 4, 3, 5}) {
        station::RunSample sample;
        sample.deltaC = deltaC;
        sample.tolerance = 10;
        sample.xsDeviation = deltaC / 3.0;
        statistics.add(sample);
    }
    QCOMPARE(publish::statisticsPayload(statistics.figures()),
             "{\"count\":4,\"deltaCMean\":3.5,\"deltaCMin\":2,\"deltaCMax\":5,"
             "\"deltaCSd\":1.291,\"deltaCSdWithin\":1.4775,\"tolerance\":10,"
             "\"outOfTolerance\":0,\"outOfTolerancePercent\":0,\"cpk\":1.4664,"
             "\"cpkLower95\":0.4442,\"ppk\":1.6783,\"xsDeviationMean\":1.1667,"
             "\"xsDeviationSd\":0.4303,\"yiDeviationMean\":null,\"yiDeviationSd\":null,"
             "\"intMDeviationMean\":null,\"intMDeviationSd\":null,\"alarms\":0,"
             "\"centreLine\":3.5,\"upperControlLimit\":7.9326,\"lowerControlLimit\":-0.9326,"
             "\"movingRangeMean\":1.6667,\"movingRangeUpperLimit\":5.445,"
             "\"expectedPpm\":8928.3829,\"observedPpm\":0}");
    QVERIFY(publish::statisticsPayload({}).startsWith(
        "{\"count\":0,\"deltaCMean\":null,\"deltaCMin\":null,"));
}

void PublishFormatsTest::alarmPayload() {
    publish::AlarmMessage alarm;
    alarm.time = QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9, 120), Qt::UTC);
    alarm.sensor = 3;
    alarm.record = 27;
    alarm.rule = station::RunRule::BeyondLimit;
    alarm.deltaC = 19;
    QCOMPARE(publish::alarmPayload(alarm),
             "{\"time\":\"2026-03-07T14:05:09.120Z\",\"sensor\":3,\"record\":27,"
             "\"rule\":\"beyondLimit\",\"deltaC\":19}");
    alarm.rule = station::RunRule::Nelson5;
    QVERIFY(publish::alarmPayload(alarm).contains("\"rule\":\"nelson5\""));
}

void PublishFormatsTest::timesAreUtcWithMilliseconds_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("local time east of UTC")
        << QDateTime(QDate(2026, 7, 1), QTime(23, 30, 0), Qt::OffsetFromUTC, 2 * 3600)
        << "2026-07-01T21:30:00.000Z";
    QTest::newRow("a leap day") << QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0, 7), Qt::UTC)
                                << "2024-02-29T12:00:00.007Z";
    QTest::newRow("the last millisecond before the epoch")
        << QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC) << "1969-12-31T23:59:59.999Z";
    QTest::newRow("the last day of year 9999")
        << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)
        << "9999-12-31T23:59:59.999Z";
}

void PublishFormatsTest::timesAreUtcWithMilliseconds() {
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(isoTimeUtc(time), text);
    QCOMPARE(isoTimeUtc(time), time.toUTC().toString(Qt::ISODateWithMs));
}

void PublishFormatsTest::topics() {
    const Topics topics("plant/line 3");
    QCOMPARE(topics.status(), "plant/line 3/status");
    QCOMPARE(topics.measurement(8), "plant/line 3/sensor/8/measurement");
    QCOMPARE(topics.sensorState(1), "plant/line 3/sensor/1/state");
    QCOMPARE(topics.run(), "plant/line 3/run");
    QCOMPARE(topics.statistics(2), "plant/line 3/sensor/2/statistics");
    QCOMPARE(topics.alarm(5), "plant/line 3/sensor/5/alarm");
}

void PublishFormatsTest::fullQueueDropsTheOldestMeasurements_data() {
    // Records 1 to 5 go into a queue of 3, put in batches of these sizes.
    QTest::addColumn<QList<int>>("batches");
    QTest::newRow("one by one") << QList<int>{1, 1, 1, 1, 1};
    QTest::newRow("a batch that fills the queue") << QList<int>{2, 3};
    QTest::newRow("a batch beyond the limit") << QList<int>{5};
    QTest::newRow("a batch beyond the limit onto waiting ones") << QList<int>{1, 4};
}

void PublishFormatsTest::fullQueueDropsTheOldestMeasurements() {
    QFETCH(QList<int>, batches);
    OutgoingQueue queue(3);
    int record = 0;
    for (const int size : batches) {
        std::vector<MeasurementMessage> batch;
        for (int i = 0; i < size; ++i)
            batch.push_back(measurement(++record).measurement);
        queue.putMeasurements(batch);
    }
    QCOMPARE(queue.droppedMeasurements(), quint64(2));
    QCOMPARE(queue.measurementCount(), 3);
    QCOMPARE(names(takeAll(queue)), (QStringList{"m=3", "m=4", "m=5"}));
}

void PublishFormatsTest::waitingMeasurementsKeepEveryValueAndName() {
    // A sensor renamed while its measurements wait, another sensor, and one put back with the
    // older name: each comes out as it went in.
    const MeasurementMessage first = sampleMeasurement();
    MeasurementMessage renamed = first;
    renamed.name = QStringLiteral("renamed");
    renamed.taken.record = first.taken.record + 1;
    MeasurementMessage other = first;
    other.taken.sensor = 4;
    other.name = QStringLiteral("other");
    other.taken.takenMs = -1; // before the epoch
    other.taken.values.items.fill(-7);
    MeasurementMessage putBack = first;
    putBack.taken.record = first.taken.record - 1;
    const auto outgoing = [](const MeasurementMessage& m) {
        return Outgoing{MessageKind::Measurement, {}, {}, m};
    };
    OutgoingQueue queue(10);
    queue.putMeasurements({first, renamed, other});
    Outgoing sent = outgoing(putBack);
    sent.payload = "made before"; // a message taken and made before its connection went
    queue.putBack({sent});
    const QList<Outgoing> taken = takeAll(queue);
    QCOMPARE(taken.size(), 4);
    const QList<MeasurementMessage> expected{putBack, first, renamed, other};
    for (qsizetype i = 0; i < taken.size(); ++i) {
        QVERIFY(taken[i].payload.isEmpty());
        QCOMPARE(publish::measurementPayload(taken[i].measurement),
                 publish::measurementPayload(expected[i]));
    }
}

void PublishFormatsTest::retainedMessagesGoFirstAndAreNeverDropped() {
    OutgoingQueue queue(1);
    queue.put(measurement(1));
    queue.put(retained("run", "running"));
    queue.put(retained("state", "connecting"));
    queue.put(measurement(2));
    queue.put(retained("run", "paused")); // replaces the waiting "running" in its place
    QCOMPARE(queue.droppedMeasurements(), quint64(1));
    QCOMPARE(queue.retainedCount(), 2);
    QCOMPARE(names(takeAll(queue)), (QStringList{"run=paused", "state=connecting", "m=2"}));
}

void PublishFormatsTest::messagesPutBackKeepTheirOrder() {
    OutgoingQueue queue(3);
    queue.put(measurement(4));
    queue.put(retained("run", "stopped"));
    queue.putBack({measurement(1), retained("run", "running"), retained("state", "on"),
                   measurement(2), measurement(3)});
    // The newer "stopped" wins over the older "running" put back; the oldest
    // measurement goes.
    QCOMPARE(queue.droppedMeasurements(), quint64(1));
    QCOMPARE(names(takeAll(queue)), (QStringList{"state=on", "run=stopped", "m=2", "m=3", "m=4"}));
}

void PublishFormatsTest::eventsGoBeforeMeasurementsAndKeepTheirOwnBound() {
    OutgoingQueue queue(2);
    queue.put(measurement(1));
    queue.put(eventOn("alarm", 1));
    queue.put(measurement(2));
    queue.put(retained("run", "running"));
    queue.put(eventOn("alarm", 2));
    queue.put(eventOn("alarm", 3)); // beyond the bound: the oldest event goes, no measurement
    QCOMPARE(queue.droppedEvents(), quint64(1));
    QCOMPARE(queue.droppedMeasurements(), quint64(0));
    QCOMPARE(queue.eventCount(), 2);
    queue.putBack({eventOn("alarm", 0)});
    QCOMPARE(names(takeAll(queue)),
             (QStringList{"run=running", "alarm=2", "alarm=3", "m=1", "m=2"}));
    QCOMPARE(queue.droppedEvents(), quint64(2)); // put back beyond the bound: it goes itself
}

void PublishFormatsTest::publisherOff() {
    Publisher publisher;
    QCOMPARE(publisher.state(), Publisher::State::Off);
    QCOMPARE(publisher.stateText(), "off");
    const MeasurementMessage sample = sampleMeasurement();
    publisher.publishMeasurement(sample.taken, sample.name); // ignored while off
    QCOMPARE(publisher.waitingMeasurements(), 0);
    QVERIFY(publisher.start(MqttSettings{})); // publishing off by the settings
    QCOMPARE(publisher.state(), Publisher::State::Off);

    MqttSettings settings = readMqttSettings({{"Broker", "mqtt://127.0.0.1:1"},
                                              {"Username", "u"},
                                              {"PasswordFile", "/nonexistent/password"}},
                                             "h")
                                .settings;
    const station::Done refused = publisher.start(settings);
    QCOMPARE(refused.failure().code, station::Failure::Code::CannotRead);
    QCOMPARE(refused.failure().reason,
             "[Mqtt] PasswordFile: cannot read \"/nonexistent/password\"");
    QCOMPARE(publisher.state(), Publisher::State::Off);
}

QTEST_GUILESS_MAIN(PublishFormatsTest)
#include "tst_publishformats.moc"
