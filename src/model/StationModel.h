#pragma once

#include "model/StationEvents.h"
#include "model/StationStatistics.h"
#include "station/Measurement.h"
#include "station/RecordMode.h"
#include "station/StationState.h"
#include "station/TextLimits.h"

#include <QString>
#include <array>
#include <vector>

namespace model {

// The state of the station: its sensors, the settings its last run took, where that run stands,
// and password protection; no widgets. Created once in main() (tests build their own) and passed
// by reference. The run (monitoring::RunController) changes it and tells the listeners;
// everything runs on the GUI thread.
class StationModel {
public:
    StationModel() = default;
    StationModel(const StationModel&) = delete;
    StationModel& operator=(const StationModel&) = delete;

    station::SensorState& sensor(int n) { return sensors.at(n - 1); }
    const station::SensorState& sensor(int n) const { return sensors.at(n - 1); }
    station::ProductParameter& productParameter(int p) { return productParameters.at(p - 1); }
    const station::ProductParameter& productParameter(int p) const {
        return productParameters.at(p - 1);
    }

    // The one way a sensor's link state changes: sets it (with the identification the sensor
    // gave, for Connected; Connecting forgets the old one) and tells the listeners of a change.
    void setLinkState(int n, station::LinkState state, const QString& identification = {});
    // Tell the listeners of a measurement and of a change of the run.
    void measurementTaken(const station::Measurement& measurement) const;
    void runChanged() const;
    void alarmRaised(int sensor, const station::RunAlarm& alarm) const;

    // At a run's start: the counts (lost rows too) of all eight sensors back to zero.
    void resetMeasurementCounts();

    // Listeners are told in the order they were added; one that goes away removes itself.
    void addListener(StationEvents* listener);
    void removeListener(StationEvents* listener);
    bool isListening(const StationEvents* listener) const;

    bool runUnderWay() const { return runState != station::RunState::Idle; }
    // Measurements are being taken, or are held by a pause.
    bool runLooping() const {
        return runState == station::RunState::Running || runState == station::RunState::Paused;
    }

    QString programDirectory;  // up to 259 characters; the station's own files lie here
    QString settingsDirectory; // where the station settings file is read: the program's directory

    // Sensors 1 to 8 (index n - 1).
    std::array<station::SensorState, station::SensorCount> sensors{};

    // The run: where it stands and the settings it took at its start.
    station::RunState runState = station::RunState::Idle;
    bool runReachedLoop = false; // the last run got as far as taking measurements
    quint16 cycleCount = 0;      // polling cycles done; wraps from 65535 to 0
    station::RecordMode recordMode = station::RecordMode::Counted;
    quint16 recordInterval = 0;
    quint16 recordCount = 0;
    int reconnectSeconds = 0;      // a sensor that drops out is tried again this often; 0: never
    station::RuleSettings quality; // the rules that judge the run and their parameters
    bool saveData = false;
    std::array<bool, station::DataItemCount> saveItem{};
    std::array<station::ProductParameter, station::ProductParameterCount> productParameters{};
    QString outputBasePath;

    // Password protection.
    station::PasswordDigest storedPassword; // the password in force
    station::ProtectionState protectionState = station::ProtectionState::Off;
    bool configurationLocked = false; // the File and Configure menus are dimmed

private:
    std::vector<StationEvents*> m_listeners;

public:
    // The capability figures and run rules of each sensor's run. It is the first listener: it
    // tells an alarm as it takes the measurement that raised it, before the later listeners hear
    // of that measurement.
    StationStatistics statistics{*this};
};

} // namespace model
