#include "station/RunStatistics.h"

#include <QtTest>

using namespace station;

namespace {

constexpr qint64 FirstTakenMs = 1'700'000'000'000;

// Feeds Delta C values as a run with tolerance T would take them, records from 1, 1 s apart.
QStringList feed(RunStatistics& statistics, const QList<int>& deltaC, qint32 tolerance) {
    QStringList raised;
    qint64 record = 0;
    for (int value : deltaC) {
        ++record;
        RunSample sample;
        sample.takenMs = FirstTakenMs + record * 1000;
        sample.record = record;
        sample.deltaC = value;
        sample.tolerance = tolerance;
        sample.outOfTolerance = isOutOfTolerance(value, tolerance);
        for (const RunAlarm& alarm : statistics.add(sample)) {
            raised << QStringLiteral("%1@%2").arg(runRuleName(alarm.rule)).arg(alarm.record);
            if (alarm.takenMs != sample.takenMs || alarm.deltaC != value)
                raised << QStringLiteral("wrong time or value");
        }
    }
    return raised;
}

// The 30 values of a run that crosses the 25 measurements of the control limits.
QList<int> crossingSeries() {
    QList<int> values;
    for (int i = 0; i < 30; ++i)
        values << (i * 7) % 11 + i / 10;
    return values;
}

// The first 25 values alternate 9, 11, ...: centre 9.96, sigma within 2 / 1.128, UCL 15.2791.
QList<int> steadyStart() {
    QList<int> values;
    for (int i = 0; i < ControlLimitMeasurements; ++i)
        values << (i % 2 == 0 ? 9 : 11);
    return values;
}

QList<int> repeated(int value, int times) {
    return QList<int>(times, value);
}

QList<int> rising(int from, int count) {
    QList<int> values;
    for (int i = 0; i < count; ++i)
        values << from + i;
    return values;
}

} // namespace

class TestRunStatistics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figures_data();
    void figures();
    void noMeasurementHasNoFigures();
    void deviationsFromSetValues();
    void controlLimitsFrozenFromFirst25();
    void rules_data();
    void rules();
    void resetStartsAgainWithTheSameStreak();
    void summaryFile();
};

// Checked by hand: mean, s (n - 1), sigma within = mean moving range / 1.128, Cpk = (T - mean) /
// 3 sigma within, its lower bound Cpk - 1.645 sqrt(1/9n + Cpk^2 / 2(n - 1)), Ppk = (T - mean) / 3s.
void TestRunStatistics::figures_data() {
    QTest::addColumn<QList<int>>("deltaC");
    QTest::addColumn<int>("tolerance");
    // count deltaCMean deltaCMin deltaCMax deltaCSd deltaCSdWithin tolerance outOfTolerance
    // outOfTolerancePercent cpk cpkLower95 ppk
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("preliminary");

    const QString na = QStringLiteral("n/a");
    QTest::newRow("one measurement: no deviation, no capability")
        << QList<int>{5} << 10 << QStringList{"1",       "5.0000", "5.0000", "5.0000", na, na,
                                              "10.0000", "0",      "0.0000", na,       na, na}
        << true;
    QTest::newRow("deviation 0: no capability")
        << QList<int>{4, 4, 4, 4} << 10
        << QStringList{"4",       "4.0000", "4.0000", "4.0000", "0.0000", "0.0000",
                       "10.0000", "0",      "0.0000", na,       na,       na}
        << true;
    QTest::newRow("T = 0: no capability, every positive value out")
        << QList<int>{1, 2, 3} << 0
        << QStringList{"3",      "2.0000", "1.0000",   "3.0000", "1.0000", "0.8865",
                       "0.0000", "3",      "100.0000", na,       na,       na}
        << true;
    QTest::newRow("four measurements")
        << QList<int>{2, 4, 3, 5} << 10
        << QStringList{"4",       "3.5000", "2.0000", "5.0000", "1.2910", "1.4775",
                       "10.0000", "0",      "0.0000", "1.4664", "0.4442", "1.6783"}
        << true;
    QTest::newRow("out below 0 and above T, equal to T is in")
        << QList<int>{3, -1, 12, 7, 15} << 12
        << QStringList{"5",       "7.2000", "-1.0000", "15.0000", "6.4962",  "6.6489",
                       "12.0000", "2",      "40.0000", "0.2406",  "-0.0417", "0.2463"}
        << true;
    QTest::newRow("24 measurements: preliminary")
        << crossingSeries().mid(0, 24) << 12
        << QStringList{"24",      "5.6250", "0.0000", "11.0000", "3.3338", "4.5868",
                       "12.0000", "0",      "0.0000", "0.4633",  "0.3047", "0.6374"}
        << true;
    QTest::newRow("30 measurements: final")
        << crossingSeries() << 12
        << QStringList{"30",      "6.0667", "0.0000", "12.0000", "3.3726", "4.5549",
                       "12.0000", "0",      "0.0000", "0.4342",  "0.2970", "0.5864"}
        << false;
}

void TestRunStatistics::figures() {
    QFETCH(QList<int>, deltaC);
    QFETCH(int, tolerance);
    QFETCH(QStringList, expected);
    QFETCH(bool, preliminary);

    RunStatistics statistics;
    feed(statistics, deltaC, tolerance);
    const RunFigures figures = statistics.figures();
    QStringList actual;
    for (SummaryKey key : summaryKeys())
        if (key <= SummaryKey::Ppk)
            actual << summaryText(figures, key);
    QCOMPARE(actual, expected);
    QCOMPARE(figures.preliminary, preliminary);
    QCOMPARE(figures.count, qint64(deltaC.size()));
}

void TestRunStatistics::noMeasurementHasNoFigures() {
    const RunFigures figures = RunStatistics().figures();
    QCOMPARE(figures.count, 0);
    QVERIFY(figures.preliminary);
    for (SummaryKey key : summaryKeys())
        QCOMPARE(summaryText(figures, key),
                 isCountKey(key) ? QStringLiteral("0") : QStringLiteral("n/a"));
}

void TestRunStatistics::deviationsFromSetValues() {
    // X s 10, 12, 14 against 10; Y i always 2 below its set value; INT M 100, 90, 80 against 100.
    const QList<std::array<qint16, 3>> live{{10, 5, 100}, {12, 5, 90}, {14, 5, 80}};
    RunStatistics statistics;
    for (const auto& [xs, yi, intM] : live) {
        Measurement m;
        m.values[DataItem::Xs] = xs;
        m.values[DataItem::Yi] = yi;
        m.values[DataItem::IntM] = intM;
        m.setXs = 10;
        m.setYi = 7;
        m.setIntM = 100;
        statistics.add(m);
    }
    const RunFigures f = statistics.figures();
    QCOMPARE(f.xsDeviationMean, 2.0);
    QCOMPARE(f.xsDeviationSd, 2.0);
    QCOMPARE(f.yiDeviationMean, -2.0);
    QCOMPARE(f.yiDeviationSd, 0.0);
    QCOMPARE(f.intMDeviationMean, -10.0);
    QCOMPARE(f.intMDeviationSd, 10.0);

    // A data file without set values feeds no deviations.
    RunStatistics fromFile;
    fromFile.add(RunSample{});
    QVERIFY(!fromFile.figures().xsDeviationMean);
}

void TestRunStatistics::controlLimitsFrozenFromFirst25() {
    RunStatistics statistics;
    const QList<int> series = crossingSeries();
    feed(statistics, series.mid(0, ControlLimitMeasurements - 1), 12);
    QVERIFY(!statistics.hasControlLimits());
    QVERIFY(!statistics.figures().centreLine);

    feed(statistics, series.mid(ControlLimitMeasurements - 1, 1), 12);
    QVERIFY(statistics.hasControlLimits());
    feed(statistics, {100, 200, 300}, 12); // moves the mean, not the limits
    const RunFigures f = statistics.figures();
    QCOMPARE(summaryText(f.centreLine, SummaryKey::DeltaCMean), QStringLiteral("5.6000"));
    QCOMPARE(summaryText(f.upperControlLimit, SummaryKey::DeltaCMean), QStringLiteral("19.2303"));
    QCOMPARE(summaryText(f.lowerControlLimit, SummaryKey::DeltaCMean), QStringLiteral("-8.0303"));
}

void TestRunStatistics::rules_data() {
    QTest::addColumn<QList<int>>("deltaC");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<int>("streak");
    QTest::addColumn<QStringList>("expected"); // rule@record

    QTest::newRow("in tolerance, no pattern") << crossingSeries() << 12 << 3 << QStringList{};
    QTest::newRow("streak: raised at the 3rd, again once broken")
        << QList<int>{1, 11, 12, 13, 2, 11, 12, 11, 11, 11} << 10 << 3
        << QStringList{"streak@4", "streak@8"};
    QTest::newRow("streak: 2 in a row, below 0 counts")
        << QList<int>{11, 1, -1, 11, 12, 12} << 10 << 2 << QStringList{"streak@4"};
    QTest::newRow("streak: a long one raises once")
        << repeated(20, 12) << 10 << 3 << QStringList{"streak@3"};
    QTest::newRow("trend: 6 increases, raised once, then anew")
        << rising(1, 9) + QList<int>{1} + rising(2, 7) << 100 << 3
        << QStringList{"trend@7", "trend@16"};
    QTest::newRow("trend: 5 increases and an equal value are no trend")
        << rising(1, 6) + QList<int>{6, 7, 8} << 100 << 3 << QStringList{};
    QTest::newRow("shift: 9 above the centre line")
        << steadyStart() + repeated(11, 12) + QList<int>{9} + repeated(11, 9) << 100 << 3
        << QStringList{"shift@34", "shift@47"};
    QTest::newRow("shift: 8 above is none")
        << steadyStart() + repeated(11, 8) + QList<int>{9} << 100 << 3 << QStringList{};
    QTest::newRow("shift: none judged in the first 25")
        << repeated(9, 5) + repeated(11, 20) << 100 << 3 << QStringList{};
    QTest::newRow("beyondLimit: above the upper control limit, once per excursion")
        << steadyStart() + QList<int>{20, 9, 20, 21, 9, 15} << 100 << 3
        << QStringList{"beyondLimit@26", "beyondLimit@28"};
    QTest::newRow("beyondLimit: none judged in the first 25")
        << steadyStart().mid(0, 10) + QList<int>{90} + steadyStart().mid(11) << 100 << 3
        << QStringList{};
}

void TestRunStatistics::rules() {
    QFETCH(QList<int>, deltaC);
    QFETCH(int, tolerance);
    QFETCH(int, streak);
    QFETCH(QStringList, expected);

    RunStatistics statistics(streak);
    QCOMPARE(feed(statistics, deltaC, tolerance), expected);
    QCOMPARE(statistics.figures().alarms, qint64(expected.size()));
}

void TestRunStatistics::resetStartsAgainWithTheSameStreak() {
    RunStatistics statistics(2);
    feed(statistics, steadyStart() + QList<int>{50, 50}, 10);
    statistics.reset();
    QCOMPARE(statistics.count(), 0);
    QVERIFY(!statistics.hasControlLimits());
    QCOMPARE(statistics.figures().alarms, 0);
    QCOMPARE(feed(statistics, {11, 11}, 10), QStringList{"streak@2"});
}

void TestRunStatistics::summaryFile() {
    RunStatistics statistics;
    feed(statistics, {2, 4, 3, 5}, 10);
    QCOMPARE(summaryFileContents(statistics.figures()), QByteArray("count\t4\n"
                                                                   "deltaCMean\t3.5000\n"
                                                                   "deltaCMin\t2.0000\n"
                                                                   "deltaCMax\t5.0000\n"
                                                                   "deltaCSd\t1.2910\n"
                                                                   "deltaCSdWithin\t1.4775\n"
                                                                   "tolerance\t10.0000\n"
                                                                   "outOfTolerance\t0\n"
                                                                   "outOfTolerancePercent\t0.0000\n"
                                                                   "cpk\t1.4664\n"
                                                                   "cpkLower95\t0.4442\n"
                                                                   "ppk\t1.6783\n"
                                                                   "xsDeviationMean\tn/a\n"
                                                                   "xsDeviationSd\tn/a\n"
                                                                   "yiDeviationMean\tn/a\n"
                                                                   "yiDeviationSd\tn/a\n"
                                                                   "intMDeviationMean\tn/a\n"
                                                                   "intMDeviationSd\tn/a\n"
                                                                   "alarms\t0\n"));
    QCOMPARE(summaryText(-0.00001, SummaryKey::Cpk), QStringLiteral("0.0000"));
}

QTEST_APPLESS_MAIN(TestRunStatistics)
#include "tst_runstatistics.moc"
