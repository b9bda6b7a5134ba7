/*
 * Checks the statistics of a measuring run: its figures, control limits, alarm rules and summary
 * text. Small helpers build series of Delta C values and push them sample by sample through
 * RunStatistics::add, turning each returned alarm into a rule@record string, so a test compares
 * the whole alarm history with one list. Limits are frozen once the baseline is full, so most rule
 * tests begin with a series that fills it and trips nothing, followed by the values under test.
 * Expected numbers are worked by hand or taken from published examples and mostly compared as
 * text, which fixes the rounding too. The tests share no state and need no order among themselves.
 */
#include "station/RunStatistics.h"

#include <QTest>

using namespace station;

namespace {

// The sample of record 3 is taken at this time plus 3000 ms. Only the differences matter; feed
// holds an alarm's time against the time of the sample that raised it.
constexpr qint64 FirstTakenMs = 1'700'000'000'000;

// Feeds Delta C values as a run with tolerance T would take them, records from 1, 1 s apart.
QStringList feed(RunStatistics& statistics, const QList<int>& deltaC, qint32 tolerance) {
    QStringList raised;
    // Numbering starts again at 1 on every call, also when the same statistics object is fed
    // several times. Tests that look at rule@record therefore put the whole series into one call.
    qint64 record = 0;
    for (int value : deltaC) {
        ++record;
        RunSample sample;
        sample.takenMs = FirstTakenMs + record * 1000;
        sample.record = record;
        sample.deltaC = value;
        sample.tolerance = tolerance;
        sample.outOfTolerance = isOutOfTolerance(value, tolerance);
        // add returns the alarms raised by this very sample. If an alarm carries another time or
        // value, an extra entry goes into the list, so the caller's comparison fails without a
        // check of its own.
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
    // i * 7 % 11 runs through 0 to 10 in a scattered order, so neither a trend nor a long run on
    // one side builds up; i / 10 lifts the values by 1 after each ten. The first 25 sum to 140
    // (mean 5.6), all 30 to 182, and the largest, 12, comes at record 26.
    QList<int> values;
    for (int i = 0; i < 30; ++i)
        values << (i * 7) % 11 + i / 10;
    return values;
}

// The first 25 values alternate 9, 11, ...: centre 9.96, sigma within 2 / 1.128, UCL 15.2791.
QList<int> steadyStart() {
    QList<int> values;
    for (int i = 0; i < DefaultBaselineCount; ++i)
        values << (i % 2 == 0 ? 9 : 11);
    return values;
}

// Builds settings from rule names as a user would write them, so the tests go through the parser
// as well. A streak or baseline that is not given keeps the station's default.
RuleSettings settingsOf(const QString& rules, int streak = DefaultAlarmStreak,
                        int baseline = DefaultBaselineCount) {
    RuleSettings settings;
    QStringList unknown;
    settings.rules = parseRuleList(rules, &unknown);
    settings.alarmStreak = streak;
    settings.baselineCount = baseline;
    return settings;
}

RuleSettings streakOf(int streak) {
    return settingsOf(ruleListText(DefaultRules), streak);
}

// Feeds values of Delta C (not only whole numbers), records from 1; returns rule@record.
QStringList feedValues(RunStatistics& statistics, const QList<double>& deltaC, qint32 tolerance) {
    // Unlike feed, this sets no time and checks neither time nor value of the alarms; only rule
    // and record count. The tolerance flag is worked out below: 53 against tolerance 53 is in, 54
    // is out, and so is anything below 0.
    QStringList raised;
    qint64 record = 0;
    for (double value : deltaC) {
        RunSample sample;
        sample.record = ++record;
        sample.deltaC = value;
        sample.tolerance = tolerance;
        sample.outOfTolerance = value > tolerance || value < 0;
        for (const RunAlarm& alarm : statistics.add(sample))
            raised << QStringLiteral("%1@%2").arg(runRuleName(alarm.rule)).arg(alarm.record);
    }
    return raised;
}

// A baseline that trips nothing with every rule on, and goes on tripping nothing: 50, 54, 50, 46
// repeated. Over 20 measurements: centre 50, mean moving range 4, sigma within 3.5461, limits
// 39.3617 to 60.6383; 1 sigma from 46.4539 to 53.5461, 2 sigma from 42.9078 to 57.0922.
constexpr int AloneBaseline = 20;
// Each repetition gives four values, so a baseline of 20 takes AloneBaseline / 4 = 5 of them. 54
// and 46 lie just beyond 1 sigma and the 50s between them within it, so neither a long run inside
// 1 sigma nor one outside it can form.
QList<double> quietPattern(int times) {
    QList<double> values;
    for (int i = 0; i < times; ++i)
        values << 50 << 54 << 50 << 46;
    return values;
}

QList<int> repeated(int value, int times) {
    return QList<int>(times, value);
}

// count values make count - 1 increases: rising(1, 9) has 8, rising(1, 6) only 5.
QList<int> rising(int from, int count) {
    QList<int> values;
    for (int i = 0; i < count; ++i)
        values << from + i;
    return values;
}

} // namespace

// Qt Test runs each test slot once per row of the _data slot of the same name. Every test builds
// its own statistics, so a row cannot be disturbed by the one before it.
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
    void eachTestAlone_data();
    void eachTestAlone();
    void publishedIndividualsChart();
    void publishedEwmaLimits();
    void expectedPpmIsTheNormalTails();
    void ruleNamesReadBack_data();
    void ruleNamesReadBack();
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
    // A single value has a mean, a minimum and a maximum, but no moving range and no n - 1 to
    // divide by, so both deviations and everything derived from them stay empty.
    QTest::newRow("one measurement: no deviation, no capability")
        << QList<int>{5} << 10 << QStringList{"1",       "5.0000", "5.0000", "5.0000", na, na,
                                              "10.0000", "0",      "0.0000", na,       na, na}
        << true;
    // Here the deviations do exist and are 0; the capability would divide by them, so it must be
    // empty instead of infinite.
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
    // Moving ranges 2, 1, 2 have the mean 1.6667, so sigma within is 1.6667 / 1.128 = 1.4775 and
    // Cpk is (10 - 3.5) / (3 x 1.4775) = 1.4664. The squared deviations sum to 5, so s = sqrt(5 /
    // 3) = 1.2910 and Ppk = 1.6783.
    QTest::newRow("four measurements")
        << QList<int>{2, 4, 3, 5} << 10
        << QStringList{"4",       "3.5000", "2.0000", "5.0000", "1.2910", "1.4775",
                       "10.0000", "0",      "0.0000", "1.4664", "0.4442", "1.6783"}
        << true;
    // -1 and 15 are out, 12 is not: 2 of 5, 40 percent. The lower bound of a small Cpk may fall
    // below 0 and is shown as it is, not cut off at 0.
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
    // The same series continued past 25 measurements, so the figures are no longer preliminary.
    // Its largest value equals the tolerance of 12, hence still none out.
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
    // The filter relies on the order of the enumeration: the keys up to Ppk are the twelve columns
    // of the expected list, in that order. A key inserted before Ppk changes what every row must
    // list.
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
    // Counts have a true value of 0 before the first measurement; for the other figures 0 would
    // look like a result, so they must read n/a.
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
    // Deviations are live value minus set value, so the sign tells the direction. X s gives 0, 2,
    // 4: mean 2, and sqrt(8 / 2) = 2 with n - 1. Y i is constantly 5 - 7 = -2, without spread. INT
    // M gives 0, -10, -20.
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
    // Stops one value short of the baseline, so that the next call, with a single value, shows the
    // exact measurement at which the limits come into force.
    feed(statistics, series.mid(0, DefaultBaselineCount - 1), 12);
    QVERIFY(!statistics.hasControlLimits());
    // Until then the lines follow all measurements so far, preliminary.
    QVERIFY(statistics.figures().preliminary);
    QCOMPARE(statistics.figures().centreLine, statistics.figures().deltaCMean);

    feed(statistics, series.mid(DefaultBaselineCount - 1, 1), 12);
    QVERIFY(statistics.hasControlLimits());
    feed(statistics, {100, 200, 300}, 12); // moves the mean, not the limits
    const RunFigures f = statistics.figures();
    // The first 25 values have the mean 140 / 25 = 5.6 and 24 moving ranges summing to 123, mean
    // 5.125. The limits are 5.6 +- 3 x 5.125 / 1.128 = 5.6 +- 13.6303. The lower one stays
    // negative although a Delta C below 0 is out of tolerance anyway.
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
    // Records 2, 3 and 4 are out and raise at 4; the 2 at record 5 breaks the streak, and 6 to 8
    // raise again. Records 9 and 10 prolong that second streak and must stay silent.
    QTest::newRow("streak: raised at the 3rd, again once broken")
        << QList<int>{1, 11, 12, 13, 2, 11, 12, 11, 11, 11} << 10 << 3
        << QStringList{"streak@4", "streak@8"};
    QTest::newRow("streak: 2 in a row, below 0 counts")
        << QList<int>{11, 1, -1, 11, 12, 12} << 10 << 2 << QStringList{"streak@4"};
    // Only 12 values, fewer than the baseline: streak needs the tolerance alone and is judged from
    // the first record on.
    QTest::newRow("streak: a long one raises once")
        << repeated(20, 12) << 10 << 3 << QStringList{"streak@3"};
    // The sixth increase comes with the seventh value. The 1 at record 10 ends the rise and is
    // also the start of the next one, whose sixth increase falls on record 16.
    QTest::newRow("trend: 6 increases, raised once, then anew")
        << rising(1, 9) + QList<int>{1} + rising(2, 7) << 100 << 3
        << QStringList{"trend@7", "trend@16"};
    QTest::newRow("trend: 5 increases and an equal value are no trend")
        << rising(1, 6) + QList<int>{6, 7, 8} << 100 << 3 << QStringList{};
    // The centre is 9.96, so 11 is above and 9 below. Records 26 to 34 are the first nine above;
    // 35 to 37 add nothing. The 9 at record 38 breaks the run, and 39 to 47 make the next nine.
    QTest::newRow("shift: 9 above the centre line")
        << steadyStart() + repeated(11, 12) + QList<int>{9} + repeated(11, 9) << 100 << 3
        << QStringList{"shift@34", "shift@47"};
    QTest::newRow("shift: 8 above is none")
        << steadyStart() + repeated(11, 8) + QList<int>{9} << 100 << 3 << QStringList{};
    QTest::newRow("shift: none judged in the first 25")
        << repeated(9, 5) + repeated(11, 20) << 100 << 3 << QStringList{};
    // The limit is 15.2791. 20 at record 26 is beyond it, 9 ends the excursion, 20 at 28 starts a
    // new one that 21 only continues, and the final 15 stays just under the limit.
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

    RunStatistics statistics(streakOf(streak));
    // The tolerance of 100 in the trend, shift and limit rows keeps streak out of the way, as all
    // four default rules are on.
    QCOMPARE(feed(statistics, deltaC, tolerance), expected);
    QCOMPARE(statistics.figures().alarms, qint64(expected.size()));
}

void TestRunStatistics::resetStartsAgainWithTheSameStreak() {
    RunStatistics statistics(streakOf(2));
    // The baseline alternates 9 and 11 against tolerance 10, so no two in a row are out until the
    // 50s. Limits and alarms therefore both exist before the reset, and the checks below show that
    // they go while the streak length of 2 stays.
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
    // Fixes the file format: one key, a tab, the value and a newline per line, in a set order.
    // feed gives no set values, so the deviation lines read n/a, and with four measurements the
    // limits are the preliminary ones: 3.5 +- 3 x 1.4775.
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
                                                                   "alarms\t0\n"
                                                                   "centreLine\t3.5000\n"
                                                                   "upperControlLimit\t7.9326\n"
                                                                   "lowerControlLimit\t-0.9326\n"
                                                                   "movingRangeMean\t1.6667\n"
                                                                   "movingRangeUpperLimit\t5.4450\n"
                                                                   "expectedPpm\t8928.3829\n"
                                                                   "observedPpm\t0.0000\n"));
    // A tiny negative value rounds to zero and must lose its minus sign as well, or the text would
    // read -0.0000.
    QCOMPARE(summaryText(-0.00001, SummaryKey::Cpk), QStringLiteral("0.0000"));
}

// Each row trips one test alone with the rules of its row on. The nelson tests and ewma run with
// every rule on; trend, shift and beyondLimit are the upward cases of nelson3, nelson2 and
// nelson1, so they run with today's four.
void TestRunStatistics::eachTestAlone_data() {
    QTest::addColumn<QList<double>>("deltaC");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("expected");

    const QString all = ruleListText(RuleSet::all());
    const QString four = ruleListText(DefaultRules);
    // Fills exactly the 20 baseline measurements, so the first value a row adds is record 21.
    const QList<double> base = quietPattern(AloneBaseline / 4);
    QTest::newRow("nothing") << base + quietPattern(10) << 100 << all << QStringList{};
    // At tolerance 53 each 54 of the baseline is out as well, but always between values that are
    // in. Only the three in a row at 21 to 23 make a streak.
    QTest::newRow("streak") << base + QList<double>{54, 54, 54} << 53 << all
                            << QStringList{"streak@23"};
    // The baseline ends with 46, so the step to 47 is already the first increase and 52 brings the
    // sixth.
    QTest::newRow("trend") << base + QList<double>{47, 48, 49, 50, 51, 52} << 100 << four
                           << QStringList{"trend@26"};
    QTest::newRow("shift") << base + QList<double>{51, 52, 51, 52, 51, 52, 51, 52, 51} << 100
                           << four << QStringList{"shift@29"};
    QTest::newRow("beyondLimit") << base + QList<double>{61} << 100 << four
                                 << QStringList{"beyondLimit@21"};
    QTest::newRow("nelson1: below the lower limit")
        << base + quietPattern(3) + QList<double>{38} << 100 << all << QStringList{"nelson1@33"};
    QTest::newRow("nelson2: nine below") << base + QList<double>{49, 48, 49, 48, 49, 48, 49, 48, 49}
                                         << 100 << all << QStringList{"nelson2@29"};
    // nelson3 counts values, not steps: the sixth falling value raises it after five decreases,
    // since the step from 46 to 54 goes up. trend needs six increases.
    QTest::newRow("nelson3: six decreasing")
        << base + QList<double>{54, 53, 52, 51, 50, 49} << 100 << all << QStringList{"nelson3@26"};
    // Raised at the twelfth added value, not the fourteenth: the last two of the baseline, 50 and
    // 46, already belong to the zigzag, as this test needs no limits. The row ends after 14 values
    // within 1 sigma, one short of nelson7.
    QTest::newRow("nelson4: fourteen alternating")
        << base + QList<double>{51, 49, 51, 49, 51, 49, 51, 49, 51, 49, 51, 49, 51, 49} << 100
        << all << QStringList{"nelson4@32"};
    QTest::newRow("nelson5: two of three beyond 2 sigma")
        << base + QList<double>{58, 50, 58} << 100 << all << QStringList{"nelson5@23"};
    QTest::newRow("nelson6: four of five beyond 1 sigma")
        << base + QList<double>{55, 55, 50, 55, 55} << 100 << all << QStringList{"nelson6@25"};
    QTest::newRow("nelson7: fifteen within 1 sigma")
        << base + QList<double>{50, 51, 50, 49, 50, 51, 50, 49, 50, 51, 50, 49, 50, 51, 50} << 100
        << all << QStringList{"nelson7@35"};
    // The last baseline value, 46, lies beyond 1 sigma too, but it came before there were limits
    // to judge it by. The count starts at record 21, so the eighth is 28 and not 27. Changing
    // sides keeps nelson6 quiet.
    QTest::newRow("nelson8: eight beyond 1 sigma, either side")
        << base + QList<double>{55, 45, 55, 45, 55, 45, 55, 45} << 100 << all
        << QStringList{"nelson8@28"};
    // No value reaches 2 sigma (57.0922), the 49 breaks the run above the centre, and no five
    // values hold four beyond 1 sigma. Only the weighted average adds the small excesses up. The
    // next row is the same series mirrored about 50.
    QTest::newRow("ewma: a drift up") << base + QList<double>{57, 54, 53, 57, 49, 57, 54, 53, 57}
                                      << 100 << all << QStringList{"ewma@29"};
    QTest::newRow("ewma: a drift down") << base + QList<double>{43, 46, 47, 43, 51, 43, 46, 47, 43}
                                        << 100 << all << QStringList{"ewma@29"};
}

void TestRunStatistics::eachTestAlone() {
    QFETCH(QList<double>, deltaC);
    QFETCH(int, tolerance);
    QFETCH(QString, rules);
    QFETCH(QStringList, expected);

    RunStatistics statistics(settingsOf(rules, DefaultAlarmStreak, AloneBaseline));
    QCOMPARE(feedValues(statistics, deltaC, tolerance), expected);
    const RunFigures f = statistics.figures();
    // Whatever a row adds after the baseline, centre and mean moving range must still be those of
    // the baseline; the sigma zones that the rows are built on depend on it.
    QCOMPARE(summaryText(f.centreLine, SummaryKey::CentreLine), QStringLiteral("50.0000"));
    QCOMPARE(summaryText(f.movingRangeMean, SummaryKey::MovingRangeMean), QStringLiteral("4.0000"));
}

// NIST/SEMATECH e-Handbook of Statistical Methods, 6.3.1, "Samples are individual measurements"
// (https://www.itl.nist.gov/div898/handbook/pmc/section3/pmc312.htm): the flow rate of the first
// 10 batches of a new process. Published: mean 50.81, mean moving range 1.8778, UCL 55.80,
// LCL 45.82, moving range UCL 6.13. Capability against an upper limit of 60 follows from them:
// sigma within 1.8778 / 1.128 = 1.6647, Cpk (60 - 50.81) / (3 x 1.6647) = 1.84.
void TestRunStatistics::publishedIndividualsChart() {
    const QList<double> flowRate{49.6, 47.6, 49.9, 51.3, 47.8, 51.2, 52.6, 52.4, 53.6, 52.1};
    // With a baseline of 10 the tenth batch freezes the limits, which is why the figures are final
    // here after so few measurements.
    RunStatistics statistics(settingsOf(ruleListText(RuleSet::all()), DefaultAlarmStreak, 10));
    QCOMPARE(feedValues(statistics, flowRate, 60), QStringList{});
    const RunFigures f = statistics.figures();
    QVERIFY(!f.preliminary);
    // Rounds to as many decimals as were published. It dereferences the value without asking, so
    // it is only for figures that must exist at this point.
    const auto published = [](std::optional<double> value, int decimals) {
        return QString::number(*value, 'f', decimals);
    };
    QCOMPARE(published(f.centreLine, 2), QStringLiteral("50.81"));
    QCOMPARE(published(f.movingRangeMean, 4), QStringLiteral("1.8778"));
    QCOMPARE(published(f.deltaCSdWithin, 4), QStringLiteral("1.6647"));
    QCOMPARE(published(f.upperControlLimit, 2), QStringLiteral("55.80"));
    QCOMPARE(published(f.lowerControlLimit, 2), QStringLiteral("45.82"));
    QCOMPARE(published(f.movingRangeUpperLimit, 2), QStringLiteral("6.13"));
    QCOMPARE(published(f.cpk, 2), QStringLiteral("1.84"));
    // The capability figures of the summary use the same sigma within.
    QCOMPARE(summaryText(f, SummaryKey::Cpk), QStringLiteral("1.8402"));
}

// NIST/SEMATECH e-Handbook of Statistical Methods, 6.3.2.4 "EWMA control charts"
// (https://www.itl.nist.gov/div898/handbook/pmc/section3/pmc324.htm): centre 50, s = 2.0539,
// lambda 0.3, k = 3. Published: sqrt(0.3 / 1.7) = 0.4201 and limits 50 +- 3 (0.4201)(2.0539),
// UCL 52.5884, LCL 47.4115, the limits the widening ones of the station reach after a while.
void TestRunStatistics::publishedEwmaLimits() {
    // The last argument is the part of the start-up still left, (1 - lambda)^(2i) after i
    // measurements; 0 gives the limits finally reached.
    const double steady = ewmaHalfWidth(2.0539, 0.3, 3, 0);
    QCOMPARE(QString::number(50 + steady, 'f', 4), QStringLiteral("52.5884"));
    // Three decimals only: the published 47.4115 comes from rounded factors, while the exact
    // calculation gives 47.4116.
    QCOMPARE(QString::number(50 - steady, 'f', 3), QStringLiteral("47.412"));
    // At the first measurement the limits are L sigma lambda wide; they widen towards the above.
    QCOMPARE(QString::number(ewmaHalfWidth(2.0539, 0.3, 3, 0.49), 'f', 4),
             QString::number(3 * 2.0539 * 0.3, 'f', 4));
    // After 40 measurements the remainder is 0.49^40, about 4e-13, so the widening limits agree
    // with the steady ones to all four decimals.
    double decay = 1;
    for (int i = 1; i <= 40; ++i)
        decay *= 0.7 * 0.7;
    QCOMPARE(QString::number(50 + ewmaHalfWidth(2.0539, 0.3, 3, decay), 'f', 4),
             QStringLiteral("52.5884"));

    // The station's EWMA starts at its centre line and widens its limits so.
    RuleSettings settings = settingsOf(QStringLiteral("ewma"), DefaultAlarmStreak, 4);
    settings.ewmaLambda = 0.3;
    RunStatistics statistics(settings);
    // The first four values are the baseline, with mean 50 and every moving range 2; 52 is the
    // first value the average takes in.
    feedValues(statistics, {49, 51, 49, 51, 52}, 100);
    const RunFigures f = statistics.figures();
    // Centre 50, sigma within 2 / 1.128; the first after the baseline: z = 0.3 x 52 + 0.7 x 50.
    QCOMPARE(summaryText(f.ewma, SummaryKey::CentreLine), QStringLiteral("50.6000"));
    QCOMPARE(summaryText(f.ewmaHalfWidth, SummaryKey::CentreLine),
             summaryText(3 * 0.3 * 2 / 1.128, SummaryKey::CentreLine));
}

// Normal tails as printed in every table: Phi(-3) = 0.0013499, Phi(-5) = 2.8665e-7.
void TestRunStatistics::expectedPpmIsTheNormalTails() {
    // With mean 5 and sigma 1, the bound 8 is 3 sigma away and 0 is 5 sigma: 1349.9 + 0.3 ppm. The
    // second case has 3 sigma on both sides and so twice 1349.9.
    QCOMPARE(QString::number(1e6 * normalShareOutside(5, 1, 0, 8), 'f', 1),
             QStringLiteral("1350.2"));
    QCOMPARE(QString::number(1e6 * normalShareOutside(0, 1, -3, 3), 'f', 1),
             QStringLiteral("2699.8"));

    RunStatistics statistics;
    feed(statistics, {2, 12, 2, 12}, 10); // 2 of 4 out: 500000 observed
    const RunFigures f = statistics.figures();
    QCOMPARE(summaryText(f, SummaryKey::ObservedPpm), QStringLiteral("500000.0000"));
    QVERIFY(f.expectedPpm && *f.expectedPpm > 0);
    // Without a tolerance there is no upper bound to work out a share for, so the expected figure
    // is empty, as the capability is.
    RunStatistics noTolerance;
    feed(noTolerance, {2, 3}, 0);
    QVERIFY(!noTolerance.figures().expectedPpm);
}

void TestRunStatistics::ruleNamesReadBack_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("unknown");
    QTest::newRow("default") << "streak,trend,shift,beyondLimit"
                             << "streak,trend,shift,beyondLimit" << QStringList{};
    // Spaces around a name, its case and an empty entry do not matter, and the empty one is not
    // reported as unknown. The list comes back in the rules' own order, not as typed: ewma moves
    // behind nelson8.
    QTest::newRow("spaces and case") << " Nelson1 , EWMA,,nelson8 "
                                     << "nelson1,nelson8,ewma" << QStringList{};
    // Unknown names are reported in the order typed and do not stop the known ones around them
    // from being taken.
    QTest::newRow("unknown") << "nelson9,shift,wobble"
                             << "shift" << QStringList{"nelson9", "wobble"};
}

void TestRunStatistics::ruleNamesReadBack() {
    QFETCH(QString, text);
    QFETCH(QString, rules);
    QFETCH(QStringList, unknown);
    QStringList found;
    QCOMPARE(ruleListText(parseRuleList(text, &found)), rules);
    QCOMPARE(found, unknown);
}

// Runs without an application object, as nothing here needs an event loop. The moc output is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_APPLESS_MAIN(TestRunStatistics)
#include "tst_runstatistics.moc"
