// Publishing against a real mosquitto broker: what arrives where, reconnection after a broker
// restart with the bounded queue, the last will, TLS and logging in, and a caller's thread that
// is too busy to return to its event loop.

#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "TestCertificates.h"
#include "publish/Publisher.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <set>

using namespace publish;

namespace {

constexpr int Timeout = 20000; // for anything that happens over the network
const QString Prefix = QStringLiteral("test/station");

// Quick retries, so that tests wait little after a broker comes back.
Publisher::Timing quickTiming() {
    Publisher::Timing timing;
    timing.firstRetry = std::chrono::milliseconds(100);
    timing.longestRetry = std::chrono::milliseconds(400);
    timing.connectTimeout = std::chrono::milliseconds(5000);
    timing.stopGrace = std::chrono::milliseconds(5000);
    return timing;
}

// Settings as the station would read them from [Mqtt].
MqttSettings settingsFor(const QString& brokerUrl, SettingKeys keys = {}) {
    keys.insert(QStringLiteral("Broker"), brokerUrl);
    keys.insert(QStringLiteral("TopicPrefix"), Prefix);
    keys.insert(QStringLiteral("ClientId"), QStringLiteral("tintavo5-test"));
    const MqttSettingsReading reading = readMqttSettings(keys, QStringLiteral("testhost"));
    if (!reading.ok())
        qWarning() << reading.problems;
    return reading.settings;
}

MeasurementMessage measurement(int sensor, qint64 record) {
    MeasurementMessage m;
    m.taken.takenMs =
        QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9, 120), Qt::UTC).toMSecsSinceEpoch();
    m.taken.sensor = sensor;
    m.name = QStringLiteral("Line %1").arg(sensor);
    m.taken.record = record;
    m.taken.tolerance = 10;
    for (int i = 0; i < station::DataItemCount; ++i)
        m.taken.values.items.at(i) = static_cast<qint16>(100 * i + record);
    m.taken.setXs = 512;
    m.taken.setYi = 480;
    m.taken.setIntM = 300;
    return m;
}

void publishTo(Publisher& publisher, const MeasurementMessage& m) {
    publisher.publishMeasurement(m.taken, m.name);
}

SensorStateMessage sensorState(int sensor) {
    return {sensor, station::LinkState::Connected, QStringLiteral("TINTAVO5 V2.1"),
            QStringLiteral("127.0.0.1:10001")};
}

RunMessage runningRun() {
    RunMessage run;
    run.state = RunState::Running;
    run.mode = 1;
    run.intervalSeconds = 1;
    run.parameters = {{1, QStringLiteral("Lot7")}};
    run.files = {{1, QStringLiteral("/data/Lot7_Line 1.dat")}};
    return run;
}

QByteArray topic(const char* rest) {
    return Prefix.toUtf8() + '/' + rest;
}

// The record numbers of the measurements that arrived.
std::set<qint64> recordsReceived(const MqttSubscriber& subscriber, int sensor) {
    std::set<qint64> records;
    for (const auto& message : subscriber.messagesOn(Topics(Prefix).measurement(sensor)))
        records.insert(
            QJsonDocument::fromJson(message.payload).object().value("record").toInteger());
    return records;
}

QString writeFile(const QTemporaryDir& directory, const QString& name, const QByteArray& content) {
    QFile file(directory.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return file.fileName();
}

// A broker of the test's own, a subscriber to everything below the prefix, and a publisher.
// Set the broker up (TLS, users) before start().
struct PublishingSetup {
    MosquittoBroker broker;
    MqttSubscriber subscriber{broker, Prefix + "/#"};
    std::unique_ptr<Publisher> publisher = std::make_unique<Publisher>();

    // Starts all three; says what went wrong, or nothing. With a TLS host, the publisher uses
    // the broker's TLS listener under that name.
    QString start(const SettingKeys& keys = {}, const QString& tlsHost = {}) {
        if (!broker.start())
            return "broker: " + broker.output();
        if (!subscriber.start())
            return "subscriber: " + subscriber.output();
        publisher->setTiming(quickTiming());
        const QString url =
            tlsHost.isEmpty() ? broker.url()
                              : QStringLiteral("mqtts://%1:%2").arg(tlsHost).arg(broker.tlsPort());
        const station::Done started = publisher->start(settingsFor(url, keys));
        return started ? QString() : started.failure().reason;
    }
};

} // namespace

class PublishBrokerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void messagesArrive_data();
    void messagesArrive();
    void brokerRestart_data();
    void brokerRestart();
    void offlineAtTheEnd_data();
    void offlineAtTheEnd();
    void tls_data();
    void tls();
    void login_data();
    void login();
    void refusedConnectionCostsNothing();
    void dropsAreToldAtTheLoopsPass();
    void silentBrokerTimesOut();
    void busyCallerHoldsUpNothing();

private:
    TestCertificates m_certificates;
};

void PublishBrokerTest::initTestCase() {
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.problem()));
}

void PublishBrokerTest::messagesArrive_data() {
    QTest::addColumn<int>("qos");
    QTest::newRow("QoS 0") << 0;
    QTest::newRow("QoS 1") << 1;
}

void PublishBrokerTest::messagesArrive() {
    QFETCH(int, qos);
    PublishingSetup setup;
    QCOMPARE(setup.start({{"Qos", QString::number(qos)}}), QString());
    Publisher& publisher = *setup.publisher;
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), Publisher::State::Connected, Timeout);
    QCOMPARE(publisher.stateText(),
             QStringLiteral("connected to 127.0.0.1:%1").arg(setup.broker.port()));

    publisher.publishSensorState(sensorState(2));
    publisher.publishRun(runningRun());
    publishTo(publisher, measurement(2, 1));
    publishTo(publisher, measurement(2, 2));

    const QList<MqttSubscriber::Message> expected = {
        {topic("status"), "online", false},
        {topic("sensor/2/state"), sensorStatePayload(sensorState(2)), false},
        {topic("run"), runPayload(runningRun()), false},
        {topic("sensor/2/measurement"), measurementPayload(measurement(2, 1)), false},
        {topic("sensor/2/measurement"), measurementPayload(measurement(2, 2)), false},
    };
    const MqttSubscriber& early = setup.subscriber;
    QTRY_COMPARE_WITH_TIMEOUT(early.messages().size(), expected.size(), Timeout);
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(early.messages().at(i).topic, expected.at(i).topic);
        QCOMPARE(early.messages().at(i).payload, expected.at(i).payload);
    }

    // A client that comes later gets the retained picture: status, sensor state and run.
    MqttSubscriber late(setup.broker, Prefix + "/#");
    QVERIFY2(late.start(), qPrintable(late.output()));
    QTRY_COMPARE_WITH_TIMEOUT(late.messages().size(), 3, Timeout);
    for (const auto& message : late.messages()) {
        QVERIFY2(message.retained, message.topic.constData());
        QVERIFY(!message.topic.endsWith("measurement"));
    }
    QCOMPARE(late.lastPayload(topic("status")), QByteArray("online"));
    QCOMPARE(late.lastPayload(topic("run")), runPayload(runningRun()));
}

void PublishBrokerTest::brokerRestart_data() {
    QTest::addColumn<int>("queueLimit");
    QTest::addColumn<int>("publishedWhileDown");
    QTest::newRow("within the bound") << 10 << 8;
    QTest::newRow("beyond the bound") << 10 << 25;
}

void PublishBrokerTest::brokerRestart() {
    QFETCH(int, queueLimit);
    QFETCH(int, publishedWhileDown);
    PublishingSetup setup;
    QCOMPARE(setup.start({{"QueueLimit", QString::number(queueLimit)}}), QString());
    Publisher& publisher = *setup.publisher;
    MosquittoBroker& broker = setup.broker;
    const MqttSubscriber& subscriber = setup.subscriber;
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), Publisher::State::Connected, Timeout);
    publisher.publishSensorState(sensorState(1));
    constexpr int BeforeStop = 3;
    for (int record = 1; record <= BeforeStop; ++record)
        publishTo(publisher, measurement(1, record));
    QTRY_COMPARE_WITH_TIMEOUT(recordsReceived(subscriber, 1).size(), std::size_t(BeforeStop),
                              Timeout);

    QVERIFY(broker.stop());
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), Publisher::State::Reconnecting, Timeout);
    const int last = BeforeStop + publishedWhileDown;
    for (int record = BeforeStop + 1; record <= last; ++record)
        publishTo(publisher, measurement(1, record));
    const int kept = std::min(publishedWhileDown, queueLimit);
    QCOMPARE(publisher.droppedMeasurements(), quint64(publishedWhileDown - kept));
    QCOMPARE(publisher.waitingMeasurements(), kept);

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), Publisher::State::Connected, Timeout);
    // Every measurement kept arrives (the oldest beyond the bound never does).
    std::set<qint64> expected;
    for (int record = 1; record <= BeforeStop; ++record)
        expected.insert(record);
    for (int record = last - kept + 1; record <= last; ++record)
        expected.insert(record);
    QTRY_COMPARE_WITH_TIMEOUT(recordsReceived(subscriber, 1), expected, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.waitingMeasurements(), 0, Timeout);
    QCOMPARE(subscriber.lastPayload(topic("status")), QByteArray("online"));
}

void PublishBrokerTest::offlineAtTheEnd_data() {
    QTest::addColumn<bool>("cleanStop");
    QTest::addColumn<QString>("brokerSays");
    QTest::newRow("clean stop") << true << "Client tintavo5-test disconnected.";
    QTest::newRow("connection dropped") << false << "Client tintavo5-test closed its connection.";
}

void PublishBrokerTest::offlineAtTheEnd() {
    QFETCH(bool, cleanStop);
    QFETCH(QString, brokerSays);
    PublishingSetup setup;
    QCOMPARE(setup.start(), QString());
    std::unique_ptr<Publisher>& publisher = setup.publisher;
    const MqttSubscriber& subscriber = setup.subscriber;
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.lastPayload(topic("status")), QByteArray("online"),
                              Timeout);
    publishTo(*publisher, measurement(3, 1));

    if (cleanStop) {
        QSignalSpy stopped(publisher.get(), &Publisher::stopped);
        publisher->stop();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, Timeout);
        QCOMPARE(publisher->state(), Publisher::State::Off);
        QCOMPARE(publisher->stateText(), QStringLiteral("off"));
    } else {
        publisher.reset();
    }
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.lastPayload(topic("status")), QByteArray("offline"),
                              Timeout);
    if (cleanStop) // what was published before the stop went out before the end
        QCOMPARE(recordsReceived(subscriber, 3), std::set<qint64>{1});
    QTRY_VERIFY2_WITH_TIMEOUT(setup.broker.output().contains(brokerSays),
                              qPrintable(setup.broker.output()), Timeout);
    MqttSubscriber late(setup.broker, Prefix + "/status");
    QVERIFY2(late.start(), qPrintable(late.output()));
    QTRY_COMPARE_WITH_TIMEOUT(late.messages().size(), 1, Timeout);
    QCOMPARE(late.messages().first().payload, QByteArray("offline"));
    QVERIFY(late.messages().first().retained);
}

void PublishBrokerTest::tls_data() {
    QTest::addColumn<bool>("brokerWantsClientCertificate");
    QTest::addColumn<bool>("clientCertificate");
    QTest::addColumn<QString>("ca"); // "test", "other" (signed nothing) or "" (the system's)
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("failure"); // the end of the state text, or empty: it connects
    const QString untrusted = QStringLiteral("(TLS failed (certificate verify failed))");
    QTest::newRow("server certificate") << false << false << "test"
                                        << "localhost" << QString();
    QTest::newRow("client certificate") << true << true << "test"
                                        << "localhost" << QString();
    QTest::newRow("client certificate missing") << true << false << "test"
                                                << "localhost"
                                                << "(TLS failed (";
    QTest::newRow("server not trusted") << false << false << "other"
                                        << "localhost" << untrusted;
    QTest::newRow("system CAs do not know the test CA") << false << false << ""
                                                        << "localhost" << untrusted;
    QTest::newRow("certificate for another host name")
        << false << false << "test"
        << "127.0.0.1"
        << "(TLS failed (host name verification failed))";
}

void PublishBrokerTest::tls() {
    QFETCH(bool, brokerWantsClientCertificate);
    QFETCH(bool, clientCertificate);
    QFETCH(QString, ca);
    QFETCH(QString, host);
    QFETCH(QString, failure);
    PublishingSetup setup;
    setup.broker.enableTls({m_certificates.caFile(), m_certificates.serverCertFile(),
                            m_certificates.serverKeyFile(), brokerWantsClientCertificate});
    SettingKeys keys;
    if (!ca.isEmpty())
        keys.insert("CaFile",
                    ca == "test" ? m_certificates.caFile() : m_certificates.otherCaFile());
    if (clientCertificate) {
        keys.insert("CertFile", m_certificates.clientCertFile());
        keys.insert("KeyFile", m_certificates.clientKeyFile());
    }
    QCOMPARE(setup.start(keys, host), QString());
    Publisher& publisher = *setup.publisher;
    const MqttSubscriber& subscriber = setup.subscriber;
    if (failure.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), Publisher::State::Connected, Timeout);
        publishTo(publisher, measurement(1, 1));
        QTRY_COMPARE_WITH_TIMEOUT(recordsReceived(subscriber, 1), std::set<qint64>{1}, Timeout);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), Publisher::State::Reconnecting, Timeout);
        QVERIFY2(publisher.stateText().contains(failure), qPrintable(publisher.stateText()));
        QVERIFY(subscriber.messagesOn(topic("status")).isEmpty());
    }
}

void PublishBrokerTest::login_data() {
    QTest::addColumn<QByteArray>("passwordFileContent");
    QTest::addColumn<QString>("failure");
    QTest::newRow("right password") << QByteArray("right-secret\n") << QString();
    QTest::newRow("wrong password") << QByteArray("wrong-secret\n") << "(not authorised)";
}

void PublishBrokerTest::login() {
    QFETCH(QByteArray, passwordFileContent);
    QFETCH(QString, failure);
    PublishingSetup setup;
    QVERIFY(setup.broker.addUser("station", "right-secret"));
    QTemporaryDir directory;
    const QString passwordFile = writeFile(directory, "password", passwordFileContent);
    QCOMPARE(setup.start({{"Username", "station"}, {"PasswordFile", passwordFile}}), QString());
    Publisher& publisher = *setup.publisher;
    const auto expected =
        failure.isEmpty() ? Publisher::State::Connected : Publisher::State::Reconnecting;
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), expected, Timeout);
    QVERIFY2(publisher.stateText().endsWith(failure), qPrintable(publisher.stateText()));
    QVERIFY(!publisher.stateText().contains("secret"));
}

void PublishBrokerTest::refusedConnectionCostsNothing() {
    const quint16 port = freeLoopbackPort();
    Publisher publisher;
    publisher.setTiming(quickTiming());
    QVERIFY(publisher.start(
        settingsFor(QStringLiteral("mqtt://127.0.0.1:%1").arg(port), {{"QueueLimit", "100"}})));
    QCOMPARE(publisher.state(), Publisher::State::Connecting);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), Publisher::State::Reconnecting, Timeout);
    QCOMPARE(publisher.stateText(),
             QStringLiteral("reconnecting to 127.0.0.1:%1 (connection refused)").arg(port));
    for (int record = 1; record <= 1000; ++record)
        publishTo(publisher, measurement(1, record));
    QCOMPARE(publisher.waitingMeasurements(), 100);
    QCOMPARE(publisher.droppedMeasurements(), quint64(900));

    QSignalSpy stopped(&publisher, &Publisher::stopped);
    publisher.stop();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(publisher.state(), Publisher::State::Off);
}

// The measurements of one pass of the caller's event loop reach the queue together when the pass
// ends, and the full queue's drops are told then, once for the pass.
void PublishBrokerTest::dropsAreToldAtTheLoopsPass() {
    Publisher publisher;
    publisher.setTiming(quickTiming());
    QVERIFY(publisher.start(settingsFor(
        QStringLiteral("mqtt://127.0.0.1:%1").arg(freeLoopbackPort()), {{"QueueLimit", "100"}})));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), Publisher::State::Reconnecting, Timeout);
    QSignalSpy dropped(&publisher, &Publisher::measurementsDropped);
    for (int record = 1; record <= 150; ++record)
        publishTo(publisher, measurement(1, record));
    QCOMPARE(dropped.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(publisher.droppedMeasurements(), quint64(50));
    QCoreApplication::processEvents();
    QCOMPARE(dropped.count(), 1);
    publishTo(publisher, measurement(1, 151));
    QCoreApplication::processEvents();
    QCOMPARE(dropped.count(), 2);
    QCOMPARE(publisher.waitingMeasurements(), 100);
}

void PublishBrokerTest::silentBrokerTimesOut() {
    // Takes the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Publisher publisher;
    Publisher::Timing timing = quickTiming();
    timing.connectTimeout = std::chrono::milliseconds(300);
    publisher.setTiming(timing);
    QVERIFY(publisher.start(
        settingsFor(QStringLiteral("mqtt://127.0.0.1:%1").arg(silent.serverPort()))));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), Publisher::State::Reconnecting, Timeout);
    QCOMPARE(publisher.stateText(),
             QStringLiteral("reconnecting to 127.0.0.1:%1 (no answer within 0.3 s)")
                 .arg(silent.serverPort()));
}

// The caller's thread publishes a measurement every millisecond for two seconds and never returns
// to its event loop meanwhile, as a station thread busy with a flood of frames: the publisher's
// own thread keeps sending, so every measurement arrives or is counted as dropped although the
// queue holds only a quarter of them. The caller is a thread of the test's, so that the
// subscriber is read meanwhile.
void PublishBrokerTest::busyCallerHoldsUpNothing() {
    constexpr int Measurements = 2000;
    constexpr qint64 BusyMs = 2000;
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber subscriber(broker, Prefix + "/#");
    QVERIFY2(subscriber.start(), qPrintable(subscriber.output()));
    const MqttSettings settings = settingsFor(
        broker.url(), {{"Qos", "1"}, {"QueueLimit", QString::number(Measurements / 4)}});

    std::atomic<bool> published = false;
    std::atomic<bool> allArrived = false;
    std::atomic<quint64> dropped = 0;
    std::atomic<int> unsentWhenDone = Measurements;
    std::unique_ptr<QThread> caller(QThread::create([&] {
        Publisher publisher;
        publisher.setTiming(quickTiming());
        if (!publisher.start(settings))
            return;
        if (!QTest::qWaitFor([&] { return publisher.state() == Publisher::State::Connected; },
                             Timeout))
            return;
        QElapsedTimer busy;
        busy.start();
        for (int record = 1; record <= Measurements; ++record) {
            while (busy.elapsed() < BusyMs * record / Measurements) {
                // busy with other work: no event is handled
            }
            publishTo(publisher, measurement(1, record));
        }
        unsentWhenDone = publisher.waitingMeasurements() + int(publisher.droppedMeasurements());
        // The last batch is handed over once the loop runs; its drops, if any, count too.
        [[maybe_unused]] const bool sent =
            QTest::qWaitFor([&] { return publisher.waitingMeasurements() == 0; }, Timeout);
        dropped = publisher.droppedMeasurements();
        published = true;
        // The publisher lives until then.
        [[maybe_unused]] const bool ended =
            QTest::qWaitFor([&] { return allArrived.load(); }, Timeout);
    }));
    caller->start();
    const auto endCaller = qScopeGuard([&] {
        allArrived = true;
        caller->wait();
    });
    QTRY_VERIFY_WITH_TIMEOUT(published, Timeout);
    // A publisher held up by its caller would have sent nothing by the end of the busy spell: a
    // quarter waiting (the queue's bound) and three quarters dropped. One on its own thread sends
    // while the caller is busy. How fast is for the benchmarks: a sanitized build beside busy
    // loops on two cores sent only some 45 % in time and dropped a fifth, which is counted.
    QVERIFY2(unsentWhenDone < Measurements * 3 / 4,
             qPrintable(QStringLiteral("%1 of %2 measurements unsent when the caller was done")
                            .arg(unsentWhenDone.load())
                            .arg(Measurements)));
    QVERIFY2(dropped < Measurements / 2, qPrintable(QString::number(dropped.load())));
    // Every measurement arrives or is counted as dropped.
    const auto arrivedOrDropped = [&] {
        return recordsReceived(subscriber, 1).size() + dropped;
    };
    QTRY_COMPARE_WITH_TIMEOUT(arrivedOrDropped(), std::size_t(Measurements), Timeout);
}

QTEST_GUILESS_MAIN(PublishBrokerTest)
#include "tst_publishbroker.moc"
