#pragma once

#include "ui/toolkit/Events.h"

#include <QString>

class QAction;

namespace window {
class StationWindow;
}

namespace configuration {

// The operator's warning about the signs that names and parameters must not hold.
QString forbiddenSignsWarning();

// The rules of the configuration panels. Sensors are numbered 1 to 8.
void ApplySensorEnable(window::StationWindow& model, int sensor);
void PublishSensorNames(window::StationWindow& model);
void ReadDeltaCTolerances(window::StationWindow& model);
// Copies every sensor's address fields from its sub-panel into the station.
void PublishLinkAddresses(window::StationWindow& model);
// Shows each sub-panel's RS-232 or TCP/IP fields, as its protocol says.
void ApplyProtocolVisibility(window::StationWindow& model);
void ApplyProductParameterEnables(window::StationWindow& model);
void ApplySaveToFile(window::StationWindow& model);
void ApplyAutomaticNaming(window::StationWindow& model);
void ApplyManualNaming(window::StationWindow& model);
void ApplyRecordMode(window::StationWindow& model);
// Shows the RS-232 or the TCP/IP fields of the communication panel, as its protocol selector says.
void UpdateProtocolFields(window::StationWindow& model);
// Re-applies every rule of the configuration panels, after a load and at start.
void RefreshConfigurationState(window::StationWindow& model);

// The Configure menu: shows one of the four configuration panels.
void configureMenuTriggered(window::StationWindow& model, QAction* item);

// Connects the File and Configure menus and the configuration panels.
void ConnectConfigurationCallbacks(window::StationWindow& model);

} // namespace configuration
