#include "link/CommunicationPanel.h"

#include "app/model/StationModel.h"

namespace sensorlink {

void UpdateProtocolFields(station::StationModel&) {}

void ConnectCommunicationCallbacks(station::StationModel&, std::function<void()>) {}

} // namespace sensorlink
