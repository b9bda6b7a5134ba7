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
void ApplySensorEnable(window::StationWindow& window, int sensor);
void PublishSensorNames(window::StationWindow& window);
void ReadDeltaCTolerances(window::StationWindow& window);
// Copies every sensor's address fields from its sub-panel into the station.
void PublishLinkAddresses(window::StationWindow& window);
// Shows each sub-panel's RS-232 or TCP/IP fields, as its protocol says.
void ApplyProtocolVisibility(window::StationWindow& window);
void ApplyProductParameterEnables(window::StationWindow& window);
void ApplySaveToFile(window::StationWindow& window);
void ApplyAutomaticNaming(window::StationWindow& window);
void ApplyManualNaming(window::StationWindow& window);
void ApplyRecordMode(window::StationWindow& window);
// Shows the RS-232 or the TCP/IP fields of the communication panel, as its protocol selector says.
void UpdateProtocolFields(window::StationWindow& window);
// Re-applies every rule of the configuration panels, after a load and at start.
void RefreshConfigurationState(window::StationWindow& window);

// The Configure menu: shows one of the four configuration panels.
void configureMenuTriggered(window::StationWindow& window, QAction* item);

// Connects the File and Configure menus and the configuration panels.
void ConnectConfigurationCallbacks(window::StationWindow& window);

} // namespace configuration
