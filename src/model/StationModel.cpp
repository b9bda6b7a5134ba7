#include "model/StationModel.h"

#include <algorithm>

namespace model {

using station::LinkState;

void StationModel::setDirectories(const QString& program, const QString& settings) {
    m_programDirectory = program;
    m_settingsDirectory = settings;
}

void StationModel::setSensorSettings(int n, const station::SensorConfiguration& settings) {
    station::SensorState& s = m_sensors.at(n - 1);
    s.sensorName = settings.sensorName;
    s.link = settings.link;
    s.deltaCTolerance = settings.deltaCTolerance;
    setSensorInUse(n, settings.enable);
}

void StationModel::setSensorInUse(int n, bool inUse) {
    m_sensors.at(n - 1).inUse = inUse;
}

void StationModel::setSensorLinkKind(int n, station::LinkKind kind) {
    m_sensors.at(n - 1).link.linkKind = kind;
}

void StationModel::setSensorLink(int n, const station::LinkSettings& link) {
    m_sensors.at(n - 1).link = link;
}

void StationModel::setDeltaCTolerance(int n, qint32 tolerance) {
    m_sensors.at(n - 1).deltaCTolerance = tolerance;
}

void StationModel::setSensorInRun(int n, bool inRun) {
    m_sensors.at(n - 1).inRun = inRun;
}

void StationModel::setSetValues(int n, qint16 xs, qint16 yi, qint16 intM) {
    station::SensorState& s = m_sensors.at(n - 1);
    s.setXs = xs;
    s.setYi = yi;
    s.setIntM = intM;
}

void StationModel::setDataFileName(int n, const QString& path) {
    m_sensors.at(n - 1).dataFileName = path;
}

station::Measurement StationModel::takeMeasurement(int n, const station::MeasurementValues& values,
                                                   qint64 takenMs) {
    return station::takeMeasurement(n, m_sensors.at(n - 1), values, takenMs);
}

void StationModel::countDroppedFrames(int n, quint64 overrun, quint64 broken) {
    station::SensorState& s = m_sensors.at(n - 1);
    s.overrunFrames += overrun;
    s.brokenFrames += broken;
}

void StationModel::countLostRows(int n, qint64 rows) {
    m_sensors.at(n - 1).lostRows += rows;
    for (StationEvents* listener : m_listeners)
        listener->rowsLost(n);
}

void StationModel::setProductParameter(int p, const station::ProductParameter& parameter) {
    m_runSettings.productParameters.at(p - 1) = parameter;
}

void StationModel::setProductParameterEnabled(int p, bool enabled) {
    m_runSettings.productParameters.at(p - 1).enabled = enabled;
}

void StationModel::setProductParameterValue(int p, const QString& value) {
    m_runSettings.productParameters.at(p - 1).value = value;
}

void StationModel::beginLoop() {
    m_runReachedLoop = true;
    m_cycleCount = 0;
}

void StationModel::setStoredPassword(const station::PasswordDigest& password) {
    m_protection.storedPassword = password;
}

void StationModel::setLinkState(int n, LinkState state, const QString& identification) {
    station::SensorState& s = m_sensors.at(n - 1);
    // The identification stays known after the link ends, until the next attempt.
    QString known = s.identification;
    if (state == LinkState::Connected)
        known = identification;
    else if (state == LinkState::Connecting)
        known.clear();
    if (s.linkState == state && s.identification == known)
        return;
    s.linkState = state;
    s.identification = known;
    for (StationEvents* listener : m_listeners)
        listener->sensorLinkChanged(n);
}

void StationModel::measurementTaken(const station::Measurement& measurement) const {
    for (StationEvents* listener : m_listeners)
        listener->measurementTaken(measurement);
}

void StationModel::runChanged() const {
    for (StationEvents* listener : m_listeners)
        listener->runChanged();
}

void StationModel::alarmRaised(int sensor, const station::RunAlarm& alarm) const {
    for (StationEvents* listener : m_listeners)
        listener->alarmRaised(sensor, alarm);
}

void StationModel::resetMeasurementCounts() {
    for (station::SensorState& sensor : m_sensors) {
        sensor.measurementCount = 0;
        sensor.overrunFrames = 0;
        sensor.brokenFrames = 0;
        sensor.lostRows = 0;
    }
}

void StationModel::addListener(StationEvents* listener) {
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

bool StationModel::isListening(const StationEvents* listener) const {
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void StationModel::removeListener(StationEvents* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

} // namespace model
