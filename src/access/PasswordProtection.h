#pragma once

namespace station {
class StationModel;
}

namespace protection {

// Reads whether the configuration is locked and sets the menus accordingly; called once at
// start-up.
void LoadPasswordState(station::StationModel& model);

} // namespace protection

namespace protection {

// Connects the Password menu and the two password panels.
void ConnectPasswordCallbacks(station::StationModel& model);

} // namespace protection
