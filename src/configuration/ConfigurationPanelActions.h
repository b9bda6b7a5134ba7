#pragma once

#include "ui/toolkit/Events.h"

#include <QString>

class QAction;

namespace model {
class StationModel;
}

namespace configuration {

// The operator's warning about the signs that names and parameters must not hold.
QString forbiddenSignsWarning();

// The rules of the configuration panels. Sensors are numbered 1 to 8.
void ApplySensorEnable(model::StationModel& model, int sensor);
void PublishSensorNames(model::StationModel& model);
void ReadDeltaCTolerances(model::StationModel& model);
// Copies every sensor's address fields from its sub-panel into the station.
void PublishLinkAddresses(model::StationModel& model);
// Shows each sub-panel's RS-232 or TCP/IP fields, as its protocol says.
void ApplyProtocolVisibility(model::StationModel& model);
void ApplyProductParameterEnables(model::StationModel& model);
void ApplySaveToFile(model::StationModel& model);
void ApplyAutomaticNaming(model::StationModel& model);
void ApplyManualNaming(model::StationModel& model);
void ApplyRecordMode(model::StationModel& model);
// Shows the RS-232 or the TCP/IP fields of the communication panel, as its protocol selector says.
void UpdateProtocolFields(model::StationModel& model);
// Re-applies every rule of the configuration panels, after a load and at start.
void RefreshConfigurationState(model::StationModel& model);

// The Configure menu: shows one of the four configuration panels.
void CBF_MenuBarConfigure(model::StationModel& model, QAction* item);

// Connects the File and Configure menus and the configuration panels.
void ConnectConfigurationCallbacks(model::StationModel& model);

} // namespace configuration
