#pragma once

namespace model {

// Someone that wants to know what happens, as it happens: the application's publishing, the run's
// recovery of dropped sensors. The station calls these on the GUI thread, right after the model
// holds the news; a listener reads the model and must return quickly: it runs inside the run.
// Each listens to what it needs; the rest do nothing.
class StationEvents {
public:
    virtual ~StationEvents() = default;

    // Sensor n has taken a measurement: liveValues hold it, its count and data row are done.
    virtual void measurementTaken(int /*sensor*/) {}
    // Sensor n's linkState (and identification) changed.
    virtual void sensorLinkChanged(int /*sensor*/) {}
    // The run started its loop, was paused, continued or ended.
    virtual void runChanged() {}
};

} // namespace model
