#include "link/com232.h"

#include "app/model/StationModel.h"

namespace sensorlink {

void CloseAllLinks(station::StationModel&) {}

} // namespace sensorlink
