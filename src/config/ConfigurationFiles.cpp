#include "config/ConfigurationFiles.h"

#include "app/model/StationModel.h"

namespace configuration {

// Configuration files arrive with the configuration subsystem; until then the panels keep the
// values they were built with.
void LoadStartupConfiguration(station::StationModel&) {}

} // namespace configuration
