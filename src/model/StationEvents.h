#pragma once

namespace model {

// Someone outside the station's own layers that wants to know what happens, as it happens (the
// application's publishing). The station calls these on the GUI thread, right after the model
// holds the news; a listener reads the model and must return quickly: it runs inside the run.
class StationEvents {
public:
    virtual ~StationEvents() = default;

    // Sensor n has taken a measurement: liveValues hold it, its count and data row are done.
    virtual void measurementTaken(int sensor) = 0;
    // Sensor n's linkState (and identification) changed.
    virtual void sensorLinkChanged(int sensor) = 0;
    // The run started its loop, was paused, continued or ended.
    virtual void runChanged() = 0;
};

} // namespace model
