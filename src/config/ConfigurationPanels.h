#pragma once

namespace station {
class StationModel;
}

namespace configuration {

// Copies every sensor's address fields from its sub-panel into the station.
void PublishLinkAddresses(station::StationModel& model);
// Shows each sub-panel's RS-232 or TCP/IP fields, as its protocol says.
void ApplyProtocolVisibility(station::StationModel& model);
// Re-applies every rule of the configuration panels, after a load and at start.
void RefreshConfigurationState(station::StationModel& model);

// Connects the File and Configure menus and the configuration panels.
void ConnectConfigurationCallbacks(station::StationModel& model);

} // namespace configuration
