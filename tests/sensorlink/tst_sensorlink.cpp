// The sensor link against simulated sensors: TCP on loopback, serial over pseudo-terminals, and
// the communication panel on the real widgets.

#include "SerialPortMapping.h"
#include "SimulatedSensor.h"
#include "TestPatience.h"
#include "TestStation.h"
#include "model/StationSettings.h"
#include "sensorlink/AddressHistory.h"
#include "sensorlink/CommunicationPanelActions.h"
#include "sensorlink/SensorExchange.h"
#include "sensorlink/SensorFrames.h"
#include "sensorlink/com232.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

using namespace sensorlink;
using simulator::SensorConfig;
using simulator::SimulatedSensor;

namespace {

// Copies only the 36 frame bytes, as the slot's buffer is longer than one reply. The copy doesn't
// change when a later reply overwrites the buffer.
QByteArray replyBytes(const model::LinkSlot& slot) {
    return QByteArray(reinterpret_cast<const char*>(slot.replyBuffer.data()), station::FrameBytes);
}

} // namespace

// Drives the link functions through the station model: a test points a slot at a simulated sensor,
// sends requests, and checks the slot's counters, the decoded frames and the panels. Replies
// arrive through the event loop, so tests wait for them with ui::waitUntil and a deadline and
// don't sleep. Station and sensors are new for each test and each data row.
class SensorLinkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void connectionTestShowsTheIdentification_data();
    void connectionTestShowsTheIdentification();
    void setUpReadGivesTheSetValues_data();
    void setUpReadGivesTheSetValues();
    void replyInThreePiecesIsAppendedInOrder();
    void lastPieceAfterTheTimeOutFails();
    void extraSerialBytesFailTheExchange();
    void wrongHeaderCountsAsAnswered();
    void rearmingTakesBytesAlreadyWaiting();
    void sendingDiscardsBytesLeftWaiting();
    void garbageNeverLeavesTheReplyArea();
    void droppedSensorIsMarkedOnItsOwnPanel();
    void continuousOutputStreamsUntilStopped();
    void testLinkEndsOpenSensorConnections();
    void dataOnADownSlotIsNotRead();
    void foreignDisconnectLeavesTheTestLink();
    void failedConnectsLeaveTheSlotDown_data();
    void failedConnectsLeaveTheSlotDown();
    void failedSerialOpensAreNamed_data();
    void failedSerialOpensAreNamed();
    void closeAllLinksEndsEverything();

    void panelTryShowsIdentification_data();
    void panelTryShowsIdentification();
    void panelTryWithoutReplyShowsTimeout();
    void assigningWritesOnlyThatSensor();
    void protocolChoiceShowsItsFields_data();
    void protocolChoiceShowsItsFields();
    void rightClickExplainsEachControl_data();
    void rightClickExplainsEachControl();
    void closeBoxRemovesThePanel();
    void committedServersBecomeTheHistory();
    void historyFileIsLoadedAtStart_data();
    void historyFileIsLoadedAtStart();

private:
    // A started simulated sensor over TCP or a pseudo-terminal.
    SimulatedSensor& addSensor(SensorConfig::Transport transport, SensorConfig config = {});
    // Points the slot at the sensor and opens its link.
    void link(int slot, SimulatedSensor& sensor);
    // Maps serial port number `port` to the sensor's terminal.
    void mapSerialPort(int port, const SimulatedSensor& sensor);

    model::StationModel& model() { return m_station->model; }
    ui::CommunicationPanel* panel() { return m_station->panels().comconfp(); }

    std::unique_ptr<TestStation> m_station;
    // Held by pointer so that the references addSensor gives out stay valid when a further sensor
    // makes the vector grow.
    std::vector<std::unique_ptr<SimulatedSensor>> m_sensors;
};

// Qt Test calls init before each test function and each data row. If the station doesn't start,
// the failed check here keeps the test itself from running.
void SensorLinkTest::init() {
    m_station = std::make_unique<TestStation>();
    QVERIFY(m_station->start());
}

// Runs after failed tests too, so links they left open are closed here. The links go first, while
// station and sensors still exist, then the station, and the sensors last.
void SensorLinkTest::cleanup() {
    CloseAllLinks(model());
    m_station.reset();
    m_sensors.clear();
}

// Overrides the transport and baud of the given configuration. A test that wants a paced line has
// to set the baud afterwards through sensor.config().
SimulatedSensor& SensorLinkTest::addSensor(SensorConfig::Transport transport, SensorConfig config) {
    config.transport = transport;
    config.baud = 0; // as fast as the line takes it; pacing has its own test below
    m_sensors.push_back(std::make_unique<SimulatedSensor>(config));
    QString error;
    // Stops the whole run, because QVERIFY can't be used in a function that returns a value and
    // there is no sensor to return.
    if (!m_sensors.back()->start(&error))
        qFatal("simulated sensor does not start: %s", qPrintable(error));
    return *m_sensors.back();
}

// The member has the same name as the free function and hides it, hence the leading colons in the
// call.
void SensorLinkTest::mapSerialPort(int port, const SimulatedSensor& sensor) {
    ::mapSerialPort(model().settingsDirectory, port, sensor.ptyPath());
}

// The transport follows from the sensor: one with a TCP port is linked over TCP, one without over
// its terminal. A failed check here returns only from link, so the calling test carries on with a
// slot that isn't up.
void SensorLinkTest::link(int s, SimulatedSensor& sensor) {
    model::LinkSlot& slot = model().slot(s);
    // ConnectTcpLink and OpenSerialLink receive only the model and no slot number, so the current
    // slot must be set before they are called.
    model().currentSlot = s;
    if (sensor.tcpPort() != 0) {
        slot.linkKind = station::LinkTcp;
        slot.serverName = QStringLiteral("127.0.0.1");
        slot.tcpPort = sensor.tcpPort();
        ConnectTcpLink(model());
        QCOMPARE(model().linkResult, 0);
        QCOMPARE(slot.tcpConnected, quint16(1));
    } else {
        // Derives the port number from the slot so that two serial slots in one test don't share
        // one: slot 1 uses port 11, slot 2 port 12.
        const int port = 10 + s;
        mapSerialPort(port, sensor);
        slot.linkKind = station::LinkRs232;
        slot.comPort = static_cast<quint16>(port);
        // Index 4 stands for 115200 baud.
        slot.baudIndex = 4;
        OpenSerialLink(model());
        QCOMPARE(model().linkResult, 0);
    }
}

void SensorLinkTest::connectionTestShowsTheIdentification_data() {
    QTest::addColumn<SensorConfig::Transport>("transport");
    QTest::addColumn<int>("baud");
    QTest::newRow("tcp") << SensorConfig::Transport::Tcp << 0;
    QTest::newRow("pty") << SensorConfig::Transport::Pty << 0;
    QTest::newRow("pty paced at 115200 baud") << SensorConfig::Transport::Pty << 115200;
}

void SensorLinkTest::connectionTestShowsTheIdentification() {
    QFETCH(SensorConfig::Transport, transport);
    QFETCH(int, baud);
    SensorConfig config;
    config.identification = QStringLiteral("LINE 2 COLOUR HEAD");
    SimulatedSensor& sensor = addSensor(transport, config);
    // Has to come after addSensor, which sets the baud to 0 in every case.
    sensor.config().baud = baud;
    link(2, sensor);
    sensor.config().faults.extraBytes = 0;
    // A marker text: if the test connection left the old text alone, the comparison below would
    // fail.
    model().frames.replyText = QStringLiteral("before");

    TestConnection(model());
    // The count falls from 36 to 0 as reply bytes arrive, so 0 means that exactly one whole reply
    // came in.
    QCOMPARE(model().slot(2).bytesOutstanding, 0);
    QCOMPARE(model().frames.replyText, QStringLiteral("LINE 2 COLOUR HEAD"));
    QCOMPARE(panel()->status->text(), QStringLiteral("LINE 2 COLOUR HEAD"));
    // The stop order went first, so a streaming sensor would have fallen silent.
    QCOMPARE(sensor.engine().requestsReceived(), 2);
}

void SensorLinkTest::setUpReadGivesTheSetValues_data() {
    connectionTestShowsTheIdentification_data();
}

// Follows the values from the simulated sensor through a page request and a row request into the
// frame state, where SetValuesOf picks them out. The negative Xs checks that the sign survives the
// trip.
void SensorLinkTest::setUpReadGivesTheSetValues() {
    QFETCH(SensorConfig::Transport, transport);
    SensorConfig config;
    config.setXs = -12;
    config.setYi = 345;
    config.setIntM = 678;
    // Above the limit of 31 for this page word on purpose; the last check expects it to be stored
    // as 31.
    config.page1[6] = 99;
    SimulatedSensor& sensor = addSensor(transport, config);
    link(1, sensor);

    ReadSensorSetup(model());
    QCOMPARE(model().frames.exchangeOk, 1);
    const SetValues values = SetValuesOf(model().frames);
    QCOMPARE(values.xs, qint16(-12));
    QCOMPARE(values.yi, qint16(345));
    QCOMPARE(values.intM, qint16(678));
    QCOMPARE(model().frames.parameterPage1[6], qint16(31));
}

void SensorLinkTest::replyInThreePiecesIsAppendedInOrder() {
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Tcp);
    // The pieces add up to one frame, 10 + 20 + 6 = 36. The gap below gives the station time to
    // take in one piece before the next arrives.
    sensor.config().faults.pieces = {10, 20, 6};
    sensor.config().faults.pieceGapMs = 300;
    link(3, sensor);
    const model::LinkSlot& slot = model().slot(3);

    BuildRequest(model(), OrderReadTableRow, 1);
    SendRequestFrame(model(), 3);
    // Sending arms the slot, so the first entry is the full 36, recorded before the event loop can
    // deliver a piece.
    QList<int> steps{slot.bytesOutstanding};
    // Waits for a change of the count and not for a certain value, so the list shows the actual
    // steps: 36 - 10 = 26, 26 - 20 = 6, 6 - 6 = 0. A count below zero would also end the loop and
    // then fail the comparison.
    while (slot.bytesOutstanding > 0) {
        const int before = slot.bytesOutstanding;
        QVERIFY(ui::waitUntil([&] { return slot.bytesOutstanding != before; },
                              ui::Deadline::in(Patience)));
        steps << slot.bytesOutstanding;
    }
    QCOMPARE(steps, (QList<int>{36, 26, 6, 0}));
    // Compares the bytes with the frame the sensor's engine makes itself, which shows that the
    // pieces were joined in the right order and without gaps.
    QCOMPARE(replyBytes(slot), sensor.engine().tableFrame(OrderReadTableRow, 1));
}

void SensorLinkTest::lastPieceAfterTheTimeOutFails() {
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Tcp);
    sensor.config().faults.pieces = {30, 6};
    // The last 6 bytes come 3.4 seconds after the first 30, later than ReadSensorSetup waits. It
    // returns with 36 - 30 = 6 bytes outstanding and the exchange marked as failed.
    sensor.config().faults.pieceGapMs = 3400;
    link(1, sensor);
    ReadSensorSetup(model());
    QCOMPARE(model().frames.exchangeOk, 0);
    QCOMPARE(model().slot(1).bytesOutstanding, 6);
    QCOMPARE(sensor.engine().requestsReceived(), 1); // no row request after a failed page
}

// On the serial line the exchange sees all the waiting bytes: 36 + 4 = 40 are available and the
// count ends at 36 - 40 = -4. Only a count of exactly 0 is a good reply, so too many bytes fail as
// too few do.
void SensorLinkTest::extraSerialBytesFailTheExchange() {
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Pty);
    sensor.config().faults.extraBytes = 4;
    link(1, sensor);
    ReadSensorSetup(model());
    QCOMPARE(model().frames.exchangeOk, 0);
    QCOMPARE(model().frames.bytesAvailable, 40);
    QCOMPARE(model().slot(1).bytesOutstanding, -4);
}

// The exchange judges a reply by its length alone, so a wrong header still gives exchangeOk and
// the row request follows the page request. The header is checked later by the decoder, which
// stores nothing, and row 1 stays zero.
void SensorLinkTest::wrongHeaderCountsAsAnswered() {
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Tcp);
    sensor.config().faults.wrongHeader = true;
    link(1, sensor);
    ReadSensorSetup(model());
    QCOMPARE(model().frames.exchangeOk, 1);
    QCOMPARE(sensor.engine().requestsReceived(), 2);
    QCOMPARE(model().frames.setValueTable[1], (std::array<qint16, 5>{}));
}

void SensorLinkTest::rearmingTakesBytesAlreadyWaiting() {
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Tcp);
    link(4, sensor);
    model::LinkSlot& slot = model().slot(4);
    // Three frames arrive at once; the slot takes one and leaves the rest in the connection.
    sensor.config().faults.extraBytes = 72;
    BuildRequest(model(), OrderIdentify, 0);
    SendRequestFrame(model(), 4);
    // 72 bytes left in the socket means that all 108 have arrived and the first 36 were taken.
    // Checking earlier would depend on how the network splits the data.
    QVERIFY(ui::waitUntil([&] { return slot.tcpSocket->bytesAvailable() == 72; },
                          ui::Deadline::in(Patience)));
    QCOMPARE(slot.bytesOutstanding, 0);

    // The socket reports new data only when more arrives, so bytes already waiting bring no
    // further event. ArmReply must therefore read them itself, or the slot would wait for frames
    // it already has.
    for (int frame = 2; frame <= 3; ++frame) {
        ArmReply(model(), 4);
        QCOMPARE(slot.bytesOutstanding, 0); // without any event in between
        // The extra bytes come from the simulator filled with 0xEE, so they can't be confused with
        // the identification reply taken first.
        QCOMPARE(replyBytes(slot), QByteArray(36, '\xEE'));
    }
    // Both extra frames are used up, so arming now leaves the full 36 outstanding until the sensor
    // sends again.
    ArmReply(model(), 4);
    QCOMPARE(slot.bytesOutstanding, 36);
}

// The counterpart of re-arming: ArmReply takes waiting bytes as the next frame, while
// SendRequestFrame throws them away, because bytes that came before a request can't be its answer.
void SensorLinkTest::sendingDiscardsBytesLeftWaiting() {
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Tcp);
    link(4, sensor);
    model::LinkSlot& slot = model().slot(4);
    // A frame's worth of bytes stays in the connection behind a reply.
    sensor.config().faults.extraBytes = 36;
    BuildRequest(model(), OrderIdentify, 0);
    SendRequestFrame(model(), 4);
    QVERIFY(ui::waitUntil([&] { return slot.tcpSocket->bytesAvailable() == 36; },
                          ui::Deadline::in(Patience)));
    // Turned off before the next request so that its reply is a single frame and the socket ends
    // up empty.
    sensor.config().faults.extraBytes = 0;

    // The next request drops them instead of taking them as its reply.
    BuildRequest(model(), OrderReadTableRow, 1);
    SendRequestFrame(model(), 4);
    // Checked straight after sending, before the event loop runs: nothing was taken as a reply,
    // and the 36 old bytes are gone from the socket.
    QCOMPARE(slot.bytesOutstanding, 36);
    QCOMPARE(slot.tcpSocket->bytesAvailable(), 0);
    QVERIFY(ui::waitUntil([&] { return slot.bytesOutstanding == 0; }, ui::Deadline::in(Patience)));
    QCOMPARE(replyBytes(slot), sensor.engine().tableFrame(OrderReadTableRow, 1));
}

void SensorLinkTest::garbageNeverLeavesTheReplyArea() {
    // A raw server that sends whatever it likes, far more than one reply.
    QTcpServer server;
    // Without a port number the system picks a free one, which serverPort() reports below.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        // The socket belongs to the server and is deleted with it at the end of the test.
        QTcpSocket* client = server.nextPendingConnection();
        QByteArray noise(5000, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>(i * 37 + 11);
        client->write(noise);
    });
    model::LinkSlot& slot = model().slot(5);
    slot.linkKind = station::LinkTcp;
    slot.serverName = QStringLiteral("localhost");
    slot.tcpPort = server.serverPort();
    // A marker value behind the reply area: bytes from index 36 on must still be 0x5A at the end,
    // or some read went past one frame.
    slot.replyBuffer.fill(0x5A);
    model().currentSlot = 5;
    ConnectTcpLink(model());
    QCOMPARE(slot.tcpConnected, quint16(1));

    // Waits for the whole 5000 bytes to arrive, so the arming loop below counts frames from a
    // complete supply and not from whatever has come so far.
    QVERIFY(ui::waitUntil([&] { return slot.tcpSocket->bytesAvailable() == 5000; },
                          ui::Deadline::in(Patience)));
    // A count out of range is taken as a whole reply still to come.
    slot.bytesOutstanding = 1000;
    TcpSlotCallback(model(), 5, slot.tcpHandle, TcpEvent::DataReady);
    QCOMPARE(slot.bytesOutstanding, 0);
    slot.bytesOutstanding = -7;
    TcpSlotCallback(model(), 5, slot.tcpHandle, TcpEvent::DataReady);
    QCOMPARE(slot.bytesOutstanding, 0);

    int frames = 1;
    // An arming that finds a full frame waiting ends with 0 outstanding and is counted. The first
    // one that can't be filled ends the loop.
    for (ArmReply(model(), 5); slot.bytesOutstanding == 0; ArmReply(model(), 5))
        ++frames;
    QCOMPARE(frames, 5000 / 36);
    // 138 whole frames are 4968 of the 5000 bytes, which leaves 32. The last arming takes those
    // and still waits for 36 - 32 = 4.
    QCOMPARE(slot.bytesOutstanding, 36 - 5000 % 36);
    QVERIFY(std::all_of(slot.replyBuffer.begin() + 36, slot.replyBuffer.end(),
                        [](quint8 byte) { return byte == 0x5A; }));
}

void SensorLinkTest::droppedSensorIsMarkedOnItsOwnPanel() {
    SimulatedSensor& sensor2 = addSensor(SensorConfig::Transport::Tcp);
    SimulatedSensor& sensor3 = addSensor(SensorConfig::Transport::Tcp);
    link(2, sensor2);
    link(3, sensor3);
    // Set by hand so that the drop has something to clear on sensor 3 and something to leave alone
    // on sensor 2.
    model().sensor(2).slotActive = 1;
    model().sensor(3).slotActive = 1;

    sensor3.dropConnection();
    // The loss reaches the station as an event, so the flag changes only while the event loop runs
    // inside the wait.
    QVERIFY(ui::waitUntil([&] { return model().slot(3).tcpConnected == 0; },
                          ui::Deadline::in(Patience)));
    const QString dropped = QStringLiteral("Sensor is Disconnected.");
    // Comparing the two conditions checks both directions at once: panel 3 must show the text and
    // the other panels must not.
    for (int n = 1; n <= station::SensorCount; ++n)
        QCOMPARE(m_station->panels().sensorDisplay(n)->status->text() == dropped, n == 3);
    QCOMPARE(model().sensor(3).slotActive, 0);
    QCOMPARE(model().sensor(2).slotActive, 1);
    QCOMPARE(model().slot(2).tcpConnected, quint16(1));
}

// After a single order the sensor keeps sending without being asked, so the slot is re-armed after
// a frame and no new request is sent.
void SensorLinkTest::continuousOutputStreamsUntilStopped() {
    SensorConfig config;
    config.rateHz = 200;
    config.setXs = 500;
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Tcp, config);
    link(1, sensor);
    model::LinkSlot& slot = model().slot(1);
    model().sensor(1).slotActive = 1;

    BuildRequest(model(), OrderContinuousOutput, 1);
    SendRequestFrame(model(), 1);
    for (int frame = 0; frame < 5; ++frame) {
        QVERIFY(
            ui::waitUntil([&] { return slot.bytesOutstanding == 0; }, ui::Deadline::in(Patience)));
        UnpackReply(slot.replyBuffer, model().frames.measurementWords);
        DecodeMeasurementReply(model().frames.measurementWords, model().liveValues);
        // Accepts 401 to 599, since the test needs only a plausible reading near the set 500 and
        // not an exact value.
        QVERIFY(qAbs(model().liveValues[station::DataItem::Xs] - 500) < 100);
        QVERIFY(model().liveValues[station::DataItem::Temp] > 0);
        // Arming comes after decoding, because it may at once copy a waiting frame over the reply
        // buffer.
        ArmReply(model(), 1);
    }
    model().currentSlot = 1;
    SendStopOutput(model());
    // Asks the sensor's engine whether it stopped, as silence on the station's side could also be
    // a gap between two frames.
    QVERIFY(ui::waitUntil([&] { return !sensor.engine().continuousOutput(); },
                          ui::Deadline::in(Patience)));

    // A sensor that gives up after its next frame is seen to go.
    sensor.config().faults.dropAfterFrames = 1;
    BuildRequest(model(), OrderMeasure, 0);
    SendRequestFrame(model(), 1);
    // The sensor closes the connection after answering. The station must notice without having
    // ordered it, clear slotActive and mark the panel.
    QVERIFY(ui::waitUntil([&] { return slot.tcpConnected == 0; }, ui::Deadline::in(Patience)));
    QCOMPARE(model().sensor(1).slotActive, 0);
    QCOMPARE(m_station->panels().sensorDisplay(1)->status->text(),
             QStringLiteral("Sensor is Disconnected."));
}

// Slot 0 is the test link. Connecting it first ends the open TCP connections of the sensor slots,
// and because the station does so itself, their panels show no loss.
void SensorLinkTest::testLinkEndsOpenSensorConnections() {
    SimulatedSensor& sensor2 = addSensor(SensorConfig::Transport::Tcp);
    SimulatedSensor& sensor5 = addSensor(SensorConfig::Transport::Tcp);
    SimulatedSensor& tested = addSensor(SensorConfig::Transport::Tcp);
    link(2, sensor2);
    link(5, sensor5);
    // Makes sure both sensors have seen their client. Otherwise the later wait for no client could
    // succeed before the connections were even noticed.
    QVERIFY(ui::waitUntil([&] { return sensor2.hasClient() && sensor5.hasClient(); },
                          ui::Deadline::in(Patience)));

    link(0, tested);
    QCOMPARE(model().slot(2).tcpConnected, quint16(0));
    QCOMPARE(model().slot(5).tcpConnected, quint16(0));
    QVERIFY(ui::waitUntil([&] { return !sensor2.hasClient() && !sensor5.hasClient(); },
                          ui::Deadline::in(Patience)));
    // Ended by the station itself: nobody is told the sensor went away.
    for (int n : {2, 5})
        QVERIFY(m_station->panels().sensorDisplay(n)->status->text() !=
                QStringLiteral("Sensor is Disconnected."));
}

// Marks the slot as down while its socket stays open, a state in which data can still arrive. The
// callback must obey the flag and leave both count and bytes as they are.
void SensorLinkTest::dataOnADownSlotIsNotRead() {
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Tcp);
    link(6, sensor);
    model::LinkSlot& slot = model().slot(6);
    BuildRequest(model(), OrderIdentify, 0);
    slot.tcpConnected = 0;
    // Writes to the socket directly, bypassing SendRequestFrame, so that the slot isn't armed and
    // the 36 reply bytes stay in the connection.
    slot.tcpSocket->write(reinterpret_cast<const char*>(model().frames.requestFrame.data()), 36);
    QVERIFY(ui::waitUntil([&] { return slot.tcpSocket->bytesAvailable() == 36; },
                          ui::Deadline::in(Patience)));
    // The count asks for a whole frame and a whole frame is waiting, so only the cleared flag can
    // keep the callback from reading it.
    slot.bytesOutstanding = 36;
    TcpSlotCallback(model(), 6, slot.tcpHandle, TcpEvent::DataReady);
    QCOMPARE(slot.bytesOutstanding, 36);
    QCOMPARE(slot.tcpSocket->bytesAvailable(), 36);
}

// The handles are made-up numbers and no socket is involved. A disconnect that carries handle 8
// must not end the link with handle 7, so a late event from another connection can't bring down
// the test link.
void SensorLinkTest::foreignDisconnectLeavesTheTestLink() {
    model().slot(0).tcpConnected = 1;
    model().slot(0).tcpHandle = 7;
    TcpSlotCallback(model(), 0, 8, TcpEvent::Disconnect);
    QCOMPARE(model().slot(0).tcpConnected, quint16(1));
    TcpSlotCallback(model(), 0, 7, TcpEvent::Disconnect);
    QCOMPARE(model().slot(0).tcpConnected, quint16(0));
}

void SensorLinkTest::failedConnectsLeaveTheSlotDown_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    // -1 is a marker and not a port to try: the test replaces it with a port on which nobody
    // listens.
    QTest::newRow("nobody listens") << "127.0.0.1" << -1;
    QTest::newRow("port 0") << "127.0.0.1" << 0;
    QTest::newRow("port beyond 65535") << "127.0.0.1" << 70000;
    QTest::newRow("negative port") << "127.0.0.1" << -5;
    QTest::newRow("empty server") << "" << 10001;
    // Names under .invalid are reserved never to resolve, so the lookup fails on any network.
    QTest::newRow("unknown host") << "no-such-sensor.invalid" << 10001;
    QTest::newRow("garbage name") << QString(255, u'\u00e9') << 10001;
}

void SensorLinkTest::failedConnectsLeaveTheSlotDown() {
    QFETCH(QString, server);
    QFETCH(int, port);
    if (port == -1) {
        // Listening finds a free port number, and the server closes at the end of the block. The
        // connection attempt then meets a port without a listener.
        QTcpServer closed; // a port that was free a moment ago
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    model::LinkSlot& slot = model().slot(7);
    slot.linkKind = station::LinkTcp;
    slot.serverName = server;
    slot.tcpPort = port;
    // Set beforehand so that the check below proves that a failed connect clears it.
    model().sensor(7).slotActive = 1;
    model().currentSlot = 7;
    ConnectTcpLink(model());
    QVERIFY(model().linkResult < 0);
    QVERIFY(!model().linkErrorText.isEmpty());
    QCOMPARE(slot.tcpConnected, quint16(0));
    QCOMPARE(model().sensor(7).slotActive, 0);
    // The panel must be usable again and the normal cursor back after a failure too, not only
    // after a connect that succeeds.
    QVERIFY(!ui::isDimmed(panel()) && QApplication::overrideCursor() == nullptr);
}

void SensorLinkTest::failedSerialOpensAreNamed_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("text");
    QTest::newRow("port 0") << 0 << QString() << "Invalid port number";
    QTest::newRow("no such device") << 3 << "/nonexistent/tty"
                                    << "No serial port found";
    // The device exists but isn't a serial line. The error text is left empty here, which makes
    // the test skip the text and check only that opening fails.
    QTest::newRow("not a terminal") << 4 << "/dev/null"
                                    << "";
}

void SensorLinkTest::failedSerialOpensAreNamed() {
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(QString, text);
    // The row without a device leaves the port unmapped, since port 0 has to be refused for its
    // number alone.
    if (!device.isEmpty()) {
        ::mapSerialPort(model().settingsDirectory, port, device);
    }
    model().currentSlot = 1;
    model().slot(1).linkKind = station::LinkRs232;
    model().slot(1).comPort = static_cast<quint16>(port);
    OpenSerialLink(model());
    QVERIFY(model().linkResult < 0);
    if (!text.isEmpty())
        QCOMPARE(model().linkErrorText, text);
    // A negative input length means that the port isn't open, so nothing may be left half open
    // after the failure.
    QCOMPARE(SerialInputLength(model(), 1) < 0, true);
}

void SensorLinkTest::closeAllLinksEndsEverything() {
    CloseAllLinks(model()); // nothing open: nothing happens
    SimulatedSensor& tcp = addSensor(SensorConfig::Transport::Tcp);
    SimulatedSensor& pty = addSensor(SensorConfig::Transport::Pty);
    link(1, tcp);
    link(2, pty);
    // The sensor must have registered the connection first, or the wait for it to go could pass at
    // once.
    QVERIFY(ui::waitUntil([&] { return tcp.hasClient(); }, ui::Deadline::in(Patience)));
    CloseAllLinks(model());
    QCOMPARE(model().slot(1).tcpConnected, quint16(0));
    QVERIFY(SerialInputLength(model(), 2) < 0);
    QVERIFY(ui::waitUntil([&] { return !tcp.hasClient(); }, ui::Deadline::in(Patience)));
    // Closing on the station's own order must not be reported as a lost sensor.
    QVERIFY(m_station->panels().sensorDisplay(1)->status->text() !=
            QStringLiteral("Sensor is Disconnected."));
}

void SensorLinkTest::panelTryShowsIdentification_data() {
    QTest::addColumn<SensorConfig::Transport>("transport");
    QTest::newRow("tcp") << SensorConfig::Transport::Tcp;
    QTest::newRow("pty") << SensorConfig::Transport::Pty;
}

void SensorLinkTest::panelTryShowsIdentification() {
    QFETCH(SensorConfig::Transport, transport);
    SensorConfig config;
    config.identification = QStringLiteral("TINTAVO5 LAB UNIT");
    SimulatedSensor& sensor = addSensor(transport, config);
    ui::CommunicationPanel* comconfp = panel();
    if (transport == SensorConfig::Transport::Tcp) {
        comconfp->protocol->setValue(station::LinkTcp);
        comconfp->server->setText(QStringLiteral("127.0.0.1"));
        // The leading blanks check that the panel accepts a port text with blanks before the
        // number.
        comconfp->portNumber->setText(QStringLiteral("  %1").arg(sensor.tcpPort()));
    } else {
        mapSerialPort(9, sensor);
        comconfp->protocol->setValue(station::LinkRs232);
        comconfp->comPort->setValue(9);
        comconfp->baudRate->setValue(2);
    }
    bool dimmedDuringTry = false;
    QStringList statusDuringTry;
    // The click below returns only when the try is over and the button is usable again. To see the
    // state in between, the panel is sampled whenever the sensor receives a request.
    connect(&sensor, &SimulatedSensor::requestReceived, this, [&] {
        dimmedDuringTry = ui::isDimmed(comconfp->tryConnect);
        statusDuringTry << comconfp->status->text();
    });
    comconfp->installPopup();
    QTest::mouseClick(comconfp->tryConnect, Qt::LeftButton);

    QCOMPARE(comconfp->status->text(), QStringLiteral("TINTAVO5 LAB UNIT"));
    QVERIFY(dimmedDuringTry);
    QVERIFY(statusDuringTry.contains(QStringLiteral("TRY")));
    QVERIFY(!ui::isDimmed(comconfp->tryConnect));
    QCOMPARE(model().slot(0).tcpConnected, quint16(0)); // the test link never outlives its try
    QVERIFY(comconfp->isVisible());
}

// The sensor accepts the connection but never answers, so the try runs into its time limit. The
// panel shows TIMEOUT, while the reply text of an earlier exchange stays as it was.
void SensorLinkTest::panelTryWithoutReplyShowsTimeout() {
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Tcp);
    sensor.config().faults.silent = true;
    panel()->protocol->setValue(station::LinkTcp);
    panel()->server->setText(QStringLiteral("127.0.0.1"));
    panel()->portNumber->setText(QString::number(sensor.tcpPort()));
    model().frames.replyText = QStringLiteral("earlier");
    panel()->installPopup();
    QTest::mouseClick(panel()->tryConnect, Qt::LeftButton);
    QCOMPARE(panel()->status->text(), QStringLiteral("TIMEOUT"));
    QCOMPARE(model().frames.replyText, QStringLiteral("earlier"));
    QVERIFY(!ui::isDimmed(panel()->tryConnect));
}

void SensorLinkTest::assigningWritesOnlyThatSensor() {
    ui::PanelTree& panels = m_station->panels();
    panels.sensconfp()->installPopup();
    // Opening the panel from sensor 4's own button decides which sensor a later assign writes to.
    QTest::mouseClick(panels.sensorSub(4)->comm, Qt::LeftButton);
    QVERIFY(panel()->isVisible());
    QCOMPARE(panel()->sensor->text(), QStringLiteral("Sensor 4"));

    // Address and port of each sensor before the change, at index n - 1 for sensor n. The loop
    // after the click uses them to show that only sensor 4 was written.
    QStringList before;
    for (int n = 1; n <= station::SensorCount; ++n)
        before << panels.sensorSub(n)->ipAddress->text() + panels.sensorSub(n)->portNumber->text();
    panel()->protocol->setValue(station::LinkTcp);
    panel()->server->setText(QStringLiteral("10.0.0.7"));
    panel()->portNumber->setText(QStringLiteral("10001"));
    const int tcpPortBefore = model().slot(0).tcpPort;
    QTest::mouseClick(panel()->assign, Qt::LeftButton);

    ui::SensorSubPanel* sub = panels.sensorSub(4);
    QCOMPARE(sub->protocol->value(), 1);
    QCOMPARE(sub->ipAddress->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(sub->portNumber->text(), QStringLiteral("10001"));
    QCOMPARE(sub->comPort->value(), panel()->comPort->value());
    QCOMPARE(sub->baudRate->value(), panel()->baudRate->value());
    for (int n = 1; n <= station::SensorCount; ++n)
        if (n != 4)
            QCOMPARE(panels.sensorSub(n)->ipAddress->text() +
                         panels.sensorSub(n)->portNumber->text(),
                     before[n - 1]);
    // Assigning copies the settings to the sensor's fields but must not alter the port of the test
    // link in slot 0.
    QCOMPARE(model().slot(0).tcpPort, tcpPortBefore);
    QVERIFY(!panel()->isVisible());
}

void SensorLinkTest::protocolChoiceShowsItsFields_data() {
    QTest::addColumn<int>("protocol");
    QTest::newRow("RS-232") << 0;
    QTest::newRow("TCP/IP") << 1;
}

void SensorLinkTest::protocolChoiceShowsItsFields() {
    QFETCH(int, protocol);
    panel()->installPopup();
    const bool tcp = protocol == 1;
    // Selects the other protocol first (1 - 0 = 1, 1 - 1 = 0), so the choice under test is a real
    // change whatever the panel showed at the start.
    panel()->protocol->setValue(1 - protocol);
    UpdateProtocolFields(model());
    panel()->protocol->setValue(protocol);
    UpdateProtocolFields(model());
    QCOMPARE(model().slot(0).linkKind, quint16(protocol));
    QCOMPARE(panel()->comPort->isVisible(), !tcp);
    QCOMPARE(panel()->baudRate->isVisible(), !tcp);
    QCOMPARE(panel()->server->isVisible(), tcp);
    QCOMPARE(panel()->portNumber->isVisible(), tcp);

    panel()->protocol->setValue(5); // an unknown kind changes nothing
    UpdateProtocolFields(model());
    QCOMPARE(panel()->server->isVisible(), tcp);
}

void SensorLinkTest::rightClickExplainsEachControl_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::newRow("protocol") << "COMCONFP_PROTOCOL"
                              << " Select RS232 or TCP/IP Interface. ";
    QTest::newRow("com port") << "COMCONFP_COMPORT"
                              << " Select a serial COM-PORT.";
    QTest::newRow("baud rate") << "COMCONFP_BAUDRATE"
                               << "Select the Baudrate for data transfer. \n\nAttention! Sensor "
                                  "and user surface \nmust work with the same Baudrate. ";
    QTest::newRow("server") << "COMCONFP_SERVER"
                            << " Select a Server by name or IP address.";
    QTest::newRow("port number") << "COMCONFP_PORTNUMBER"
                                 << " Select a port number.";
    QTest::newRow("try") << "COMCONFP_TRY"
                         << " Try to connect sensor.";
    QTest::newRow("assign") << "COMCONFP_ASSIGN"
                            << " Accept settings and close panel.";
}

// A right click must bring up exactly one message with the control's help text and must not
// trigger the control. The widgets are found by object name, so renaming one breaks its row here.
void SensorLinkTest::rightClickExplainsEachControl() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    auto* widget = panel()->findChild<QWidget*>(control);
    QVERIFY(widget);
    m_station->popups.acknowledgeMessage();
    QTest::mouseClick(widget, Qt::RightButton);
    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records()[0].title, QStringLiteral("INFO!"));
    QCOMPARE(m_station->popups.records()[0].text, text);
    QCOMPARE(panel()->status->text(), QString()); // no try from a right click
}

void SensorLinkTest::closeBoxRemovesThePanel() {
    panel()->installPopup();
    QVERIFY(panel()->isVisible());
    panel()->close();
    QVERIFY(!panel()->isVisible());
}

void SensorLinkTest::committedServersBecomeTheHistory() {
    ui::ComboTextField* server = panel()->server;
    // The server field is shown only for TCP/IP, so the protocol is chosen before anything is
    // typed into it.
    panel()->protocol->setValue(station::LinkTcp);
    UpdateProtocolFields(model());
    panel()->installPopup();
    // Setting the text alone isn't a commit; the Return key makes it one, as when a user types an
    // address.
    const auto commit = [&](const QString& text) {
        server->setText(text);
        QTest::keyClick(server->lineEdit(), Qt::Key_Return);
    };
    commit(QStringLiteral("192.168.0.10"));
    commit(QStringLiteral("192.168.0.11"));
    commit(QStringLiteral("192.168.0.10"));

    QStringList shown;
    for (int i = 0; i < server->count(); ++i)
        shown << server->itemText(i);
    // The newest entry comes first and a repeated one moves up instead of appearing twice. After
    // two commits the order is .11, .10, and the third puts .10 back in front.
    QCOMPARE(shown, (QStringList{"192.168.0.10", "192.168.0.11"}));
    QCOMPARE(server->text(), QStringLiteral("192.168.0.10"));
    QCOMPARE(model().slot(0).serverName, QStringLiteral("192.168.0.10"));
    QFile file(QDir(model().programDirectory).filePath(QStringLiteral("IPComboBox.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must hold the same entries in the same order as the list on the panel, so a restart
    // shows the same history.
    QCOMPARE(file.readAll(), EncodeAddressHistory(shown));
}

void SensorLinkTest::historyFileIsLoadedAtStart_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries");
    // The empty entry between the two addresses is encoded but must be skipped on loading.
    QTest::newRow("two records") << EncodeAddressHistory({"a.example", "", "10.0.0.7"})
                                 << QStringList{"a.example", "10.0.0.7"};
    // Three megabytes without any structure must end as one entry of 100 characters, so damaged
    // content can't flood the list.
    QTest::newRow("huge binary") << QByteArray(3 * 1024 * 1024, '\x07')
                                 << QStringList{QString(100, QChar(7))};
    QTest::newRow("100 bytes") << QByteArray(100, 'z') << QStringList{};
}

void SensorLinkTest::historyFileIsLoadedAtStart() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    // The station made in init has already started, and the history is read at start. A new one is
    // created here so that the file can be put in place first.
    m_station = std::make_unique<TestStation>();
    QFile file(QDir(m_station->programDirectory()).filePath(QStringLiteral("IPComboBox.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed before the start so that the content is written out by the time the station reads it.
    file.close();
    QVERIFY(m_station->start());
    QStringList shown;
    for (int i = 0; i < panel()->server->count(); ++i)
        shown << panel()->server->itemText(i);
    QCOMPARE(shown, entries);
}

// Unlike the frame tests, these use real widgets and need the full application object.
QTEST_MAIN(SensorLinkTest)
#include "tst_sensorlink.moc"
