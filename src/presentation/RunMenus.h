#pragma once

#include "station/StationState.h"

namespace presentation {

// What a run shows on the menu bar: which Run items are available, and whether the run holds the
// File, Configure, Password and Print menus dimmed, their own states kept until it ends.
struct RunMenuStates {
    bool start = true;
    bool pause = false;
    bool resume = false; // Continue
    bool stop = false;
    bool holdsMenus = false;
    // While the run holds the menus: Print available all the same, as the run stands still.
    bool print = false;

    bool operator==(const RunMenuStates&) const = default;
};

// The menus of a run in `state`. `pauseHeld`: a Pause chosen during the set-up, which holds the
// run's first cycle. A Stop under way changes nothing: while stopping the menus stay as `shown`.
RunMenuStates runMenuStates(station::RunState state, bool pauseHeld, const RunMenuStates& shown);

} // namespace presentation
