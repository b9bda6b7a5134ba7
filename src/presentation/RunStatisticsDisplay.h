#pragma once

#include "model/StationEvents.h"
#include "ui/toolkit/DisplayRefresh.h"

namespace window {
class StationWindow;
}

namespace presentation {

// The run statistics as the operator sees them: the Run Statistics view (filled in the display's
// refresh passes while it is shown) and, on each sensor's display, the marker of an alarm not
// seen yet. A sensor's alarms count as seen once the view has shown them.
class RunStatisticsDisplay : public model::StationEvents {
public:
    explicit RunStatisticsDisplay(window::StationWindow& window);
    ~RunStatisticsDisplay() override;
    RunStatisticsDisplay(const RunStatisticsDisplay&) = delete;
    RunStatisticsDisplay& operator=(const RunStatisticsDisplay&) = delete;

    // Shows sensor n in the view's histogram and alarm list.
    void chooseSensor(int sensor);

    void measurementTaken(const station::Measurement& measurement) override;
    void runChanged() override;
    void alarmRaised(int sensor, const station::RunAlarm& alarm) override;

private:
    void fill();
    void fillChosenSensor();
    void showMarkers();

    window::StationWindow& m_window;
    ui::DisplayRefresh m_refresh;
    // What the alarm list shows: whose, how many and the newest, so it is refilled only when
    // that changes.
    int m_listedSensor = 0;
    qint64 m_listedAlarms = -1;
    qint64 m_listedNewestMs = -1;
};

} // namespace presentation
