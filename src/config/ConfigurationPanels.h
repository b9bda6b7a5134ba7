#pragma once

#include "ui/toolkit/Events.h"

#include <QString>

class QAction;

namespace station {
class StationModel;
}

namespace configuration {

// The operator's warning about the signs that names and parameters must not hold.
QString forbiddenSignsWarning();

// The rules of the configuration panels. Sensors are numbered 1 to 8.
void ApplySensorEnable(station::StationModel& model, int sensor);
void PublishSensorNames(station::StationModel& model);
void ReadDeltaCTolerances(station::StationModel& model);
// Copies every sensor's address fields from its sub-panel into the station.
void PublishLinkAddresses(station::StationModel& model);
// Shows each sub-panel's RS-232 or TCP/IP fields, as its protocol says.
void ApplyProtocolVisibility(station::StationModel& model);
void ApplyProductParameterEnables(station::StationModel& model);
void ApplySaveToFile(station::StationModel& model);
void ApplyAutomaticNaming(station::StationModel& model);
void ApplyManualNaming(station::StationModel& model);
void ApplyRecordMode(station::StationModel& model);
// Re-applies every rule of the configuration panels, after a load and at start.
void RefreshConfigurationState(station::StationModel& model);

// The Configure menu: shows one of the four configuration panels.
void CBF_MenuBarConfigure(station::StationModel& model, QAction* item);

// Connects the File and Configure menus and the configuration panels.
void ConnectConfigurationCallbacks(station::StationModel& model);

} // namespace configuration
