#pragma once

#include "ui/toolkit/Events.h"

namespace station {
class StationModel;
}

namespace monitoring {

// The tick of the main window's timer: the polling loop's wait for the next cycle is over.
int CBF_TimerSlowDown(station::StationModel& model);

} // namespace monitoring
