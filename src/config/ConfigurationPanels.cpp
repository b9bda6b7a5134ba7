#include "config/ConfigurationPanels.h"

#include "app/model/StationModel.h"

namespace configuration {

void PublishLinkAddresses(station::StationModel&) {}
void ApplyProtocolVisibility(station::StationModel&) {}
void RefreshConfigurationState(station::StationModel&) {}
void ConnectConfigurationCallbacks(station::StationModel&) {}

} // namespace configuration
