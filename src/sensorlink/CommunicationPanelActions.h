#pragma once

#include <functional>

namespace model {
class StationModel;
}

namespace sensorlink {

// Shows the RS-232 or the TCP/IP fields of the communication panel, as its protocol selector says.
void UpdateProtocolFields(model::StationModel& model);

// Shows the communication panel modally for the sensor of that configuration sub-panel.
void OpenCommunicationPanel(model::StationModel& model, int sensor);
// Tests the panel's settings on the test link (slot 0) and shows the outcome on the panel.
void TryToConnect(model::StationModel& model);
// Writes the panel's settings into the sub-panel of the sensor the panel shows.
void AssignSettingsToSensor(model::StationModel& model);

// Connects the communication panel and the sub-panels' communication buttons. `afterAssign` runs
// once the panel's settings have been written into a sensor's sub-panel, before the panel closes.
void ConnectCommunicationCallbacks(model::StationModel& model, std::function<void()> afterAssign);

} // namespace sensorlink
