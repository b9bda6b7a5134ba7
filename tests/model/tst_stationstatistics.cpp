// The station's run statistics as a listener of the model: per sensor, reset when a run starts
// taking measurements, alarms told to the other listeners; and the histogram's bars.

#include "model/StationModel.h"

#include <QTest>

using station::RunAlarm;

namespace {

// What the other listeners hear: "measurement n@record" and "alarm n@record rule".
struct Hearing : model::StationEvents {
    // Notes both kinds of event in one list, so that their order relative to each other can be
    // checked.
    QStringList heard;
    void measurementTaken(const station::Measurement& m) override {
        heard << QStringLiteral("measurement %1@%2").arg(m.sensor).arg(m.record);
    }
    void alarmRaised(int sensor, const RunAlarm& alarm) override {
        heard << QStringLiteral("alarm %1@%2 %3")
                     .arg(sensor)
                     .arg(alarm.record)
                     .arg(station::runRuleName(alarm.rule));
    }
};

// Sends one measurement through the model as if a sensor had delivered it. With the default
// tolerance of 10, a Delta C of 11 is out of tolerance and 3 is within it.
void take(model::StationModel& model, int sensor, qint16 deltaC, qint32 tolerance = 10) {
    station::Measurement m;
    m.sensor = sensor;
    // Numbers continue from what the statistics have counted: after two measurements the next is
    // record 3. A new run therefore starts again at 1.
    m.record = model.statistics().figures(sensor).count + 1;
    m.values[station::DataItem::DeltaC] = deltaC;
    m.tolerance = tolerance;
    m.outOfTolerance = station::isOutOfTolerance(deltaC, tolerance);
    model.measurementTaken(m);
}

// The state is set before runChanged is called, so whoever reacts to the change already finds the
// new state.
void setRun(model::StationModel& model, station::RunState state) {
    model.setRunState(state);
    model.runChanged();
}

} // namespace

class StationStatisticsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachSensorItsOwnAndAlarmsToldAfterTheStatistics();
    void aRunStartsAfreshWithTheStreakOfTheSettings();
    void histogramBars_data();
    void histogramBars();
};

void StationStatisticsTest::eachSensorItsOwnAndAlarmsToldAfterTheStatistics() {
    model::StationModel model;
    Hearing hearing;
    // The model is given a pointer to a local object, so the test removes the listener again
    // before it ends.
    model.addListener(&hearing);
    setRun(model, station::RunState::Running);
    for (qint16 deltaC : {11, 12, 13})
        take(model, 4, deltaC);
    take(model, 5, 3);
    // The alarm for record 3 stands before the measurement that caused it: the statistics take
    // each measurement first and raise the alarm from there, before the other listeners hear of
    // the measurement. Sensor 5 stays within tolerance and raises nothing.
    QCOMPARE(hearing.heard, (QStringList{"measurement 4@1", "measurement 4@2", "alarm 4@3 streak",
                                         "measurement 4@3", "measurement 5@1"}));
    QCOMPARE(model.statistics().figures(4).count, 3);
    QCOMPARE(model.statistics().figures(5).count, 1);
    const model::SensorStatistics& four = model.statistics().sensor(4);
    QVERIFY(four.unseenAlarm);
    // QCOMPARE wants both sides to have the same type, hence the std::size_t.
    QCOMPARE(four.recentAlarms.size(), std::size_t(1));
    QCOMPARE(four.deltaCCounts.value(12), 1);
    QVERIFY(!model.statistics().sensor(5).unseenAlarm);
    // Marking the alarms as seen is done for one sensor and clears its flag.
    model.statistics().markAlarmsSeen(4);
    QVERIFY(!model.statistics().sensor(4).unseenAlarm);
    model.removeListener(&hearing);
}

void StationStatisticsTest::aRunStartsAfreshWithTheStreakOfTheSettings() {
    model::StationModel model;
    setRun(model, station::RunState::Running);
    take(model, 1, 5);
    setRun(model, station::RunState::Paused);
    setRun(model, station::RunState::Running);
    take(model, 1, 6);
    QCOMPARE(model.statistics().figures(1).count, 2); // a pause is no new run
    setRun(model, station::RunState::Idle);
    QCOMPARE(model.statistics().figures(1).count, 2); // the last run's figures stay

    // The settings are read as a copy, so the change has no effect until it is handed back. It is
    // made while the station is idle and applies to the run that starts next.
    model::RunSettings run = model.runSettings();
    run.quality.alarmStreak = 2;
    model.setRunSettings(run);
    setRun(model, station::RunState::Running);
    // Checked before any measurement: the start itself clears the figures and the counts, not the
    // first value of the new run.
    QCOMPARE(model.statistics().figures(1).count, 0);
    QVERIFY(model.statistics().sensor(1).deltaCCounts.isEmpty());
    // Two values of 20 are out of tolerance and reach the new streak of 2; under the default
    // settings the test above needed three.
    take(model, 1, 20);
    take(model, 1, 20);
    QCOMPARE(model.statistics().figures(1).alarms, 1);
    QCOMPARE(model.statistics().sensor(1).statistics.alarmStreak(), 2);
}

// Bars are centred on whole values, so the lower edge lies half a unit below the first one: the
// values 2, 4, 4 start at 1.5 and give 1, 0, 2. Without values there are no bars, even if there
// are marks.
void StationStatisticsTest::histogramBars_data() {
    QTest::addColumn<QList<int>>("values"); // each value once
    QTest::addColumn<QList<double>>("marks");
    QTest::addColumn<int>("maxBars");
    QTest::addColumn<double>("lower");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<qint64>>("counts");
    QTest::newRow("none") << QList<int>{} << QList<double>{10} << 40 << 0.0 << 1 << QList<qint64>{};
    QTest::newRow("a value a bar")
        << QList<int>{2, 4, 4} << QList<double>{} << 40 << 1.5 << 1 << QList<qint64>{1, 0, 2};
    // The marks 1.5 and 5 stretch the range to the whole values 1 to 5, so the single 3 falls into
    // the middle one of five bars.
    QTest::newRow("marks widen the range")
        << QList<int>{3} << QList<double>{1.5, 5} << 40 << 0.5 << 1 << QList<qint64>{0, 0, 1, 0, 0};
    // The values 0 to 9 span ten units and four bars are allowed, so each bar must be 3 wide: 0-2
    // holds three values, 3-5 one, 6-8 none and 9-11 one.
    QTest::newRow("grouped to fit") << QList<int>{0, 1, 2, 3, 9} << QList<double>{} << 4 << -0.5
                                    << 3 << QList<qint64>{3, 1, 0, 1};
    QTest::newRow("below zero") << QList<int>{-3, -1} << QList<double>{} << 40 << -3.5 << 1
                                << QList<qint64>{1, 0, 1};
}

void StationStatisticsTest::histogramBars() {
    QFETCH(QList<int>, values);
    QFETCH(QList<double>, marks);
    QFETCH(int, maxBars);
    QFETCH(double, lower);
    QFETCH(int, width);
    QFETCH(QList<qint64>, counts);
    // Counts how often each value occurs, so a value listed twice, such as the 4 above, makes its
    // bar 2 high.
    QHash<qint32, qint64> seen;
    for (int value : values)
        ++seen[value];
    const model::HistogramBars bars =
        model::histogramBars(seen, maxBars, std::vector<double>(marks.begin(), marks.end()));
    QCOMPARE(bars.lower, lower);
    QCOMPARE(bars.width, width);
    QCOMPARE(QList<qint64>(bars.counts.begin(), bars.counts.end()), counts);
}

// No application object is made, as nothing here needs an event loop or a widget.
QTEST_APPLESS_MAIN(StationStatisticsTest)
#include "tst_stationstatistics.moc"
