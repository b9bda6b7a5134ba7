// The simulator's sensor descriptions, as its command line and the tests give them, a sensor
// that goes away and comes back, and a paced line that hands its bytes over when a real one would.

#include "SensorConfig.h"
#include "SimulatedSensor.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using simulator::SensorConfig;
using Transport = SensorConfig::Transport;
Q_DECLARE_METATYPE(Transport)

namespace {

constexpr int PatienceMs = 10000;
constexpr int OrderIdentify = 7;
constexpr int OrderContinuous = 50;

// A 36-byte request with its order and parameter (both below 256).
QByteArray request(int order, int parameter = 0) {
    QByteArray request(simulator::SensorEngine::FrameBytes, '\0');
    request[1] = char(simulator::SensorEngine::RequestHeader);
    request[3] = char(order);
    request[5] = char(parameter);
    return request;
}

// Asks the sensor behind an open channel to identify itself; the reply is 36 bytes.
QByteArray identificationRequest() {
    return request(OrderIdentify);
}

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the line has delivered the first `bytes` bytes of a stream that began at 0: the frames
// start at `periodNs` intervals (or back to back), each UART piece is handed over when its last
// byte has arrived.
struct LineSchedule {
    int baud = 0;
    int pieceBytes = 0;
    double rateHz = 0; // 0: frames back to back
    static constexpr qint64 BitsPerByte = 10;
    static constexpr qint64 FrameBytes = simulator::SensorEngine::FrameBytes;

    qint64 lineNs(qint64 bytes) const { return bytes * BitsPerByte * 1000000000 / baud; }
    qint64 frameStartNs(qint64 frame) const {
        return rateHz > 0 ? std::llround(double(frame) * 1e9 / rateHz) : lineNs(frame * FrameBytes);
    }
    qint64 deliveredNs(qint64 bytes) const {
        const qint64 frame = (bytes - 1) / FrameBytes;
        const qint64 inFrame = bytes - frame * FrameBytes;
        const qint64 pieceEnd =
            std::min(FrameBytes, (inFrame + pieceBytes - 1) / pieceBytes * pieceBytes);
        return frameStartNs(frame) + lineNs(pieceEnd);
    }
};

// What the far end of a terminal received: when (steady clock) and how many bytes in all by then.
struct Arrival {
    qint64 atNs;
    qint64 bytes;
};

} // namespace

class SimulatorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void simulatorSensorDescriptions_data();
    void simulatorSensorDescriptions();
    void sensorGoesAwayAndComesBack_data();
    void sensorGoesAwayAndComesBack();
    void pacedStreamKeepsTheLineRate_data();
    void pacedStreamKeepsTheLineRate();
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

void SimulatorTest::pacedStreamKeepsTheLineRate_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("pieceBytes");
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<bool>("flood");
    QTest::newRow("115200 baud, rate 320: the line full") << 115200 << 8 << 320.0 << false;
    QTest::newRow("115200 baud, back to back") << 115200 << 8 << 0.0 << true;
    QTest::newRow("115200 baud, rate 100") << 115200 << 8 << 100.0 << false;
    QTest::newRow("19200 baud, 16-byte pieces, rate 20") << 19200 << 16 << 20.0 << false;
}

// The far end of a paced terminal starts continuous output and reads for two seconds, noting when
// each piece arrives, then holds the arrivals against the line's schedule.
void SimulatorTest::pacedStreamKeepsTheLineRate() {
    QFETCH(int, baud);
    QFETCH(int, pieceBytes);
    QFETCH(double, rateHz);
    QFETCH(bool, flood);
    constexpr qint64 MeasuredNs = 2000000000;
    constexpr qint64 ToleratedPieces = 2;
    SensorConfig config;
    config.transport = Transport::Pty;
    config.baud = baud;
    config.uartPieceBytes = pieceBytes;
    config.rateHz = flood ? config.rateHz : rateHz;
    config.flood = flood;
    simulator::SimulatedSensor sensor(config);
    QVERIFY(sensor.start());
    const int terminal =
        ::open(QFile::encodeName(sensor.ptyPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(terminal >= 0);

    // The far end reads on a thread of its own while the sensor runs on this one's event loop.
    std::vector<Arrival> arrivals;
    arrivals.reserve(100000);
    qint64 requestedNs = 0;
    // The wait runs the event loop without pauses between its passes, so the sensor is served
    // as soon as it has anything to do.
    QEventLoop waiting;
    QTimer::singleShot(PatienceMs, &waiting, [&waiting] { waiting.exit(1); });
    std::thread reader([&] {
        const QByteArray start = request(OrderContinuous, 1);
        requestedNs = steadyNs();
        if (::write(terminal, start.constData(), size_t(start.size())) == start.size()) {
            qint64 total = 0;
            char buffer[4096];
            while (steadyNs() - requestedNs < MeasuredNs) {
                pollfd readable{terminal, POLLIN, 0};
                if (::poll(&readable, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::read(terminal, buffer, sizeof buffer);
                if (n > 0)
                    arrivals.push_back({steadyNs(), total += n});
            }
        }
        QMetaObject::invokeMethod(
            &waiting, [&waiting] { waiting.exit(0); }, Qt::QueuedConnection);
    });
    const bool finished = waiting.exec() == 0;
    reader.join();
    ::close(terminal);
    QVERIFY(finished);
    QVERIFY(!arrivals.empty());

    // Each read is held against the schedule counted from the request. Its last byte must not
    // have come before the line could deliver it (the sensor cannot start before the request):
    // nothing is sent early or bunched ahead of its time. The far end and the sensor share the
    // machine with others, so a read may come late now and then; but the reads that come soonest
    // keep the same distance from the schedule to the end (it does not drift), most come within a
    // few pieces of it, and at least half the pieces arrive in a read of their own. A sensor that
    // held pieces back to send them in pairs would leave almost none alone; a far end woken late on
    // a busy machine reads two pieces at once now and then (a third of them, seen beside seven
    // other tests on two cores).
    const LineSchedule schedule{baud, pieceBytes, flood ? 0.0 : rateHz};
    const qint64 pieceNs = schedule.lineNs(pieceBytes);
    std::vector<qint64> soonest; // of each read's last byte
    std::vector<qint64> waited;  // of each read's first byte, the one that waited longest
    qint64 piecesAlone = 0;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const qint64 before = i > 0 ? arrivals[i - 1].bytes : 0;
        const qint64 sinceRequestNs = arrivals[i].atNs - requestedNs;
        soonest.push_back(sinceRequestNs - schedule.deliveredNs(arrivals[i].bytes));
        waited.push_back(sinceRequestNs - schedule.deliveredNs(before + 1));
        piecesAlone += arrivals[i].bytes - before <= pieceBytes ? 1 : 0;
    }
    const qint64 earliest = *std::min_element(soonest.cbegin(), soonest.cend());
    const auto quarter = std::ptrdiff_t(soonest.size() / 4);
    const qint64 drift = *std::min_element(soonest.cend() - quarter, soonest.cend()) -
                         *std::min_element(soonest.cbegin(), soonest.cbegin() + quarter);
    std::sort(waited.begin(), waited.end());
    const auto lateBy = [&](double share) {
        return waited[std::min(waited.size() - 1, std::size_t(double(waited.size()) * share))] -
               earliest;
    };
    const qint64 pieces =
        arrivals.back().bytes / LineSchedule::FrameBytes *
            ((LineSchedule::FrameBytes + pieceBytes - 1) / pieceBytes) +
        (arrivals.back().bytes % LineSchedule::FrameBytes + pieceBytes - 1) / pieceBytes;
    const QString figures =
        QStringLiteral("%1 reads, %2 bytes in %3 pieces of %4 us; first read %5 us after the "
                       "schedule; late by (us) median %6, 99th percentile %7, most %8; drift %9 "
                       "us; pieces in a read of their own %10")
            .arg(arrivals.size())
            .arg(arrivals.back().bytes)
            .arg(pieces)
            .arg(pieceNs / 1000)
            .arg(earliest / 1000)
            .arg(lateBy(0.5) / 1000)
            .arg(lateBy(0.99) / 1000)
            .arg(lateBy(1) / 1000)
            .arg(drift / 1000)
            .arg(piecesAlone);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(earliest >= 0, qPrintable(QStringLiteral("a byte came early: ") + figures));
    QVERIFY2(std::abs(drift) <= pieceNs, qPrintable(figures));
    QVERIFY2(lateBy(0.5) <= ToleratedPieces * pieceNs, qPrintable(figures));
    QVERIFY2(piecesAlone * 2 >= pieces, qPrintable(figures));
}

QTEST_GUILESS_MAIN(SimulatorTest)
#include "tst_simulator.moc"
