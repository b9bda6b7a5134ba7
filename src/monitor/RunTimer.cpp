/*
 * Ends the wait for a tick by clearing waitingForTick.
 */
#include "monitor/RunTimer.h"

#include "app/model/StationModel.h"

namespace monitoring {

int CBF_TimerSlowDown(station::StationModel& model) {
    model.waitingForTick = 0;
    return 0;
}

} // namespace monitoring
