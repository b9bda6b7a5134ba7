// The review window on recorded runs: files on one time axis, zoom, pan and cursor, figures equal
// to those of the live run that wrote the file, export, bad input, and the menu mnemonics.

#include "FileBytes.h"
#include "SimulatedRun.h"
#include "app/RecordedRuns.h"
#include "configuration/ConfigurationFiles.h"
#include "model/StationEvents.h"
#include "monitoring/DataFileRows.h"
#include "record/RecordFigures.h"
#include "record/SpanExport.h"
#include "review/ReviewWindow.h"
#include "review/RunChart.h"
#include "station/RunStatistics.h"
#include "ui/charts/ControlChart.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <set>

using review::ReviewWindow;
using review::RunChart;
using station::DataItem;

namespace {

// Drives the review window with data files built in memory, and compares what it reports with
// values worked out by hand, by the statistics of a live run, or by the monitor program run as a
// separate process. The row builders give each row a known time and known values, so a row number
// leads directly to the expected text, count or chart point. Test Qt calls init before and cleanup
// after every test function and every data row, so each one starts with an empty directory. The
// popup script is shared by the fixture and must be used up by the end of each test.
const QDateTime Start(QDate(2026, 12, 1), QTime(3, 10, 0));

// Turns data items into the flags the file writer takes. An item's number less one is its index,
// so the item numbered 1 sets flag 0.
monitoring::ColumnSet columnsOf(std::initializer_list<DataItem> items) {
    monitoring::ColumnSet columns{};
    for (DataItem item : items)
        columns.at(int(item) - 1) = true;
    return columns;
}

// Red is left out on purpose: the time axis test adds it to a second file to get a chart that must
// be asked for.
const monitoring::ColumnSet FourColumns =
    columnsOf({DataItem::Xs, DataItem::Yi, DataItem::IntM, DataItem::DeltaC});

// A data file of `rows` rows, one a second from `start`; Delta C climbs 0..14 over and over.
QByteArray runBytes(int rows, const QDateTime& start = Start,
                    const monitoring::ColumnSet& columns = FourColumns) {
    // The header does not depend on the number of rows, so runBytes(0) is the header alone. Other
    // tests use that to find where the rows begin and on which line.
    QByteArray bytes =
        monitoring::dataFileHeaderPieces(QStringLiteral("Line 1"), {}, 512, 480, 300, columns)
            .join();
    // The cycles of 5, 3, 7 and 15 rows make the values of a row computable from its number: row
    // 41 gives X s 511, Y i 478, INT M 306 and Delta C 11, which the cursor test expects.
    for (int row = 0; row < rows; ++row) {
        station::MeasurementValues values;
        values[DataItem::Xs] = qint16(510 + row % 5);
        values[DataItem::Yi] = qint16(480 - row % 3);
        values[DataItem::IntM] = qint16(300 + row % 7);
        values[DataItem::DeltaC] = qint16(row % 15);
        // Set for every row, but FourColumns does not select it; only a caller that passes a
        // column set with Red asks for it in the file.
        values[DataItem::Red] = qint16(row);
        bytes += monitoring::dataFileRow(values, columns, start.addSecs(row));
    }
    return bytes;
}

// A data file whose Delta C takes these values, one row a second.
QByteArray deltaCBytes(const QList<int>& deltaC) {
    // Same header and columns as runBytes, but only Delta C is given a value, for tests that judge
    // that one series.
    QByteArray bytes =
        monitoring::dataFileHeaderPieces(QStringLiteral("Line 1"), {}, 512, 480, 300, FourColumns)
            .join();
    for (int row = 0; row < deltaC.size(); ++row) {
        station::MeasurementValues values;
        values[DataItem::DeltaC] = qint16(deltaC[row]);
        bytes += monitoring::dataFileRow(values, FourColumns, Start.addSecs(row));
    }
    return bytes;
}

// The mnemonic letter of a caption ('&&' is a plain '&'), or none.
std::optional<QChar> mnemonicOf(const QString& caption) {
    // Stops one short of the end because a mnemonic needs a letter after its '&'; a lone '&' at
    // the end of a caption therefore counts as none.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        // Upper case makes "&print" and "&Print" clash, since the keyboard does not tell them
        // apart.
        if (caption[i + 1] != u'&')
            return caption[i + 1].toUpper();
        // Steps over the second '&' of a pair, so it is not taken for the start of a mnemonic:
        // "Save && &Exit" gives E, not a blank.
        ++i;
    }
    return std::nullopt;
}

// Captions of a menu bar's menus, or of a menu's items, whose mnemonics repeat.
QStringList repeatedMnemonics(const QList<QAction*>& actions) {
    std::map<QChar, QString> seen;
    QStringList repeated;
    for (const QAction* action : actions) {
        const std::optional<QChar> letter = mnemonicOf(action->text());
        if (!letter)
            continue;
        // emplace leaves an earlier entry in place and returns it, so each clash is reported with
        // the first caption that took the letter. Three captions on one letter give two entries.
        const auto [at, added] = seen.emplace(*letter, action->text());
        if (!added)
            repeated << at->second + QStringLiteral(" / ") + action->text();
    }
    return repeated;
}

// The titles on the bar form one group and the items of each menu another, as a letter need only
// be unique among the entries reachable at the same moment. Items of nested submenus are not
// looked at.
QStringList repeatedMnemonicsOf(const QMenuBar* bar) {
    QStringList repeated = repeatedMnemonics(bar->actions());
    for (const QAction* menu : bar->actions())
        if (menu->menu())
            repeated += repeatedMnemonics(menu->menu()->actions());
    return repeated;
}

// Sends the event at half the widget's height, so only x matters to the caller. sendEvent delivers
// it before returning, and the effect can be checked on the next line.
void sendMouse(QWidget* widget, QEvent::Type type, double x, Qt::MouseButtons buttons) {
    const QPointF at(x, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Every figure the statistics give, as the summary shows it.
QStringList summaryOf(const station::RunFigures& figures) {
    // One "name=text" entry per summary key, in the order of summaryKeys(), so a failed comparison
    // of two lists names the figure that differs.
    QStringList texts;
    for (const station::SummaryKey key : station::summaryKeys())
        texts << station::summaryKeyName(key) + u'=' + station::summaryText(figures, key);
    return texts;
}

// Feeds the measurements of sensor 1 to the statistics as they are taken.
class LiveStatistics : public model::StationEvents {
public:
    void measurementTaken(const station::Measurement& measurement) override {
        // The file compared with these figures holds sensor 1 only, so measurements of other
        // sensors must not be counted.
        if (measurement.sensor == 1)
            statistics.add(measurement);
    }
    station::RunStatistics statistics;
};

} // namespace

// The slots are the tests; a slot ending in _data fills the table for the test of the same name.
// The private helpers write files, open windows and run the program, all within the directory of
// the current test.
class ReviewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void menuMnemonicsAreUnique();
    void figuresOfAFileEqualThoseOfTheLiveRun();
    void filesShareOneTimeAxis();
    void wheelZoomsAroundThePointerDragPansDoubleClickShowsAll();
    void cursorReadsOutTheRecord();
    void figuresFollowTheSpanInView();
    void controlChartsShowTheSpanJudgedOverTheFile();
    void chartsExport_data();
    void chartsExport();
    void spanExportsAsADataFile();
    void badFilesAreToldAndTheRestShown();
    void aGrowingFileIsReloaded();
    void reviewFromTheCommandLine_data();
    void reviewFromTheCommandLine();
    void reviewFromTheCommandLineTellsWhatItLeftOut_data();
    void reviewFromTheCommandLineTellsWhatItLeftOut();

private:
    // An exit code of -1 stands until the program's own is filled in.
    struct ProgramEnd {
        int exitCode = -1;
        QString standardError;
    };
    // tintavo5-monitor --review on `paths`, saving its picture as `picture`.
    ProgramEnd reviewWithTheProgram(const QStringList& paths, const QString& picture) {
        QStringList arguments{QStringLiteral("--program-dir"), m_dir->path(),
                              QStringLiteral("--review")};
        arguments << paths << QStringLiteral("--screenshot") << picture;
        QProcess program;
        program.start(QStringLiteral(TINTAVO5_MONITOR), arguments);
        // QVERIFY returns from the enclosing function without a value, which a function with a
        // result cannot do; the lambda gives it a void function to leave. A failure is recorded,
        // but the lines after the lambda still run, so callers go on with whatever result there
        // is.
        [&] {
            QVERIFY(program.waitForFinished(60000));
        }();
        return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardError())};
    }
    // Returns the full path, so the call can stand directly in the list passed to open.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir->filePath(name);
        writeFile(path, bytes);
        return path;
    }
    std::unique_ptr<ReviewWindow> open(const QStringList& paths) {
        // The fixed tolerance of 10 applies to whatever name the window looks up. With the Delta C
        // of runBytes, which runs from 0 to 14, the values 11 to 14 are out of tolerance.
        auto window = std::make_unique<ReviewWindow>(
            m_popups, [](const QString&) -> std::optional<qint32> { return 10; });
        window->resize(900, 900);
        const QStringList failures = window->openFiles(paths);
        // As in reviewWithTheProgram, the lambda lets QVERIFY2 be used in a function that returns
        // a value. The window is shown and returned even after a failure.
        [&] {
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        }();
        window->show();
        return window;
    }

    // Replaced by init before each test, which also removes the directory of the previous one;
    // names such as a.dat can thus be used again.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Holds the answers to dialogs in advance. An answer must be queued before the action that
    // opens the dialog is triggered, as the action asks for it while it runs.
    ui::ScriptedPopupService m_popups;
};

// The new directory is made before the old one is deleted, so the two never share a path.
void ReviewTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// An answer left over means that a dialog the test counted on never came up, even if the test's
// other checks passed.
void ReviewTest::cleanup() {
    QCOMPARE(m_popups.pendingAnswers(), 0);
}

// Checks the menus of the station's main window and those of the review window, which are built
// separately.
void ReviewTest::menuMnemonicsAreUnique() {
    TestStation station;
    QVERIFY(station.start());
    const ui::MainMenuBar& menu = station.window.panels.menuBar();
    QCOMPARE(repeatedMnemonicsOf(menu.bar), QStringList());
    // Captions keep their words.
    QCOMPARE(QString(menu.print->title()).remove(u'&'), QStringLiteral("Print"));
    // The '&' is removed first, so a mnemonic may move to another letter but the word itself must
    // stay.
    QCOMPARE(QString(menu.run->title()).remove(u'&'), QStringLiteral("Run"));
    QVERIFY(menu.view->actions().contains(menu.fileOpenRecordedRun));

    const std::unique_ptr<ReviewWindow> window = open({write("a.dat", runBytes(10))});
    QCOMPARE(repeatedMnemonicsOf(window->menuBar()), QStringList());
}

// Runs a simulated station until enough measurements are in, then reads its file back. The
// listener has seen the same measurements directly, so any value lost or rounded differently on
// its way through the file shows up as a difference.
void ReviewTest::figuresOfAFileEqualThoseOfTheLiveRun() {
    SimulatedRun run;
    QVERIFY(run.start());
    LiveStatistics live;
    run.model.addListener(&live);
    // A streaming sensor: many rows share a second of the file.
    simulator::SensorConfig config;
    // At 1000 measurements a second, 1500 of them span more than one second, and the times in the
    // file cannot tell the rows within a second apart. The figures must therefore rest on the
    // rows, not on their times.
    config.rateHz = 1000;
    run.addSensor(1, simulator::SensorConfig::Transport::Tcp, config);
    run.saveValue(DataItem::IntM);
    run.setRecordMode(Streaming, 0, 0);
    // Fires every 10 ms while run.run() handles events, and stops the run through the menu.
    // Polling may notice the limit late, so the final count is only known to be at least 1500 and
    // is read after the run.
    QTimer stopper;
    connect(&stopper, &QTimer::timeout, this, [&] {
        if (run.model.sensor(1).measurementCount >= 1500)
            run.menu().runStop->trigger();
    });
    stopper.start(10);
    run.run();
    // live is declared after run and so destroyed first; it is taken off the model while both
    // still exist.
    run.model.removeListener(&live);
    const qint64 taken = run.model.sensor(1).measurementCount;
    QVERIFY(taken >= 1500);

    // The window takes the tolerance from the station, as File > Open Recorded Run... does.
    const station::Configuration configuration =
        configuration::readConfigurationPanels(run.window.panels);
    ReviewWindow window(m_popups, app::toleranceLookupOf(configuration));
    QCOMPARE(window.openFiles({run.dataFile(1)}), QStringList());
    const station::RunFigures fromFile = window.file(0).wholeFigures;
    const station::RunFigures fromRun = live.statistics.figures();
    // One row for each measurement: with no problem lines as well, nothing was left out or counted
    // twice.
    QCOMPARE(fromFile.count, taken);
    QCOMPARE(window.file(0).run.problemCount(), 0);
    // Without this, two sides that both lack a Cpk would compare equal and prove little.
    QVERIFY(fromRun.cpk.has_value());
    // The texts are compared first, as they show what differs; the values after them also catch
    // differences that the rounding of the texts would hide.
    QCOMPARE(summaryOf(fromFile), summaryOf(fromRun));
    for (const station::SummaryKey key : station::summaryKeys())
        QCOMPARE(station::summaryValue(fromFile, key), station::summaryValue(fromRun, key));
}

// The first file covers seconds 0 to 99 and the second 80 to 129, so they overlap by 20 seconds.
// The axis has to run from the first row of the one to the end of the other.
void ReviewTest::filesShareOneTimeAxis() {
    const QString early = write("early.dat", runBytes(100));
    const QString late = write(
        "late.dat", runBytes(50, Start.addSecs(80), columnsOf({DataItem::DeltaC, DataItem::Red})));
    const std::unique_ptr<ReviewWindow> window = open({early, late});
    QCOMPARE(window->fileCount(), 2);
    review::TimeSpan& span = window->timeSpan();
    const double first = double(record::localSecondsOf(Start));
    QCOMPARE(span.wholeFirst(), first);
    // The last row starts at second 129 and takes up one second, which puts the end at 130.
    QCOMPARE(span.wholeEnd(), first + 130);
    QCOMPARE(span.from(), first);
    QCOMPARE(span.to(), first + 130);
    // Delta C, X s, Y i and INT M are shown; Red on demand.
    QCOMPARE(window->charts().size(), 4 + 1);
    // Only the second file has a Red column. Choosing the menu item adds exactly one chart.
    window->menus().items[int(DataItem::Red) - 1]->trigger();
    QCOMPARE(window->charts().size(), 4 + 2);
    // grab() paints the widget, so each chart is drawn once with both files loaded.
    for (RunChart* chart : window->charts())
        QVERIFY(!chart->grab().isNull());
}

// The steps build on each other: the drag starts from the zoomed span, and the double click has to
// undo both.
void ReviewTest::wheelZoomsAroundThePointerDragPansDoubleClickShowsAll() {
    const std::unique_ptr<ReviewWindow> window = open({write("a.dat", runBytes(1000))});
    review::TimeSpan& span = window->timeSpan();
    RunChart* chart = window->charts().first();
    // The plot area is read from the laid-out chart, so the window has to be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect area = chart->plotArea();
    // A point off the middle, because a zoom about the centre would pass unnoticed if the pointer
    // were there.
    const double x = area.left() + area.width() * 0.3;
    const double under = chart->positionAtX(x);
    const double length = span.to() - span.from();

    const QPointF at(x, area.center().y());
    // An angle of 240 is two notches of 120. Each notch keeps 0.8 of the span, so two keep 0.64:
    // 1000 seconds become 640, and with the pointer at 0.3 the span starts near second 108.
    QWheelEvent wheel(at, chart->mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &wheel);
    QCOMPARE(span.to() - span.from(), length * 0.64);
    QCOMPARE(chart->positionAtX(x), under);

    // Dragging 100 pixels to the left shows what lies right of the span.
    const double from = span.from();
    // Taken after the zoom, since the seconds a pixel stands for shrink with the span.
    const double perPixel = (span.to() - span.from()) / chart->plotArea().width();
    sendMouse(chart, QEvent::MouseButtonPress, x, Qt::LeftButton);
    // Two moves, 50 and then 100 pixels from the press. The shift must come to 100 pixels in
    // total, not to the sum of both distances, 150.
    sendMouse(chart, QEvent::MouseMove, x - 50, Qt::LeftButton);
    sendMouse(chart, QEvent::MouseMove, x - 100, Qt::LeftButton);
    sendMouse(chart, QEvent::MouseButtonRelease, x - 100, Qt::NoButton);
    QVERIFY(qAbs(span.from() - (from + 100 * perPixel)) < 1e-6);

    // Never beyond the run's ends.
    span.panBy(-1e9);
    QCOMPARE(span.from(), span.wholeFirst());

    sendMouse(chart, QEvent::MouseButtonDblClick, x, Qt::LeftButton);
    QCOMPARE(span.from(), span.wholeFirst());
    // The span already began at the start of the run, so it is its end that shows the double click
    // worked.
    QCOMPARE(span.to(), span.wholeEnd());
}

void ReviewTest::cursorReadsOutTheRecord() {
    const std::unique_ptr<ReviewWindow> window = open({write("a.dat", runBytes(100))});
    // Before the cursor is set there is no row to read, rather than row 0.
    QCOMPARE(window->rowAtCursor(0), std::nullopt);
    const record::RecordedRun& run = window->file(0).run;
    // Each row holds for one second, so 0.3 seconds after its start the cursor is still on row 41.
    // Rows count from 0 and records from 1, hence "Record 42" below.
    window->timeSpan().setCursor(run.rowPosition(41) + 0.3);
    QCOMPARE(window->rowAtCursor(0), 41);
    const QString text = window->cursorText(0);
    QVERIFY2(text.contains(QStringLiteral("Record 42 (line %1)").arg(run.lineOfRow(41))),
             qPrintable(text));
    QVERIFY2(text.contains(Start.addSecs(41).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"))),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("X s 511 · Y i 478 · INT M 306 · Delta C 11")),
             qPrintable(text));
    // The pointer over a chart moves the cursor.
    RunChart* chart = window->charts().first();
    const QRect area = chart->plotArea();
    // No button is held, so this is a hover and not a drag. right() is the last pixel inside the
    // area, which lies just before the end of the run and so in row 99.
    sendMouse(chart, QEvent::MouseMove, area.right(), Qt::NoButton);
    QCOMPARE(window->rowAtCursor(0), 99);
}

void ReviewTest::figuresFollowTheSpanInView() {
    const std::unique_ptr<ReviewWindow> window = open({write("a.dat", runBytes(300))});
    const record::RecordedRun& run = window->file(0).run;
    QCOMPARE(window->file(0).wholeFigures.count, 300);
    // The span is half open: it starts with row 30 and ends where row 90 begins, so rows 30 to 89
    // are in view, 60 in all.
    window->timeSpan().show(run.rowPosition(30), run.rowPosition(90));
    QCOMPARE(window->rowsInView(0), std::make_pair(qint64(30), qint64(90)));
    // The 10 is the tolerance that open() gives the window; both sides must use the same one.
    QCOMPARE(summaryOf(window->figuresInView(0)),
             summaryOf(record::figuresOfRows(run, 30, 90, 10)));
    QCOMPARE(window->figuresInView(0).count, 60);
    // Out of tolerance: Delta C 11 to 14 of every 15.
    QCOMPARE(window->file(0).wholeFigures.outOfTolerance, 80);
    // The figures are asked for directly above, but the text is waited for with the event loop
    // running, as it may be brought up to date later.
    QTRY_VERIFY(window->figuresText(0).contains(QStringLiteral("In view: count 60")));
    // The file stays open and is judged anew. Now only 13 and 14 are out, two of every 15 rows,
    // and 300 rows hold 20 such cycles: 40.
    window->setTolerance(0, 12);
    QCOMPARE(window->file(0).wholeFigures.outOfTolerance, 40);
}

void ReviewTest::controlChartsShowTheSpanJudgedOverTheFile() {
    // A quiet baseline of 20 (centre 50, limits 39.36 to 60.64), then one below the lower limit
    // at record 33, then quiet again.
    QList<int> deltaC;
    // Neighbouring values differ by 4 throughout, so the mean moving range is 4 and the limits are
    // 50 plus and minus 2.66 times 4, which is 10.64.
    for (int i = 0; i < 15; ++i)
        deltaC << 50 << 54 << 50 << 46;
    // Row 32 would be 50. At 38 it falls below 39.36, and it lies after the 20 baseline rows, so
    // it does not shift the limits it is judged by.
    deltaC[32] = 38;
    const std::unique_ptr<ReviewWindow> window = open({write("a.dat", deltaCBytes(deltaC))});
    station::RuleSettings rules;
    rules.rules = station::RuleSet::all();
    rules.baselineCount = 20;
    // With a tolerance of 100 no value is out of tolerance, so only the control rules have
    // something to say.
    window->setTolerance(0, 100);
    window->setRuleSettings(rules);
    const ui::ControlChart* chart = window->controlChart(0);
    QCOMPARE(int(chart->points().size()), 60);
    QCOMPARE(chart->lines().centreLine, 50.0);
    QVERIFY(!chart->lines().preliminary);
    QVERIFY(chart->showsEwma());
    // Written as rule@record, so one comparison shows both that record 33 raised the first rule
    // and that no other point raised any.
    QStringList raised;
    for (const station::ChartPoint& point : chart->points())
        if (point.raised.bits() != 0)
            raised << QStringLiteral("%1@%2")
                          .arg(station::ruleListText(point.raised))
                          .arg(point.record);
    QCOMPARE(raised, QStringList{"nelson1@33"});
    // The EWMA and its widening limits as a live run has them.
    station::RunStatistics live(rules);
    // Feeds the same values one by one, so that after each row the live state can be held against
    // the chart point of that row.
    for (int i = 0; i < deltaC.size(); ++i) {
        station::RunSample sample;
        sample.record = i + 1;
        sample.deltaC = deltaC[i];
        sample.tolerance = 100;
        live.add(sample);
        const station::ChartPoint& point = chart->points()[std::size_t(i)];
        // A point without an EWMA carries a value that is not finite; it must be missing for
        // exactly the rows at which a live run shows none.
        QCOMPARE(std::isfinite(point.ewma), live.ewmaShown());
        if (live.ewmaShown()) {
            QVERIFY(std::abs(point.ewma - live.ewma()) < 1e-4);
            QVERIFY(std::abs(point.ewmaHalfWidth - live.ewmaHalfWidth()) < 1e-9);
        }
    }

    // The span in view: its rows only, still judged with the file's first rows as the baseline.
    const record::RecordedRun& run = window->file(0).run;
    // Rows 30 to 39, records 31 to 40. The chart is the same object as before and is updated in
    // place, so the test waits for its number of points to change before it reads the rest.
    window->timeSpan().show(run.rowPosition(30), run.rowPosition(40));
    QTRY_COMPARE(int(chart->points().size()), 10);
    QCOMPARE(chart->points().front().record, 31);
    // The ten rows in view have a mean of 48.4, so a baseline taken from them would move the
    // centre line away from 50.
    QCOMPARE(chart->lines().centreLine, 50.0);
    QVERIFY(chart->points()[2].raised.contains(station::RunRule::Nelson1));
    // Its moving ranges reach back to the row before the span.
    QCOMPARE(chart->points().front().movingRange, 4.0);
}

void ReviewTest::chartsExport_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    // Each format is known by the first bytes of its file; the export picks it by the ending of
    // the name.
    QTest::newRow("PNG") << QStringLiteral("charts.png") << QByteArray("\x89PNG");
    QTest::newRow("PDF") << QStringLiteral("charts.pdf") << QByteArray("%PDF");
    QTest::newRow("SVG") << QStringLiteral("charts.svg") << QByteArray("<?xml");
}

void ReviewTest::chartsExport() {
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    const std::unique_ptr<ReviewWindow> window = open({write("a.dat", runBytes(100))});
    const QString path = m_dir->filePath(name);
    // The path alone decides what is written, so the same call covers the three formats and,
    // further down, the refusal of an unknown one.
    const station::Done exported = window->exportCharts(path);
    QVERIFY2(exported, qPrintable(exported.failure().text()));
    QVERIFY(readFile(path).startsWith(start));
    // The first bytes alone would also be there in a file with nothing drawn in it; the size is a
    // rough check for content.
    QVERIFY(readFile(path).size() > 1000);
    const station::Done text = window->exportCharts(m_dir->filePath(QStringLiteral("charts.txt")));
    QVERIFY(!text);
    QVERIFY(text.failure().reason.contains(QStringLiteral(".png, .pdf or .svg")));
}

void ReviewTest::spanExportsAsADataFile() {
    const std::unique_ptr<ReviewWindow> window = open({write("a.dat", runBytes(100))});
    const record::RecordedRun& run = window->file(0).run;
    window->timeSpan().show(run.rowPosition(10), run.rowPosition(20));
    const QString path = m_dir->filePath(QStringLiteral("span.dat"));
    // Through the File menu, as an operator does.
    m_popups.answerFileSelect(path);
    // The queued path is taken by the file dialog while this call runs.
    window->menus().exportSpan->trigger();
    const QByteArray all = runBytes(100);
    const QByteArray header = runBytes(0);
    // Splitting takes off the '\n' of each row but leaves any other byte, so adding it back gives
    // the row exactly as written.
    const QList<QByteArray> rows = all.mid(header.size()).split('\n');
    QByteArray expected = header;
    for (int row = 10; row < 20; ++row)
        expected += rows[row] + '\n';
    // Compared byte for byte: the header of the source file, then rows 10 to 19 unchanged.
    QCOMPARE(readFile(path), expected);
}

void ReviewTest::badFilesAreToldAndTheRestShown() {
    QByteArray withBadRow = runBytes(20);
    // Row 5 is at 03:10:05 and its X s is 510, and the time makes the match unique. If the row
    // layout changed, nothing would be replaced, and the row count below would be 20 instead of
    // 19.
    withBadRow.replace("03:10:05\t510\t", "03:10:05\tfive\t");
    // The added piece breaks off within the time and has no line end, like a row whose writing was
    // interrupted.
    const QString good = write("good.dat", withBadRow + "12-01-2026\t03:1");
    const QString config = write("a.cfg", "[Sensor 1]\r\nSensorname = \"L\"\r\n");
    ReviewWindow window(m_popups, {});
    // The readable file comes first and two unreadable ones follow; the failures are expected in
    // the order of the paths.
    const QStringList failures =
        window.openFiles({good, config, m_dir->filePath(QStringLiteral("none.dat"))});
    QCOMPARE(failures.size(), 2);
    QVERIFY(failures[0].contains(QStringLiteral("a.cfg is not a data file of this station")));
    QVERIFY(failures[1].contains(QStringLiteral("none.dat cannot be read")));
    QCOMPARE(window.fileCount(), 1);
    QCOMPARE(window.file(0).run.rowCount(), 19);
    const QStringList problems = window.file(0).problemLines();
    QCOMPARE(problems.size(), 2);
    // The line after the last header line, counting from 1. The bad row 5 is thus at this number
    // plus 5, and the cut row, after 20 rows, at plus 20.
    const qint64 firstRowLine = runBytes(0).count('\n') + 1;
    QVERIFY2(problems[0].startsWith(
                 QStringLiteral("Line %1 left out: the value of \"X s\"").arg(firstRowLine + 5)),
             qPrintable(problems[0]));
    QVERIFY2(
        problems[1].contains(
            QStringLiteral("Line %1 left out: the last row is cut off").arg(firstRowLine + 20)),
        qPrintable(problems[1]));

    // Through the menu: the operator is told which files could not be read.
    m_popups.answerFileSelect(config);
    // Two dialogs come up in turn, the file choice and then the message, so both are answered
    // beforehand.
    m_popups.acknowledgeMessage();
    window.menus().open->trigger();
    QVERIFY(m_popups.records().last().text.contains(QStringLiteral("a.cfg is not a data file")));
    // A failed choice leaves the file that was already open in place.
    QCOMPARE(window.fileCount(), 1);
}

void ReviewTest::aGrowingFileIsReloaded() {
    const QString path = write("a.dat", runBytes(30));
    const std::unique_ptr<ReviewWindow> window = open({path});
    // The first 30 rows are the same as before and 15 follow, as if the run had gone on writing.
    writeFile(path, runBytes(45));
    window->menus().reload->trigger();
    QCOMPARE(window->file(0).run.rowCount(), 45);
    QCOMPARE(window->file(0).wholeFigures.count, 45);
    // The whole run was shown, and still is.
    QCOMPARE(window->timeSpan().to(), window->file(0).run.endPosition());
}

void ReviewTest::reviewFromTheCommandLine_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    // The program succeeds as long as one file can be shown and ends with 1 when none can. An
    // empty error text means that it must report nothing itself.
    QTest::newRow("two files") << QStringList{"a.dat", "b.dat"} << 0 << QString();
    QTest::newRow("one of two unreadable")
        << QStringList{"a.dat", "x.cfg"} << 0 << QStringLiteral("x.cfg is not a data file");
    QTest::newRow("none readable")
        << QStringList{"x.cfg", "none.dat"} << 1 << QStringLiteral("none.dat cannot be read");
}

void ReviewTest::reviewFromTheCommandLine() {
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // The files are written for every data row, whether it names them or not; none.dat is never
    // written, and so is missing.
    write("a.dat", runBytes(50));
    write("b.dat", runBytes(50, Start.addSecs(20)));
    write("x.cfg", "[Sensor 1]\r\n");
    QStringList paths;
    for (const QString& file : files)
        paths << m_dir->filePath(file);
    const QString picture = m_dir->filePath(QStringLiteral("review.png"));
    const ProgramEnd end = reviewWithTheProgram(paths, picture);
    QCOMPARE(end.exitCode, exitCode);
    // Only lines with the program's own name count, so messages that libraries write to standard
    // error do not fail the test.
    if (error.isEmpty())
        QVERIFY2(!end.standardError.contains(QStringLiteral("tintavo5-monitor:")),
                 qPrintable(end.standardError));
    else
        QVERIFY2(end.standardError.contains(error), qPrintable(end.standardError));
    // A picture exists exactly when the program succeeded; a failed run must not leave one behind.
    QCOMPARE(QFile::exists(picture), exitCode == 0);
    // An image that cannot be loaded has a width of 0, so this also shows that the file can be
    // read as a picture.
    if (exitCode == 0)
        QVERIFY(QImage(picture).width() > 500);
}

void ReviewTest::reviewFromTheCommandLineTellsWhatItLeftOut_data() {
    QTest::addColumn<bool>("garbageRow");
    QTest::addColumn<bool>("lastRowCut");
    QTest::newRow("a garbage row") << true << false;
    QTest::newRow("a last row cut by a crash") << false << true;
    QTest::newRow("both") << true << true;
}

// Each row the review left out is on stderr, in the words the window shows, and the picture is
// still made.
void ReviewTest::reviewFromTheCommandLineTellsWhatItLeftOut() {
    QFETCH(bool, garbageRow);
    QFETCH(bool, lastRowCut);
    QByteArray bytes = runBytes(50);
    // The same two kinds of damage as in badFilesAreToldAndTheRestShown, here switched on one at a
    // time and together.
    if (garbageRow)
        bytes.replace("03:10:05\t510\t", "03:10:05\tfive\t");
    if (lastRowCut)
        bytes += "12-01-2026\t03:1";
    const QString path = write("cut.dat", bytes);
    // The window is a temporary that is gone after this line; the list of problems is kept and
    // serves as the wording the program must use.
    const QStringList shown = open({path})->file(0).problemLines();
    // One line for each kind of damage, 1 or 2. It also guards against two empty lists being
    // compared at the end.
    QCOMPARE(shown.size(), int(garbageRow) + int(lastRowCut));

    const QString picture = m_dir->filePath(QStringLiteral("review.png"));
    const ProgramEnd end = reviewWithTheProgram({path}, picture);
    QCOMPARE(end.exitCode, 0);
    QVERIFY(QImage(picture).width() > 500);
    // Keeps only the program's own lines, and the full comparison below then covers their number,
    // order and wording.
    const QStringList told = end.standardError.split(u'\n').filter(
        QRegularExpression(QStringLiteral("^tintavo5-monitor: ")));
    QStringList expected;
    for (const QString& line : shown)
        expected << QStringLiteral("tintavo5-monitor: ") + path + QStringLiteral(": ") + line;
    QCOMPARE(told, expected);
}

// The tests show widgets, so they need a full QApplication, which this macro sets up.
QTEST_MAIN(ReviewTest)
#include "tst_review.moc"
