#include "model/StationStatistics.h"

#include "model/StationModel.h"

#include <algorithm>
#include <cmath>

namespace model {

HistogramBars histogramBars(const QHash<qint32, qint64>& counts, int maxBars,
                            const std::vector<double>& marks) {
    HistogramBars bars;
    if (counts.isEmpty() || maxBars < 1)
        return bars;
    double low = counts.constBegin().key();
    double high = low;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        low = std::min(low, double(it.key()));
        high = std::max(high, double(it.key()));
    }
    for (double mark : marks) {
        if (std::isfinite(mark)) {
            low = std::min(low, mark);
            high = std::max(high, mark);
        }
    }
    const qint64 first = qint64(std::floor(low));
    const qint64 span = qint64(std::floor(high)) - first + 1;
    bars.width = int(std::max<qint64>(1, (span + maxBars - 1) / maxBars));
    bars.lower = double(first) - 0.5;
    bars.counts.assign(std::size_t((span + bars.width - 1) / bars.width), 0);
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        bars.counts[std::size_t((it.key() - first) / bars.width)] += it.value();
    return bars;
}

StationStatistics::StationStatistics(StationModel& model) : m_model(model) {
    m_model.addListener(this);
}

StationStatistics::~StationStatistics() {
    m_model.removeListener(this);
}

void StationStatistics::startRun() {
    for (SensorStatistics& sensor : m_sensors) {
        sensor = SensorStatistics();
        sensor.statistics = station::RunStatistics(m_model.runSettings().quality);
    }
}

void StationStatistics::runChanged() {
    if (m_model.runLooping() && !m_runOpen) {
        m_runOpen = true;
        startRun();
    } else if (!m_model.runLooping()) {
        m_runOpen = false;
    }
}

void StationStatistics::measurementTaken(const station::Measurement& measurement) {
    SensorStatistics& sensor = m_sensors.at(measurement.sensor - 1);
    ++sensor.deltaCCounts[measurement[station::DataItem::DeltaC]];
    const station::RunSample sample = station::runSampleOf(measurement);
    const std::optional<double> previous = sensor.chart.lastValue();
    const station::RunStatistics::Alarms alarms = sensor.statistics.add(sample);
    sensor.chart.add(station::chartPointOf(sensor.statistics, sample, previous));
    for (const station::RunAlarm& alarm : alarms) {
        sensor.recentAlarms.push_back(alarm);
        if (sensor.recentAlarms.size() > std::size_t(SensorStatistics::RecentAlarmLimit))
            sensor.recentAlarms.pop_front();
        sensor.unseenAlarm = true;
        m_model.alarmRaised(measurement.sensor, alarm);
    }
}

} // namespace model
