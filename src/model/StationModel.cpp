#include "model/StationModel.h"

#include "station/StationTexts.h"
#include "ui/controls/TextIndicator.h"
#include "ui/panels/SensorDisplayPanel.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <algorithm>

namespace model {

using station::LinkState;

LinkSlot::LinkSlot() = default;
LinkSlot::~LinkSlot() = default;

namespace {

// What a sensor's status field says in each link state; Idle says nothing new.
QString statusText(LinkState state, const QString& identification) {
    switch (state) {
    case LinkState::Idle:
        break;
    case LinkState::Connecting:
        return station::TryingStatus;
    case LinkState::Connected:
        return identification;
    case LinkState::ConnectionFailure:
        return QStringLiteral("CONNECTION FAILURE");
    case LinkState::Disconnected:
        return QStringLiteral("Sensor is Disconnected.");
    }
    return {};
}

} // namespace

void StationModel::setLinkState(int n, LinkState state, const QString& identification) {
    station::SensorState& s = sensor(n);
    // The identification stays known after the link ends, until the next attempt.
    QString known = s.identification;
    if (state == LinkState::Connected)
        known = identification;
    else if (state == LinkState::Connecting)
        known.clear();
    if (state != LinkState::Idle)
        if (ui::SensorDisplayPanel* display = panels.sensorDisplay(n))
            display->status->setText(statusText(state, known));
    if (s.linkState == state && s.identification == known)
        return;
    s.linkState = state;
    s.identification = known;
    for (StationEvents* listener : m_listeners)
        listener->sensorLinkChanged(n);
}

void StationModel::measurementTaken(int n) const {
    for (StationEvents* listener : m_listeners)
        listener->measurementTaken(n);
}

void StationModel::runChanged() const {
    for (StationEvents* listener : m_listeners)
        listener->runChanged();
}

void StationModel::addListener(StationEvents* listener) {
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void StationModel::removeListener(StationEvents* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

} // namespace model
