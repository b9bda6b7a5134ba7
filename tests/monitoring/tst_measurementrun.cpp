// Whole measurement runs against simulated sensors: the Run menu, the record modes, the sensors'
// failures and the data files they leave.

#include "MeasurementRows.h"
#include "RowStatistics.h"
#include "ShownDisplay.h"
#include "SimulatedRun.h"
#include "app/MainWindow.h"
#include "configuration/ConfigurationPanelActions.h"
#include "monitoring/RunSummaryFile.h"
#include "station/Measurement.h"
#include "ui/charts/ControlChart.h"
#include "ui/charts/Histogram.h"
#include "ui/controls/AlarmMarker.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <bit>

using simulator::SensorConfig;
using simulator::SimulatedSensor;

class MeasurementRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void countedRunWritesItsRowsAndRestoresTheMenus_data();
    void countedRunWritesItsRowsAndRestoresTheMenus();
    void dataFilesHoldHeaderAndRows();
    void sensorMissingCyclesDoesNotStretchTheRun();
    void noDataLeftByARunGoesWhenTheSensorDelivers();
    void runMenusFollowTheRunState();
    void pauseHoldsRequestsUntilContinue();
    void stopWhilePausedEndsWithoutAnotherCycle();
    void streamingTakesFramesAndStopsTheOutput();
    void serialStreamsAreRecordedAsWholeFrames_data();
    void serialStreamsAreRecordedAsWholeFrames();
    void unusableSettingsAreRefusedBeforeAnyOrder_data();
    void unusableSettingsAreRefusedBeforeAnyOrder();
    void droppedSensorsSitOutTheRun();
    void refusingASensorAbortsTheRun();
    void refusedNameStaysOutOfTheRun_data();
    void refusedNameStaysOutOfTheRun();
    void stopDuringConnectionCreatesNoFiles_data();
    void stopDuringConnectionCreatesNoFiles();
    void closingTheWindowEndsTheRun();
    void endedRunShowsItsLastMeasurement_data();
    void endedRunShowsItsLastMeasurement();
    void pausedRunShowsItsLastMeasurement();
    void runStatisticsFollowTheDataFiles();
    void summaryThatCannotBeWrittenIsTold();

private:
    std::unique_ptr<SimulatedRun> m_run;

    // The numbers and the Delta C marking sensor n's panel shows now, and the count its data file
    // and model say.
    void verifyDisplayShows(int n, qint16 xs, qint16 yi, qint16 deltaC);

    window::StationWindow& window() { return m_run->window; }
    model::StationModel& model() { return m_run->model; }
    const ui::MainMenuBar& menu() { return m_run->menu(); }
    // The Run items, and the menus a run dims, that are available now.
    QString availableMenus();
    QString dataDirectory() const { return m_run->dataDirectory(); }
    QString dataFile(int n) const { return m_run->dataFile(n); }
    SimulatedSensor& addSensor(int n, SensorConfig::Transport transport, SensorConfig config = {}) {
        return m_run->addSensor(n, transport, std::move(config));
    }
    void setRecordMode(RecordMode mode, int interval, int count) {
        m_run->setRecordMode(mode, interval, count);
    }
    void start() { m_run->run(); }
    void onRequest(SimulatedSensor& sensor, int requests, std::function<void()> action) {
        ::onRequest(this, sensor, requests, std::move(action));
    }
};

void MeasurementRunTest::init() {
    m_run = std::make_unique<SimulatedRun>();
    QVERIFY(m_run->start());
}

void MeasurementRunTest::cleanup() {
    QCOMPARE(m_run->testStation.popups.pendingAnswers(), 0);
    m_run.reset();
}

void MeasurementRunTest::countedRunWritesItsRowsAndRestoresTheMenus_data() {
    QTest::addColumn<SensorConfig::Transport>("transport");
    QTest::addColumn<int>("count");
    QTest::newRow("TCP") << SensorConfig::Transport::Tcp << 10;
    QTest::newRow("RS-232") << SensorConfig::Transport::Pty << 4;
}

void MeasurementRunTest::countedRunWritesItsRowsAndRestoresTheMenus() {
    QFETCH(SensorConfig::Transport, transport);
    QFETCH(int, count);
    SimulatedSensor& sensor = addSensor(2, transport);
    setRecordMode(Counted, 0, count);
    ui::setDimmed(menu().print, true); // a state of its own that the run must put back
    start();
    QCOMPARE(dataRowsOf(dataFile(2)).size(), count);
    QCOMPARE(model().sensor(2).measurementCount, count);
    QCOMPARE(window().panels.sensorDisplay(2)->status->text(), QStringLiteral("SIM 2"));
    QVERIFY(!ui::isDimmed(menu().runStart));
    QVERIFY(ui::isDimmed(menu().runPause));
    QVERIFY(ui::isDimmed(menu().runContinue));
    QVERIFY(ui::isDimmed(menu().runStop));
    QVERIFY(!ui::isDimmed(menu().file));
    QVERIFY(!ui::isDimmed(menu().configure));
    QVERIFY(ui::isDimmed(menu().print));
    QVERIFY(model().runReachedLoop());
    // The run's end closes its links.
    if (transport == SensorConfig::Transport::Tcp)
        QTRY_VERIFY(!sensor.hasClient());
}

void MeasurementRunTest::dataFilesHoldHeaderAndRows() {
    SensorConfig config;
    config.setXs = 512;
    config.setYi = 480;
    config.setIntM = 300;
    addSensor(1, SensorConfig::Transport::Tcp, config);
    addSensor(3, SensorConfig::Transport::Tcp);
    ui::ProductParameterPanel* parameters = window().panels.productParameterPanel();
    parameters->enableOf(1)->setValue(1);
    parameters->paramOf(1)->setText(QStringLiteral("Lot7"));
    window().panels.outputFilePanel()->useParamOf(1)->setValue(1);
    parameters->enableOf(6)->setValue(1);
    parameters->paramOf(6)->setText(QStringLiteral("Operator"));
    m_run->testStation.popups.answerPrompt(QStringLiteral("Kim"));
    setRecordMode(Counted, 0, 5);
    start();

    const QByteArray header = "\tData Monitoring Results \r\n\r\nSensor:\tLine 1\r\n"
                              "Parameter 1:\tLot7\r\nParameter 6:\tOperator = Kim\r\r\n"
                              "Setvalue for X s = 512\r\nSetvalue for Y i = 480\r\n"
                              "Setvalue for INT M = 300\r\n\r\nDate\tTime\tX s\tY i\tDelta C\t\r\n";
    const QString first = dataDirectory() + QStringLiteral("/Lot7_Line 1.dat");
    QCOMPARE(readFile(first).left(header.size()), header);
    const QRegularExpression row(QStringLiteral(
        "^\\d\\d-\\d\\d-\\d{4}\\t\\d\\d:\\d\\d:\\d\\d\\t-?\\d+\\t-?\\d+\\t-?\\d+\\t\\r$"));
    for (const QString& path : {first, dataDirectory() + QStringLiteral("/Lot7_Line 3.dat")}) {
        const QByteArrayList rows = dataRowsOf(path);
        QCOMPARE(rows.size(), 5);
        for (const QByteArray& line : rows)
            QVERIFY2(row.match(QString::fromLatin1(line)).hasMatch(), line.constData());
    }
    QCOMPARE(window().panels.sensorDisplay(1)->setXs->value(), 512.0);
}

void MeasurementRunTest::sensorMissingCyclesDoesNotStretchTheRun() {
    addSensor(1, SensorConfig::Transport::Tcp);
    SimulatedSensor& quiet = addSensor(2, SensorConfig::Transport::Tcp);
    // The set-up takes four requests; after one measurement the sensor falls silent.
    onRequest(quiet, 6, [&quiet] { quiet.config().faults.silent = true; });
    setRecordMode(Counted, 0, 4);
    start();
    QCOMPARE(dataRowsOf(dataFile(1)).size(), 4);
    QCOMPARE(dataRowsOf(dataFile(2)).size(), 1);
    QVERIFY(
        window().panels.sensorDisplay(2)->noData->isVisibleTo(window().panels.sensorDisplay(2)));
    QVERIFY(
        !window().panels.sensorDisplay(1)->noData->isVisibleTo(window().panels.sensorDisplay(1)));
}

// A run ends with a sensor's no-data sign up; it stays up until that sensor delivers in the next
// run, and then goes.
void MeasurementRunTest::noDataLeftByARunGoesWhenTheSensorDelivers() {
    SimulatedSensor& quiet = addSensor(2, SensorConfig::Transport::Tcp);
    onRequest(quiet, 6, [&quiet] { quiet.config().faults.silent = true; });
    setRecordMode(Counted, 0, 3);
    start();
    QVERIFY(m_run->noDataShown(2));

    quiet.config().faults.silent = false;
    bool shownAtTheNextStart = false;
    const QObject watching;
    connect(&m_run->testStation.run(), &monitoring::RunController::stateChanged, &watching,
            [&](station::RunState state) {
                if (state == station::RunState::SettingUp)
                    shownAtTheNextStart = m_run->noDataShown(2);
            });
    m_run->testStation.popups.answerConfirm(true); // the data file of the first run is replaced
    start();
    QVERIFY(shownAtTheNextStart);
    QCOMPARE(dataRowsOf(dataFile(2)).size(), 3);
    QVERIFY(!m_run->noDataShown(2));
}

QString MeasurementRunTest::availableMenus() {
    const ui::MainMenuBar& bar = menu();
    QStringList available;
    for (const QAction* item : {bar.runStart, bar.runPause, bar.runContinue, bar.runStop})
        if (!ui::isDimmed(item))
            available << item->text().remove(u'&');
    for (const QMenu* other : {bar.file, bar.configure, bar.password, bar.print})
        if (!ui::isDimmed(other))
            available << other->title().remove(u'&');
    return available.join(u' ');
}

// The menus through a run's states: a Pause during the set-up holds the first cycle, and the
// run has something to print only once it stands still; a Stop changes nothing until the end.
void MeasurementRunTest::runMenusFollowTheRunState() {
    SimulatedSensor& sensor = addSensor(1, SensorConfig::Transport::Tcp);
    setRecordMode(Continuous, 0, 0);
    ui::setDimmed(menu().configure, true); // locked: a state of its own that the run puts back
    QStringList shown;
    const QObject watching;
    connect(&m_run->testStation.run(), &monitoring::RunController::stateChanged, &watching,
            [&](station::RunState state) {
                shown << availableMenus();
                if (state == station::RunState::Paused)
                    QTimer::singleShot(0, &watching, [this] { menu().runContinue->trigger(); });
            });
    onRequest(sensor, 1, [&] {
        menu().runPause->trigger();
        shown << availableMenus();
    });
    onRequest(sensor, SetUpRequests + 1, [this] { menu().runStop->trigger(); });
    start();
    QCOMPARE(shown, (QStringList{
                        "Pause Stop",                // setting up
                        "Continue Stop",             // Pause during the set-up
                        "Continue Stop Print",       // the loop begins held
                        "Pause Stop",                // Continue
                        "Pause Stop",                // stopping
                        "Start File Password Print", // ended
                    }));
    QCOMPARE(availableMenus(), shown.last());
}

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
        QSignalSpy ticks(window().panels.mainWindow()->timer, &QTimer::timeout);
        tickCameDuringPause = ticks.wait(int(Patience * 1000));
        requestsBeforeContinue = sensor.engine().requestsReceived();
        const double continued = ui::monotonicSeconds();
        menu().runContinue->trigger();
        QVERIFY(ui::isDimmed(menu().print));
        onRequest(sensor, requestsBeforeContinue + 1, [this, continued] {
            // Well before the next tick could have come.
            QVERIFY(ui::monotonicSeconds() - continued < 1.5);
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
        QTimer::singleShot(0, this, [this] { menu().runStop->trigger(); });
    });
    start();
    QCOMPARE(sensor.engine().requestsReceived(), 5);
    QCOMPARE(dataRowsOf(dataFile(1)).size(), 1);
}

void MeasurementRunTest::streamingTakesFramesAndStopsTheOutput() {
    SensorConfig config;
    config.rateHz = 200;
    SimulatedSensor& tcp = addSensor(1, SensorConfig::Transport::Tcp, config);
    SimulatedSensor& serial = addSensor(2, SensorConfig::Transport::Pty, config);
    setRecordMode(Streaming, 0, 0);
    QTimer stopper;
    connect(&stopper, &QTimer::timeout, this, [&] {
        if (model().sensor(1).measurementCount >= 50 && model().sensor(2).measurementCount >= 50)
            menu().runStop->trigger();
    });
    stopper.start(10);
    start();
    // The stop order is on its way to both.
    QTRY_VERIFY(!tcp.engine().continuousOutput());
    QTRY_VERIFY(!serial.engine().continuousOutput());
    for (int n : {1, 2})
        QCOMPARE(dataRowsOf(dataFile(n)).size(), model().sensor(n).measurementCount);
}

void MeasurementRunTest::serialStreamsAreRecordedAsWholeFrames_data() {
    QTest::addColumn<int>("sensors");
    QTest::addColumn<bool>("lineRate"); // frames back to back, as fast as the line allows
    QTest::addColumn<int>("extraBytes");
    QTest::addColumn<int>("breakEvery");
    QTest::addColumn<int>("rowsEach");
    QTest::newRow("eight sensors at the line rate") << 8 << true << 0 << 0 << 640;
    QTest::newRow("garbage behind every frame") << 1 << false << 5 << 0 << 16;
    QTest::newRow("bytes lost from every fourth frame") << 1 << false << 0 << 4 << 16;
}

// Serial bytes arrive a UART's piece at a time at 115200 baud. Every row must be one whole frame
// as the sensor sent it (the simulated frames carry a check word and a frame counter), and the
// only frames without a row are those broken on the line and those the station's input queue
// had to drop, which it counts.
void MeasurementRunTest::serialStreamsAreRecordedAsWholeFrames() {
    QFETCH(int, sensors);
    QFETCH(bool, lineRate);
    QFETCH(int, extraBytes);
    QFETCH(int, breakEvery);
    QFETCH(int, rowsEach);
    SensorConfig config;
    config.flood = lineRate;
    config.rateHz = 20; // pauses between frames long enough to tell a broken one
    config.faults.breakEvery = breakEvery;
    for (int n = 1; n <= sensors; ++n) {
        SimulatedSensor& sensor = addSensor(n, SensorConfig::Transport::Pty, config);
        // Garbage only once the sensor streams: the set-up replies must come whole.
        onRequest(sensor, SetUpRequests + 1,
                  [&sensor, extraBytes] { sensor.config().faults.extraBytes = extraBytes; });
    }
    for (int item = 1; item <= station::DataItemCount; ++item)
        window().panels.outputFilePanel()->saveDataOf(item)->setValue(1);
    setRecordMode(Streaming, 0, 0);

    const ui::Deadline patience = ui::Deadline::in(3 * Patience);
    QTimer stopper;
    connect(&stopper, &QTimer::timeout, this, [&] {
        bool enough = true;
        for (int n = 1; n <= sensors; ++n)
            enough = enough && model().sensor(n).measurementCount >= rowsEach;
        if (enough || patience.passed())
            menu().runStop->trigger();
    });
    stopper.start(10);
    start();

    const auto isBroken = [breakEvery](int sequence) {
        return breakEvery > 0 && (sequence + 1) % breakEvery == 0;
    };
    for (int n = 1; n <= sensors; ++n) {
        const QByteArrayList rows = dataRowsOf(dataFile(n));
        QCOMPARE(rows.size(), model().sensor(n).measurementCount);
        QVERIFY2(rows.size() >= rowsEach, qPrintable(QString::number(rows.size())));
        int expected = 0;
        quint64 missing = 0;
        for (const QByteArray& row : rows) {
            const auto measurement = measurementOfRow(row);
            QVERIFY2(measurement, row.constData());
            const simulator::SensorEngine::MeasurementValues& values = *measurement;
            QVERIFY2(simulator::SensorEngine::isWholeMeasurement(values), row.constData());
            const int sequence = simulator::SensorEngine::sequenceOf(values);
            QVERIFY2(sequence >= expected && !isBroken(sequence), row.constData());
            for (; expected < sequence; ++expected)
                missing += isBroken(expected) ? 0 : 1;
            expected = sequence + 1;
        }
        QCOMPARE(missing, model().sensor(n).overrunFrames);
    }
}

void MeasurementRunTest::droppedSensorsSitOutTheRun() {
    SensorConfig silent;
    silent.faults.silent = true;
    addSensor(1, SensorConfig::Transport::Tcp, silent);
    addSensor(2, SensorConfig::Transport::Tcp);
    addSensor(4, SensorConfig::Transport::Tcp, silent);
    m_run->testStation.popups.answerConfirm(true);
    m_run->testStation.popups.answerConfirm(true);
    setRecordMode(Counted, 0, 2);
    start();
    const auto& records = m_run->testStation.popups.records();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].title, QStringLiteral("ATTENTION!"));
    QCOMPARE(records[0].text,
             QStringLiteral("Can not establish connection to Sensor:\nLine 1\nPlease check "
                            "connection or disable sensor.\n\nDo you want to proceed anyway?"));
    QCOMPARE(window().panels.sensorDisplay(1)->status->text(),
             QStringLiteral("CONNECTION FAILURE"));
    QCOMPARE(dataRowsOf(dataFile(2)).size(), 2);
    QVERIFY(!QFile::exists(dataFile(1)));
    QVERIFY(!QFile::exists(dataFile(4)));
    // The operator's enable setting is left as it was.
    QCOMPARE(window().panels.sensorSub(1)->enable->value(), 1);
}

void MeasurementRunTest::refusingASensorAbortsTheRun() {
    SensorConfig silent;
    silent.faults.silent = true;
    SimulatedSensor& first = addSensor(1, SensorConfig::Transport::Tcp);
    addSensor(3, SensorConfig::Transport::Tcp, silent);
    SimulatedSensor& later = addSensor(5, SensorConfig::Transport::Tcp);
    m_run->testStation.popups.answerConfirm(false);
    m_run->testStation.popups.acknowledgeMessage();
    start();
    QCOMPARE(m_run->testStation.popups.records().last().title, QStringLiteral("INFO!"));
    QCOMPARE(m_run->testStation.popups.records().last().text, QStringLiteral("Recording aborted."));
    QCOMPARE(later.engine().requestsReceived(), 0);
    QVERIFY(ui::waitUntil([&] { return !first.hasClient(); }, ui::Deadline::in(Patience)));
    QVERIFY(!QFile::exists(dataFile(1)));
    QVERIFY(!model().runReachedLoop());
    QVERIFY(!ui::isDimmed(menu().runStart));
}

void MeasurementRunTest::refusedNameStaysOutOfTheRun_data() {
    QTest::addColumn<bool>("answers");
    QTest::newRow("the sensor answers") << true;
    QTest::newRow("the sensor does not answer") << false;
}

// The operator types a name with a colon; the configuration panel warns and the display panel
// keeps the name it had. The run takes that one: for its data file, and in its question about a
// sensor that does not answer.
void MeasurementRunTest::refusedNameStaysOutOfTheRun() {
    QFETCH(bool, answers);
    SensorConfig config;
    config.faults.silent = !answers;
    addSensor(1, SensorConfig::Transport::Tcp, config);
    ui::TextField* name = window().panels.sensorSub(1)->name;
    ui::ScriptedPopupService& popups = m_run->testStation.popups;
    popups.acknowledgeMessage(); // the warning
    name->clear();
    QTest::keyClicks(name, QStringLiteral("Line:1"));
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(popups.records().size(), 1);
    QCOMPARE(window().panels.sensorDisplay(1)->name->text(), QStringLiteral("Line 1"));

    setRecordMode(Counted, 0, 2);
    if (!answers) {
        popups.answerConfirm(false);
        popups.acknowledgeMessage(); // "Recording aborted."
    }
    start();
    const auto& records = popups.records();
    if (answers) {
        QCOMPARE(records.size(), 1);
        QCOMPARE(dataRowsOf(dataFile(1)).size(), 2);
        QVERIFY(readFile(dataFile(1)).contains("Sensor:\tLine 1\r"));
        return;
    }
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[1].text,
             QStringLiteral("Can not establish connection to Sensor:\nLine 1\nPlease check "
                            "connection or disable sensor.\n\nDo you want to proceed anyway?"));
    QCOMPARE(records[2].text, QStringLiteral("Recording aborted."));
}

void MeasurementRunTest::stopDuringConnectionCreatesNoFiles_data() {
    QTest::addColumn<int>("stopAtRequest");
    QTest::newRow("pause before the identification") << 1;
    QTest::newRow("identification under way") << 2;
    QTest::newRow("set-up read under way") << 3;
}

// Stop ends the set-up's waits at once: the slow sensor gets no further order, the next sensor
// none at all.
void MeasurementRunTest::stopDuringConnectionCreatesNoFiles() {
    QFETCH(int, stopAtRequest);
    SensorConfig slow;
    slow.faults.delayMs = 200;
    SimulatedSensor& first = addSensor(1, SensorConfig::Transport::Tcp, slow);
    SimulatedSensor& second = addSensor(2, SensorConfig::Transport::Tcp);
    onRequest(first, stopAtRequest, [this] { menu().runStop->trigger(); });
    start();
    QVERIFY(ui::waitUntil([&] { return !first.hasClient(); }, ui::Deadline::in(Patience)));
    QCOMPARE(first.engine().requestsReceived(), stopAtRequest);
    QCOMPARE(second.engine().requestsReceived(), 0);
    QVERIFY(!QFile::exists(dataFile(1)));
    QVERIFY(!model().runReachedLoop());
    QVERIFY(!ui::isDimmed(menu().runStart));
}

void MeasurementRunTest::closingTheWindowEndsTheRun() {
    SimulatedSensor& sensor = addSensor(1, SensorConfig::Transport::Tcp);
    setRecordMode(Continuous, 0, 0);
    onRequest(sensor, 6, [this] { m_run->testStation.panels().mainWindow()->close(); });
    start();
    QCOMPARE(model().runState(), station::RunState::Idle);
    QCOMPARE(dataRowsOf(dataFile(1)).size(), 2);
    QVERIFY(ui::waitUntil([&] { return !sensor.hasClient(); }, ui::Deadline::in(Patience)));
}

void MeasurementRunTest::verifyDisplayShows(int n, qint16 xs, qint16 yi, qint16 deltaC) {
    const ui::SensorDisplayPanel* display = window().panels.sensorDisplay(n);
    QVERIFY(!ui::displayRefreshPending());
    QCOMPARE(shownText(display->count),
             ui::NumericIndicator::textOf(model().sensor(n).measurementCount));
    QCOMPARE(shownText(display->xs), ui::NumericIndicator::textOf(xs));
    QCOMPARE(shownText(display->yi), ui::NumericIndicator::textOf(yi));
    QCOMPARE(shownText(display->deltaC), ui::NumericIndicator::textOf(deltaC));
    const bool marked = station::isOutOfTolerance(deltaC, model().sensor(n).deltaCTolerance);
    QCOMPARE(shownMarking(display->deltaC),
             marked ? ui::OutOfToleranceColour : ui::NoMarkingColour);
}

void MeasurementRunTest::endedRunShowsItsLastMeasurement_data() {
    QTest::addColumn<RecordMode>("mode");
    QTest::newRow("counted") << Counted;
    QTest::newRow("streaming, stopped") << Streaming;
}

void MeasurementRunTest::endedRunShowsItsLastMeasurement() {
    QFETCH(RecordMode, mode);
    SensorConfig config;
    config.rateHz = 500;
    addSensor(1, SensorConfig::Transport::Tcp, config);
    setRecordMode(mode, 0, 4);
    QTimer stopper;
    connect(&stopper, &QTimer::timeout, this, [this] {
        if (model().sensor(1).measurementCount >= 100)
            menu().runStop->trigger();
    });
    stopper.start(5);
    start();
    // The last row of the data file holds the last measurement: X s, Y i and Delta C.
    const QByteArrayList rows = dataRowsOf(dataFile(1));
    QCOMPARE(rows.size(), model().sensor(1).measurementCount);
    const QByteArrayList columns = rows.last().split('\t');
    verifyDisplayShows(1, qint16(columns[2].toInt()), qint16(columns[3].toInt()),
                       qint16(columns[4].toInt()));
}

void MeasurementRunTest::pausedRunShowsItsLastMeasurement() {
    SensorConfig config;
    config.rateHz = 500;
    addSensor(1, SensorConfig::Transport::Tcp, config);
    setRecordMode(Streaming, 0, 0);
    // The measurement taken last, as the listeners hear of it.
    struct LastMeasurement : model::StationEvents {
        station::MeasurementValues values;
        void measurementTaken(const station::Measurement& measurement) override {
            values = measurement.values;
        }
    } listener;
    model().addListener(&listener);
    const station::MeasurementValues& last = listener.values;
    bool checked = false;
    QTimer pauser;
    connect(&pauser, &QTimer::timeout, this, [&] {
        if (checked || model().sensor(1).measurementCount < 100)
            return;
        checked = true;
        menu().runPause->trigger();
        verifyDisplayShows(1, last[station::DataItem::Xs], last[station::DataItem::Yi],
                           last[station::DataItem::DeltaC]);
        menu().runStop->trigger();
    });
    pauser.start(5);
    start();
    model().removeListener(&listener);
    QVERIFY(checked);
}

// Two sensors, one judged against a tolerance of 1 that its Delta C leaves all the time: the
// summary files, worked out again from the data files, and what the station shows of them.
void MeasurementRunTest::runStatisticsFollowTheDataFiles() {
    constexpr int Records = 40;
    addSensor(1, SensorConfig::Transport::Tcp);
    addSensor(2, SensorConfig::Transport::Tcp);
    window().panels.sensorSub(1)->deltaCTol->setValue(1);
    m_run->saveValue(station::DataItem::IntM);
    setRecordMode(Counted, 0, Records);
    start();

    QList<station::RunAlarm> alarms[2];
    for (int n : {1, 2}) {
        const station::SensorState& sensor = model().sensor(n);
        const QByteArrayList rows = dataRowsOf(dataFile(n));
        QCOMPARE(rows.size(), Records);
        const station::RunStatistics again =
            statisticsOfRows(rows, sensor.deltaCTolerance, sensor.setXs, sensor.setYi,
                             sensor.setIntM, station::DefaultAlarmStreak, &alarms[n - 1]);
        const QString summary = monitoring::summaryFilePath(dataFile(n));
        QCOMPARE(summary, dataDirectory() + QStringLiteral("/_Line %1.summary.tsv").arg(n));
        QCOMPARE(readFile(summary), station::summaryFileContents(again.figures()));
        QVERIFY(readFile(summary).startsWith("count\t40\n"));
    }
    QCOMPARE(model().sensor(1).deltaCTolerance, 1);
    QVERIFY(!alarms[0].isEmpty());

    // The view, filled while hidden once the display is flushed.
    ui::RunStatisticsView* view = window().panels.statisticsView();
    ui::flushPendingDisplay();
    using Column = ui::RunStatisticsView::Column;
    QCOMPARE(view->cell(1, Column::Sensor), QStringLiteral("Line 1"));
    QCOMPARE(view->cell(2, Column::Count), QString::number(Records));
    QCOMPARE(view->cell(1, Column::Alarms), QString::number(alarms[0].size()));
    qint64 histogramCount = 0;
    for (qint64 count : view->histogram->counts())
        histogramCount += count;
    QCOMPARE(histogramCount, qint64(Records));
    QStringList marks;
    for (const ui::Histogram::Mark& mark : view->histogram->marks())
        marks << mark.label;
    QCOMPARE(marks, (QStringList{"T", "CL", "UCL", "LCL"}));
    // The control charts: a point per measurement, the alarms' points marked, the summary's lines.
    const std::vector<station::ChartPoint>& points = view->controlChart->points();
    QCOMPARE(int(points.size()), Records);
    QCOMPARE(points.back().record, qint64(Records));
    qint64 raised = 0;
    for (const station::ChartPoint& point : points)
        raised += std::popcount(point.raised.bits());
    QCOMPARE(raised, qint64(alarms[0].size()));
    QCOMPARE(view->controlChart->lines().centreLine, model().statistics().figures(1).centreLine);
    QVERIFY(!view->controlChart->showsEwma());
    QCOMPARE(view->alarms->count(), int(alarms[0].size()));
    QVERIFY(view->alarms->item(0)->text().contains(
        QStringLiteral("record %1  %2")
            .arg(alarms[0].last().record)
            .arg(station::runRuleName(alarms[0].last().rule))));

    // Sensor 1's marker blinks until its alarms are seen in the view.
    ui::AlarmMarker* marker = window().panels.sensorDisplay(1)->alarm;
    QVERIFY(marker->isVisible());
    QCOMPARE(window().panels.sensorDisplay(2)->alarm->isVisible(), !alarms[1].isEmpty());
    const bool lit = marker->isLit();
    QTRY_VERIFY(marker->isLit() != lit);
    QTest::mouseClick(marker, Qt::LeftButton);
    QVERIFY(view->isVisible());
    QVERIFY(!window().panels.view(1)->isVisible());
    QTRY_VERIFY(!model().statistics().sensor(1).unseenAlarm);
    QVERIFY(!marker->isVisibleTo(window().panels.sensorDisplay(1)));

    // The operator chooses sensor 2's row: its histogram and alarms.
    QTableWidget* table = view->table;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(1, 0)).center());
    QCOMPARE(view->chosenSensor(), 2);
    QTRY_VERIFY(view->caption->text().contains(QStringLiteral("Line 2")));
    QCOMPARE(view->alarms->count(), int(alarms[1].size()));
    QVERIFY(!model().statistics().sensor(2).unseenAlarm);
}

void MeasurementRunTest::summaryThatCannotBeWrittenIsTold() {
    addSensor(1, SensorConfig::Transport::Tcp);
    addSensor(2, SensorConfig::Transport::Tcp);
    setRecordMode(Counted, 0, 3);
    // A directory where sensor 1's summary belongs.
    const QString blocked = monitoring::summaryFilePath(dataFile(1));
    QVERIFY(QDir().mkpath(blocked));
    m_run->testStation.popups.acknowledgeMessage();
    start();

    const auto& records = m_run->testStation.popups.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].title, QStringLiteral("ATTENTION!"));
    QVERIFY2(records[0].text.startsWith(QStringLiteral("Can not write the run's summary file.\n") +
                                        QDir::toNativeSeparators(blocked) + QStringLiteral(": ")),
             qPrintable(records[0].text));
    // The other sensor's summary is whole, and the data files are untouched.
    QVERIFY(readFile(monitoring::summaryFilePath(dataFile(2))).startsWith("count\t3\n"));
    QCOMPARE(dataRowsOf(dataFile(1)).size(), 3);
}

enum class Unusable { ForbiddenName, SharedSerialPort, SharedTcpAddress, NoOutputDirectory };

void MeasurementRunTest::unusableSettingsAreRefusedBeforeAnyOrder_data() {
    QTest::addColumn<Unusable>("setting");
    QTest::addColumn<SensorConfig::Transport>("transport");
    QTest::addColumn<QString>("message");
    QTest::newRow("forbidden sign in a sensor name")
        << Unusable::ForbiddenName << SensorConfig::Transport::Tcp
        << "The name of Sensor 2, \"Line/2\", holds one of the signs / \\ : . * ? \" < > |.\n"
           "Please rename the sensor. Recording will not be done.";
    QTest::newRow("two sensors on one serial port")
        << Unusable::SharedSerialPort << SensorConfig::Transport::Pty
        << "Sensor 1 (\"Line 1\") and Sensor 2 (\"Line 2\") are both set to the serial port "
           "COM11.\nEach sensor needs a port of its own. Recording will not be done.";
    QTest::newRow("two sensors on one TCP/IP address")
        << Unusable::SharedTcpAddress << SensorConfig::Transport::Tcp
        << "Sensor 1 (\"Line 1\") and Sensor 2 (\"Line 2\") are both set to the TCP/IP "
           "address Sensors.example:10001.\nEach sensor needs an address of its own. Recording "
           "will not be done.";
    QTest::newRow("saving without an output directory")
        << Unusable::NoOutputDirectory << SensorConfig::Transport::Tcp
        << "Data saving is on, but the field \"Directory\" of the output file panel is "
           "empty.\nPlease choose an output directory. Recording will not be done.";
}

void MeasurementRunTest::unusableSettingsAreRefusedBeforeAnyOrder() {
    QFETCH(Unusable, setting);
    QFETCH(SensorConfig::Transport, transport);
    QFETCH(QString, message);
    SimulatedSensor& first = addSensor(1, transport);
    SimulatedSensor& second = addSensor(2, transport);
    ui::SensorSubPanel* sub = window().panels.sensorSub(2);
    switch (setting) {
    case Unusable::ForbiddenName:
        // As a loaded configuration shows it: published without the panel's warning.
        sub->name->setText(QStringLiteral("Line/2"));
        configuration::PublishSensorNames(window());
        break;
    case Unusable::SharedSerialPort:
        sub->comPort->setValue(window().panels.sensorSub(1)->comPort->value());
        break;
    case Unusable::SharedTcpAddress:
        // The same server however it is written, and the same port number.
        window().panels.sensorSub(1)->ipAddress->setText(QStringLiteral("Sensors.example"));
        window().panels.sensorSub(1)->portNumber->setText(QStringLiteral("10001"));
        sub->ipAddress->setText(QStringLiteral(" sensors.EXAMPLE "));
        sub->portNumber->setText(QStringLiteral("  10001"));
        break;
    case Unusable::NoOutputDirectory:
        window().panels.outputFilePanel()->directory->setText(QString());
        break;
    }
    m_run->testStation.popups.acknowledgeMessage();
    start();

    const auto& records = m_run->testStation.popups.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].title, QStringLiteral("ATTENTION!"));
    QCOMPARE(records[0].text, message);
    for (SimulatedSensor* sensor : {&first, &second})
        QCOMPARE(sensor->engine().requestsReceived(), 0);
    for (int n : {1, 2})
        QCOMPARE(window().panels.sensorDisplay(n)->status->text(), QString()); // never "TRY"
    QCOMPARE(QDir(dataDirectory()).entryList(QDir::Files), QStringList());
    QVERIFY(!QFile::exists(QStringLiteral("/_Line 1.dat")));
    QVERIFY(!model().runReachedLoop());
    QVERIFY(!ui::isDimmed(menu().runStart));
}

QTEST_MAIN(MeasurementRunTest)
#include "tst_measurementrun.moc"
