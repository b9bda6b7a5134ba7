#pragma once

#include "sensorlink/AddressHistoryFile.h"

namespace model {
class StationModel;
}

namespace presentation {

// Fills the server field's list of recent servers from the history file; called once at start-up.
void LoadAddressHistory(model::StationModel& model);
// Puts the server field's text at the top of the list and rewrites the history file.
void SaveAddressHistory(model::StationModel& model);
// Lets go of the server list at the end of the program.
void DiscardAddressHistory(model::StationModel& model);

} // namespace presentation
