#pragma once

#include "sensorlink/AddressHistoryFile.h"

namespace window {
class StationWindow;
}

namespace presentation {

// Fills the server field's list of recent servers from the history file; called once at start-up.
void LoadAddressHistory(window::StationWindow& window);
// Puts the server field's text at the top of the list and rewrites the history file.
void SaveAddressHistory(window::StationWindow& window);
// Lets go of the server list at the end of the program.
void DiscardAddressHistory(window::StationWindow& window);

} // namespace presentation
