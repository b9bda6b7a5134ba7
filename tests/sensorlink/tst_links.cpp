// Sensor links as objects and the set-up sequence, against simulated sensors: TCP on loopback and
// serial over pseudo-terminals whose bytes arrive in UART-sized pieces.

#include "DeafServer.h"
#include "SimulatedSensor.h"
#include "TestPatience.h"
#include "sensorlink/SensorFrames.h"
#include "sensorlink/SensorLink.h"
#include "sensorlink/SensorSetUp.h"
#include "sensorlink/SerialLink.h"
#include "station/BaudRates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sensorlink;
using simulator::SensorConfig;
using simulator::SensorEngine;
using simulator::SimulatedSensor;
using Transport = SensorConfig::Transport;

// The test tables hold these enums in columns of their own, and QTest keeps column values in a
// QVariant, which has to know the type.
Q_DECLARE_METATYPE(sensorlink::LinkError)
Q_DECLARE_METATYPE(station::LinkKind)

namespace {

// Patience is scaled by 1000 because the Qt waits below take milliseconds.
constexpr int PatienceMs = static_cast<int>(Patience * 1000);
constexpr quint16 TestComPort = 11;

// Runs the event loop until `condition` holds; false when the patience runs out first. Unlike
// QTRY_*, it never sleeps between passes, so a sensor's timers keep their pace meanwhile.
bool waitUntil(const std::function<bool()>& condition) {
    // The condition is looked at before the deadline, so one that already holds returns true
    // without running any event, and one that comes true on the last pass still counts.
    QDeadlineTimer deadline(PatienceMs);
    // WaitForMoreEvents blocks until something happens. Without this timer a condition that
    // changes without an event for this thread, or a deadline that passes in silence, would go
    // unnoticed; with it the loop looks again after about 20 ms at the latest.
    QTimer look; // wakes the loop now and then to look again
    look.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Builds a request frame for the link to send. Orders without an argument leave the parameter at
// 0.
Frame order(quint16 code, quint16 parameter = 0) {
    return EncodeRequest(RequestHeader, code, parameter);
}

// The enum value is the position of the rate in station::BaudRates, so the enum and the table must
// keep the same order. The rate has to be in the table: for any other, the position is one past
// its end.
station::BaudRate baudRateNumbered(int baud) {
    const auto at = std::find(station::BaudRates.begin(), station::BaudRates.end(), baud);
    return static_cast<station::BaudRate>(at - station::BaudRates.begin());
}

// The sixteen values of a measurement frame, Red to Free 2.
SensorEngine::MeasurementValues valuesOf(const Frame& frame) {
    station::ReplyBuffer reply{};
    std::copy(frame.begin(), frame.end(), reply.begin());
    FrameWords words{};
    UnpackReply(reply, words);
    SensorEngine::MeasurementValues values{};
    // The first two words of the frame are skipped: value 0 comes from word 2 and value 15 from
    // word 17, the last of the 18 words in 36 bytes. The cast brings back the sign, so a word of
    // 0xFFF4 reads as -12.
    for (int i = 0; i < station::DataItemCount; ++i)
        values[i] = static_cast<qint16>(words[2 + i]);
    return values;
}

// Every frame whole, each the one after the one before, and stamped in order between `since`
// and now.
bool wholeInOrderAndInTime(const ReceivedFrames& frames, qint64 since) {
    // Empty until the first frame has been seen, so a stream may begin at any sequence number. An
    // empty list passes too, which is why the callers make sure of the number of frames on their
    // own.
    std::optional<quint16> previous;
    qint64 previousMs = since;
    for (const ReceivedFrame& frame : frames) {
        const SensorEngine::MeasurementValues values = valuesOf(frame.bytes);
        // The sum is cast back to quint16 so that the sequence may wrap: 65535 + 1 gives 0, where
        // plain int arithmetic would give 65536 and report a gap. Equal time stamps pass, as
        // frames may come within the same millisecond.
        if (!SensorEngine::isWholeMeasurement(values) ||
            (previous && SensorEngine::sequenceOf(values) != quint16(*previous + 1)) ||
            frame.receivedMs < previousMs) {
            // The position is the distance from the start of the list, which works because the
            // loop variable is a reference into the list's own storage and not a copy.
            qWarning("frame %lld of %lld is broken, out of sequence or out of time",
                     qlonglong(&frame - frames.data()), qlonglong(frames.size()));
            return false;
        }
        previous = SensorEngine::sequenceOf(values);
        previousMs = frame.receivedMs;
    }
    return previousMs <= QDateTime::currentMSecsSinceEpoch();
}

// A pseudo-terminal of the test's own, reached through a symbolic link, so that its line can hang
// up (the master closes) or its device node go (the link is removed) on their own.
class Terminal {
public:
    Terminal() {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process, where a hang-up would reach the process as a signal.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The other end can be opened only after grantpt and unlockpt. The order of the conditions
        // matters: with no master, neither is called.
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal");
        m_link = m_directory.filePath(QStringLiteral("com"));
        // The link gives the device a path that can vanish while the terminal itself lives on.
        // ptsname returns a buffer that a later call may overwrite, so the name is copied at once.
        QFile::link(QString::fromLocal8Bit(::ptsname(m_master)), m_link);
    }
    ~Terminal() { hangUp(); }
    QString device() const { return m_link; }
    void hangUp() {
        if (m_master >= 0)
            ::close(m_master);
        // Marks the master as closed, so that the destructor does nothing after an explicit
        // hang-up. A second close could hit an unrelated file that has been given the same
        // descriptor number since.
        m_master = -1;
    }
    // Takes away the symbolic link alone. The master stays open, so the line does not hang up and
    // the missing path is the sole sign that the device has gone.
    void removeNode() { QFile::remove(m_link); }

private:
    // Holds the link and is deleted with the object, after the destructor's body has closed the
    // master.
    QTemporaryDir m_directory;
    QString m_link;
    int m_master = -1;
};

} // namespace

// QTest runs a slot once for each row that the slot of the same name with _data has filled in.
// Sensors made by addSensor live in m_sensors until cleanup, while links are locals of the test
// functions, so a link is gone before the sensor it talks to.
class LinksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();

    void setUpGivesIdentificationAndSetValues_data();
    void setUpGivesIdentificationAndSetValues();
    void repliesInPiecesAndLate_data();
    void repliesInPiecesAndLate();
    void bytesBehindAReply_data();
    void bytesBehindAReply();
    void wrongTableHeaderCountsAsAnswered_data();
    void wrongTableHeaderCountsAsAnswered();
    void requestDropsWhatWaited();
    void failedOpensAreNamed_data();
    void failedOpensAreNamed();
    void setUpOnALinkThatDoesNotOpenEndsByTheTimeOut_data();
    void setUpOnALinkThatDoesNotOpenEndsByTheTimeOut();
    void linesThatGoAwayAreLost_data();
    void linesThatGoAwayAreLost();
    void streamsArriveWholeAndInOrder_data();
    void streamsArriveWholeAndInOrder();
    void linksComeAndGoWhileOthersStream();
    void stuckLineHoldsUpNoOtherLink();
    void brokenSerialFramesAreDroppedAndCounted();
    void serialOverrunDropsOldestWholeFrames();
    void abortSendsNothingMore_data();
    void abortSendsNothingMore();

private:
    // The reference stays good when more sensors are added, because the vector holds pointers and
    // the sensors themselves do not move. It ends with cleanup.
    SimulatedSensor& addSensor(Transport transport, SensorConfig config = {});
    // A link to the sensor as the station makes it; serial at `baud`.
    std::unique_ptr<SensorLink> linkTo(const SimulatedSensor& sensor, int baud = 115200);
    // Opens the link and waits until it has settled.
    static bool openLink(SensorLink& link);
    // Runs one whole set-up on the link and returns its result, or a default-made result when it
    // does not finish within the patience.
    static SensorSetUp::Result setUp(SensorLink& link, SensorSetUp::Scope scope);

    // Kept in the order of adding, which stuckLineHoldsUpNoOtherLink uses to pair sensor i with
    // link i.
    std::vector<std::unique_ptr<SimulatedSensor>> m_sensors;
};

void LinksTest::cleanup() {
    // QTest calls this after each test function and each of its rows, also after a failed one, so
    // the next row starts with no sensors and with indexes from 0.
    m_sensors.clear();
}

SimulatedSensor& LinksTest::addSensor(Transport transport, SensorConfig config) {
    // The argument wins over whatever transport the given configuration names.
    config.transport = transport;
    m_sensors.push_back(std::make_unique<SimulatedSensor>(config));
    QString error;
    // A failure ends the program, since a helper that returns a reference has nothing to return
    // and QVERIFY would leave just this function.
    if (!m_sensors.back()->start(&error))
        qFatal("simulated sensor does not start: %s", qPrintable(error));
    return *m_sensors.back();
}

std::unique_ptr<SensorLink> LinksTest::linkTo(const SimulatedSensor& sensor, int baud) {
    station::LinkSettings settings;
    // A sensor with a TCP port is reached over loopback; without one it must be on a
    // pseudo-terminal. The baud argument counts for the serial case alone.
    if (sensor.tcpPort() != 0) {
        settings.linkKind = station::LinkKind::Tcp;
        settings.serverName = QStringLiteral("127.0.0.1");
        settings.portNumber = QString::number(sensor.tcpPort());
    } else {
        settings.linkKind = station::LinkKind::Rs232;
        // A COM port number of 0 is refused as invalid, so a serial link needs a number here
        // although the device to open is given by its path below.
        settings.comPort = TestComPort;
        settings.baudRate = baudRateNumbered(baud);
    }
    return makeSensorLink(settings, sensor.ptyPath());
}

bool LinksTest::openLink(SensorLink& link) {
    link.open();
    // The result of the wait is not needed: a link still in Opening when the patience runs out
    // fails the comparison below just like one that has failed.
    waitUntil([&] { return link.state() != SensorLink::State::Opening; });
    return link.state() == SensorLink::State::Open;
}

SensorSetUp::Result LinksTest::setUp(SensorLink& link, SensorSetUp::Scope scope) {
    SensorSetUp sequence(link, scope);
    QSignalSpy finished(&sequence, &SensorSetUp::finished);
    sequence.start();
    // The spy is looked at first because start() may already have emitted the signal. wait()
    // counts new emissions only and would then sit out the whole patience.
    if (finished.isEmpty() && !finished.wait(PatienceMs))
        return {};
    return finished.first().first().value<SensorSetUp::Result>();
}

void LinksTest::setUpGivesIdentificationAndSetValues_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("baud");
    QTest::addColumn<SensorSetUp::Scope>("scope");
    QTest::newRow("tcp, identify") << Transport::Tcp << 0 << SensorSetUp::Scope::Identify;
    QTest::newRow("tcp, set values")
        << Transport::Tcp << 0 << SensorSetUp::Scope::IdentifyAndSetValues;
    // The same rate goes to the simulated sensor and to the link, so both ends of the line agree.
    for (int baud : {9600, 19200, 57600, 115200})
        QTest::addRow("pty %d baud, set values", baud)
            << Transport::Pty << baud << SensorSetUp::Scope::IdentifyAndSetValues;
    QTest::newRow("pty 38400 baud, identify")
        << Transport::Pty << 38400 << SensorSetUp::Scope::Identify;
}

void LinksTest::setUpGivesIdentificationAndSetValues() {
    QFETCH(Transport, transport);
    QFETCH(int, baud);
    QFETCH(SensorSetUp::Scope, scope);
    SensorConfig config;
    config.baud = baud;
    config.identification = QStringLiteral("LINE 2 COLOUR HEAD");
    // Three different values, one of them negative, so that a mix-up of fields or a lost sign
    // shows in the comparison.
    config.setXs = -12;
    config.setYi = 345;
    config.setIntM = 678;
    SimulatedSensor& sensor = addSensor(transport, config);
    // The TCP rows carry a baud of 0, which is not used for a rate there; linkTo gets 115200 in
    // its place.
    const auto link = linkTo(sensor, baud == 0 ? 115200 : baud);
    // Set up before the link opens, so that it records the opening by the sequence and the counts
    // at the end are complete.
    QSignalSpy states(link.get(), &SensorLink::stateChanged);

    SensorSetUp sequence(*link, scope);
    QSignalSpy identified(&sequence, &SensorSetUp::identified);
    QSignalSpy finished(&sequence, &SensorSetUp::finished);
    sequence.start(); // opens the link itself
    QVERIFY(sequence.isRunning());
    QVERIFY(finished.wait(PatienceMs));
    QVERIFY(!sequence.isRunning());
    const auto result = finished.first().first().value<SensorSetUp::Result>();
    QCOMPARE(result.outcome, SensorSetUp::Outcome::Answered);
    QCOMPARE(result.identification, QStringLiteral("LINE 2 COLOUR HEAD"));
    // The identification is also announced by a signal of its own, once, and must agree with the
    // text in the final result.
    QCOMPARE(identified.size(), 1);
    QCOMPARE(identified.first().first().toString(), result.identification);
    QCOMPARE(link->state(), SensorLink::State::Open);
    QCOMPARE(states.last().first().value<SensorLink::State>(), SensorLink::State::Open);

    // Identify alone takes 2 requests: the stop of continuous output and the identification. The
    // set values take two more, which makes 4.
    const bool setValues = scope == SensorSetUp::Scope::IdentifyAndSetValues;
    // The stop of continuous output went first.
    QCOMPARE(sensor.engine().requestsReceived(), setValues ? 4 : 2);
    if (setValues) {
        QCOMPARE(result.setValues.xs, qint16(-12));
        QCOMPARE(result.setValues.yi, qint16(345));
        QCOMPARE(result.setValues.intM, qint16(678));
    }
    // Once more on the link that is open now: no second opening.
    QCOMPARE(setUp(*link, scope).outcome, SensorSetUp::Outcome::Answered);
    // Opening gives two state changes over TCP and one over serial. Had the second set-up opened
    // the link again, the count would be higher.
    QCOMPARE(states.count(), transport == Transport::Tcp ? 2 : 1);
}

void LinksTest::repliesInPiecesAndLate_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<SensorSetUp::Outcome>("outcome");
    QTest::addColumn<int>("requests");
    // 10 + 20 + 6 is 36 bytes, one whole frame. The two gaps of 300 ms bring the last piece some
    // 600 ms after the first, soon enough for the reply to count.
    QTest::newRow("tcp, 10 20 6") << Transport::Tcp << QList<int>{10, 20, 6} << 300
                                  << SensorSetUp::Outcome::Answered << 4;
    QTest::newRow("pty, 10 20 6") << Transport::Pty << QList<int>{10, 20, 6} << 300
                                  << SensorSetUp::Outcome::Answered << 4;
    // Nothing is sent after a reply that did not come in time.
    QTest::newRow("tcp, last piece after the time-out")
        << Transport::Tcp << QList<int>{30, 6} << 3400 << SensorSetUp::Outcome::NotIdentified << 2;
    // 30 + 6 is again a whole frame, but the single gap of 3400 ms is longer than the wait for a
    // reply. The 2 requests are the stop and the identification that got no reply in time.
    QTest::newRow("pty, last piece after the time-out")
        << Transport::Pty << QList<int>{30, 6} << 3400 << SensorSetUp::Outcome::NotIdentified << 2;
}

void LinksTest::repliesInPiecesAndLate() {
    QFETCH(Transport, transport);
    QFETCH(QList<int>, pieces);
    QFETCH(int, gapMs);
    QFETCH(SensorSetUp::Outcome, outcome);
    QFETCH(int, requests);
    SensorConfig config;
    config.baud = 0;
    config.faults.pieces = pieces;
    config.faults.pieceGapMs = gapMs;
    SimulatedSensor& sensor = addSensor(transport, config);
    const auto link = linkTo(sensor);
    QVERIFY(openLink(*link));
    QCOMPARE(setUp(*link, SensorSetUp::Scope::IdentifyAndSetValues).outcome, outcome);
    QCOMPARE(sensor.engine().requestsReceived(), requests);
}

void LinksTest::bytesBehindAReply_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("replyBytes");
    QTest::addColumn<SensorSetUp::Outcome>("outcome");
    // Serial hands the whole queue, and 40 bytes are no reply; TCP hands exactly one frame.
    QTest::newRow("pty") << Transport::Pty << 40 << SensorSetUp::Outcome::NotIdentified;
    // The sensor puts 4 bytes behind its 36, which is where the 40 of the serial row comes from.
    // Over TCP the 4 bytes stay behind the frame that is handed over.
    QTest::newRow("tcp") << Transport::Tcp << 36 << SensorSetUp::Outcome::Answered;
}

void LinksTest::bytesBehindAReply() {
    QFETCH(Transport, transport);
    QFETCH(int, replyBytes);
    QFETCH(SensorSetUp::Outcome, outcome);
    SensorConfig config;
    config.baud = 0;
    config.faults.extraBytes = 4;
    SimulatedSensor& sensor = addSensor(transport, config);
    const auto link = linkTo(sensor);
    QVERIFY(openLink(*link));

    QSignalSpy replies(link.get(), &SensorLink::replyReceived);
    // Taken before the request goes out, so the time stamp of the reply must lie between this
    // moment and the check below.
    const qint64 asked = QDateTime::currentMSecsSinceEpoch();
    link->request(order(OrderIdentify));
    QVERIFY(replies.wait(PatienceMs));
    const QByteArray reply = replies.first().first().toByteArray();
    QCOMPARE(reply.size(), replyBytes);
    // The extra bytes come behind the frame, so the first 36 bytes are the identification on both
    // transports.
    QCOMPARE(reply.left(36), sensor.engine().identificationFrame());
    const qint64 receivedMs = replies.first().at(1).toLongLong();
    QVERIFY(receivedMs >= asked && receivedMs <= QDateTime::currentMSecsSinceEpoch());

    // Over TCP the 4 bytes left from the reply above may still be waiting. They must not shift the
    // replies that the set-up reads, or it would not end as Answered.
    QCOMPARE(setUp(*link, SensorSetUp::Scope::Identify).outcome, outcome);
}

void LinksTest::wrongTableHeaderCountsAsAnswered_data() {
    QTest::addColumn<Transport>("transport");
    QTest::newRow("tcp") << Transport::Tcp;
    QTest::newRow("pty") << Transport::Pty;
}

void LinksTest::wrongTableHeaderCountsAsAnswered() {
    QFETCH(Transport, transport);
    SensorConfig config;
    config.baud = 0;
    config.faults.wrongHeader = true;
    SimulatedSensor& sensor = addSensor(transport, config);
    const auto link = linkTo(sensor);
    // The link has not been opened yet; starting the set-up does that.
    const SensorSetUp::Result result = setUp(*link, SensorSetUp::Scope::IdentifyAndSetValues);
    QCOMPARE(result.outcome, SensorSetUp::Outcome::Answered);
    // All four requests went out, so a wrong header ends the sequence at no step.
    QCOMPARE(sensor.engine().requestsReceived(), 4);
    // Not stored: the set values stay as they were.
    QCOMPARE(result.setValues.xs, qint16(0));
    QCOMPARE(result.setValues.yi, qint16(0));
    QCOMPARE(result.setValues.intM, qint16(0));
}

void LinksTest::requestDropsWhatWaited() {
    SensorConfig config;
    config.faults.extraBytes = 72; // two frames' worth of garbage behind every reply
    SimulatedSensor& sensor = addSensor(Transport::Tcp, config);
    const auto link = linkTo(sensor);
    QVERIFY(openLink(*link));
    QSignalSpy replies(link.get(), &SensorLink::replyReceived);
    QSignalSpy frames(link.get(), &SensorLink::framesReceived);

    link->request(order(OrderIdentify));
    QVERIFY(replies.wait(PatienceMs));
    QCOMPARE(replies.first().first().toByteArray(), sensor.engine().identificationFrame());
    // The rest stays for later: a stream takes it as two frames.
    link->setReception(SensorLink::Reception::Stream);
    // Both frames come in one signal: 72 bytes left over, at 36 to a frame, make the two counted
    // below.
    QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, PatienceMs);
    const auto garbage = frames.first().first().value<ReceivedFrames>();
    QCOMPARE(garbage.size(), 2);
    // The extra bytes are filled with 0xEE, which tells them from a frame the sensor really meant
    // to send.
    QVERIFY(std::all_of(garbage[0].bytes.begin(), garbage[0].bytes.end(),
                        [](quint8 byte) { return byte == 0xEE; }));

    // Garbage left waiting before a request is dropped, not taken as its reply.
    link->request(order(OrderIdentify));
    // This reply has another 72 bytes behind it, so the next request again finds garbage waiting.
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, PatienceMs);
    // Changed on the running sensor: the third reply comes without extra bytes, so what arrives in
    // its place can be nothing but the reply itself or garbage that was not dropped.
    sensor.config().faults.extraBytes = 0;
    link->request(order(OrderReadTableRow, 1));
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 3, PatienceMs);
    QCOMPARE(replies.last().first().toByteArray(),
             sensor.engine().tableFrame(OrderReadTableRow, 1));
    // Still the one batch from before. The garbage behind the second reply was not handed on as
    // frames, although the link had been set to Stream earlier.
    QCOMPARE(frames.size(), 1);
}

void LinksTest::failedOpensAreNamed_data() {
    QTest::addColumn<station::LinkKind>("kind");
    QTest::addColumn<QString>("where"); // server or serial device
    QTest::addColumn<int>("port");      // TCP port, or COM port number; -1: a port nobody uses
    QTest::addColumn<LinkError>("error");
    // Compared to the letter, down to the blank at the end of "TimeOutError " and the zero in
    // "I/0".
    QTest::addColumn<QString>("text");
    const auto tcp = station::LinkKind::Tcp;
    const auto serial = station::LinkKind::Rs232;
    QTest::newRow("refused") << tcp << "127.0.0.1" << -1 << LinkError::ConnectionRefused
                             << "UnableToEstablishConnection";
    // A port of -2 stands for that of a DeafServer, which the test starts and fills in.
    QTest::newRow("no answer within 3000 ms")
        << tcp << "127.0.0.1" << -2 << LinkError::ConnectTimeout << "TimeOutError ";
    // Names under .invalid are reserved and do not resolve, so this row needs no particular
    // network.
    QTest::newRow("unknown host") << tcp << "no-such-sensor.invalid" << 10001
                                  << LinkError::HostNotFound << "FailedToConnect";
    QTest::newRow("empty server") << tcp << "  " << 10001 << LinkError::InvalidAddress
                                  << "InvalidParameter";
    QTest::newRow("port 0") << tcp << "127.0.0.1" << 0 << LinkError::InvalidAddress
                            << "InvalidParameter";
    QTest::newRow("port beyond 65535")
        << tcp << "127.0.0.1" << 70000 << LinkError::InvalidAddress << "InvalidParameter";
    // The device exists, so it is the number 0 alone that makes the port invalid. The next row
    // turns this round: a usable number with no device path.
    QTest::newRow("COM port 0") << serial << "/dev/null" << 0 << LinkError::InvalidPort
                                << "Invalid port number";
    QTest::newRow("no device mapped")
        << serial << "" << 3 << LinkError::InvalidPort << "Invalid port number";
    QTest::newRow("missing device")
        << serial << "/nonexistent/tty" << 3 << LinkError::NoSerialPort << "No serial port found";
    // This path can be opened but is no terminal, so the failure comes from setting up the line
    // and not from a missing device.
    QTest::newRow("not a terminal")
        << serial << "/dev/null" << 3 << LinkError::SerialIo << "Unknown I/0 error";
    // The word is a marker: the test replaces it with the path of a pseudo-terminal that another
    // link already holds open.
    QTest::newRow("busy") << serial << "busy" << 3 << LinkError::CannotOpen << "Cannot open port";
}

void LinksTest::failedOpensAreNamed() {
    QFETCH(station::LinkKind, kind);
    QFETCH(QString, where);
    QFETCH(int, port);
    QFETCH(LinkError, error);
    QFETCH(QString, text);
    // Both are declared out here so that they outlive the branches below. A holder that ended with
    // its block would release the device, and the open would no longer fail as busy.
    std::unique_ptr<DeafServer> deaf;
    std::unique_ptr<SensorLink> holder;
    if (port == -1) {
        // Listening on no particular port makes the system pick a free one. The server ends with
        // this block, so nobody listens there when the link tries to connect.
        QTcpServer closed; // a port that was free a moment ago
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    } else if (port == -2) {
        deaf = std::make_unique<DeafServer>();
        port = deaf->port();
    }
    if (where == QStringLiteral("busy")) {
        SimulatedSensor& sensor = addSensor(Transport::Pty);
        where = sensor.ptyPath();
        holder = linkTo(sensor);
        QVERIFY(openLink(*holder));
    }
    station::LinkSettings settings;
    settings.linkKind = kind;
    // The same text serves as server name and, further down, as device path; the kind of link
    // decides which of them is used.
    settings.serverName = where;
    settings.portNumber = QString::number(port);
    // This narrowed copy is for the serial rows. The TCP port travels as text, so 70000 arrives
    // there whole, while the cast makes 4464 of it.
    settings.comPort = static_cast<quint16>(port);
    const auto link = makeSensorLink(settings, where);
    // Bad settings still give a link object; what is wrong with them shows when it is opened.
    QVERIFY(link);

    QSignalSpy states(link.get(), &SensorLink::stateChanged);
    QVERIFY(!openLink(*link));
    QCOMPARE(link->state(), SensorLink::State::Failed);
    QCOMPARE(link->error(), error);
    QCOMPARE(errorText(link->error()), text);
    QCOMPARE(states.last().first().value<SensorLink::State>(), SensorLink::State::Failed);
}

void LinksTest::setUpOnALinkThatDoesNotOpenEndsByTheTimeOut_data() {
    QTest::addColumn<station::LinkKind>("kind");
    QTest::addColumn<LinkError>("error");
    QTest::newRow("serial port without a device")
        << station::LinkKind::Rs232 << LinkError::NoSerialPort;
    QTest::newRow("TCP connection refused")
        << station::LinkKind::Tcp << LinkError::ConnectionRefused;
}

void LinksTest::setUpOnALinkThatDoesNotOpenEndsByTheTimeOut() {
    // No reply can come: the set-up keeps its pause and its wait for the identification, as with
    // a sensor that does not answer, and then names why the link did not open.
    QFETCH(station::LinkKind, kind);
    QFETCH(LinkError, error);
    QTcpServer closed; // a port that was free a moment ago
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    station::LinkSettings settings;
    settings.linkKind = kind;
    settings.serverName = QStringLiteral("127.0.0.1");
    settings.portNumber = QString::number(closed.serverPort());
    // Must come before the set-up, or the connection would be accepted and not refused. The number
    // was read one line earlier because a closed server no longer has one.
    closed.close();
    settings.comPort = TestComPort;
    // An empty directory of the test's own, so the device path made from it is sure to lead
    // nowhere.
    const QTemporaryDir nowhere;
    const auto link = makeSensorLink(settings, nowhere.filePath(QStringLiteral("ttyNone")));

    QElapsedTimer elapsed;
    elapsed.start();
    const SensorSetUp::Result result = setUp(*link, SensorSetUp::Scope::IdentifyAndSetValues);
    // The link fails much sooner than this. The lower bound shows that the set-up does not cut its
    // pause and its wait short because of that.
    QVERIFY(elapsed.elapsed() >= QuietPauseMs + ReplyTimeoutMs);
    QCOMPARE(result.outcome, SensorSetUp::Outcome::NotIdentified);
    QCOMPARE(result.linkError, error);
    QVERIFY(result.identification.isEmpty());
}

void LinksTest::linesThatGoAwayAreLost_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<LinkError>("error");
    QTest::newRow("connection closed by the sensor") << "closed" << LinkError::ConnectionClosed;
    QTest::newRow("sensor's terminal gone") << "sensor gone" << LinkError::SerialIo;
    QTest::newRow("pty hung up") << "hung up" << LinkError::SerialIo;
    QTest::newRow("device node gone") << "node gone" << LinkError::SerialIo;
}

void LinksTest::linesThatGoAwayAreLost() {
    QFETCH(QString, how);
    QFETCH(LinkError, error);
    // Made for every row, but the link leads to it in the last two alone; the first two use a
    // simulated sensor.
    Terminal terminal;
    std::unique_ptr<SensorLink> link;
    // Stays null in the rows that use the bare terminal, which is why the wait for a client below
    // asks for it first.
    SimulatedSensor* sensor = nullptr;
    if (how == QStringLiteral("closed") || how == QStringLiteral("sensor gone")) {
        SensorConfig config;
        config.faults.dropDownMs = 60'000;
        sensor =
            &addSensor(how == QStringLiteral("closed") ? Transport::Tcp : Transport::Pty, config);
        link = linkTo(*sensor);
    } else {
        station::LinkSettings settings;
        // The kind of link is left at its default here, and these rows need that to be the serial
        // one.
        settings.comPort = TestComPort;
        link = makeSensorLink(settings, terminal.device());
    }
    QVERIFY(openLink(*link));
    // Set up after the opening, so the one change counted below is the loss itself.
    QSignalSpy states(link.get(), &SensorLink::stateChanged);
    // The system completes a TCP connection before the listening program has accepted it, so the
    // link can be open while the sensor does not know its client yet. There must be one before it
    // can be dropped.
    if (sensor && how == QStringLiteral("closed"))
        QTRY_VERIFY_WITH_TIMEOUT(sensor->hasClient(), PatienceMs);

    if (how == QStringLiteral("closed"))
        sensor->dropConnection();
    else if (how == QStringLiteral("sensor gone"))
        sensor->goAway();
    else if (how == QStringLiteral("hung up"))
        terminal.hangUp();
    else
        terminal.removeNode();

    QVERIFY(states.wait(PatienceMs));
    QCOMPARE(states.size(), 1);
    QCOMPARE(link->state(), SensorLink::State::Lost);
    QCOMPARE(link->error(), error);
    // A lost link takes no orders and opens again only when told to.
    link->request(order(OrderIdentify));
    QCOMPARE(link->state(), SensorLink::State::Lost);
    link->close();
    QCOMPARE(link->state(), SensorLink::State::Closed);
    // Neither the refused request nor the closing has emitted a state change, although the state
    // went from Lost to Closed.
    QCOMPARE(states.size(), 1);
}

void LinksTest::streamsArriveWholeAndInOrder_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("baud");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("frames");
    // 1500 frames at 1000 a second make this row run for about a second and a half.
    QTest::newRow("tcp, 1000 frames/s") << Transport::Tcp << 0 << 1000.0 << 1500;
    // With ten bits to a byte, 115200 baud carry 11520 bytes a second, which is 320 frames of 36
    // bytes: the line is full with no pause between frames. By the same sum 38400 baud have room
    // for 106 frames and 9600 baud for 26, so the rows below leave a little slack.
    QTest::newRow("pty 115200 baud, 320 frames/s") << Transport::Pty << 115200 << 320.0 << 600;
    QTest::newRow("pty 38400 baud, 100 frames/s") << Transport::Pty << 38400 << 100.0 << 150;
    QTest::newRow("pty 9600 baud, 20 frames/s") << Transport::Pty << 9600 << 20.0 << 30;
}

void LinksTest::streamsArriveWholeAndInOrder() {
    QFETCH(Transport, transport);
    QFETCH(int, baud);
    QFETCH(double, rate);
    QFETCH(int, frames);
    SensorConfig config;
    config.baud = baud;
    // 36 is no multiple of 8, so a frame cannot consist of full pieces alone and has to be put
    // together from several reads.
    config.uartPieceBytes = 8;
    config.rateHz = rate;
    SimulatedSensor& sensor = addSensor(transport, config);
    const auto link = linkTo(sensor, baud == 0 ? 115200 : baud);
    QVERIFY(openLink(*link));

    ReceivedFrames received;
    // Connected before the stream starts, so that the count at the end can be compared with what
    // the sensor has sent.
    connect(link.get(), &SensorLink::framesReceived, this,
            [&](const ReceivedFrames& batch) { received += batch; });
    QSignalSpy drained(link.get(), &SensorLink::drained);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    // The link has to be in Stream before the order goes out, or the first frames would arrive
    // while it does not expect a stream.
    link->setReception(SensorLink::Reception::Stream);
    link->send(order(OrderContinuousOutput, 1));
    // Frames come in batches, so the number may be overshot; the exact count is checked after the
    // drain.
    QVERIFY(waitUntil([&] { return received.size() >= frames; }));
    // The end of the stream: every frame sent before the stop arrived is handed over, and the
    // drain ends once the line has fallen silent.
    link->endStream(order(OrderContinuousOutput, 0));
    QVERIFY(waitUntil([&] { return !drained.isEmpty(); }));
    QVERIFY(!sensor.engine().continuousOutput());
    // Equal to what the sensor has sent, so the frames that were still on their way when the stop
    // was ordered are included.
    QCOMPARE(received.size(), qsizetype(sensor.streamedFramesSent()));
    QCOMPARE(link->overrunFrames(), quint64(0));
    QCOMPARE(link->brokenFrames(), quint64(0));
    QVERIFY(wholeInOrderAndInTime(received, started));
}

void LinksTest::stuckLineHoldsUpNoOtherLink() {
    // Seven sensors stream at 1,000 frames a second while an eighth stops reading: its orders
    // pile up unsent. Nobody waits for it: the others lose nothing, this thread keeps its pace,
    // and the stuck link is lost once its orders have not left for a reply's time.
    constexpr int Streaming = 7;
    constexpr int MaxStallMs = 50;
    SensorConfig config;
    config.rateHz = 1000;
    std::vector<std::unique_ptr<SensorLink>> links;
    // Given its full size at the start: the handlers below reach into it by index while further
    // links are being added.
    std::vector<ReceivedFrames> received(Streaming);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < Streaming; ++i) {
        links.push_back(linkTo(addSensor(Transport::Tcp, config)));
        QVERIFY(openLink(*links.back()));
        // The index is captured by value, since the handler runs long after the loop variable has
        // moved on.
        connect(links.back().get(), &SensorLink::framesReceived, this,
                [&received, i](const ReceivedFrames& batch) { received[std::size_t(i)] += batch; });
        links.back()->setReception(SensorLink::Reception::Stream);
        links.back()->send(order(OrderContinuousOutput, 1));
    }

    // Unlike the DeafServer of the connection time-out, this one lets the connection come about,
    // so the link reaches Open and gets stuck later, in writing.
    DeafReader deaf;
    station::LinkSettings settings;
    settings.linkKind = station::LinkKind::Tcp;
    settings.serverName = QStringLiteral("127.0.0.1");
    settings.portNumber = QString::number(deaf.port());
    const auto stuck = makeSensorLink(settings, {});
    QVERIFY(openLink(*stuck));
    QCOMPARE(stuck->state(), SensorLink::State::Open);

    // Orders for the deaf sensor at some 30 kB a second, and a look at this thread's pace.
    QElapsedTimer sinceLastTick;
    // The longest time between two ticks of the timer below, which are due every 5 ms. Anything
    // that blocks this thread, such as a write that waits, stretches it.
    qint64 longestStallMs = 0;
    QTimer pace;
    connect(&pace, &QTimer::timeout, this, [&] {
        // restart() returns the time since the previous tick and begins the next measurement in
        // the same step.
        longestStallMs = std::max(longestStallMs, sinceLastTick.restart());
        // Four orders every 5 ms are 800 a second, and at 36 bytes each that is 28,800 bytes a
        // second.
        for (int i = 0; i < 4; ++i)
            stuck->send(order(OrderContinuousOutput, 1));
    });
    // Started before the timer, so that the first tick has a valid time to measure from.
    sinceLastTick.start();
    pace.start(5);
    QVERIFY(waitUntil([&] { return stuck->state() == SensorLink::State::Lost; }));
    // Stopped before the results are judged, so the handler no longer sends to the lost link or
    // adds to the measurement.
    pace.stop();
    QCOMPARE(stuck->error(), LinkError::WriteFailed);
    QVERIFY2(longestStallMs < MaxStallMs,
             qPrintable(QStringLiteral("this thread stalled for %1 ms").arg(longestStallMs)));

    // The streams are all told to end first and then waited for together, each link adding one
    // when it has drained.
    int drained = 0;
    for (const auto& link : links) {
        connect(link.get(), &SensorLink::drained, this, [&drained] { ++drained; });
        link->endStream(order(OrderContinuousOutput, 0));
    }
    QVERIFY(waitUntil([&] { return drained == Streaming; }));
    for (int i = 0; i < Streaming; ++i) {
        const ReceivedFrames& frames = received[std::size_t(i)];
        QCOMPARE(links[std::size_t(i)]->state(), SensorLink::State::Open);
        // Sensor i belongs to link i because this test adds no others and the list was empty when
        // it began.
        QCOMPARE(frames.size(), qsizetype(m_sensors[std::size_t(i)]->streamedFramesSent()));
        QVERIFY(wholeInOrderAndInTime(frames, started));
    }
}

void LinksTest::linksComeAndGoWhileOthersStream() {
    // Every open link is read by the same thread: lines that hang up, and links closed and opened
    // again meanwhile, cost the others nothing.
    SensorConfig tcpConfig;
    tcpConfig.rateHz = 1000;
    SensorConfig serialConfig;
    serialConfig.baud = 115200;
    serialConfig.uartPieceBytes = 8;
    serialConfig.rateHz = 320;
    SimulatedSensor& tcpSensor = addSensor(Transport::Tcp, tcpConfig);
    SimulatedSensor& serialSensor = addSensor(Transport::Pty, serialConfig);
    SimulatedSensor& comingAndGoing = addSensor(Transport::Tcp);
    // The order here fixes the indexes: 0 is TCP and 1 is serial, in the frames received as well.
    const std::array<std::unique_ptr<SensorLink>, 2> streaming{linkTo(tcpSensor),
                                                               linkTo(serialSensor)};
    std::array<ReceivedFrames, 2> received;
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    for (std::size_t i = 0; i < streaming.size(); ++i) {
        QVERIFY(openLink(*streaming[i]));
        connect(streaming[i].get(), &SensorLink::framesReceived, this,
                [&received, i](const ReceivedFrames& batch) { received[i] += batch; });
        streaming[i]->setReception(SensorLink::Reception::Stream);
        streaming[i]->send(order(OrderContinuousOutput, 1));
    }
    // Takes the slower of the two streams, so a wait for more frames ends only when both have
    // moved on. A stream that stands still cannot hide behind the other.
    const auto framesSoFar = [&received] {
        return std::min(received[0].size(), received[1].size());
    };

    Terminal terminal;
    station::LinkSettings settings;
    settings.comPort = TestComPort;
    const auto hangingUp = makeSensorLink(settings, terminal.device());
    QVERIFY(openLink(*hangingUp));
    for (int round = 0; round < 3; ++round) {
        // Ends with each round, so the link is closed by its destructor and the same sensor is
        // opened afresh three times.
        auto passing = linkTo(comingAndGoing);
        QVERIFY(openLink(*passing));
        QCOMPARE(setUp(*passing, SensorSetUp::Scope::Identify).outcome,
                 SensorSetUp::Outcome::Answered);
        const qsizetype before = framesSoFar();
        // The serial stream sets the pace: 50 frames at 320 a second take about 0.16 s.
        QVERIFY(waitUntil([&] { return framesSoFar() >= before + 50; }));
        // The line hangs up in the middle round, so one more link is opened, used and closed after
        // another has been lost.
        if (round == 1) {
            terminal.hangUp();
            QVERIFY(waitUntil([&] { return hangingUp->state() == SensorLink::State::Lost; }));
        }
        // Closed in the middle of the others' reading, and gone with its object.
    }

    const qsizetype before = framesSoFar();
    QVERIFY(waitUntil([&] { return framesSoFar() >= before + 100; }));
    for (std::size_t i = 0; i < streaming.size(); ++i) {
        // A plain send is enough, as nothing here is compared with the number of frames sent. No
        // events run between this and the checks, so the lists stay as they are.
        streaming[i]->send(order(OrderContinuousOutput, 0));
        QCOMPARE(streaming[i]->overrunFrames(), quint64(0));
        QCOMPARE(streaming[i]->brokenFrames(), quint64(0));
        QVERIFY(wholeInOrderAndInTime(received[i], started));
    }
}

void LinksTest::brokenSerialFramesAreDroppedAndCounted() {
    SensorConfig config;
    config.baud = 115200;
    config.uartPieceBytes = 8;
    config.rateHz = 20; // pauses longer than the line silence between frames
    config.faults.breakEvery = 4;
    SimulatedSensor& sensor = addSensor(Transport::Pty, config);
    const auto link = linkTo(sensor, 115200);
    QVERIFY(openLink(*link));
    ReceivedFrames received;
    connect(link.get(), &SensorLink::framesReceived, this,
            [&](const ReceivedFrames& batch) { received += batch; });
    link->setReception(SensorLink::Reception::Stream);
    link->send(order(OrderContinuousOutput, 1));
    // With one frame in four broken, 24 whole ones come along with about 8 broken ones, more than
    // the 6 asked for.
    QVERIFY(waitUntil([&] { return received.size() >= 24 && link->brokenFrames() >= 6; }));
    link->send(order(OrderContinuousOutput, 0));

    // Every frame handed over is whole; the sequence skips exactly the broken ones.
    quint64 skipped = 0;
    // The gap is the difference of the numbers less one: from 7 to 9 gives 1 and from 7 to 8 gives
    // 0. The cast to quint16 keeps this right across the wrap, where 65535 to 1 also gives 1.
    for (qsizetype i = 0; i < received.size(); ++i) {
        const SensorEngine::MeasurementValues values = valuesOf(received[i].bytes);
        QVERIFY(SensorEngine::isWholeMeasurement(values));
        if (i > 0)
            skipped += quint16(SensorEngine::sequenceOf(values) -
                               SensorEngine::sequenceOf(valuesOf(received[i - 1].bytes)) - 1);
    }
    QVERIFY(skipped >= 5);
    // The link may count more than the gaps show, because a broken frame before the first whole
    // one or after the last leaves no gap between two whole ones. Two such frames are allowed for.
    QVERIFY(link->brokenFrames() >= skipped && link->brokenFrames() <= skipped + 2);
    QCOMPARE(link->overrunFrames(), quint64(0));
}

void LinksTest::serialOverrunDropsOldestWholeFrames() {
    SensorConfig config;
    config.transport = Transport::Pty;
    config.baud = 115200;
    config.uartPieceBytes = 8;
    config.rateHz = 320;
    // The sensor goes on sending while the test's thread takes nothing: it has a thread of its own.
    QThread sensorThread;
    // Has no work of its own. Calls made through it run on the thread it has been moved to.
    QObject onSensorThread;
    onSensorThread.moveToThread(&sensorThread);
    sensorThread.start();
    std::unique_ptr<SimulatedSensor> sensor;
    const auto onThread = [&](const std::function<void()>& work) {
        // Blocks until the work is done, which is what lets the callers capture their locals by
        // reference. Called from the sensor's own thread it would wait for itself for ever.
        QMetaObject::invokeMethod(&onSensorThread, work, Qt::BlockingQueuedConnection);
    };
    // Runs on every way out, a failed check included. The sensor must be destroyed on its own
    // thread while that thread's event loop still runs, so the reset comes before quit. The link
    // is declared later and is therefore gone by then.
    const auto finish = qScopeGuard([&] {
        onThread([&] { sensor.reset(); });
        sensorThread.quit();
        sensorThread.wait();
    });
    bool started = false;
    onThread([&] {
        // Made on that thread so that the sensor belongs to it and keeps sending while the test's
        // thread sleeps.
        sensor = std::make_unique<SimulatedSensor>(config);
        started = sensor->start();
    });
    // Checked out here because QVERIFY returns from the function it stands in, which inside the
    // lambda would not end the test.
    QVERIFY(started);
    const auto link = linkTo(*sensor, 115200);
    QVERIFY(openLink(*link));
    QList<ReceivedFrames> batches;
    connect(link.get(), &SensorLink::framesReceived, this,
            [&](const ReceivedFrames& batch) { batches << batch; });
    link->setReception(SensorLink::Reception::Stream);
    link->send(order(OrderContinuousOutput, 1));
    // Makes sure that the stream is flowing and being handed over before this thread stops taking
    // frames.
    QVERIFY(waitUntil([&] { return batches.size() >= 2; }));

    // The link's thread takes nothing for a while: the reader goes on and drops what is more than
    // what may wait for it.
    QDeadlineTimer deadline(PatienceMs);
    // Sleeps without running events, so no batch is delivered here, while the overrun count still
    // grows because the reading is done elsewhere.
    while (link->overrunFrames() < 10 && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QVERIFY(link->overrunFrames() >= 10);
    const qsizetype before = batches.size();
    QVERIFY(waitUntil([&] { return batches.size() > before; }));
    // The first batch after the stall is what was waiting for this thread, so it can hold no more
    // frames than the limit in bytes has room for.
    QVERIFY(batches[before].size() <= SerialLink::FramesWaitingLimitBytes / station::FrameBytes);
    QVERIFY(waitUntil([&] { return batches.size() > before + 1; }));
    link->send(order(OrderContinuousOutput, 0));

    // The frames that came are whole and in order; the sequence skips exactly those dropped.
    quint64 skipped = 0;
    // Kept across the batches, because the dropped frames leave their gap between one batch and
    // the next and not inside one.
    std::optional<quint16> previous;
    for (const ReceivedFrames& batch : batches) {
        for (const ReceivedFrame& frame : batch) {
            const SensorEngine::MeasurementValues values = valuesOf(frame.bytes);
            QVERIFY(SensorEngine::isWholeMeasurement(values));
            if (previous)
                skipped += quint16(SensorEngine::sequenceOf(values) - *previous - 1);
            previous = SensorEngine::sequenceOf(values);
        }
    }
    // Exact in both directions: no frame is missing without being counted, and none is counted
    // that was in fact delivered.
    QCOMPARE(skipped, link->overrunFrames());
}

void LinksTest::abortSendsNothingMore_data() {
    QTest::addColumn<int>("abortAfterRequests"); // the sensor has received this many requests
    // The first request is the stop of continuous output, after which the sequence pauses. The
    // second asks for the identification and the third for the parameter page, so the count tells
    // which step is being waited in.
    QTest::newRow("in the pause") << 1;
    QTest::newRow("waiting for the identification") << 2;
    QTest::newRow("waiting for the parameter page") << 3;
}

void LinksTest::abortSendsNothingMore() {
    QFETCH(int, abortAfterRequests);
    SensorConfig config;
    config.faults.delayMs = 500; // replies take their time, so each step can be caught
    SimulatedSensor& sensor = addSensor(Transport::Tcp, config);
    const auto link = linkTo(sensor);
    QVERIFY(openLink(*link));
    SensorSetUp sequence(*link, SensorSetUp::Scope::IdentifyAndSetValues);
    QSignalSpy finished(&sequence, &SensorSetUp::finished);
    // The comparison is for equality, so the test's own request further down, which raises the
    // count by one, does not call abort a second time.
    connect(&sensor, &SimulatedSensor::requestReceived, &sequence, [&] {
        if (sensor.engine().requestsReceived() == abortAfterRequests)
            sequence.abort();
    });
    sequence.start();
    QVERIFY(finished.wait(PatienceMs));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<SensorSetUp::Result>().outcome,
             SensorSetUp::Outcome::Aborted);
    QVERIFY(!sequence.isRunning());
    // A timer left running could send the next request or report a second end later on.
    for (const QTimer* timer : sequence.findChildren<QTimer*>())
        QVERIFY(!timer->isActive());

    // A request of the test's own is the next thing the sensor hears.
    sensor.config().faults.delayMs = 0;
    QSignalSpy replies(link.get(), &SensorLink::replyReceived);
    link->request(order(OrderMeasure));
    QVERIFY(replies.wait(PatienceMs));
    // One more than at the abort: the request just made and nothing from the sequence in between.
    QCOMPARE(sensor.engine().requestsReceived(), abortAfterRequests + 1);
    QCOMPARE(sensor.engine().lastOrder(), quint16(OrderMeasure));
    QCOMPARE(finished.size(), 1);
}

// Makes a main with a QCoreApplication, which gives the tests an event loop without needing a
// display. The moc file is included below because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(LinksTest)
#include "tst_links.moc"
