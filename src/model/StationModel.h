#pragma once

#include "model/StationEvents.h"
#include "model/StationStatistics.h"
#include "station/Configuration.h"
#include "station/Measurement.h"
#include "station/RecordMode.h"
#include "station/StationState.h"
#include "station/TextLimits.h"

#include <QString>
#include <array>
#include <vector>

namespace model {

// What a run takes from the configuration and the station settings at its start.
struct RunSettings {
    station::RecordMode recordMode = station::RecordMode::Counted;
    quint16 recordInterval = 0;
    quint16 recordCount = 0;
    int reconnectSeconds = 0;      // a sensor that drops out is tried again this often; 0: never
    station::RuleSettings quality; // the rules that judge the run and their parameters
    bool saveData = false;
    std::array<bool, station::DataItemCount> saveItem{};
    std::array<station::ProductParameter, station::ProductParameterCount> productParameters{};
    QString outputBasePath;
};

// Password protection as it stands.
struct ProtectionStatus {
    station::PasswordDigest storedPassword; // the password in force
    station::ProtectionState state = station::ProtectionState::Off;
    bool configurationLocked = false; // the File and Configure menus are dimmed
};

// The state of the station: its sensors, the settings its last run took, where that run stands,
// and password protection; no widgets. Created once in main() (tests build their own) and passed
// by reference. Everything is read through accessors and changed through the named calls below;
// the run (monitoring::RunController) tells the listeners of what they show. Everything runs on
// the GUI thread.
class StationModel {
public:
    StationModel() = default;
    StationModel(const StationModel&) = delete;
    StationModel& operator=(const StationModel&) = delete;

    // Where the station's own files lie (up to 259 characters), and where the station settings
    // file is read.
    const QString& programDirectory() const { return m_programDirectory; }
    const QString& settingsDirectory() const { return m_settingsDirectory; }
    void setDirectories(const QString& program, const QString& settings);

    // Sensors 1 to 8.
    const station::SensorState& sensor(int n) const { return m_sensors.at(n - 1); }
    const std::array<station::SensorState, station::SensorCount>& sensors() const {
        return m_sensors;
    }
    // How a sensor is configured: in use, its name, its link and its tolerance.
    void setSensorSettings(int n, const station::SensorConfiguration& settings);
    void setSensorInUse(int n, bool inUse);
    void setSensorLinkKind(int n, station::LinkKind kind);
    void setSensorLink(int n, const station::LinkSettings& link);
    void setDeltaCTolerance(int n, qint32 tolerance);
    // Whether sensor n takes part in the run now: a run starts with the sensors in use; one drops
    // out and comes back.
    void setSensorInRun(int n, bool inRun);
    void setSetValues(int n, qint16 xs, qint16 yi, qint16 intM);
    void setDataFileName(int n, const QString& path);
    // The next measurement of sensor n, counted, with its set values and tolerance.
    station::Measurement takeMeasurement(int n, const station::MeasurementValues& values,
                                         qint64 takenMs);
    void countDroppedFrames(int n, quint64 overrun, quint64 broken);
    // Rows sensor n's data file could not take; tells the listeners.
    void countLostRows(int n, qint64 rows);
    // The one way a sensor's link state changes: sets it (with the identification the sensor
    // gave, for Connected; Connecting forgets the old one) and tells the listeners of a change.
    void setLinkState(int n, station::LinkState state, const QString& identification = {});
    // At a run's start: the counts (lost rows too) of all eight sensors back to zero.
    void resetMeasurementCounts();

    // The settings the current (or last) run took.
    const RunSettings& runSettings() const { return m_runSettings; }
    void setRunSettings(const RunSettings& settings) { m_runSettings = settings; }
    const station::ProductParameter& productParameter(int p) const {
        return m_runSettings.productParameters.at(p - 1);
    }
    void setProductParameter(int p, const station::ProductParameter& parameter);
    void setProductParameterEnabled(int p, bool enabled);
    void setProductParameterValue(int p, const QString& value);
    void setSaveData(bool save) { m_runSettings.saveData = save; }
    void setOutputBasePath(const QString& path) { m_runSettings.outputBasePath = path; }

    // Where the run stands.
    station::RunState runState() const { return m_runState; }
    void setRunState(station::RunState state) { m_runState = state; }
    bool runUnderWay() const { return m_runState != station::RunState::Idle; }
    // Measurements are being taken, or are held by a pause.
    bool runLooping() const {
        return m_runState == station::RunState::Running || m_runState == station::RunState::Paused;
    }
    // The last run got as far as taking measurements.
    bool runReachedLoop() const { return m_runReachedLoop; }
    // Polling cycles done in the run; wraps from 65535 to 0.
    quint16 cycleCount() const { return m_cycleCount; }
    // A run's set-up begins; its loop begins; one more polling cycle is done.
    void beginSetUp() { m_runReachedLoop = false; }
    void beginLoop();
    void countCycle() { m_cycleCount = quint16(m_cycleCount + 1); }

    const ProtectionStatus& protection() const { return m_protection; }
    void setStoredPassword(const station::PasswordDigest& password);
    void setProtectionState(station::ProtectionState state) { m_protection.state = state; }
    void setConfigurationLocked(bool locked) { m_protection.configurationLocked = locked; }

    // Tell the listeners of a measurement and of a change of the run.
    void measurementTaken(const station::Measurement& measurement) const;
    void runChanged() const;
    void alarmRaised(int sensor, const station::RunAlarm& alarm) const;

    // Listeners are told in the order they were added; one that goes away removes itself.
    void addListener(StationEvents* listener);
    void removeListener(StationEvents* listener);
    bool isListening(const StationEvents* listener) const;

    // The capability figures and run rules of each sensor's run.
    StationStatistics& statistics() { return m_statistics; }
    const StationStatistics& statistics() const { return m_statistics; }

private:
    QString m_programDirectory;
    QString m_settingsDirectory;
    std::array<station::SensorState, station::SensorCount> m_sensors{};
    RunSettings m_runSettings;
    station::RunState m_runState = station::RunState::Idle;
    bool m_runReachedLoop = false;
    quint16 m_cycleCount = 0;
    ProtectionStatus m_protection;
    std::vector<StationEvents*> m_listeners;
    // The first listener: it tells an alarm as it takes the measurement that raised it, before
    // the later listeners hear of that measurement. Declared last, as it registers itself.
    StationStatistics m_statistics{*this};
};

} // namespace model
