// Cost of the run statistics per measurement: the figures and rules alone, the station's
// listener of all eight sensors (with the Delta C histogram, the charts' points and the alarms),
// both with today's four rules and with every rule on, and reading the figures as the view and
// publishing do. Prints figures only; the target is 0.2 us per
// measurement.

#include "MicroTiming.h"
#include "model/StationModel.h"
#include "station/RunStatistics.h"

#include <cstdio>
#include <vector>

namespace {

// Delta C that wanders about within and beyond a tolerance of 10, with runs that trip the rules.
std::vector<station::Measurement> measurements(int count) {
    std::vector<station::Measurement> all(static_cast<std::size_t>(count));
    quint32 state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        station::Measurement& m = all[std::size_t(i)];
        m.sensor = i % station::SensorCount + 1;
        m.takenMs = 1'700'000'000'000 + i;
        m.record = i / station::SensorCount + 1;
        const auto deltaC = qint16((state >> 16) % 14);
        m.values[station::DataItem::DeltaC] = deltaC;
        m.values[station::DataItem::Xs] = qint16(320 + (state >> 8) % 5);
        m.values[station::DataItem::Yi] = qint16(340 + (state >> 12) % 5);
        m.values[station::DataItem::IntM] = qint16(560 + (state >> 4) % 9);
        m.setXs = 320;
        m.setYi = 340;
        m.setIntM = 560;
        m.tolerance = 10;
        m.outOfTolerance = station::isOutOfTolerance(deltaC, m.tolerance);
    }
    return all;
}

} // namespace

int main() {
    constexpr int Count = 1 << 20;
    const std::vector<station::Measurement> series = measurements(Count);

    station::RunStatistics one;
    qint64 alarms = 0;
    const double add = microsecondsPer(
        Count, [&](int i) { alarms += qint64(one.add(series[std::size_t(i)]).size()); });

    station::RuleSettings everyRule;
    everyRule.rules = station::RuleSet::all();
    station::RunStatistics all(everyRule);
    qint64 allAlarms = 0;
    const double addAll = microsecondsPer(
        Count, [&](int i) { allAlarms += qint64(all.add(series[std::size_t(i)]).size()); });

    model::StationModel station;
    station.setRunState(station::RunState::Running);
    station.runChanged();
    const double listener =
        microsecondsPer(Count, [&](int i) { station.measurementTaken(series[std::size_t(i)]); });

    model::StationModel everyRuleStation;
    model::RunSettings everyRuleRun = everyRuleStation.runSettings();
    everyRuleRun.quality = everyRule;
    everyRuleStation.setRunSettings(everyRuleRun);
    everyRuleStation.setRunState(station::RunState::Running);
    everyRuleStation.runChanged();
    const double listenerAll = microsecondsPer(
        Count, [&](int i) { everyRuleStation.measurementTaken(series[std::size_t(i)]); });

    double sum = 0;
    const double figures = microsecondsPer(Count / 64, [&](int i) {
        sum += double(station.statistics().figures(i % station::SensorCount + 1).count);
    });

    std::printf("measurements: %d, alarms of one series: %lld, counts read: %.0f\n", Count,
                static_cast<long long>(alarms), sum);
    std::printf("RunStatistics::add, per measurement:            %8.3f us\n", add);
    std::printf("station listener (8 sensors, histogram, alarms): %8.3f us\n", listener);
    std::printf("every rule on (%lld alarms), RunStatistics::add: %8.3f us\n",
                static_cast<long long>(allAlarms), addAll);
    std::printf("every rule on, station listener with charts:    %8.3f us\n", listenerAll);
    std::printf("figures of one sensor:                           %8.3f us\n", figures);
    return 0;
}
