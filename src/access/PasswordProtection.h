#pragma once

namespace station {
class StationModel;
}

namespace protection {

// Reads whether the configuration is locked and sets the menus accordingly; called once at
// start-up.
void LoadPasswordState(station::StationModel& model);

} // namespace protection
