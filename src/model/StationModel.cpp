#include "model/StationModel.h"

#include <algorithm>

namespace model {

using station::LinkState;

void StationModel::setLinkState(int n, LinkState state, const QString& identification) {
    station::SensorState& s = sensor(n);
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
    for (station::SensorState& sensor : sensors) {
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
