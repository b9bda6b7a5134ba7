#include "link/AddressHistory.h"

#include "app/model/StationModel.h"

namespace sensorlink {

// The history file and its list arrive with the communication panel; until then the server list
// starts empty.
void LoadAddressHistory(station::StationModel&) {}

void DiscardAddressHistory(station::StationModel&) {}

} // namespace sensorlink
