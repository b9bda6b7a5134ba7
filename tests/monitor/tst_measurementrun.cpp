// Whole measurement runs against simulated sensors: the Run menu, the record modes, the sensors'
// failures and the data files they leave.

#include "SimulatedSensor.h"
#include "TestStation.h"
#include "app/Tintavo5MonitoringV10.h"
#include "app/model/StationSettings.h"
#include "config/ConfigurationPanels.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTest>

using simulator::SensorConfig;
using simulator::SimulatedSensor;

namespace {

// An upper limit: a wait ends as soon as its condition holds, so a high value costs time only when
// a test fails.
constexpr double Patience = 10.0; // seconds a test waits for something that should come soon

// These numbers are set directly as the value of the record mode control, so they must match its
// entries.
enum Mode { Counted = 0, Continuous = 1, Streaming = 2 };

// A file that is missing or cannot be opened reads as empty, so rowsOf finds no rows in it and the
// test's count fails.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows of a data file: the lines after the caption line.
QList<QByteArray> rowsOf(const QString& path) {
    QList<QByteArray> lines = readFile(path).split('\n');
    // The caption must match byte for byte, with its last tab and carriage return. It belongs to
    // the three data items that init() selects; with others selected it would not be found and
    // each file would seem to have no rows.
    const qsizetype captions = lines.indexOf(QByteArray("Date\tTime\tX s\tY i\tDelta C\t\r"));
    if (captions < 0)
        return {};
    lines = lines.mid(captions + 1);
    // Drops the empty piece after the last line feed. The rows keep their carriage return, since
    // the split was made at the line feed alone.
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

// A test adds its sensors, sets the record mode, queues the popup answers and then calls start(),
// which returns once the run is over. Whatever has to happen during the run must therefore be
// arranged beforehand, on a sensor's request or on a timer.
class MeasurementRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void countedRunWritesItsRowsAndRestoresTheMenus_data();
    void countedRunWritesItsRowsAndRestoresTheMenus();
    void dataFilesHoldHeaderAndRows();
    void sensorMissingCyclesDoesNotStretchTheRun();
    void pauseHoldsRequestsUntilContinue();
    void stopWhilePausedEndsWithoutAnotherCycle();
    void streamingTakesFramesAndStopsTheOutput();
    void droppedSensorsSitOutTheRun();
    void refusingASensorAbortsTheRun();
    void connectionDropMidRunKeepsTheRows();
    void stopDuringConnectionCreatesNoFiles();
    void closingTheWindowEndsTheRun();

private:
    // Made anew in init() and deleted in cleanup(), so no panel setting or popup answer carries
    // over from one test to the next.
    TestStation* m_station = nullptr;
    // Held by pointer so that the references addSensor returns stay valid when the vector grows.
    std::vector<std::unique_ptr<SimulatedSensor>> m_sensors;

    station::StationModel& model() { return m_station->model; }
    const ui::MainMenuBar& menu() { return model().panels.menuBar(); }
    QString dataDirectory() const {
        return m_station->programDirectory() + QStringLiteral("/data");
    }
    // The name starts with an underscore because no product parameter is used in it; with Lot7
    // selected the file is called "Lot7_Line 1.dat" instead.
    QString dataFile(int n) const {
        return dataDirectory() + QStringLiteral("/_Line %1.dat").arg(n);
    }

    SimulatedSensor& addSensor(int n, SensorConfig::Transport transport, SensorConfig config = {});
    void setRecordMode(Mode mode, int interval, int count);
    void start() { menu().runStart->trigger(); }
    // Calls `action` once the sensor has received `requests` requests.
    void onRequest(SimulatedSensor& sensor, int requests, std::function<void()> action);
};

void MeasurementRunTest::init() {
    m_station = new TestStation;
    QVERIFY(m_station->start());
    QVERIFY(QDir().mkpath(dataDirectory()));
    ui::OutputFilePanel* output = model().panels.outputp();
    output->saveToFile->setValue(1);
    output->nameManual->setValue(0);
    output->nameAuto->setValue(1);
    output->directory->setText(dataDirectory());
    output->extension->setText(QStringLiteral("dat"));
    // Items 4, 5 and 14 are the columns X s, Y i and Delta C that rowsOf looks for.
    for (int item = 1; item <= station::DataItemCount; ++item)
        output->saveDataOf(item)->setValue(item == 4 || item == 5 || item == 14 ? 1 : 0);
    // Every sensor starts disabled, so a run uses just those that the test enables through
    // addSensor.
    for (int n = 1; n <= station::SensorCount; ++n)
        model().panels.sensorSub(n)->enable->setValue(0);
    setRecordMode(Counted, 0, 3);
}

void MeasurementRunTest::cleanup() {
    // A popup answer left over means that a question the test expected was not asked.
    QCOMPARE(m_station->popups.pendingAnswers(), 0);
    // The station goes first, while the simulated sensors it may still be connected to exist.
    delete m_station;
    m_station = nullptr;
    m_sensors.clear();
}

// Starts a simulated sensor and sets up station slot n to use it. The transport, baud,
// identification and seed of the given config are overwritten; its other fields, such as faults
// and set values, are kept.
SimulatedSensor& MeasurementRunTest::addSensor(int n, SensorConfig::Transport transport,
                                               SensorConfig config) {
    config.transport = transport;
    config.baud = 0;
    // The station shows this text as the sensor's status once it is connected, which the counted
    // run checks.
    config.identification = QStringLiteral("SIM %1").arg(n);
    // A fixed seed for each slot makes the simulation repeatable while the sensors still differ
    // from each other.
    config.seed = quint32(n);
    m_sensors.push_back(std::make_unique<SimulatedSensor>(config));
    SimulatedSensor& sensor = *m_sensors.back();
    QString error;
    // The sensor must be running before the panel is filled in, since its TCP port and its pty
    // path are asked for below. A failure ends the program because a reference has to be returned.
    if (!sensor.start(&error))
        qFatal("simulated sensor does not start: %s", qPrintable(error));

    ui::SensorSubPanel* sub = model().panels.sensorSub(n);
    sub->enable->setValue(1);
    sub->name->setText(QStringLiteral("Line %1").arg(n));
    sub->deltaCTol->setValue(config.tolerance);
    if (transport == SensorConfig::Transport::Tcp) {
        sub->protocol->setValue(station::LinkTcp);
        sub->ipAddress->setText(QStringLiteral("127.0.0.1"));
        sub->portNumber->setText(QString::number(sensor.tcpPort()));
    } else {
        // Gives each slot a COM number of its own, COM12 for sensor 2, and maps it to the
        // simulator's pty in the station's settings file. The QSettings object writes the entry
        // out at the end of this block, before a run can need it.
        const int port = 10 + n;
        sub->protocol->setValue(station::LinkRs232);
        sub->comPort->setValue(port);
        QSettings settings(station::StationSettings::filePath(model().programDirectory),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("SerialPorts/COM%1").arg(port), sensor.ptyPath());
    }
    // Comes last, when the enable, name and link values it is to work from are in place.
    configuration::RefreshConfigurationState(model());
    return sensor;
}

void MeasurementRunTest::setRecordMode(Mode mode, int interval, int count) {
    ui::RecordModePanel* record = model().panels.recconfp();
    record->mode->setValue(mode);
    record->interval->setValue(interval);
    record->count->setValue(count);
}

// The action runs once, inside the sensor's signal and thus in the middle of the run. The sensor
// has not answered the request yet at that moment: one made silent here leaves this very request
// without a reply.
void MeasurementRunTest::onRequest(SimulatedSensor& sensor, int requests,
                                   std::function<void()> action) {
    // Shared, because a lambda cannot change a plain bool that it captured by value.
    auto done = std::make_shared<bool>(false);
    connect(&sensor, &SimulatedSensor::requestReceived, this,
            [&sensor, requests, done, action = std::move(action)] {
                // The flag is set before the action is called: an action may run the event loop
                // itself, as the pause test does, and a further request would otherwise start it a
                // second time.
                if (!*done && sensor.engine().requestsReceived() >= requests) {
                    *done = true;
                    action();
                }
            });
}

// The same checks run over both transports, with fewer cycles on the serial one.
void MeasurementRunTest::countedRunWritesItsRowsAndRestoresTheMenus_data() {
    QTest::addColumn<SensorConfig::Transport>("transport");
    QTest::addColumn<int>("count");
    QTest::newRow("TCP") << SensorConfig::Transport::Tcp << 10;
    QTest::newRow("RS-232") << SensorConfig::Transport::Pty << 4;
}

void MeasurementRunTest::countedRunWritesItsRowsAndRestoresTheMenus() {
    QFETCH(SensorConfig::Transport, transport);
    QFETCH(int, count);
    addSensor(2, transport);
    setRecordMode(Counted, 0, count);
    ui::setDimmed(menu().print, true); // a state of its own that the run must put back
    start();
    QCOMPARE(rowsOf(dataFile(2)).size(), count);
    QCOMPARE(model().sensor(2).measurementCount, double(count));
    QCOMPARE(model().panels.sensorDisplay(2)->status->text(), QStringLiteral("SIM 2"));
    // After a run the menu is back as it was before it: Start can be used while Pause, Continue
    // and Stop cannot. Print stays dimmed because the run restores the state it found and does not
    // simply enable everything.
    QVERIFY(!ui::isDimmed(menu().runStart));
    QVERIFY(ui::isDimmed(menu().runPause));
    QVERIFY(ui::isDimmed(menu().runContinue));
    QVERIFY(ui::isDimmed(menu().runStop));
    QVERIFY(!ui::isDimmed(menu().file));
    QVERIFY(!ui::isDimmed(menu().configure));
    QVERIFY(ui::isDimmed(menu().print));
    QVERIFY(model().runReachedLoop);
    QCOMPARE(model().slot(2).tcpConnected, quint16(0));
}

void MeasurementRunTest::dataFilesHoldHeaderAndRows() {
    SensorConfig config;
    config.setXs = 512;
    config.setYi = 480;
    config.setIntM = 300;
    addSensor(1, SensorConfig::Transport::Tcp, config);
    addSensor(3, SensorConfig::Transport::Tcp);
    ui::ProductParameterPanel* parameters = model().panels.prodparap();
    parameters->enableOf(1)->setValue(1);
    parameters->paramOf(1)->setText(QStringLiteral("Lot7"));
    // Parameter 1 is used in the file names, so both files begin with Lot7. Parameter 6 is enabled
    // but not used there, and appears in the header alone.
    model().panels.outputp()->useParamOf(1)->setValue(1);
    parameters->enableOf(6)->setValue(1);
    parameters->paramOf(6)->setText(QStringLiteral("Operator"));
    // Answers the one prompt of this run, which asks for the Operator value; the header then shows
    // "Operator = Kim".
    m_station->popups.answerPrompt(QStringLiteral("Kim"));
    setRecordMode(Counted, 0, 5);
    start();

    // Compared byte for byte, including the doubled carriage return after the last parameter. The
    // set values are those given to the simulated sensor above, so this also shows that they were
    // read from it.
    const QByteArray header = "\tData Monitoring Results \r\n\r\nSensor:\tLine 1\r\n"
                              "Parameter 1:\tLot7\r\nParameter 6:\tOperator = Kim\r\r\n"
                              "Setvalue for X s = 512\r\nSetvalue for Y i = 480\r\n"
                              "Setvalue for INT M = 300\r\n\r\nDate\tTime\tX s\tY i\tDelta C\t\r\n";
    const QString first = dataDirectory() + QStringLiteral("/Lot7_Line 1.dat");
    QCOMPARE(readFile(first).left(header.size()), header);
    // A row is a date, a time and three whole numbers that may be negative, each followed by a
    // tab, with the carriage return at the end.
    const QRegularExpression row(QStringLiteral(
        "^\\d\\d-\\d\\d-\\d{4}\\t\\d\\d:\\d\\d:\\d\\d\\t-?\\d+\\t-?\\d+\\t-?\\d+\\t\\r$"));
    for (const QString& path : {first, dataDirectory() + QStringLiteral("/Lot7_Line 3.dat")}) {
        const QList<QByteArray> rows = rowsOf(path);
        QCOMPARE(rows.size(), 5);
        for (const QByteArray& line : rows)
            QVERIFY2(row.match(QString::fromLatin1(line)).hasMatch(), line.constData());
    }
    QCOMPARE(model().panels.sensorDisplay(1)->setXs->value(), 512.0);
}

void MeasurementRunTest::sensorMissingCyclesDoesNotStretchTheRun() {
    addSensor(1, SensorConfig::Transport::Tcp);
    SimulatedSensor& quiet = addSensor(2, SensorConfig::Transport::Tcp);
    // The set-up takes four requests; after one measurement the sensor falls silent.
    onRequest(quiet, 6, [&quiet] { quiet.config().faults.silent = true; });
    setRecordMode(Counted, 0, 4);
    start();
    // Missed cycles count as cycles: the other sensor gets its four rows and no more, although the
    // silent one falls short.
    QCOMPARE(rowsOf(dataFile(1)).size(), 4);
    QCOMPARE(rowsOf(dataFile(2)).size(), 1);
    // isVisibleTo asks whether the indicator would show if its panel did, so the check does not
    // need the panel to be on screen.
    QVERIFY(model().panels.sensorDisplay(2)->noData->isVisibleTo(model().panels.sensorDisplay(2)));
    QVERIFY(!model().panels.sensorDisplay(1)->noData->isVisibleTo(model().panels.sensorDisplay(1)));
}

// Pauses at the first measurement, waits until the next cycle is due, continues, and stops at the
// next request. Comparing the request counts shows that nothing was sent during the pause and
// exactly one request after it.
void MeasurementRunTest::pauseHoldsRequestsUntilContinue() {
    SimulatedSensor& sensor = addSensor(1, SensorConfig::Transport::Tcp);
    setRecordMode(Continuous, 2, 0);
    int requestsWhenPaused = -1;
    bool tickCameDuringPause = false;
    int requestsBeforeContinue = -1;
    onRequest(sensor, 5, [&] {
        menu().runPause->trigger();
        QVERIFY(!ui::isDimmed(menu().print));
        requestsWhenPaused = sensor.engine().requestsReceived();
        // Paused longer than an interval: the next cycle is due at once on Continue.
        ui::waitUntil([&] { return model().waitingForTick == 0; }, ui::Deadline::in(Patience));
        // Read again after the wait, so that a wait that ran out of time leaves this false and
        // fails the test.
        tickCameDuringPause = model().waitingForTick == 0;
        requestsBeforeContinue = sensor.engine().requestsReceived();
        const double continued = ui::Timer();
        menu().runContinue->trigger();
        QVERIFY(ui::isDimmed(menu().print));
        onRequest(sensor, requestsBeforeContinue + 1, [this, continued] {
            // Well before the next tick could have come.
            QVERIFY(ui::Timer() - continued < 1.5);
            menu().runStop->trigger();
        });
    });
    start();
    QVERIFY(tickCameDuringPause);
    QCOMPARE(requestsBeforeContinue, requestsWhenPaused);
    QCOMPARE(sensor.engine().requestsReceived(), requestsBeforeContinue + 1);
}

void MeasurementRunTest::stopWhilePausedEndsWithoutAnotherCycle() {
    SimulatedSensor& sensor = addSensor(1, SensorConfig::Transport::Tcp);
    setRecordMode(Continuous, 0, 0);
    onRequest(sensor, 5, [this] {
        menu().runPause->trigger();
        // Stop is left to the event loop, so it comes after the handler for Pause has returned, as
        // a separate action on a run that is already paused.
        QTimer::singleShot(0, this, [this] { menu().runStop->trigger(); });
    });
    start();
    // The four set-up requests and one measurement. The reply to that measurement is still written
    // although Pause came before it, hence the one row.
    QCOMPARE(sensor.engine().requestsReceived(), 5);
    QCOMPARE(rowsOf(dataFile(1)).size(), 1);
}

void MeasurementRunTest::streamingTakesFramesAndStopsTheOutput() {
    SensorConfig config;
    config.rateHz = 200;
    SimulatedSensor& tcp = addSensor(1, SensorConfig::Transport::Tcp, config);
    SimulatedSensor& serial = addSensor(2, SensorConfig::Transport::Pty, config);
    setRecordMode(Streaming, 0, 0);
    QTimer stopper;
    // Streamed frames come without a request for each, so onRequest cannot count them; a timer
    // looks at the measurement counts every 10 ms and stops the run when both sensors have at
    // least 50.
    connect(&stopper, &QTimer::timeout, this, [&] {
        if (model().sensor(1).measurementCount >= 50 && model().sensor(2).measurementCount >= 50)
            menu().runStop->trigger();
    });
    stopper.start(10);
    start();
    // Stopping the run must also switch off the output of both sensors, or they would go on
    // sending.
    QVERIFY(!tcp.engine().continuousOutput());
    QVERIFY(!serial.engine().continuousOutput());
    // How many frames arrive before Stop takes effect varies, so the rows are compared with the
    // station's own count and not with a fixed number.
    for (int n : {1, 2})
        QCOMPARE(rowsOf(dataFile(n)).size(), qsizetype(model().sensor(n).measurementCount));
}

void MeasurementRunTest::droppedSensorsSitOutTheRun() {
    SensorConfig silent;
    silent.faults.silent = true;
    addSensor(1, SensorConfig::Transport::Tcp, silent);
    addSensor(2, SensorConfig::Transport::Tcp);
    addSensor(4, SensorConfig::Transport::Tcp, silent);
    // One answer for each of the two silent sensors. Both say to proceed, so the run goes on with
    // sensor 2 alone.
    m_station->popups.answerConfirm(true);
    m_station->popups.answerConfirm(true);
    setRecordMode(Counted, 0, 2);
    start();
    const auto& records = m_station->popups.records();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].title, QStringLiteral("ATTENTION!"));
    QCOMPARE(records[0].text,
             QStringLiteral("Can not establish connection to Sensor:\nLine 1\nPlease check "
                            "connection or disable sensor.\n\nDo you want to proceed anyway?"));
    QCOMPARE(model().panels.sensorDisplay(1)->status->text(), QStringLiteral("CONNECTION FAILURE"));
    QCOMPARE(rowsOf(dataFile(2)).size(), 2);
    // A sensor left out of the run gets no data file, not even an empty one.
    QVERIFY(!QFile::exists(dataFile(1)));
    QVERIFY(!QFile::exists(dataFile(4)));
    // The operator's enable setting is left as it was.
    QCOMPARE(model().panels.sensorSub(1)->enable->value(), 1);
}

void MeasurementRunTest::refusingASensorAbortsTheRun() {
    SensorConfig silent;
    silent.faults.silent = true;
    SimulatedSensor& first = addSensor(1, SensorConfig::Transport::Tcp);
    addSensor(3, SensorConfig::Transport::Tcp, silent);
    SimulatedSensor& later = addSensor(5, SensorConfig::Transport::Tcp);
    // The answers are queued in the order of the popups: first the refusal to go on without sensor
    // 3, then the message that the recording was aborted.
    m_station->popups.answerConfirm(false);
    m_station->popups.acknowledgeMessage();
    start();
    QCOMPARE(m_station->popups.records().last().title, QStringLiteral("INFO!"));
    QCOMPARE(m_station->popups.records().last().text, QStringLiteral("Recording aborted."));
    // Sensors are connected in the order of their numbers, so the refusal at sensor 3 comes before
    // sensor 5 is asked anything.
    QCOMPARE(later.engine().requestsReceived(), 0);
    // Sensor 1 was already connected and has to be released. The simulator learns of this through
    // the event loop, hence the wait.
    QVERIFY(ui::waitUntil([&] { return !first.hasClient(); }, ui::Deadline::in(Patience)));
    // Files are created after the connection phase, so an aborted start leaves none, even for a
    // sensor that was connected.
    QVERIFY(!QFile::exists(dataFile(1)));
    QVERIFY(!model().runReachedLoop);
    QVERIFY(!ui::isDimmed(menu().runStart));
}

void MeasurementRunTest::connectionDropMidRunKeepsTheRows() {
    SensorConfig dropping;
    // Three set-up replies and two measurements; the connection ends with the third.
    dropping.faults.dropAfterFrames = 6;
    // The healthy sensor has to complete its five cycles while the other keeps the two rows it had
    // before the drop. The set-up sends four requests but counts as three reply frames, so this
    // limit differs from the request numbers used with onRequest.
    addSensor(1, SensorConfig::Transport::Tcp);
    addSensor(2, SensorConfig::Transport::Tcp, dropping);
    setRecordMode(Counted, 0, 5);
    start();
    QCOMPARE(rowsOf(dataFile(1)).size(), 5);
    QCOMPARE(rowsOf(dataFile(2)).size(), 2);
    QCOMPARE(model().panels.sensorDisplay(2)->status->text(),
             QStringLiteral("Sensor is Disconnected."));
}

void MeasurementRunTest::stopDuringConnectionCreatesNoFiles() {
    SensorConfig slow;
    // The late reply keeps sensor 1 in its connection phase while Stop, triggered by its first
    // request, takes effect.
    slow.faults.delayMs = 200;
    SimulatedSensor& first = addSensor(1, SensorConfig::Transport::Tcp, slow);
    SimulatedSensor& second = addSensor(2, SensorConfig::Transport::Tcp);
    onRequest(first, 1, [this] { menu().runStop->trigger(); });
    start();
    // Stop is honoured between sensors: the second is not asked, and the run ends before it
    // creates files or reaches its loop.
    QCOMPARE(second.engine().requestsReceived(), 0);
    QVERIFY(!QFile::exists(dataFile(1)));
    QVERIFY(!model().runReachedLoop);
    QVERIFY(!ui::isDimmed(menu().runStart));
}

void MeasurementRunTest::closingTheWindowEndsTheRun() {
    SimulatedSensor& sensor = addSensor(1, SensorConfig::Transport::Tcp);
    setRecordMode(Continuous, 0, 0);
    // Calls the main panel's callback with the close event, as closing the window would. Request 6
    // is the second measurement, and its reply is still written, which makes two rows.
    onRequest(sensor, 6, [this] { app::CBF_MAINP(model(), ui::PanelEvent::Close); });
    start();
    QCOMPARE(model().running, quint16(0));
    QCOMPARE(rowsOf(dataFile(1)).size(), 2);
    QVERIFY(ui::waitUntil([&] { return !sensor.hasClient(); }, ui::Deadline::in(Patience)));
}

// Makes the application object that the panels, menus and timers of these tests need.
QTEST_MAIN(MeasurementRunTest)
#include "tst_measurementrun.moc"
