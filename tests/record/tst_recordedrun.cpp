// Data files read back: column selections, headers, rows that do not parse, a cut last row,
// a file that grows while it is read, and the min/max decimation of the review charts.

#include "FileBytes.h"
#include "monitoring/DataFileRows.h"
#include "record/MinMaxIndex.h"
#include "record/RecordFigures.h"
#include "record/RecordedRun.h"
#include "record/SpanExport.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using record::RecordedRun;
using station::DataItemCount;

namespace {

using Parameters = std::array<station::ProductParameter, station::ProductParameterCount>;

const QDateTime FirstRowTime(QDate(2026, 3, 7), QTime(14, 5, 9));

monitoring::ColumnSet columnSetOf(unsigned bits) {
    monitoring::ColumnSet columns{};
    for (int item = 1; item <= DataItemCount; ++item)
        columns.at(item - 1) = (bits >> (item - 1)) & 1U;
    return columns;
}

// Values that differ per item and row, with both signs and the 16-bit limits.
station::MeasurementValues valuesOfRow(int row) {
    station::MeasurementValues values;
    for (int item = 1; item <= DataItemCount; ++item)
        values.items.at(item - 1) = qint16((item * 1237 + row * 7919) % 65536 - 32768);
    return values;
}

Parameters someParameters() {
    Parameters parameters{};
    parameters[0] = {true, QStringLiteral("Lot7"), {}};
    parameters[5] = {true, QStringLiteral("Kim"), QStringLiteral("Operator")};
    return parameters;
}

// A data file as the station writes it: header, then `rows` rows (a second apart in pairs).
QByteArray dataFileBytes(const monitoring::ColumnSet& columns, int rows,
                         const Parameters& parameters = someParameters(),
                         const QString& name = QStringLiteral("Line 1"), int firstRow = 0) {
    QByteArray bytes;
    if (firstRow == 0)
        bytes = monitoring::dataFileHeaderPieces(name, parameters, 512, -480, 300, columns).join();
    for (int row = firstRow; row < firstRow + rows; ++row)
        bytes += monitoring::dataFileRow(valuesOfRow(row), columns, FirstRowTime.addSecs(row / 2));
    return bytes;
}

// The first line of the rows: the header's lines end in LF, and the caption line is the last.
qint64 firstRowLine(const monitoring::ColumnSet& columns,
                    const Parameters& parameters = someParameters()) {
    return dataFileBytes(columns, 0, parameters).count('\n') + 1;
}

// A date and time as a row shows them.
QString shown(const QDateTime& time) {
    return time.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

bool appendToFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

const monitoring::ColumnSet ThreeColumns = columnSetOf(0b0010000000011000); // X s, Y i, Delta C

} // namespace

class RecordedRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void columnSelectionsReadBackAndWriteAgain_data();
    void columnSelectionsReadBackAndWriteAgain();
    void headers_data();
    void headers();
    void badRowsAreLeftOutWithTheirLine_data();
    void badRowsAreLeftOutWithTheirLine();
    void notADataFile_data();
    void notADataFile();
    void cutLastRowIsLeftOutAndTakenOnceWhole();
    void appendedRowsAreReadOnReload();
    void aReplacedFileIsReadAgain();
    void rowsOfOneSecondSpreadAcrossIt();
    void aClockThatGoesBackKeepsTheAxisGoing();
    void spanExportHoldsTheRowsInView();

    void decimationKeepsEveryMinimumAndMaximum_data();
    void decimationKeepsEveryMinimumAndMaximum();
    void indexFollowsAGrowingColumn();
    void chartPointsKeepEverySpike();

private:
    QString path() const { return m_dir.filePath(QStringLiteral("Line 1.dat")); }
    QTemporaryDir m_dir;
};

// 5000 rows of Delta C 50 and 52 in turn, with a spike of 90 at row 2345: drawn with at most 400
// points, the spike stays, with its moving range and the test it raised.
void RecordedRunTest::chartPointsKeepEverySpike() {
    const monitoring::ColumnSet columns = ThreeColumns;
    QByteArray bytes =
        monitoring::dataFileHeaderPieces(QStringLiteral("Line 1"), {}, 0, 0, 0, columns).join();
    for (int row = 0; row < 5000; ++row) {
        station::MeasurementValues values;
        values[station::DataItem::DeltaC] = qint16(row == 2345 ? 90 : 50 + 2 * (row % 2));
        bytes += monitoring::dataFileRow(values, columns, FirstRowTime.addSecs(row));
    }
    writeFile(path(), bytes);
    RecordedRun run;
    QVERIFY(run.read(path()));
    station::RuleSettings settings;
    settings.rules = {station::RunRule::Nelson1};
    const record::RowsChart chart = record::chartOfRows(run, 100, settings);
    QCOMPARE(int(chart.raised.size()), 1);
    QCOMPARE(chart.raised.front().first, 2345);

    const std::vector<station::ChartPoint> points = record::chartPointsOf(run, chart, 0, 5000, 400);
    QVERIFY(points.size() <= 400);
    const auto spike = std::find_if(points.begin(), points.end(),
                                    [](const station::ChartPoint& p) { return p.deltaC == 90; });
    QVERIFY(spike != points.end());
    QCOMPARE(spike->record, 2346);
    QVERIFY(spike->raised.contains(station::RunRule::Nelson1));
    QCOMPARE(spike->movingRange, 40.0);
    QVERIFY(std::is_sorted(points.begin(), points.end(),
                           [](const auto& a, const auto& b) { return a.record < b.record; }));
    // A span with fewer rows than points: one point per row.
    const std::vector<station::ChartPoint> few = record::chartPointsOf(run, chart, 2340, 2350, 400);
    QCOMPARE(int(few.size()), 10);
    QCOMPARE(few[5].deltaC, 90.0);
    QVERIFY(few[5].raised.contains(station::RunRule::Nelson1));
    QVERIFY(few[4].raised.bits() == 0);
}

void RecordedRunTest::init() {
    QVERIFY(m_dir.isValid());
}

void RecordedRunTest::columnSelectionsReadBackAndWriteAgain_data() {
    // Of the 65,536 selections of the sixteen Save DATA flags: none, all, each column alone, each
    // left out, each pair, and a sample drawn with a fixed seed (the same on every run).
    QTest::addColumn<unsigned>("bits");
    constexpr unsigned All = (1U << DataItemCount) - 1;
    QList<unsigned> selections{0, All};
    for (int first = 0; first < DataItemCount; ++first) {
        selections << (1U << first) << (All & ~(1U << first));
        for (int second = first + 1; second < DataItemCount; ++second)
            selections << ((1U << first) | (1U << second));
    }
    QRandomGenerator random(20261217);
    for (int sample = 0; sample < 2000; ++sample)
        selections << random.bounded(All + 1);
    std::sort(selections.begin(), selections.end());
    selections.erase(std::unique(selections.begin(), selections.end()), selections.end());
    for (unsigned bits : std::as_const(selections))
        QTest::addRow("%s",
                      qPrintable(QString::number(bits, 2).rightJustified(DataItemCount, u'0')))
            << bits;
}

void RecordedRunTest::columnSelectionsReadBackAndWriteAgain() {
    // Three rows of the selection, read from memory (the files' own path is the same code,
    // tested below).
    QFETCH(unsigned, bits);
    constexpr int Rows = 3;
    const monitoring::ColumnSet columns = columnSetOf(bits);
    QByteArray bytes = dataFileBytes(columns, Rows);
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    RecordedRun run;
    const station::Done read = run.read(device, path());
    QVERIFY2(read, qPrintable(read.failure().text()));
    QVERIFY(run.header().columns == columns);
    QCOMPARE(run.rowCount(), Rows);
    QCOMPARE(run.problemCount(), 0);
    QVERIFY(!run.lastRowCut());
    for (int row = 0; row < Rows; ++row) {
        station::MeasurementValues expected;
        for (int item = 1; item <= DataItemCount; ++item)
            if (columns.at(item - 1))
                expected.items.at(item - 1) = valuesOfRow(row).items.at(item - 1);
        QVERIFY(run.rowValues(row).items == expected.items);
    }
    // Written again, the whole file comes out byte for byte.
    QCOMPARE(record::spanAsDataFile(run, 0, run.rowCount()), bytes);
}

void RecordedRunTest::headers_data() {
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<QString>("name");
    Parameters none{};
    Parameters all{};
    for (int p = 1; p <= station::ProductParameterCount; ++p)
        all[p - 1] = {true, QStringLiteral("value %1 = x").arg(p),
                      p >= station::FirstPromptedParameter ? QStringLiteral("Question %1").arg(p)
                                                           : QString()};
    Parameters emptyValue{};
    emptyValue[2] = {true, {}, {}};
    QTest::newRow("no parameters") << none << QStringLiteral("Line 1");
    QTest::newRow("parameters 1 and 6") << someParameters() << QStringLiteral("Linie Ü 2");
    QTest::newRow("all ten, with '=' in values") << all << QStringLiteral("L");
    QTest::newRow("an empty value, an empty name") << emptyValue << QString();
}

void RecordedRunTest::headers() {
    QFETCH(Parameters, parameters);
    QFETCH(QString, name);
    const QByteArray bytes = dataFileBytes(ThreeColumns, 4, parameters, name);
    QVERIFY(writeFile(path(), bytes));
    RecordedRun run;
    const station::Done read = run.read(path());
    QVERIFY2(read, qPrintable(read.failure().text()));
    QCOMPARE(run.header().sensorName, name);
    QCOMPARE(run.header().setXs, 512);
    QCOMPARE(run.header().setYi, -480);
    QCOMPARE(run.header().setIntM, 300);
    for (int p = 0; p < station::ProductParameterCount; ++p)
        QCOMPARE(run.header().parameters[p].enabled, parameters[p].enabled);
    QCOMPARE(record::spanAsDataFile(run, 0, run.rowCount()), bytes);
    QCOMPARE(run.lineOfRow(0), firstRowLine(ThreeColumns, parameters));
}

void RecordedRunTest::badRowsAreLeftOutWithTheirLine_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a number") << QByteArray("03-07-2026\t14:05:10\t1\tx\t3\t\r\n")
                                  << QStringLiteral("value of \"Y i\"");
    QTest::newRow("out of range") << QByteArray("03-07-2026\t14:05:10\t1\t32768\t3\t\r\n")
                                  << QStringLiteral("-32768 to 32767");
    QTest::newRow("too few values")
        << QByteArray("03-07-2026\t14:05:10\t1\t2\t\r\n") << QStringLiteral("only 2 of 3 values");
    QTest::newRow("two of three") << QByteArray("03-07-2026\t14:05:10\t1\t2\r\n")
                                  << QStringLiteral("only 2 of 3 values");
    QTest::newRow("no tab behind the last")
        << QByteArray("03-07-2026\t14:05:10\t1\t2\t3\r\n") << QStringLiteral("no tab behind");
    QTest::newRow("too many values") << QByteArray("03-07-2026\t14:05:10\t1\t2\t3\t4\t\r\n")
                                     << QStringLiteral("more than 3 values");
    QTest::newRow("no such date") << QByteArray("02-30-2026\t14:05:10\t1\t2\t3\t\r\n")
                                  << QStringLiteral("no date and time");
    QTest::newRow("no time") << QByteArray("03-07-2026\t1\t2\t3\t\r\n")
                             << QStringLiteral("no date and time");
    QTest::newRow("LF alone") << QByteArray("03-07-2026\t14:05:10\t1\t2\t3\t\n")
                              << QStringLiteral("does not end with CR LF");
    QTest::newRow("empty line") << QByteArray("\r\n") << QStringLiteral("no date and time");
}

void RecordedRunTest::badRowsAreLeftOutWithTheirLine() {
    QFETCH(QByteArray, row);
    QFETCH(QString, reason);
    // Two good rows, the bad one, two good rows.
    const QByteArray bytes =
        dataFileBytes(ThreeColumns, 2) + row + dataFileBytes(ThreeColumns, 2, {}, {}, 2);
    QVERIFY(writeFile(path(), bytes));
    RecordedRun run;
    QVERIFY(run.read(path()));
    QCOMPARE(run.rowCount(), 4);
    QCOMPARE(run.problemCount(), 1);
    QCOMPARE(run.problems().front().line, firstRowLine(ThreeColumns) + 2);
    QVERIFY2(run.problems().front().reason.contains(reason),
             qPrintable(run.problems().front().reason));
    QCOMPARE(run.lineOfRow(1), firstRowLine(ThreeColumns) + 1);
    QCOMPARE(run.lineOfRow(2), firstRowLine(ThreeColumns) + 3);
    QCOMPARE(run.rowValues(2)[station::DataItem::Xs], valuesOfRow(2)[station::DataItem::Xs]);
    QCOMPARE(run.value(run.columnOf(station::DataItem::DeltaC), 3),
             valuesOfRow(3)[station::DataItem::DeltaC]);
}

void RecordedRunTest::notADataFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray header = dataFileBytes(ThreeColumns, 0);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a configuration file") << QByteArray("[Sensor 1]\r\nSensorname = \"L\"\r\n");
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4);
    QTest::newRow("header cut") << header.left(header.size() - 10);
    QTest::newRow("unknown caption") << QByteArray(header).replace("Y i\t", "Y j\t");
    QTest::newRow("captions out of order") << QByteArray(header).replace("X s\tY i", "Y i\tX s");
    QTest::newRow("set value not a number") << QByteArray(header).replace("= 512", "= five");
}

void RecordedRunTest::notADataFile() {
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(path(), bytes));
    RecordedRun run;
    const station::Done refused = run.read(path());
    QVERIFY(!refused);
    QCOMPARE(refused.failure().code, station::Failure::Code::BadValue);
    QVERIFY2(
        refused.failure().reason.contains(QStringLiteral("is not a data file of this station")),
        qPrintable(refused.failure().reason));
    QCOMPARE(run.rowCount(), 0);

    RecordedRun missing;
    const station::Done unread = missing.read(m_dir.filePath(QStringLiteral("none.dat")));
    QCOMPARE(unread.failure().code, station::Failure::Code::CannotRead);
    QVERIFY(unread.failure().reason.contains(QStringLiteral("cannot be read")));
}

void RecordedRunTest::cutLastRowIsLeftOutAndTakenOnceWhole() {
    const QByteArray lastRow = dataFileBytes(ThreeColumns, 1, {}, {}, 3);
    QVERIFY(writeFile(path(), dataFileBytes(ThreeColumns, 3) + lastRow.left(14)));
    RecordedRun run;
    QVERIFY(run.read(path()));
    QCOMPARE(run.rowCount(), 3);
    QVERIFY(run.lastRowCut());
    QCOMPARE(run.lastRowCutLine(), firstRowLine(ThreeColumns) + 3);
    QCOMPARE(run.problemCount(), 0);
    // The writer finishes the row, and writes another.
    QVERIFY(appendToFile(path(), lastRow.mid(14) + dataFileBytes(ThreeColumns, 1, {}, {}, 4)));
    QVERIFY(run.reload());
    QCOMPARE(run.rowCount(), 5);
    QVERIFY(!run.lastRowCut());
    QCOMPARE(run.rowValues(3).items[13], valuesOfRow(3).items[13]);
    QCOMPARE(record::spanAsDataFile(run, 0, 5), readFile(path()));
}

void RecordedRunTest::appendedRowsAreReadOnReload() {
    QVERIFY(writeFile(path(), dataFileBytes(ThreeColumns, 10)));
    RecordedRun run;
    QVERIFY(run.read(path()));
    QCOMPARE(run.rowCount(), 10);
    for (int round = 1; round <= 3; ++round) {
        QVERIFY(appendToFile(path(), dataFileBytes(ThreeColumns, 7, {}, {}, 10 * round)));
        QVERIFY(appendToFile(path(), dataFileBytes(ThreeColumns, 3, {}, {}, 10 * round + 7)));
        QVERIFY(run.reload());
        QCOMPARE(run.rowCount(), 10 * (round + 1));
        QCOMPARE(run.firstRowRead(), 10 * round);
    }
    QCOMPARE(record::spanAsDataFile(run, 0, run.rowCount()), readFile(path()));
    // Nothing new: nothing changes.
    QVERIFY(run.reload());
    QCOMPARE(run.rowCount(), 40);
}

void RecordedRunTest::aReplacedFileIsReadAgain() {
    QVERIFY(writeFile(path(), dataFileBytes(ThreeColumns, 10)));
    RecordedRun run;
    QVERIFY(run.read(path()));
    const monitoring::ColumnSet others = columnSetOf(0b1111);
    QVERIFY(writeFile(path(), dataFileBytes(others, 4, {}, QStringLiteral("Line 2"))));
    QVERIFY(run.reload());
    QCOMPARE(run.rowCount(), 4);
    QCOMPARE(run.header().sensorName, QStringLiteral("Line 2"));
    QVERIFY(run.header().columns == others);
    QCOMPARE(run.firstRowRead(), 0);

    // A new run with the same header and more rows is a new file too, not a grown one.
    QVERIFY(writeFile(path(), dataFileBytes(ThreeColumns, 10)));
    QVERIFY(run.read(path()));
    QByteArray rewritten = dataFileBytes(ThreeColumns, 15);
    rewritten.replace("03-07-2026\t14:05:13", "03-07-2026\t14:05:59"); // rows 8 and 9
    QVERIFY(writeFile(path(), rewritten));
    QVERIFY(run.reload());
    QCOMPARE(run.firstRowRead(), 0);
    QCOMPARE(record::spanAsDataFile(run, 0, run.rowCount()), rewritten);
}

void RecordedRunTest::rowsOfOneSecondSpreadAcrossIt() {
    // Rows 0 and 1 share a second, as do 2 and 3, ...
    QVERIFY(writeFile(path(), dataFileBytes(ThreeColumns, 7)));
    RecordedRun run;
    QVERIFY(run.read(path()));
    const double first = double(record::localSecondsOf(FirstRowTime));
    QCOMPARE(run.firstPosition(), first);
    QCOMPARE(run.endPosition(), first + 4);
    QCOMPARE(run.rowPosition(0), first);
    QCOMPARE(run.rowPosition(1), first + 0.5);
    QCOMPARE(run.rowPosition(6), first + 3);
    for (qint64 row = 0; row < run.rowCount(); ++row) {
        QCOMPARE(run.firstRowAtOrAfter(run.rowPosition(row)), row);
        QCOMPARE(run.firstRowAtOrAfter(run.rowPosition(row) - 0.01), row);
        QCOMPARE(shown(record::localDateTimeOf(run.rowTime(row))),
                 shown(FirstRowTime.addSecs(row / 2)));
    }
    QCOMPARE(run.firstRowAtOrAfter(first - 100), 0);
    QCOMPARE(run.firstRowAtOrAfter(first + 3.01), 7);
}

void RecordedRunTest::aClockThatGoesBackKeepsTheAxisGoing() {
    const QByteArray rows =
        monitoring::dataFileRow(valuesOfRow(0), ThreeColumns, FirstRowTime) +
        monitoring::dataFileRow(valuesOfRow(1), ThreeColumns, FirstRowTime.addSecs(-3600)) +
        monitoring::dataFileRow(valuesOfRow(2), ThreeColumns, FirstRowTime.addSecs(-3599));
    QVERIFY(writeFile(path(), dataFileBytes(ThreeColumns, 0) + rows));
    RecordedRun run;
    QVERIFY(run.read(path()));
    QCOMPARE(run.rowCount(), 3);
    // Each row keeps its own time; the axis goes on after the latest second.
    QCOMPARE(shown(record::localDateTimeOf(run.rowTime(1))), shown(FirstRowTime.addSecs(-3600)));
    QVERIFY(run.rowPosition(1) > run.rowPosition(0));
    QVERIFY(run.rowPosition(2) > run.rowPosition(1));
    QCOMPARE(record::spanAsDataFile(run, 0, 3), readFile(path()));
}

void RecordedRunTest::spanExportHoldsTheRowsInView() {
    QVERIFY(writeFile(path(), dataFileBytes(ThreeColumns, 20)));
    RecordedRun run;
    QVERIFY(run.read(path()));
    const QString spanPath = m_dir.filePath(QStringLiteral("span.dat"));
    QVERIFY(record::writeSpan(run, 4, 9, spanPath));
    QCOMPARE(readFile(spanPath),
             dataFileBytes(ThreeColumns, 0) + dataFileBytes(ThreeColumns, 5, {}, {}, 4));
    const QString nowhere = m_dir.filePath(QStringLiteral("no/such/dir.dat"));
    const station::Done refused = record::writeSpan(run, 0, 1, nowhere);
    QVERIFY(!refused);
    QCOMPARE(refused.failure().code, station::Failure::Code::CannotWrite);
    QCOMPARE(refused.failure().subject, nowhere);
    QVERIFY(!refused.failure().reason.isEmpty());
}

void RecordedRunTest::decimationKeepsEveryMinimumAndMaximum_data() {
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("columns");
    QTest::newRow("one value") << 1 << 5;
    QTest::newRow("fewer values than columns") << 15 << 40;
    QTest::newRow("one block") << 16 << 3;
    QTest::newRow("ragged block") << 17 << 4;
    QTest::newRow("three levels") << 4097 << 7;
    QTest::newRow("100,000 on 997 columns") << 100000 << 997;
    QTest::newRow("300,001 on 1920 columns") << 300001 << 1920;
}

void RecordedRunTest::decimationKeepsEveryMinimumAndMaximum() {
    QFETCH(int, values);
    QFETCH(int, columns);
    QRandomGenerator random(std::uint32_t(values * 31 + columns));
    std::vector<qint16> column(std::size_t(values), 0);
    for (qint16& v : column)
        v = qint16(random.bounded(-32768, 32768));
    record::MinMaxIndex index;
    index.update(column);
    // Spans of every kind: the whole, and random ones, cut into the columns.
    for (int span = 0; span < 20; ++span) {
        qint64 first = span == 0 ? 0 : random.bounded(values);
        qint64 end = span == 0 ? values : random.bounded(int(first), values + 1);
        std::vector<qint64> bounds;
        for (int c = 0; c <= columns; ++c)
            bounds.push_back(first + (end - first) * c / columns);
        const std::vector<record::MinMax> shown = record::decimate(column, index, bounds);
        QCOMPARE(qsizetype(shown.size()), qsizetype(columns));
        record::MinMax all;
        for (int c = 0; c < columns; ++c) {
            record::MinMax expected;
            for (qint64 row = bounds[c]; row < bounds[c + 1]; ++row)
                expected.take(column[std::size_t(row)], column[std::size_t(row)]);
            QVERIFY2(
                shown[std::size_t(c)] == expected,
                qPrintable(QStringLiteral("column %1 of rows %2..%3").arg(c).arg(first).arg(end)));
            if (!expected.empty)
                all.take(expected.min, expected.max);
        }
        // The span's extremes are among the columns'.
        QCOMPARE(index.of(column, first, end), all);
    }
}

void RecordedRunTest::indexFollowsAGrowingColumn() {
    QRandomGenerator random(7);
    std::vector<qint16> column;
    record::MinMaxIndex index;
    for (int round = 0; round < 40; ++round) {
        const int added = random.bounded(1, 3000);
        for (int i = 0; i < added; ++i)
            column.push_back(qint16(random.bounded(-1000, 1000)));
        index.update(column);
        const qint64 first = random.bounded(qint64(column.size()));
        const auto [low, high] = std::minmax_element(column.begin() + first, column.end());
        const record::MinMax found = index.of(column, first, qint64(column.size()));
        QCOMPARE(found.min, *low);
        QCOMPARE(found.max, *high);
    }
    // An eighth of the values' bytes, and the room a growing vector keeps.
    QVERIFY(index.memoryBytes() < qint64(column.size() * sizeof(qint16)) / 4);
}

QTEST_GUILESS_MAIN(RecordedRunTest)
#include "tst_recordedrun.moc"
