#include "access/PasswordProtection.h"

#include "app/model/StationModel.h"

namespace protection {

// Password protection arrives with the access subsystem; until then the configuration is open.
void LoadPasswordState(station::StationModel&) {}

} // namespace protection

namespace protection {

void ConnectPasswordCallbacks(station::StationModel&) {}

} // namespace protection
