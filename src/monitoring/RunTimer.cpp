/*
 * Clears the model's waitingForTick; the return value is always 0.
 */
#include "monitoring/RunTimer.h"

#include "model/StationModel.h"

namespace monitoring {

int CBF_TimerSlowDown(model::StationModel& model) {
    model.waitingForTick = 0;
    return 0;
}

} // namespace monitoring
