#pragma once

namespace station {
class StationModel;
}

namespace configuration {

// Loads the start-up configuration file when there is one, then brings every configuration
// panel's dependent state up to date.
void LoadStartupConfiguration(station::StationModel& model);

} // namespace configuration
