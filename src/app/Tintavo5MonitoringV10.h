#pragma once

#include "ui/toolkit/Events.h"

#include <QString>

class QAction;

namespace model {
class StationModel;
}

namespace app {

class StationPublishing;

// Program entry and exit codes.
constexpr int ExitNormal = 0;
constexpr int ExitStartFailed = -1;

// The start-up steps up to the event loop: builds every panel, initialises the station, arranges
// the panels and connects the callbacks. False when a panel cannot be built. `programDirectory`
// empty means the directory of the program file; `settingsDirectory` empty means the program
// directory.
bool StartStation(model::StationModel& model, const QString& programDirectory = {},
                  const QString& settingsDirectory = {});
// Runs the event loop until the main window is closed, then ends the publishing and tears the
// station down. Returns the program's exit code.
int RunStation(model::StationModel& model, StationPublishing& publishing);
// Lets go of everything StartStation built.
void EndStation(model::StationModel& model);

// The start-up steps of the subsystems, in their fixed order.
void InitialiseStation(model::StationModel& model, const QString& programDirectory,
                       const QString& settingsDirectory = {});
// Places, labels, colours and shows the panels.
void ArrangePanels(model::StationModel& model);
// Connects every menu, panel and control to its callback.
void ConnectCallbacks(model::StationModel& model);

// Shows one of the three views (1 to 4 of the sensors, 5 to 8, the overview), then hides the
// others.
void ShowView(model::StationModel& model, int view);

// Callbacks of the main window.
int CBF_MAINP(model::StationModel& model, ui::PanelEvent event);
void CBF_MenuBarViewData(model::StationModel& model, QAction* item);
int CBF_DispStatus(model::StationModel& model, ui::ControlEvent event);

} // namespace app
