// Recording set-up, file naming, data files and the live display, on the real panels.

#include "SensorsInRun.h"
#include "ShownDisplay.h"
#include "TestPatience.h"
#include "TestStation.h"
#include "configuration/ConfigurationFiles.h"
#include "model/StationSettings.h"
#include "monitoring/DataFile.h"
#include "monitoring/DataFileNames.h"
#include "monitoring/FileNaming.h"
#include "presentation/LiveDisplay.h"
#include "presentation/RunPresentation.h"
#include "station/Measurement.h"
#include "ui/charts/StripChart.h"
#include "ui/charts/XyGraph.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>

using monitoring::NamingOutcome;
using station::DataItem;

namespace {

using Parameters = std::array<station::ProductParameter, station::ProductParameterCount>;

monitoring::ColumnSet columnsOf(std::initializer_list<int> items) {
    monitoring::ColumnSet columns{};
    for (int item : items)
        columns.at(item - 1) = true;
    return columns;
}

station::MeasurementValues valuesOf(std::initializer_list<std::pair<DataItem, qint16>> values) {
    station::MeasurementValues live;
    for (const auto& [item, value] : values)
        live[item] = value;
    return live;
}

const QDateTime RowTime(QDate(2026, 3, 7), QTime(14, 5, 9));

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class RecordingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void headerAndRowOfTheWorkedExample();
    void rowEndings_data();
    void rowEndings();
    void headerWithoutParametersOrColumns();
    void dataFilesAreCreatedAndWrittenPerBatch();
    void unwritableDataFileStopsCreation();

    void basePaths_data();
    void basePaths();
    void savingDisabledNamesEverySlot();
    void automaticNamesAndTheExistingFilesQuestion();
    void unusableNamesAreRefused_data();
    void unusableNamesAreRefused();
    void forbiddenParameterStopsBeforeAnyPrompt();
    void promptRepeatsUntilTheReplyIsClean();
    void questionsArePoppedUpFromTheEventLoop();
    void runSettingsComeFromThePanels();

    void markingFollowsTheTolerance_data();
    void markingFollowsTheTolerance();
    void graphsFrameSetAndLivePoints();
    void chartKeepsTheLastThousandSamples();
    void resetClearsOneChartOnly();
    void burstOfMeasurementsRefreshesTheDisplayOnce_data();
    void burstOfMeasurementsRefreshesTheDisplayOnce();

private:
    TestStation* m_station = nullptr;
    window::StationWindow& window() { return m_station->window; }
    model::StationModel& model() { return m_station->model; }
    void activate(int n, const QString& name);
    // A measurement of sensor n with these values, as the run takes it.
    station::Measurement measure(int n, const station::MeasurementValues& values);
    void show(int n, const station::MeasurementValues& values);
    // The run's steps with the configuration as the panels hold it, answered by the popups: the
    // step's reply, once it has come.
    template <typename Answer, typename Step> std::optional<Answer> replyOf(Step step);
    std::optional<NamingOutcome> buildOutputFileNames();
    std::optional<bool> collectProductParameters();
};

void RecordingTest::init() {
    m_station = new TestStation;
    QVERIFY(m_station->start());
}

void RecordingTest::cleanup() {
    QCOMPARE(m_station->popups.pendingAnswers(), 0);
    delete m_station;
    m_station = nullptr;
}

void RecordingTest::activate(int n, const QString& name) {
    putSensorInRun(model(), n, name);
}

station::Measurement RecordingTest::measure(int n, const station::MeasurementValues& values) {
    return model().takeMeasurement(n, values, RowTime.toMSecsSinceEpoch());
}

void RecordingTest::show(int n, const station::MeasurementValues& values) {
    presentation::ShowMeasurement(window(), measure(n, values));
}

template <typename Answer, typename Step> std::optional<Answer> RecordingTest::replyOf(Step step) {
    presentation::PopupRunQuestions questions(m_station->popups);
    std::optional<Answer> reply;
    step(model(), configuration::readConfigurationPanels(window().panels), questions,
         [&reply](Answer answer) { reply = answer; });
    ui::waitUntil([&reply] { return reply.has_value(); }, ui::Deadline::in(Patience));
    return reply;
}

std::optional<NamingOutcome> RecordingTest::buildOutputFileNames() {
    return replyOf<NamingOutcome>(monitoring::BuildOutputFileNames);
}

std::optional<bool> RecordingTest::collectProductParameters() {
    return replyOf<bool>(monitoring::CollectProductParameters);
}

void RecordingTest::headerAndRowOfTheWorkedExample() {
    Parameters parameters{};
    parameters[0] = {true, QStringLiteral("Lot7"), {}};
    parameters[5] = {true, QStringLiteral("Kim"), QStringLiteral("Operator")};
    parameters[1] = {false, QStringLiteral("ignored"), {}};
    const auto columns = columnsOf({4, 5, 14});
    const QByteArray header = monitoring::dataFileHeaderPieces(QStringLiteral("Sensor 1"),
                                                               parameters, 512, 480, 300, columns)
                                  .join();
    QCOMPARE(header, QByteArray("\tData Monitoring Results \r\n"
                                "\r\n"
                                "Sensor:\tSensor 1\r\n"
                                "Parameter 1:\tLot7\r\n"
                                "Parameter 6:\tOperator = Kim\r\r\n"
                                "Setvalue for X s = 512\r\n"
                                "Setvalue for Y i = 480\r\n"
                                "Setvalue for INT M = 300\r\n"
                                "\r\n"
                                "Date\tTime\tX s\tY i\tDelta C\t\r\n"));
    const auto live = valuesOf({{DataItem::Xs, 515}, {DataItem::Yi, 478}, {DataItem::DeltaC, 3}});
    QCOMPARE(monitoring::dataFileRow(live, columns, RowTime),
             QByteArray("03-07-2026\t14:05:09\t515\t478\t3\t\r\n"));
}

void RecordingTest::rowEndings_data() {
    QTest::addColumn<monitoring::ColumnSet>("columns");
    QTest::addColumn<QByteArray>("row");
    const QByteArray stamp = "03-07-2026\t14:05:09\t";
    QTest::newRow("no column") << columnsOf({}) << stamp + "\r\n";
    QTest::newRow("only the last item") << columnsOf({16}) << stamp + "-7\r\n";
    QTest::newRow("negative Delta C and the last item")
        << columnsOf({14, 16}) << stamp + "-4\t-7\r\n";
    QTest::newRow("first and fifteenth") << columnsOf({1, 15}) << stamp + "1000\t0\t\r\n";
}

void RecordingTest::rowEndings() {
    QFETCH(monitoring::ColumnSet, columns);
    QFETCH(QByteArray, row);
    const auto live =
        valuesOf({{DataItem::Red, 1000}, {DataItem::DeltaC, -4}, {DataItem::Free2, -7}});
    QCOMPARE(monitoring::dataFileRow(live, columns, RowTime), row);
}

void RecordingTest::headerWithoutParametersOrColumns() {
    const QByteArray header = monitoring::dataFileHeaderPieces(
                                  QStringLiteral("Line A"), Parameters{}, -1, 0, 7, columnsOf({16}))
                                  .join();
    QCOMPARE(header, QByteArray("\tData Monitoring Results \r\n\r\nSensor:\tLine A"
                                "\r\r\nSetvalue for X s = -1\r\nSetvalue for Y i = 0"
                                "\r\nSetvalue for INT M = 7\r\n\r\nDate\tTime\tFree\t\r\n"));
}

void RecordingTest::dataFilesAreCreatedAndWrittenPerBatch() {
    const QString directory = m_station->programDirectory();
    saveColumns(model(), columnsOf({14}));
    for (int n : {2, 5})
        putSensorInRun(model(), n, QStringLiteral("S%1").arg(n),
                       directory + QStringLiteral("/s%1.dat").arg(n));
    QFile stale(directory + QStringLiteral("/s2.dat"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("old content that must go");
    stale.close();

    monitoring::DataFiles files(model());
    QVERIFY(files.create(1));
    const QString twoPath = directory + QStringLiteral("/s2.dat");
    const QByteArray header = readFile(twoPath);
    QVERIFY(header.startsWith("\tData Monitoring Results \r\n\r\nSensor:\tS2\r\r\n"));
    QVERIFY(header.endsWith("Delta C\t\r\n"));
    QVERIFY(!header.contains("old content"));
    // A batch's rows are gathered, then written together.
    files.append(measure(2, valuesOf({{DataItem::DeltaC, 9}})));
    files.append(measure(2, valuesOf({{DataItem::DeltaC, 9}})));
    QCOMPARE(readFile(twoPath), header);
    files.flush(2);
    const QByteArray rows = readFile(twoPath).mid(header.size());
    QCOMPARE(rows.count("\r\n"), 2);
    QCOMPARE(rows.count("\t9\t\r\n"), 2);
    QVERIFY(readFile(directory + QStringLiteral("/s5.dat")).endsWith("Delta C\t\r\n"));
    QVERIFY(!QFile::exists(directory + QStringLiteral("/s1.dat")));
    QCOMPARE(model().sensor(2).lostRows, 0);

    // After the run's end nothing more is written.
    files.close();
    files.append(measure(5, valuesOf({{DataItem::DeltaC, 9}})));
    files.flushAll();
    QVERIFY(readFile(directory + QStringLiteral("/s5.dat")).endsWith("Delta C\t\r\n"));
}

void RecordingTest::unwritableDataFileStopsCreation() {
    const QString directory = m_station->programDirectory();
    model().setSaveData(true);
    putSensorInRun(model(), 1, {}, directory + QStringLiteral("/one.dat"));
    putSensorInRun(model(), 2, {}, directory + QStringLiteral("/missing/two.dat"));
    putSensorInRun(model(), 3, {}, directory + QStringLiteral("/three.dat"));
    monitoring::DataFiles files(model());
    QVERIFY(!files.create(1));
    QCOMPARE(files.failedPath(), directory + QStringLiteral("/missing/two.dat"));
    QCOMPARE(files.failureReason(), qt_error_string(ENOENT));
    QVERIFY(QFile::exists(directory + QStringLiteral("/one.dat")));
    QVERIFY(!QFile::exists(directory + QStringLiteral("/three.dat")));
    // No run follows: rows for its files go nowhere.
    files.append(measure(2, {}));
    files.flushAll();
}

void RecordingTest::basePaths_data() {
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("automatic with two values")
        << false << "/data" << QStringList{"Lot7", "A"} << "/data/Lot7_A_Sensor 1.dat";
    QTest::newRow("automatic without values")
        << false << "/data" << QStringList{} << "/data/_Sensor 1.dat";
    QTest::newRow("directory ending with a separator")
        << false << "/data/" << QStringList{"X"} << "/data/X_Sensor 1.dat";
    QTest::newRow("empty directory") << false << "" << QStringList{} << "/_Sensor 1.dat";
    QTest::newRow("manual with an extension")
        << true << "/e/data/run.txt" << QStringList{} << "/e/data/run_Sensor 1.dat";
    QTest::newRow("manual without a dot")
        << true << "/e/data/run" << QStringList{} << "/e/data/run_Sensor 1.dat";
    QTest::newRow("manual in a folder with a dot")
        << true << "/e/my.data/run.txt" << QStringList{} << "/e/my.data/run_Sensor 1.dat";
    QTest::newRow("manual name ending with an underscore")
        << true << "/e/run_.csv" << QStringList{} << "/e/run_Sensor 1.dat";
}

void RecordingTest::basePaths() {
    QFETCH(bool, manual);
    QFETCH(QString, input);
    QFETCH(QStringList, values);
    QFETCH(QString, fileName);
    const QString base =
        manual ? monitoring::manualBasePath(input) : monitoring::automaticBasePath(input, values);
    QCOMPARE(monitoring::dataFileNameFor(base, QStringLiteral("Sensor 1"), QStringLiteral("dat")),
             fileName);
}

void RecordingTest::savingDisabledNamesEverySlot() {
    model().setSaveData(false);
    activate(1, QStringLiteral("A"));
    QCOMPARE(buildOutputFileNames(), std::optional(NamingOutcome::Proceed));
    for (const station::SensorState& sensor : model().sensors())
        QCOMPARE(sensor.dataFileName, QStringLiteral("Data saving is disabled"));
    QVERIFY(m_station->popups.records().isEmpty());
}

void RecordingTest::automaticNamesAndTheExistingFilesQuestion() {
    const QString directory = m_station->programDirectory();
    ui::OutputFilePanel* output = window().panels.outputFilePanel();
    output->directory->setText(directory);
    output->extension->setText(QStringLiteral("dat"));
    output->nameManual->setValue(0);
    output->nameAuto->setValue(1);
    output->useParamOf(1)->setValue(1);
    output->useParamOf(2)->setValue(1);
    model().setProductParameterValue(1, QStringLiteral("Lot7"));
    model().setProductParameterValue(2, {});
    model().setSaveData(true);
    activate(2, QStringLiteral("Left"));
    activate(4, QStringLiteral("Right"));
    model().setDataFileName(3, QStringLiteral("kept"));

    QCOMPARE(buildOutputFileNames(), std::optional(NamingOutcome::Proceed));
    QCOMPARE(model().sensor(2).dataFileName, directory + QStringLiteral("/Lot7_Left.dat"));
    QCOMPARE(model().sensor(4).sensorName, QStringLiteral("Right"));
    QCOMPARE(model().sensor(3).dataFileName, QStringLiteral("kept"));

    for (const char* name : {"/Lot7_Left.dat", "/Lot7_Right.dat"}) {
        QFile file(directory + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_station->popups.answerConfirm(false);
    QCOMPARE(buildOutputFileNames(), std::optional(NamingOutcome::NotChosen));
    QCOMPARE(m_station->popups.records().last().title, QStringLiteral("ATTENTION!"));
    QCOMPARE(m_station->popups.records().last().text,
             QStringLiteral("Attention! The following file(s) already exist(s):\r\n") + directory +
                 QStringLiteral("/Lot7_Left.dat\r\n") + directory +
                 QStringLiteral("/Lot7_Right.dat\r\n\r\nDo you want to delete the existing "
                                "file(s) and run the data recording?"));
    m_station->popups.answerConfirm(true);
    QCOMPARE(buildOutputFileNames(), std::optional(NamingOutcome::Proceed));
}

void RecordingTest::unusableNamesAreRefused_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("messageStart");
    QTest::newRow("separator in a sensor name") << "A"
                                                << "../B"
                                                << "dat"
                                                << "The name of Sensor 3, \"../B\", holds";
    QTest::newRow("same name twice") << "Same"
                                     << "Same"
                                     << "dat"
                                     << "Sensor 1 and Sensor 3";
    QTest::newRow("separator in the extension") << "A"
                                                << "B"
                                                << "d/../x"
                                                << "The file extension \"d/../x\"";
    QTest::newRow("name over 259 characters") << "A" << QString(250, u'n') << "dat"
                                              << "The data file name of Sensor 3 is longer";
}

void RecordingTest::unusableNamesAreRefused() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, extension);
    QFETCH(QString, messageStart);
    window().panels.outputFilePanel()->directory->setText(m_station->programDirectory());
    window().panels.outputFilePanel()->extension->setText(extension);
    window().panels.outputFilePanel()->nameManual->setValue(0);
    window().panels.outputFilePanel()->nameAuto->setValue(1);
    model().setSaveData(true);
    activate(1, first);
    activate(3, second);
    m_station->popups.acknowledgeMessage();
    QCOMPARE(buildOutputFileNames(), std::optional(NamingOutcome::Refused));
    QCOMPARE(m_station->popups.records().last().title, QStringLiteral("ATTENTION!"));
    QVERIFY2(m_station->popups.records().last().text.startsWith(messageStart),
             qPrintable(m_station->popups.records().last().text));
    QCOMPARE(QDir(m_station->programDirectory()).entryList(QDir::Files).filter(".dat"),
             QStringList());
}

void RecordingTest::forbiddenParameterStopsBeforeAnyPrompt() {
    ui::ProductParameterPanel* panel = window().panels.productParameterPanel();
    for (int p : {1, 2, 7})
        panel->enableOf(p)->setValue(1);
    panel->paramOf(1)->setText(QStringLiteral("ok"));
    panel->paramOf(2)->setText(QStringLiteral("12:30"));
    panel->paramOf(7)->setText(QStringLiteral("Shift?"));
    m_station->popups.acknowledgeMessage();
    QCOMPARE(collectProductParameters(), std::optional(false));
    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records().last().text,
             QStringLiteral("Don't use the signs / \\ : . * ? \" < > | for Parameter 2"));
}

void RecordingTest::promptRepeatsUntilTheReplyIsClean() {
    ui::ProductParameterPanel* panel = window().panels.productParameterPanel();
    panel->enableOf(3)->setValue(0);
    panel->paramOf(3)->setText(QStringLiteral("dropped"));
    panel->enableOf(8)->setValue(1);
    panel->paramOf(8)->setText(QStringLiteral("Operator"));
    m_station->popups.answerPrompt(QStringLiteral("K.M."));
    m_station->popups.acknowledgeMessage();
    m_station->popups.answerPrompt(QStringLiteral("Kim"));
    QCOMPARE(collectProductParameters(), std::optional(true));
    QCOMPARE(model().productParameter(8).value, QStringLiteral("Kim"));
    QCOMPARE(model().productParameter(8).prompt, QStringLiteral("Operator"));
    QCOMPARE(model().productParameter(3).value, QString());
    const auto& records = m_station->popups.records();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0].title, QStringLiteral("Insert Product Parameter"));
    QCOMPARE(records[0].text, QStringLiteral("Operator"));
    QVERIFY(records[1].text.endsWith(QStringLiteral("for Parameter 8")));
}

// A question may come inside a link's signal: its popup waits for the event loop, and one that
// has not been shown when the questions go is never shown.
void RecordingTest::questionsArePoppedUpFromTheEventLoop() {
    std::optional<bool> goOn;
    {
        presentation::PopupRunQuestions questions(m_station->popups);
        m_station->popups.answerConfirm(true);
        questions.goOnWithoutSensor({3, QStringLiteral("Line 3")},
                                    [&goOn](bool answer) { goOn = answer; });
        QVERIFY(m_station->popups.records().isEmpty());
        QCOMPARE(questions.open(), 1);
        QVERIFY(ui::waitUntil([&goOn] { return goOn.has_value(); }, ui::Deadline::in(Patience)));
        QCOMPARE(*goOn, true);
        QCOMPARE(questions.open(), 0);
        QCOMPARE(m_station->popups.records().size(), 1);
        QCOMPARE(m_station->popups.records()[0].kind, ui::PopupKind::Confirm);
        QCOMPARE(m_station->popups.records()[0].text,
                 QStringLiteral("Can not establish connection to Sensor:\nLine 3\nPlease check "
                                "connection or disable sensor.\n\nDo you want to proceed anyway?"));

        questions.tell({monitoring::Notice::RecordingAborted, QStringLiteral("INFO!"),
                        QStringLiteral("Recording aborted.")},
                       [] { QFAIL("a message that was never shown was read"); });
    }
    ui::processSystemEvents();
    QCOMPARE(m_station->popups.records().size(), 1);
}

void RecordingTest::runSettingsComeFromThePanels() {
    ui::SensorSubPanel* sub = window().panels.sensorSub(6);
    sub->enable->setValue(1);
    sub->ipAddress->setText(QStringLiteral("10.0.0.7"));
    sub->portNumber->setText(QStringLiteral("  -12ab"));
    monitoring::ReadRunSettings(model(), configuration::readConfigurationPanels(window().panels),
                                model::StationSettings::load(model().settingsDirectory()));
    QVERIFY(model().sensor(6).inRun);
    QCOMPARE(model().sensor(6).link.serverName, QStringLiteral("10.0.0.7"));
    QCOMPARE(station::portNumberOf(model().sensor(6).link.portNumber), -12);
    sub->portNumber->setText(QStringLiteral("port"));
    monitoring::ReadRunSettings(model(), configuration::readConfigurationPanels(window().panels),
                                model::StationSettings::load(model().settingsDirectory()));
    QCOMPARE(station::portNumberOf(model().sensor(6).link.portNumber), 0);
}

void RecordingTest::markingFollowsTheTolerance_data() {
    QTest::addColumn<int>("deltaC");
    QTest::addColumn<bool>("marked");
    QTest::newRow("equal to the tolerance") << 10 << false;
    QTest::newRow("one above") << 11 << true;
    QTest::newRow("zero") << 0 << false;
    QTest::newRow("negative") << -1 << true;
}

void RecordingTest::markingFollowsTheTolerance() {
    QFETCH(int, deltaC);
    QFETCH(bool, marked);
    model().setDeltaCTolerance(2, 10);
    show(2, valuesOf({{DataItem::DeltaC, qint16(deltaC)}}));
    const QColor expected = marked ? ui::OutOfToleranceColour : ui::NoMarkingColour;
    QCOMPARE(window().panels.chartPage(2)->chart->plotBackground(), expected);
    QCOMPARE(window().panels.sensorDisplay(2)->deltaC->captionBackground(), expected);
    QCOMPARE(window().panels.overview(2)->deltaC->captionBackground(), expected);
    // The marking clears itself with the next reply in tolerance.
    show(2, valuesOf({{DataItem::DeltaC, 5}}));
    QCOMPARE(window().panels.chartPage(2)->chart->plotBackground(), ui::NoMarkingColour);
}

void RecordingTest::graphsFrameSetAndLivePoints() {
    model().setSetValues(1, 500, 480, 300);
    show(1, valuesOf({{DataItem::Xs, 520}, {DataItem::Yi, 480}, {DataItem::IntM, 290}}));
    ui::XyGraph* xsYi = window().panels.xyPage1(1)->xsYi;
    QCOMPARE(xsYi->xMin(), 475.0);
    QCOMPARE(xsYi->xMax(), 545.0);
    QCOMPARE(xsYi->yMin(), 455.0); // set and live equal: 50 units centred on the point
    QCOMPARE(xsYi->yMax(), 505.0);
    QCOMPARE(xsYi->cursorPosition(1), QPointF(500, 480));
    QCOMPARE(xsYi->cursorPosition(2), QPointF(520, 480));
    ui::XyGraph* yiIntM = window().panels.xyPage2(1)->yiIntM;
    QCOMPARE(yiIntM->xMin(), 455.0);
    QCOMPARE(yiIntM->yMin(), 265.0);
    QCOMPARE(yiIntM->yMax(), 325.0);
    QCOMPARE(yiIntM->cursorPosition(1), QPointF(480, 300));
    QCOMPARE(yiIntM->cursorPosition(2), QPointF(480, 290));
    QCOMPARE(window().panels.xyPage1(1)->xsIntM->cursorPosition(2), QPointF(520, 290));
    QCOMPARE(window().panels.xyPage2(1)->xsYi->cursorPosition(1), QPointF(500, 480));
    QCOMPARE(window().panels.sensorDisplay(1)->count->value(), 1.0);
}

void RecordingTest::chartKeepsTheLastThousandSamples() {
    model().setDeltaCTolerance(4, 7);
    for (int reply = 1; reply <= 1001; ++reply) {
        if (reply == 1001)
            model().setDeltaCTolerance(4, 9); // only the newest sample shows the changed tolerance
        show(4, valuesOf({{DataItem::DeltaC, qint16(reply % 100)}}));
    }
    ui::StripChart* chart = window().panels.chartPage(4)->chart;
    QCOMPARE(chart->sample(1, 0), 2.0); // reply 1 has left the chart
    QCOMPARE(chart->sample(1, 999), 1.0);
    QCOMPARE(chart->sample(2, 998), 7.0);
    QCOMPARE(chart->sample(2, 999), 9.0);
    QCOMPARE(model().sensor(4).measurementCount, 1001);

    // A run's start.
    model().resetMeasurementCounts();
    presentation::ResetRunDisplay(window());
    QCOMPARE(chart->sample(1, 999), 0.0);
    QCOMPARE(window().panels.sensorDisplay(4)->count->value(), 0.0);
}

void RecordingTest::resetClearsOneChartOnly() {
    for (int n : {1, 2}) {
        show(n, valuesOf({{DataItem::DeltaC, 4}}));
    }
    QTest::mouseClick(window().panels.chartPage(1)->reset, Qt::LeftButton);
    QVERIFY(!ui::displayRefreshPending()); // cleared on the screen at once, too
    QCOMPARE(window().panels.chartPage(1)->chart->sample(1, 999), 0.0);
    QCOMPARE(window().panels.chartPage(2)->chart->sample(1, 999), 4.0);
    QCOMPARE(model().sensor(1).measurementCount, 1);
}

void RecordingTest::burstOfMeasurementsRefreshesTheDisplayOnce_data() {
    QTest::addColumn<int>("measurements");
    QTest::addColumn<int>("lastDeltaC");
    QTest::newRow("one, in tolerance") << 1 << 10;
    QTest::newRow("a thousand, out of tolerance at the end") << 1000 << 11;
    QTest::newRow("three thousand, negative at the end") << 3000 << -1;
}

void RecordingTest::burstOfMeasurementsRefreshesTheDisplayOnce() {
    QFETCH(int, measurements);
    QFETCH(int, lastDeltaC);
    const int n = 2; // on the view shown at start; its overview is on a hidden one
    model().setDeltaCTolerance(n, 10);
    model().setSetValues(n, 500, 480, 300);
    const station::SensorState& sensor = model().sensor(n);
    ui::SensorDisplayPanel* display = window().panels.sensorDisplay(n);
    ui::OverviewPanel* overview = window().panels.overview(n);
    const std::array<ui::NumericIndicator*, 7> fields = {
        display->count,  display->xs,      display->yi,    display->intM,
        display->deltaC, overview->deltaC, overview->color};
    ui::flushPendingDisplay();
    std::vector<std::unique_ptr<QSignalSpy>> changes;
    for (ui::NumericIndicator* field : fields)
        changes.push_back(
            std::make_unique<QSignalSpy>(shownField(field), &ui::IndicatorField::textChanged));
    const quint64 passes = ui::displayRefreshPasses();

    const auto measurement = [lastDeltaC, measurements](int i) {
        return valuesOf({{DataItem::Xs, qint16(400 + i % 200)},
                         {DataItem::Yi, qint16(450 + i % 60)},
                         {DataItem::IntM, qint16(280 + i % 40)},
                         {DataItem::Color, qint16(7 + i % 5)},
                         {DataItem::DeltaC, qint16(i == measurements ? lastDeltaC : i % 30)}});
    };
    for (int i = 1; i <= measurements; ++i) {
        show(n, measurement(i));
    }
    // The data is current at once; no widget has been touched yet.
    QCOMPARE(sensor.measurementCount, measurements);
    QCOMPARE(display->count->value(), double(measurements));
    QCOMPARE(window().panels.chartPage(n)->chart->sample(1, 999), double(lastDeltaC));
    QCOMPARE(ui::displayRefreshPasses(), passes);
    for (const auto& spy : changes)
        QCOMPARE(spy->count(), 0);

    // One pass shows the sensor's panel; the hidden overview catches up when flushed.
    QTRY_VERIFY(!ui::displayRefreshPending());
    QCOMPARE(ui::displayRefreshPasses(), passes + 1);
    ui::flushPendingDisplay();
    for (const auto& spy : changes)
        QVERIFY(spy->count() <= 1);

    const station::MeasurementValues last = measurement(measurements);
    const std::array<double, 7> shown = {double(measurements),         double(last[DataItem::Xs]),
                                         double(last[DataItem::Yi]),   double(last[DataItem::IntM]),
                                         double(lastDeltaC),           double(lastDeltaC),
                                         double(last[DataItem::Color])};
    for (std::size_t i = 0; i < fields.size(); ++i)
        QCOMPARE(shownText(fields[i]), ui::NumericIndicator::textOf(shown[i]));
    const QColor marking =
        station::isOutOfTolerance(lastDeltaC, 10) ? ui::OutOfToleranceColour : ui::NoMarkingColour;
    QCOMPARE(shownMarking(display->deltaC), marking);
    QCOMPARE(shownMarking(overview->deltaC), marking);
    QCOMPARE(window().panels.chartPage(n)->chart->plotBackground(), marking);
    ui::XyGraph* yiIntM = window().panels.xyPage2(n)->yiIntM;
    const auto [yiLow, yiHigh] = presentation::axisRange(sensor.setYi, last[DataItem::Yi]);
    const auto [intMLow, intMHigh] = presentation::axisRange(sensor.setIntM, last[DataItem::IntM]);
    QCOMPARE(yiIntM->xMin(), yiLow);
    QCOMPARE(yiIntM->xMax(), yiHigh);
    QCOMPARE(yiIntM->yMin(), intMLow);
    QCOMPARE(yiIntM->yMax(), intMHigh);
    QCOMPARE(yiIntM->cursorPosition(2), QPointF(last[DataItem::Yi], last[DataItem::IntM]));
}

QTEST_MAIN(RecordingTest)
#include "tst_recording.moc"
