#pragma once

namespace station {
class StationModel;
}

namespace sensorlink {

// Ends every TCP connection and closes every serial port of slots 0 to 8.
void CloseAllLinks(station::StationModel& model);

} // namespace sensorlink
