#include "presentation/RunMenus.h"

namespace presentation {

using station::RunState;

RunMenuStates runMenuStates(RunState state, bool pauseHeld, const RunMenuStates& shown) {
    switch (state) {
    case RunState::Idle:
        return {};
    case RunState::SettingUp:
    case RunState::Running:
    case RunState::Paused: {
        // A Pause during the set-up holds the run before its loop begins.
        const bool held = state == RunState::Paused || (state == RunState::SettingUp && pauseHeld);
        // Only a run that stands still in its loop has something to print.
        return {.start = false,
                .pause = !held,
                .resume = held,
                .stop = true,
                .holdsMenus = true,
                .print = state == RunState::Paused};
    }
    case RunState::Stopping:
        break;
    }
    return shown;
}

} // namespace presentation
