#pragma once

#include "model/StationSettings.h"
#include "monitoring/DataFile.h"
#include "monitoring/FileNaming.h"
#include "monitoring/RunQuestions.h"
#include "sensorlink/SensorLink.h"
#include "sensorlink/SensorSetUp.h"
#include "station/Configuration.h"
#include "station/StationState.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>

namespace model {
class StationModel;
}

namespace monitoring {

// A measurement run, as events. One run state (model::StationModel::runState) moves Idle →
// SettingUp → Running ⇄ Paused → (Stopping →) Idle, driven by the links' signals and by timers:
// nothing here waits in a nested event loop. The questions asked during the set-up (RunQuestions)
// are answered through replies: the set-up goes on when the answer comes. Start, Pause, Continue,
// Stop and the window closing are events handled wherever the run stands.
//
// Set-up: the run takes the configuration, checks it, collects the product parameters, then
// connects the active sensors one after the other (the set-up sequence of sensorlink::SensorSetUp:
// stop order, identification, set values), names and creates the data files. Then it takes
// measurements: polling (modes 0 and 1) sends the measurement request to every active sensor on
// each tick of the record interval and takes the replies 500 ms later; streaming (mode 2) turns
// continuous output on and takes every frame as it comes. Each measurement becomes one
// station::Measurement, written to its data file and handed to the model's listeners.
//
// A stream ends by draining: the stop of continuous output goes out, and every frame already read
// or still arriving is taken until each line has been silent for three frame times (at most
// MaxDrainMs in all), so that each frame that reached the station becomes a row. Only then are the
// links and files closed.
//
// A sensor whose link goes away during the run leaves it; with reconnectSeconds above 0 it is set
// up again every so often, with the same set-up sequence, and taken back into the run.
class RunController : public QObject {
    Q_OBJECT
public:
    // The longest a stream's end waits for its lines to fall silent.
    static constexpr int MaxDrainMs = 250;

    // `tick` paces the polling cycles (the main window's timer, or one of the caller's own).
    RunController(model::StationModel& model, RunQuestions& questions, QTimer& tick,
                  QObject* parent = nullptr);
    ~RunController() override;

    // Starts a run with the configuration as it stands; ignored unless idle.
    void start(const station::Configuration& configuration);
    void pause();
    void resume();
    // Ends the run wherever it stands: nothing more is sent but the stop of continuous output.
    void stop();

    station::RunState state() const;
    // A Pause chosen during the set-up: the run's first cycle waits for Continue.
    bool pauseHeld() const { return state() == station::RunState::SettingUp && m_holdAtLoop; }
    // The rows that sensor n's data file could not take in the current or last run.
    const LostRows& lostRows(int n) const { return m_dataFiles.lostRows(n); }
    const DataFiles& dataFiles() const { return m_dataFiles; }

Q_SIGNALS:
    void stateChanged(station::RunState state);
    // The counts and charts of all eight sensors went back to zero (a run's start).
    void displayReset();
    // Sensor n's no-data indicators are to be shown or hidden.
    void noDataChanged(int sensor, bool shown);
    // Sensor n's set values changed (connected, or set up again after a drop).
    void setValuesChanged(int sensor);
    // The result of a connection test, as the communication panel's status field shows it.
    void connectionTested(const QString& status);
    // Sensor n's rows are not being written to its data file `path`, for `reason` (the system's
    // reason, or that the file went away); told once for each new reason.
    void dataFileProblem(int sensor, const QString& path, const QString& reason);
    // Sensor n's rows are written to its data file again.
    void dataFileRecovered(int sensor);
    // A sensor's TCP connection is being made (the busy cursor's time), or none is any more.
    void connectingChanged(bool connecting);
    // The run has ended; reachedLoop when it got as far as taking measurements.
    void finished(bool reachedLoop);

private:
    struct Sensor {
        std::unique_ptr<sensorlink::SensorLink> link;
        std::unique_ptr<sensorlink::SensorSetUp> setUp;
        QByteArray reply;    // a polling cycle's reply, once it has come
        bool inLoop = false; // took part when the run began taking measurements
        // Its no-data indicators as last told; unknown from a run's end on, as the panels may
        // hide them meanwhile, so that the next run tells their state again.
        std::optional<bool> noDataShown;
        bool draining = false;   // its stream's end is awaited
        quint64 overrunSeen = 0; // what its link had dropped at the last look
        quint64 brokenSeen = 0;
        QTimer retry; // the next attempt to bring it back
    };

    void setState(station::RunState state);
    bool stopRequested() const { return m_stopRequested; }
    Sensor& at(int n) { return m_sensors.at(n - 1); }

    // Set-up. Each step that asks goes on in the step its answer leads to.
    void settingsChecked(bool usable);
    void parametersCollected(bool collected);
    void connectNextSensor(int after);
    void startSetUp(int n);
    // The set-up sequence of sensor n on its open link; `done` hears how it ended.
    sensorlink::SensorSetUp&
    beginSetUp(int n, void (RunController::*done)(int, const sensorlink::SensorSetUp::Result&));
    void setUpFinished(int n, const sensorlink::SensorSetUp::Result& result);
    void takeSetValues(int n, const sensorlink::SetValues& values);
    void askAboutSilentSensor(int n);
    void silentSensorAnswered(int n, bool goOn);
    void sensorsConnected();
    void outputFilesNamed(NamingOutcome outcome);
    // Tells `notice`, then ends the run once it has been read.
    void tellAndFinish(const RunNotice& notice);
    void beginLoop();

    // Links.
    [[nodiscard]] bool openLink(int n);
    void watchLink(int n);
    void linkStateChanged(int n, sensorlink::SensorLink::State state);
    void updateConnecting();
    void sendToActiveSensors(const sensorlink::Frame& frame);
    void setContinuousOutput(bool on);
    void closeLink(int n);

    // Measurements.
    void replyReceived(int n, const QByteArray& bytes);
    void framesReceived(int n, const sensorlink::ReceivedFrames& frames);
    void take(int n, const sensorlink::Frame& frame, qint64 receivedMs);
    void setNoData(int n, bool shown);

    // Polling.
    void startCycle();
    void replyPauseOver();
    void tickCame();
    void nextCycleIfDue();
    bool everyReplyIn() const;

    // Recovery of sensors that drop out.
    void sensorLost(int n);
    void retry(int n);
    void recovered(int n, const sensorlink::SensorSetUp::Result& result);

    // The end of a stream.
    void drainAndFinish();
    bool drainingStream() const;
    void linkDrained(int n);
    void drainOver();

    void finish();

    model::StationModel& m_model;
    RunQuestions& m_questions;
    // The set-up's questions: an answer is taken only while the run that asked still sets up.
    GuardedQuestions m_asking;
    QTimer& m_tick;
    QTimer m_replyPause;
    QTimer m_drainLimit;
    DataFiles m_dataFiles;
    station::Configuration m_configuration;
    model::StationSettings m_stationSettings; // read once at the run's start
    sensorlink::Frame m_measureRequest{};
    std::array<Sensor, station::SensorCount> m_sensors;
    bool m_stopRequested = false;
    bool m_awaitingReplies = false; // a polling cycle's replies are on their way
    bool m_tickCame = false;        // the tick of the current cycle has come
    bool m_holdAtLoop = false;      // a Pause chosen during the set-up holds the first cycle
    bool m_finishing = false;
    bool m_connecting =
        false; // some link is connecting // the stop of continuous output has gone out at the end
};

} // namespace monitoring
