// The Run History window on a real SQLite file: the table filled from a thread of its own and
// filtered, the trend of a figure with its reference lines, the exports, and a run's data files
// opened in the review window.

#include "TestPatience.h"
#include "history/HistoryStore.h"
#include "historyview/HistoryWindow.h"
#include "historyview/TrendChart.h"
#include "monitoring/DataFileRows.h"
#include "review/ReviewWindow.h"
#include "ui/popups/ScriptedPopupService.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// QSignalSpy::wait takes milliseconds, so Patience is scaled by 1000 here.
constexpr int PatienceMs = int(Patience * 1000);
// Kept as a 64-bit type so that r * DayMs is computed in 64 bits; in an int the product would
// overflow from 25 days on.
constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// Given in UTC, so the milliseconds are the same whatever time zone the test runs in. The date is
// the one from which the filter test counts its days.
const qint64 FirstStart = QDateTime(QDate(2026, 11, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();

// A data file of one sensor with a few rows.
QString writeDataFile(const QString& directory, const QString& sensor) {
    // The empty braces clear the whole array, so the parameters after the first stay at their
    // empty defaults.
    std::array<station::ProductParameter, station::ProductParameterCount> parameters{};
    parameters[0] = {true, QStringLiteral("Lot-A"), {}};
    monitoring::ColumnSet columns{};
    columns.fill(true);
    // The same column set goes to the header and to the rows below, which keeps each cell under
    // its caption. The pieces are joined without a separator, so they must bring their own line
    // ends.
    QByteArray bytes =
        monitoring::dataFileHeaderPieces(sensor, parameters, 512, 480, 300, columns).join();
    // Three rows one second apart, 08:00:00 to 08:00:02, with value-initialized measurements. The
    // time has no time spec and is therefore local time, unlike FirstStart.
    for (int row = 0; row < 3; ++row)
        bytes += monitoring::dataFileRow(station::MeasurementValues{}, columns,
                                         QDateTime(QDate(2026, 11, 1), QTime(8, 0, row)));
    const QString path = directory + QStringLiteral("/Lot-A_%1.dat").arg(sensor);
    // A QVERIFY returns without a value and cannot stand in a function that returns a path, so a
    // failure ends the program instead. On success the QFile destructor flushes and closes the
    // file before the caller uses the path.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Run r (from 0): a day after the one before, two sensors, Cpk falling from run to run; every
// third run has product parameter Lot-B.
history::RunEntry runOf(int r, const QStringList& dataFiles) {
    history::RunEntry entry;
    // The last field differs from run to run while the others stay the same, so it is what tells
    // the six runs apart.
    entry.origin = {QStringLiteral("line3"), QStringLiteral("tintavo5-recorder"),
                    QStringLiteral("h"), 1, QStringLiteral("run-%1").arg(r)};
    entry.startMs = FirstStart + r * DayMs;
    entry.endMs = entry.startMs + 60000;
    entry.ended = history::RunEnd::Stopped;
    // With six runs, r % 3 == 2 holds for runs 2 and 5. Each has two sensors, which gives the four
    // rows that the filter test expects for Lot-B.
    entry.parameters[0] = {
        true, {}, r % 3 == 2 ? QStringLiteral("Lot-B") : QStringLiteral("Lot-A")};
    for (int slot = 1; slot <= 2; ++slot) {
        history::SensorEntry sensor;
        sensor.slot = slot;
        sensor.name = QStringLiteral("Line %1").arg(slot);
        sensor.tolerance = 9;
        // Slots count from 1 and the list from 0. QStringList::value gives an empty string past
        // the end, so a run made with an empty list simply has no data files.
        sensor.dataFile = dataFiles.value(slot - 1);
        station::RunFigures figures;
        figures.count = 100;
        // Run 0 has exactly 2.0 here and 1.5 for Ppk, the first values the trend test expects; run
        // 5 comes down to about 1.5 and 1.0. The figures not set here keep their defaults.
        figures.cpk = 2.0 - 0.1 * r;
        figures.ppk = 1.5 - 0.1 * r;
        // The entry carries the figures as summary file text, so a trend drawn later depends on
        // that text being read back correctly.
        sensor.summary = station::summaryFileContents(figures);
        entry.sensors.push_back(sensor);
    }
    return entry;
}

} // namespace

// The database is filled once and then shared: each test opens a window of its own on it and adds
// no runs, so the tests do not depend on their order. The exports go to the same temporary
// directory under other names.
class HistoryWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void filtersFillTheTableAndTheTrend_data();
    void filtersFillTheTableAndTheTrend();
    void trendsOfEachFigure_data();
    void trendsOfEachFigure();
    void exportsTheTableAndTheChart_data();
    void exportsTheTableAndTheChart();
    void opensARunsDataFilesInTheReview();
    void anUnreachableDatabaseIsShownNotWaitedFor();

private:
    // Asks for the runs and keeps the event loop going until the window reports an answer. If the
    // time runs out, QVERIFY marks the test as failed and returns from this helper, not from the
    // test that called it.
    void waitForAnswer(historyview::HistoryWindow& window, const history::HistoryFilter& filter) {
        // The spy has to exist before showRuns is called, or an answer that came at once would be
        // missed.
        QSignalSpy answered(&window, &historyview::HistoryWindow::answered);
        window.showRuns(filter);
        QVERIFY(answered.wait(PatienceMs));
    }

    QTemporaryDir m_directory;
    history::DatabaseTarget m_target;
    QStringList m_dataFiles;
    // Expected row counts are derived from this, except the 4 for Lot-B, which holds for 6 to 8
    // runs.
    static constexpr int Runs = 6;
};

// Qt Test calls this once before the first test. The data files are written first because the
// saved run refers to their paths.
void HistoryWindowTest::initTestCase() {
    m_target.kind = history::DatabaseTarget::Kind::Sqlite;
    m_target.path = m_directory.filePath(QStringLiteral("history.sqlite"));
    m_dataFiles = {writeDataFile(m_directory.path(), QStringLiteral("Line 1")),
                   writeDataFile(m_directory.path(), QStringLiteral("Line 2"))};
    std::vector<history::RunEntry> runs;
    for (int r = 0; r < Runs; ++r)
        runs.push_back(runOf(r, r == 0 ? m_dataFiles : QStringList()));
    history::HistoryConnection connection;
    QVERIFY(connection.open(m_target));
    QVERIFY(history::saveRuns(connection.database(), runs));
}

// A sinceDay of -1 leaves the start date unset. The expected rows count one for each sensor of
// each run, so no filter at all gives 2 * 6 = 12.
void HistoryWindowTest::filtersFillTheTableAndTheTrend_data() {
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("sinceDay");
    QTest::addColumn<int>("rows");
    QTest::newRow("everything") << QString() << QString() << -1 << 2 * Runs;
    QTest::newRow("one sensor") << QStringLiteral("Line 2") << QString() << -1 << Runs;
    QTest::newRow("a product parameter") << QString() << QStringLiteral("Lot-B") << -1 << 4;
    // Day 3 after 1 November is 4 November, the day of run 3. Runs 3, 4 and 5 remain, so the start
    // date itself is included.
    QTest::newRow("from the fourth day") << QStringLiteral("Line 1") << QString() << 3 << Runs - 3;
    // No sensor has this name: an answer without rows must still arrive and leave both table and
    // chart empty.
    QTest::newRow("nothing") << QStringLiteral("Line 9") << QString() << -1 << 0;
}

void HistoryWindowTest::filtersFillTheTableAndTheTrend() {
    QFETCH(QString, sensor);
    QFETCH(QString, parameter);
    QFETCH(int, sinceDay);
    QFETCH(int, rows);
    ui::ScriptedPopupService popups;
    historyview::HistoryWindow window(popups, m_target);
    history::HistoryFilter filter;
    filter.sensor = sensor;
    filter.parameter = parameter;
    if (sinceDay >= 0)
        filter.since = QDate(2026, 11, 1).addDays(sinceDay);
    waitForAnswer(window, filter);
    // The rows, the table's model and the chart must agree. The chart has a point for each row
    // because every saved run has a value for the trend shown at first.
    QCOMPARE(int(window.rows().size()), rows);
    QCOMPARE(window.tableView()->model()->rowCount(), rows);
    QCOMPARE(int(window.chart()->points().size()), rows);
    for (const history::HistoryRow& row : window.rows()) {
        QVERIFY(sensor.isEmpty() || row.sensor == sensor);
        // The whole text can be compared because each run has just one product parameter.
        QVERIFY(parameter.isEmpty() || row.parameters == parameter);
    }
    // The fields show the filter, and asking again with them gives the same.
    QCOMPARE(window.filter().sensor, sensor);
    QCOMPARE(window.filter().since, filter.since);
}

void HistoryWindowTest::trendsOfEachFigure_data() {
    QTest::addColumn<int>("trend");
    QTest::addColumn<double>("firstValue");
    QTest::newRow("Cpk") << 0 << 2.0;
    QTest::newRow("Ppk") << 1 << 1.5;
}

void HistoryWindowTest::trendsOfEachFigure() {
    QFETCH(int, trend);
    QFETCH(double, firstValue);
    ui::ScriptedPopupService popups;
    historyview::HistoryWindow window(popups, m_target);
    history::HistoryFilter filter;
    // One sensor leaves one point a run; without this filter each run would give two.
    filter.sensor = QStringLiteral("Line 1");
    waitForAnswer(window, filter);
    window.chooseTrend(trend);
    // This refers to the chart's own points, so it is read before the next chooseTrend and the
    // points are fetched anew after it.
    const auto& points = window.chart()->points();
    QCOMPARE(int(points.size()), Runs);
    QCOMPARE(points.front().value, firstValue);
    QCOMPARE(points.front().ms, FirstStart);
    // Cpk and Ppk fall with each run, so a lower last value shows that the points go from the
    // oldest run to the newest.
    QVERIFY(points.back().value < points.front().value);
    // Mean Delta C is not among these runs' figures: an empty trend.
    window.chooseTrend(2);
    QVERIFY(window.chart()->points().empty());
}

// Each row names a format by its file extension and gives the first bytes of such a file. They are
// a QByteArray because the PNG mark starts with the byte 0x89, which is not text.
void HistoryWindowTest::exportsTheTableAndTheChart_data() {
    QTest::addColumn<QString>("chartName");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("png") << QStringLiteral("trend.png") << QByteArray("\x89PNG");
    QTest::newRow("pdf") << QStringLiteral("trend.pdf") << QByteArray("%PDF");
    QTest::newRow("svg") << QStringLiteral("trend.svg") << QByteArray("<?xml");
}

void HistoryWindowTest::exportsTheTableAndTheChart() {
    QFETCH(QString, chartName);
    QFETCH(QByteArray, begins);
    ui::ScriptedPopupService popups;
    historyview::HistoryWindow window(popups, m_target);
    window.show();
    waitForAnswer(window, {});
    const QString table = m_directory.filePath(QStringLiteral("table.tsv"));
    const station::Done tableWritten = window.exportTable(table);
    QVERIFY2(tableWritten, qPrintable(tableWritten.failure().text()));
    QFile written(table);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The file ends with a line feed, so split leaves an empty last piece: 1 header + 12 rows + 1
    // = 14. The count holds for each of the three formats although they share table.tsv, so an
    // export must replace the file and not append to it.
    const QList<QByteArray> lines = written.readAll().split('\n');
    QCOMPARE(lines.first(), history::historyHeaderLine().toUtf8());
    QCOMPARE(lines.at(1), history::historyLine(window.rows().front()).toUtf8());
    QCOMPARE(int(lines.size()), 2 * Runs + 2); // a header, the rows and the last line's end
    const QString chart = m_directory.filePath(chartName);
    const station::Done chartWritten = window.exportChart(chart);
    QVERIFY2(chartWritten, qPrintable(chartWritten.failure().text()));
    QFile picture(chart);
    QVERIFY(picture.open(QIODevice::ReadOnly));
    QVERIFY(picture.read(begins.size()) == begins);
    // An extension that is not supported comes back as a BadValue failure in the result.
    const station::Done bitmap =
        window.exportChart(m_directory.filePath(QStringLiteral("trend.bmp")));
    QVERIFY(!bitmap);
    QCOMPARE(bitmap.failure().code, station::Failure::Code::BadValue);
}

void HistoryWindowTest::opensARunsDataFilesInTheReview() {
    ui::ScriptedPopupService popups;
    historyview::HistoryWindow window(popups, m_target);
    waitForAnswer(window, {});
    window.openRunFiles(0);
    // The review window is a child of the history window, so it can be found here and is destroyed
    // together with it. One row is enough to open the files of both sensors of its run.
    const auto reviews = window.findChildren<review::ReviewWindow*>();
    QCOMPARE(reviews.size(), 1);
    QCOMPARE(reviews.first()->fileCount(), 2);
    // With the tolerance the history keeps for the sensor.
    QCOMPARE(reviews.first()->file(0).tolerance, 9);
    // A run that saved no data files says so.
    popups.acknowledgeMessage();
    window.openRunFiles(2);
    // One record in total also shows that the first opening raised no popup; the next check shows
    // that no second review window came.
    QCOMPARE(popups.records().size(), 1);
    QCOMPARE(window.findChildren<review::ReviewWindow*>().size(), 1);
}

// SQLite creates a missing file but not a missing directory, so opening this path fails. The
// window must still emit its answered signal, as waitForAnswer relies on it, and put the failure
// in its status text instead of a popup.
void HistoryWindowTest::anUnreachableDatabaseIsShownNotWaitedFor() {
    ui::ScriptedPopupService popups;
    history::DatabaseTarget target;
    target.kind = history::DatabaseTarget::Kind::Sqlite;
    target.path = QStringLiteral("/nonexistent/directory/history.sqlite");
    historyview::HistoryWindow window(popups, target);
    waitForAnswer(window, {});
    QVERIFY2(window.statusText().contains(QStringLiteral("cannot be asked")),
             qPrintable(window.statusText()));
    QVERIFY(window.rows().empty());
}

QTEST_MAIN(HistoryWindowTest)
#include "tst_historywindow.moc"
