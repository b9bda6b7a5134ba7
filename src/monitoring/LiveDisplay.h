#pragma once

#include "model/StationModel.h"
#include "ui/toolkit/Events.h"

#include <utility>

namespace monitoring {

// Out of tolerance: Delta C above the tolerance or below zero; equal to the tolerance is fine.
bool isOutOfTolerance(qint32 deltaC, qint32 tolerance);
// The axis range that shows the set value and the live value with a margin of 25 on each side.
std::pair<double, double> axisRange(qint16 setValue, qint16 liveValue);
// Drops the oldest sample pair of a chart history and appends (Delta C, tolerance) as the newest.
void appendChartSample(std::array<double, station::ChartHistoryValues>& history, double deltaC,
                       double tolerance);

// At run start: counts and charts of all eight sensors back to zero; takes the output file's
// save switches.
void ResetRunDisplay(model::StationModel& model);
// Shows the measurement in liveValues on sensor n's panels.
void ShowMeasurement(model::StationModel& model, int n);
// Shows or hides sensor n's two no-data indicators.
void ShowNoData(model::StationModel& model, int n, bool shown);
// The chart page's reset button: a left click clears that sensor's chart only.
int CBF_ButtonResetGraph(model::StationModel& model, int n, ui::ControlEvent event);
// Connects the reset buttons of the eight chart pages.
void ConnectDisplayCallbacks(model::StationModel& model);

} // namespace monitoring
