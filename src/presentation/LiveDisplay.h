#pragma once

#include "model/StationEvents.h"
#include "station/Measurement.h"
#include "ui/toolkit/Events.h"

#include <array>
#include <utility>

namespace window {
class StationWindow;
}

namespace presentation {

// The axis range that shows the set value and the live value with a margin of 25 on each side.
std::pair<double, double> axisRange(qint16 setValue, qint16 liveValue);

// At a run's start: the counts of all eight sensors show what the model holds (zero), their
// charts are cleared.
void ResetRunDisplay(window::StationWindow& window);
// Shows a measurement on its sensor's panels: the numbers, the Delta C chart and marking, and the
// set and live points of the four graphs.
void ShowMeasurement(window::StationWindow& window, const station::Measurement& measurement);
// Shows or hides sensor n's two no-data indicators.
void ShowNoData(window::StationWindow& window, int n, bool shown);
// Shows sensor n's set values.
void ShowSetValues(window::StationWindow& window, int n);
// The chart page's reset button: a left click clears that sensor's chart only.
void chartResetEvent(window::StationWindow& window, int n, ui::ControlEvent event);
// Connects the reset buttons of the eight chart pages.
void ConnectDisplayCallbacks(window::StationWindow& window);

// Shows every measurement and every change of a sensor's link as it happens.
class LiveDisplay : public model::StationEvents {
public:
    explicit LiveDisplay(window::StationWindow& window);
    ~LiveDisplay() override;
    LiveDisplay(const LiveDisplay&) = delete;
    LiveDisplay& operator=(const LiveDisplay&) = delete;

    void measurementTaken(const station::Measurement& measurement) override;
    void sensorLinkChanged(int sensor) override;

private:
    window::StationWindow& m_window;
};

} // namespace presentation
