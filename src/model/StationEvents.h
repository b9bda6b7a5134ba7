#pragma once

#include "station/Measurement.h"
#include "station/RunStatistics.h"

namespace model {

// Someone that wants to know what happens, as it happens: the live display, the run statistics,
// publishing. The
// station calls these on the GUI thread, right after the model holds the news; a listener must
// return quickly. Each listens to what it needs; the rest do nothing.
class StationEvents {
public:
    virtual ~StationEvents() = default;

    // A sensor has taken a measurement; its count is done, its data row is gathered (and written
    // before control goes back to the event loop).
    virtual void measurementTaken(const station::Measurement& /*measurement*/) {}
    // Sensor n's linkState (and identification) changed.
    virtual void sensorLinkChanged(int /*sensor*/) {}
    // The run's state changed (its start, pause, continue, end).
    virtual void runChanged() {}
    // Sensor n's data file could not take rows; its lostRows counts them.
    virtual void rowsLost(int /*sensor*/) {}
    // A run rule raised an alarm on sensor n's Delta C; told after that measurement.
    virtual void alarmRaised(int /*sensor*/, const station::RunAlarm& /*alarm*/) {}
};

} // namespace model
