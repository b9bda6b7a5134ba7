#pragma once

#include "ui/toolkit/Events.h"

namespace model {
class StationModel;
}

namespace monitoring {

// The tick of the main window's timer: the polling loop's wait for the next cycle is over.
int CBF_TimerSlowDown(model::StationModel& model);

} // namespace monitoring
