// The simulator's sensor descriptions, as its command line and the tests give them, and a
// sensor that goes away and comes back.

#include "SensorConfig.h"
#include "SimulatedSensor.h"

#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using simulator::SensorConfig;
using Transport = SensorConfig::Transport;
Q_DECLARE_METATYPE(Transport)

namespace {

constexpr int PatienceMs = 10000;

// Asks the sensor behind an open channel to identify itself and reads the reply, 36 bytes.
QByteArray identificationRequest() {
    QByteArray request(simulator::SensorEngine::FrameBytes, '\0');
    request[1] = char(simulator::SensorEngine::RequestHeader);
    request[3] = 7;
    return request;
}

} // namespace

class SimulatorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void simulatorSensorDescriptions_data();
    void simulatorSensorDescriptions();
    void sensorGoesAwayAndComesBack_data();
    void sensorGoesAwayAndComesBack();
};

void SimulatorTest::simulatorSensorDescriptions_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("valid");
    QTest::newRow("tcp any port") << "tcp=0" << true;
    QTest::newRow("pty with link and faults")
        << "pty=/tmp/x,baud=9600,pieces=10/20/6,gap=20,extra=4,delay=5,badheader" << true;
    QTest::newRow("settings") << "tcp=10001,id=LINE 1,set=1/2/3,page=10:2,tol=8,rate=20,seed=4"
                              << true;
    QTest::newRow("no transport") << "id=x" << false;
    QTest::newRow("port too large") << "tcp=70000" << false;
    QTest::newRow("unknown key") << "tcp=0,colour=red" << false;
    QTest::newRow("page index out of range") << "tcp=0,page=15:1" << false;
    QTest::newRow("piece of 0 bytes") << "tcp=0,pieces=10/0" << false;
    QTest::newRow("identification too long") << "tcp=0,id=" + QString(37, u'x') << false;
    QTest::newRow("switch given a value") << "tcp=0,silent=1" << false;
    QTest::newRow("setting without its value") << "tcp=0,baud" << false;
    QTest::newRow("drop after frames") << "tcp=0,drop=50" << true;
    QTest::newRow("drop with time away") << "pty=/tmp/x,drop=50/2000" << true;
    QTest::newRow("drop on the signal only") << "tcp=0,drop=0/500" << true;
    QTest::newRow("drop with two times") << "tcp=0,drop=5/1/2" << false;
    QTest::newRow("drop with a negative time") << "tcp=0,drop=5/-1" << false;
}

void SimulatorTest::simulatorSensorDescriptions() {
    QFETCH(QString, description);
    QFETCH(bool, valid);
    QString error;
    const std::optional<simulator::SensorConfig> config =
        simulator::ParseSensorDescription(description, &error);
    QCOMPARE(config.has_value(), valid);
    QCOMPARE(error.isEmpty(), valid);
}

void SimulatorTest::sensorGoesAwayAndComesBack_data() {
    QTest::addColumn<Transport>("transport");
    QTest::newRow("TCP") << Transport::Tcp;
    QTest::newRow("pty") << Transport::Pty;
}

// While away the sensor cannot be reached (TCP: the connection is closed and nobody listens;
// pty: the terminal hangs up and its link is gone); back, it answers on the same port or link.
void SimulatorTest::sensorGoesAwayAndComesBack() {
    QFETCH(Transport, transport);
    QTemporaryDir directory;
    SensorConfig config;
    config.transport = transport;
    config.baud = 0;
    config.ptyLink = directory.filePath(QStringLiteral("com"));
    config.faults.dropDownMs = 300;
    simulator::SimulatedSensor sensor(config);
    QVERIFY(sensor.start());

    if (transport == Transport::Tcp) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, sensor.tcpPort());
        QVERIFY(client.waitForConnected(PatienceMs));
        QTRY_VERIFY_WITH_TIMEOUT(sensor.hasClient(), PatienceMs);
        sensor.goAway();
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, PatienceMs);
        // Nobody listens while it is away (this wait lets no timer of the sensor run).
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, sensor.tcpPort());
        QVERIFY(!refused.waitForConnected(PatienceMs));
        QTRY_VERIFY_WITH_TIMEOUT(!sensor.isAway(), PatienceMs);
        QTcpSocket again;
        again.connectToHost(QHostAddress::LocalHost, sensor.tcpPort());
        QVERIFY(again.waitForConnected(PatienceMs));
        again.write(identificationRequest());
        QTRY_VERIFY_WITH_TIMEOUT(again.bytesAvailable() >= 36, PatienceMs);
    } else {
        const int old =
            ::open(QFile::encodeName(config.ptyLink).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(old >= 0);
        sensor.goAway();
        QVERIFY(!QFileInfo::exists(config.ptyLink));
        pollfd hangUp{old, POLLIN, 0};
        QVERIFY(::poll(&hangUp, 1, PatienceMs) == 1 && (hangUp.revents & POLLHUP));
        ::close(old);
        QTRY_VERIFY_WITH_TIMEOUT(!sensor.isAway(), PatienceMs);
        QVERIFY(QFileInfo::exists(config.ptyLink));
        const int terminal =
            ::open(QFile::encodeName(config.ptyLink).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(terminal >= 0);
        const QByteArray request = identificationRequest();
        QCOMPARE(::write(terminal, request.constData(), size_t(request.size())),
                 ssize_t(request.size()));
        QByteArray reply;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                char buffer[64];
                const ssize_t n = ::read(terminal, buffer, sizeof buffer);
                if (n > 0)
                    reply.append(buffer, n);
                return reply.size() >= 36;
            }(),
            PatienceMs);
        ::close(terminal);
    }
    QCOMPARE(sensor.timesGone(), 1);
}

QTEST_GUILESS_MAIN(SimulatorTest)
#include "tst_simulator.moc"
