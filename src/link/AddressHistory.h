#pragma once

namespace station {
class StationModel;
}

namespace sensorlink {

// Fills the server field's list of recent servers from the history file; called once at start-up.
void LoadAddressHistory(station::StationModel& model);
// Lets go of the server list at the end of the program.
void DiscardAddressHistory(station::StationModel& model);

} // namespace sensorlink
