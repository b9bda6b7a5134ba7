#pragma once

#include "model/StationEvents.h"
#include "station/StationState.h"

#include <QTimer>
#include <array>

namespace model {
class StationModel;
}

namespace monitoring {

// Brings sensors that drop out of a run back into it, when the station settings ask for it
// (reconnectSeconds above 0). A dropped sensor is tried again every reconnectSeconds while the run
// goes on. Nothing here waits: each attempt is a chain of steps driven by one timer, so the run
// loop, the other sensors and the window never wait for it, and a Stop or a closing window ends
// it at once. An attempt sets the sensor up as the run's start did (identification, set values;
// the stop of continuous output first, its start again in mode 2 unless paused) and then takes it
// back into the run; its rows continue in the same data file. An attempt that fails closes the
// link and waits for the next try.
// Lives for the loop of one run; on its end it lets go of the model, and the run closes the links.
class SensorRecovery : public model::StationEvents {
public:
    explicit SensorRecovery(model::StationModel& model);
    ~SensorRecovery() override;
    SensorRecovery(const SensorRecovery&) = delete;
    SensorRecovery& operator=(const SensorRecovery&) = delete;

private:
    enum class Step {
        Idle,        // in the run, or never to be tried
        Waiting,     // until the next try
        Opening,     // the link is being opened
        Quieting,    // continuous output stopped; a short pause before the identification
        Identifying, // the three set-up replies, one after the other
        ReadingPage,
        ReadingRow,
    };
    struct Attempt {
        Step step = Step::Idle;
        double due = 0;             // when the step times out, or the next try starts
        station::FrameState frames; // the attempt's own requests and set-up tables
        QString identification;
        bool inRun = false; // the sensor was in the run when its loop began
    };

    void sensorLinkChanged(int n) override;
    void advance();
    void advance(int n, Attempt& attempt, double now);
    void startExchange(int n, Attempt& attempt, Step step, quint16 order, quint16 parameter);
    void replyCame(int n, Attempt& attempt);
    void takeBack(int n, Attempt& attempt);
    void retryLater(int n, Attempt& attempt);
    void schedule();

    model::StationModel& m_model;
    std::array<Attempt, station::SensorCount> m_attempts;
    QTimer m_timer;
    bool m_advancing = false;
};

} // namespace monitoring
