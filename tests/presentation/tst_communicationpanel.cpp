// The communication panel on the real widgets: its Try against simulated sensors (TCP on
// loopback, serial over a pseudo-terminal), Accept, its fields and the server history.

#include "SerialPortMapping.h"
#include "SimulatedSensor.h"
#include "TestPatience.h"
#include "TestStation.h"
#include "configuration/ConfigurationPanelActions.h"
#include "sensorlink/AddressHistoryFile.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Toolkit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using sensorlink::EncodeAddressHistory;
using simulator::SensorConfig;
using simulator::SimulatedSensor;

Q_DECLARE_METATYPE(station::LinkKind)

class CommunicationPanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void panelTryShowsIdentification_data();
    void panelTryShowsIdentification();
    void panelTryWithoutReplyShowsTimeout();
    void panelTryWithoutALinkAnswersByTheTimeOut_data();
    void panelTryWithoutALinkAnswersByTheTimeOut();
    void assigningWritesOnlyThatSensor_data();
    void assigningWritesOnlyThatSensor();
    void panelShowsTheSettingsOfItsSensor();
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
    // Maps serial port number `port` to the sensor's terminal.
    void mapSerialPort(int port, const SimulatedSensor& sensor);

    window::StationWindow& window() { return m_station->window; }
    model::StationModel& model() { return m_station->model; }
    ui::CommunicationPanel* panel() { return m_station->panels().communicationPanel(); }

    std::unique_ptr<TestStation> m_station;
    std::vector<std::unique_ptr<SimulatedSensor>> m_sensors;
};

void CommunicationPanelTest::init() {
    m_station = std::make_unique<TestStation>();
    QVERIFY(m_station->start());
}

void CommunicationPanelTest::cleanup() {
    m_station.reset();
    m_sensors.clear();
}

SimulatedSensor& CommunicationPanelTest::addSensor(SensorConfig::Transport transport,
                                                   SensorConfig config) {
    config.transport = transport;
    config.baud = 0; // as fast as the line takes it
    m_sensors.push_back(std::make_unique<SimulatedSensor>(config));
    QString error;
    if (!m_sensors.back()->start(&error))
        qFatal("simulated sensor does not start: %s", qPrintable(error));
    return *m_sensors.back();
}

void CommunicationPanelTest::mapSerialPort(int port, const SimulatedSensor& sensor) {
    ::mapSerialPort(model().settingsDirectory(), port, sensor.ptyPath());
}

void CommunicationPanelTest::panelTryShowsIdentification_data() {
    QTest::addColumn<SensorConfig::Transport>("transport");
    QTest::newRow("tcp") << SensorConfig::Transport::Tcp;
    QTest::newRow("pty") << SensorConfig::Transport::Pty;
}

void CommunicationPanelTest::panelTryShowsIdentification() {
    QFETCH(SensorConfig::Transport, transport);
    SensorConfig config;
    config.identification = QStringLiteral("TINTAVO5 LAB UNIT");
    SimulatedSensor& sensor = addSensor(transport, config);
    ui::CommunicationPanel* comconfp = panel();
    if (transport == SensorConfig::Transport::Tcp) {
        comconfp->protocol->setValue(station::LinkKind::Tcp);
        comconfp->server->setText(QStringLiteral("127.0.0.1"));
        comconfp->portNumber->setText(QStringLiteral("  %1").arg(sensor.tcpPort()));
    } else {
        mapSerialPort(9, sensor);
        comconfp->protocol->setValue(station::LinkKind::Rs232);
        comconfp->comPort->setValue(9);
        comconfp->baudRate->setValue(2);
    }
    bool dimmedDuringTry = false;
    QStringList statusDuringTry;
    connect(&sensor, &SimulatedSensor::requestReceived, this, [&] {
        dimmedDuringTry = ui::isDimmed(comconfp->tryConnect);
        statusDuringTry << comconfp->status->text();
    });
    comconfp->installPopup();
    QTest::mouseClick(comconfp->tryConnect, Qt::LeftButton);
    // The try runs on while the panel stays responsive.
    QCOMPARE(comconfp->status->text(), QStringLiteral("TRY"));
    QVERIFY(ui::isDimmed(comconfp->tryConnect));
    QTRY_VERIFY_WITH_TIMEOUT(!ui::isDimmed(comconfp->tryConnect), int(Patience * 1000));

    QCOMPARE(comconfp->status->text(), QStringLiteral("TINTAVO5 LAB UNIT"));
    QVERIFY(dimmedDuringTry);
    QVERIFY(statusDuringTry.contains(QStringLiteral("TRY")));
    if (transport == SensorConfig::Transport::Tcp) // the test link never outlives its try
        QTRY_VERIFY_WITH_TIMEOUT(!sensor.hasClient(), int(Patience * 1000));
    QVERIFY(comconfp->isVisible());
}

void CommunicationPanelTest::panelTryWithoutReplyShowsTimeout() {
    SimulatedSensor& sensor = addSensor(SensorConfig::Transport::Tcp);
    sensor.config().faults.silent = true;
    panel()->protocol->setValue(station::LinkKind::Tcp);
    panel()->server->setText(QStringLiteral("127.0.0.1"));
    panel()->portNumber->setText(QString::number(sensor.tcpPort()));
    panel()->installPopup();
    QTest::mouseClick(panel()->tryConnect, Qt::LeftButton);
    // A second click while the try runs starts nothing.
    QTest::mouseClick(panel()->tryConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ui::isDimmed(panel()->tryConnect), int(Patience * 1000));
    QCOMPARE(panel()->status->text(), QStringLiteral("TIMEOUT"));
    QCOMPARE(sensor.engine().requestsReceived(), 2); // the stop order and one identification
}

void CommunicationPanelTest::panelTryWithoutALinkAnswersByTheTimeOut_data() {
    QTest::addColumn<station::LinkKind>("protocol");
    QTest::newRow("serial port that does not open") << station::LinkKind::Rs232;
    QTest::newRow("TCP connection refused") << station::LinkKind::Tcp;
}

// A link that does not open gets no reply: the try answers "TIMEOUT" when the pause and the
// reply's wait are over, as for a silent sensor, not at once. The busy cursor shows while a TCP
// connection is being made, and only then.
void CommunicationPanelTest::panelTryWithoutALinkAnswersByTheTimeOut() {
    QFETCH(station::LinkKind, protocol);
    const bool tcp = protocol == station::LinkKind::Tcp;
    ui::CommunicationPanel* comconfp = panel();
    comconfp->protocol->setValue(protocol);
    if (tcp) {
        QTcpServer closed; // a port that was free a moment ago
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // A name, not an address: the connect begins only once the name is looked up.
        comconfp->server->setText(QStringLiteral("localhost"));
        comconfp->portNumber->setText(QString::number(closed.serverPort()));
    } else {
        ::mapSerialPort(model().settingsDirectory(), 9, QStringLiteral("/nonexistent/tty"));
        comconfp->comPort->setValue(9);
    }
    comconfp->installPopup();
    QSignalSpy answered(&m_station->workstation().connectionTry,
                        &presentation::ConnectionTry::finished);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(comconfp->tryConnect, Qt::LeftButton);
    const QCursor* cursor = QApplication::overrideCursor();
    QCOMPARE(cursor && cursor->shape() == Qt::WaitCursor, tcp);
    QCOMPARE(comconfp->status->text(), QStringLiteral("TRY"));

    QVERIFY(answered.wait(int(Patience * 1000)));
    QVERIFY2(clock.elapsed() >= sensorlink::QuietPauseMs + sensorlink::ReplyTimeoutMs,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(comconfp->status->text(), QStringLiteral("TIMEOUT"));
    QVERIFY(!ui::isDimmed(comconfp->tryConnect));
    QVERIFY(!QApplication::overrideCursor());
}

void CommunicationPanelTest::assigningWritesOnlyThatSensor_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("label as opened") << QString();
    // The panel's label is text to read, not what finds the sensor.
    QTest::newRow("label changed since") << QStringLiteral("Sensor 6");
}

// Accept writes into the sensor the panel was opened for, and into no other.
void CommunicationPanelTest::assigningWritesOnlyThatSensor() {
    QFETCH(QString, label);
    ui::PanelTree& panels = m_station->panels();
    panels.sensorConfigPanel()->installPopup();
    QTest::mouseClick(panels.sensorSub(4)->comm, Qt::LeftButton);
    QVERIFY(panel()->isVisible());
    QCOMPARE(panel()->sensor->text(), QStringLiteral("Sensor 4"));
    if (!label.isEmpty())
        panel()->sensor->setText(label);

    QStringList before;
    for (int n = 1; n <= station::SensorCount; ++n)
        before << panels.sensorSub(n)->ipAddress->text() + panels.sensorSub(n)->portNumber->text();
    panel()->protocol->setValue(station::LinkKind::Tcp);
    panel()->server->setText(QStringLiteral("10.0.0.7"));
    panel()->portNumber->setText(QStringLiteral("10001"));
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
    QVERIFY(!panel()->isVisible());
}

void CommunicationPanelTest::panelShowsTheSettingsOfItsSensor() {
    ui::PanelTree& panels = m_station->panels();
    station::LinkSettings tcp;
    tcp.linkKind = station::LinkKind::Tcp;
    tcp.serverName = QStringLiteral("10.0.0.9");
    tcp.portNumber = QStringLiteral("10002");
    tcp.comPort = 2;
    station::LinkSettings serial;
    serial.linkKind = station::LinkKind::Rs232;
    serial.comPort = 7;
    serial.baudRate = station::BaudRate::Baud57600;
    serial.serverName = QStringLiteral("sensor-three.example");
    serial.portNumber = QStringLiteral("10003");
    ui::showLinkSettings(panels.sensorSub(2)->linkControls(), tcp);
    ui::showLinkSettings(panels.sensorSub(3)->linkControls(), serial);
    panels.sensorConfigPanel()->installPopup();

    QTest::mouseClick(panels.sensorSub(2)->comm, Qt::LeftButton);
    QCOMPARE(ui::readLinkSettings(panel()->linkControls()), tcp);
    QVERIFY(panel()->server->isVisible());
    panel()->close();

    QTest::mouseClick(panels.sensorSub(3)->comm, Qt::LeftButton);
    QCOMPARE(panel()->sensor->text(), QStringLiteral("Sensor 3"));
    QCOMPARE(ui::readLinkSettings(panel()->linkControls()), serial);
    QVERIFY(panel()->comPort->isVisible());
    QVERIFY(panel()->baudRate->isVisible());
    QVERIFY(!panel()->server->isVisible());
    QVERIFY(!panel()->portNumber->isVisible());

    QTest::mouseClick(panel()->assign, Qt::LeftButton);
    QVERIFY(!panel()->isVisible());
    QCOMPARE(ui::readLinkSettings(panels.sensorSub(3)->linkControls()), serial);
    QCOMPARE(ui::readLinkSettings(panels.sensorSub(2)->linkControls()), tcp);
}

void CommunicationPanelTest::protocolChoiceShowsItsFields_data() {
    QTest::addColumn<int>("protocol");
    QTest::newRow("RS-232") << 0;
    QTest::newRow("TCP/IP") << 1;
}

void CommunicationPanelTest::protocolChoiceShowsItsFields() {
    QFETCH(int, protocol);
    panel()->installPopup();
    const bool tcp = protocol == 1;
    panel()->protocol->setValue(1 - protocol);
    configuration::UpdateProtocolFields(window());
    panel()->protocol->setValue(protocol);
    configuration::UpdateProtocolFields(window());
    QCOMPARE(panel()->comPort->isVisible(), !tcp);
    QCOMPARE(panel()->baudRate->isVisible(), !tcp);
    QCOMPARE(panel()->server->isVisible(), tcp);
    QCOMPARE(panel()->portNumber->isVisible(), tcp);

    panel()->protocol->setValue(5); // an unknown kind changes nothing
    configuration::UpdateProtocolFields(window());
    QCOMPARE(panel()->server->isVisible(), tcp);
}

void CommunicationPanelTest::rightClickExplainsEachControl_data() {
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

void CommunicationPanelTest::rightClickExplainsEachControl() {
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

void CommunicationPanelTest::closeBoxRemovesThePanel() {
    panel()->installPopup();
    QVERIFY(panel()->isVisible());
    panel()->close();
    QVERIFY(!panel()->isVisible());
}

void CommunicationPanelTest::committedServersBecomeTheHistory() {
    ui::ComboTextField* server = panel()->server;
    panel()->protocol->setValue(station::LinkKind::Tcp);
    configuration::UpdateProtocolFields(window());
    panel()->installPopup();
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
    QCOMPARE(shown, (QStringList{"192.168.0.10", "192.168.0.11"}));
    QCOMPARE(server->text(), QStringLiteral("192.168.0.10"));
    QFile file(QDir(model().programDirectory()).filePath(QStringLiteral("IPComboBox.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), EncodeAddressHistory(shown));
}

void CommunicationPanelTest::historyFileIsLoadedAtStart_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("two records") << EncodeAddressHistory({"a.example", "", "10.0.0.7"})
                                 << QStringList{"a.example", "10.0.0.7"};
    QTest::newRow("huge binary") << QByteArray(3 * 1024 * 1024, '\x07')
                                 << QStringList{QString(100, QChar(7))};
    QTest::newRow("100 bytes") << QByteArray(100, 'z') << QStringList{};
}

void CommunicationPanelTest::historyFileIsLoadedAtStart() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    m_station = std::make_unique<TestStation>();
    QFile file(QDir(m_station->programDirectory()).filePath(QStringLiteral("IPComboBox.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(m_station->start());
    QStringList shown;
    for (int i = 0; i < panel()->server->count(); ++i)
        shown << panel()->server->itemText(i);
    QCOMPARE(shown, entries);
}

QTEST_MAIN(CommunicationPanelTest)
#include "tst_communicationpanel.moc"
