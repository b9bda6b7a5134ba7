#pragma once

#include "model/StationStatistics.h"
#include "ui/charts/ControlChart.h"
#include "ui/charts/Histogram.h"

#include <utility>

namespace window {

// Delta C bars of a histogram at most.
constexpr int HistogramBarLimit = 40;

// Shows a sensor's run in its control charts and its Delta C histogram, as the Run Statistics
// view and the printed report draw them.
inline void showStatisticsCharts(const model::SensorStatistics& sensor, ui::ControlChart& chart,
                                 ui::Histogram& histogram) {
    const station::RunFigures f = sensor.statistics.figures();
    const station::ChartLines lines = station::chartLinesOf(f);
    std::vector<ui::Histogram::Mark> marks = ui::histogramMarks(lines, f.tolerance);
    std::vector<double> markValues;
    for (const ui::Histogram::Mark& mark : marks)
        markValues.push_back(mark.value);
    model::HistogramBars bars =
        model::histogramBars(sensor.deltaCCounts, HistogramBarLimit, markValues);
    histogram.setBars(bars.lower, bars.width, std::move(bars.counts));
    histogram.setMarks(std::move(marks));
    chart.setChart(lines, sensor.chart.points(),
                   sensor.statistics.settings().rules.contains(station::RunRule::Ewma));
}

} // namespace window
