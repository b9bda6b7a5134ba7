#pragma once

#include "model/StationEvents.h"
#include "station/ControlChart.h"
#include "station/RunStatistics.h"

#include <QHash>
#include <array>
#include <deque>
#include <vector>

namespace model {

class StationModel;

// Delta C counts grouped into bars of one whole width for a histogram.
struct HistogramBars {
    double lower = 0; // left edge of the first bar, half a unit below its first value
    int width = 1;    // Delta C values per bar
    std::vector<qint64> counts;
};
// Groups how often each Delta C value came into at most maxBars bars that cover every value and
// the marks to be drawn with them (tolerance, control limits). No value, no bars.
HistogramBars histogramBars(const QHash<qint32, qint64>& counts, int maxBars,
                            const std::vector<double>& marks);

// What the station keeps of one sensor's run for judging the process.
struct SensorStatistics {
    static constexpr int RecentAlarmLimit = 100; // the alarms listed; all are counted
    static constexpr int ChartPointLimit = 200;  // the latest measurements the charts show

    station::RunStatistics statistics;
    station::ChartHistory chart{ChartPointLimit};
    QHash<qint32, qint64> deltaCCounts;         // how often each Delta C value came
    std::deque<station::RunAlarm> recentAlarms; // the latest, oldest first
    bool unseenAlarm = false; // raised since the operator last looked at this sensor's alarms
};

// The capability figures and run rules of the eight sensors over the current (or last) run: a
// listener of every measurement, reset when a run starts taking measurements, kept after its end
// until the next. Each alarm is told to the model's listeners (StationModel::alarmRaised).
class StationStatistics : public StationEvents {
public:
    explicit StationStatistics(StationModel& model);
    ~StationStatistics() override;
    StationStatistics(const StationStatistics&) = delete;
    StationStatistics& operator=(const StationStatistics&) = delete;

    const SensorStatistics& sensor(int n) const { return m_sensors.at(n - 1); }
    station::RunFigures figures(int n) const { return sensor(n).statistics.figures(); }
    // The operator has seen sensor n's alarms.
    void markAlarmsSeen(int n) { m_sensors.at(n - 1).unseenAlarm = false; }

    void measurementTaken(const station::Measurement& measurement) override;
    void runChanged() override;

private:
    void startRun();

    StationModel& m_model;
    std::array<SensorStatistics, station::SensorCount> m_sensors{};
    bool m_runOpen = false; // a run takes measurements: its start has been seen, its end not
};

} // namespace model
