#pragma once

#include "monitoring/RunController.h"
#include "presentation/CommunicationPanelActions.h"
#include "presentation/DataFileNotices.h"
#include "presentation/LiveDisplay.h"
#include "presentation/RunPresentation.h"
#include "presentation/RunStatisticsDisplay.h"
#include "ui/toolkit/Events.h"

#include <QString>
#include <memory>

class QAction;
class QObject;

namespace window {
class StationWindow;
}

namespace app {

class StationPublishing;

// Program entry and exit codes.
constexpr int ExitNormal = 0;
constexpr int ExitStartFailed = -1;

// The station at work on its panels: the run and everything that shows it, from start-up until
// the program ends. Built by StartStation once the panels are.
class Workstation {
public:
    explicit Workstation(window::StationWindow& window);
    Workstation(const Workstation&) = delete;
    Workstation& operator=(const Workstation&) = delete;

    window::StationWindow& window;
    presentation::PopupRunQuestions questions;
    monitoring::RunController run;
    presentation::RunPresentation runPresentation;
    presentation::DataFileNotices dataFileNotices;
    presentation::LiveDisplay display;
    presentation::RunStatisticsDisplay statisticsDisplay;
    presentation::ConnectionTry connectionTry;
    presentation::CommunicationPanelActions communicationPanel;
};

// The start-up steps up to the event loop: builds every panel, initialises the station, arranges
// the panels and connects the callbacks. Null when a panel cannot be built. `programDirectory`
// empty means the directory of the program file; `settingsDirectory` empty means the program
// directory.
std::unique_ptr<Workstation> StartStation(window::StationWindow& window,
                                          const QString& programDirectory = {},
                                          const QString& settingsDirectory = {});
// Runs the event loop until the main window is closed, then ends the publishing. Returns the
// program's exit code.
int RunStation(StationPublishing& publishing);
// Tells what is wrong with the station settings file's [Quality] keys, naming each key.
void TellStationSettingsProblems(window::StationWindow& window);
// Lets go of everything StartStation built.
void EndStation(std::unique_ptr<Workstation> workstation);

// The start-up steps of the subsystems, in their fixed order.
void InitialiseStation(window::StationWindow& window, const QString& programDirectory,
                       const QString& settingsDirectory = {});
// Places, labels, colours and shows the panels.
void ArrangePanels(window::StationWindow& window);
// Connects every menu, panel and control to its callback.
void ConnectCallbacks(Workstation& workstation);

// Shows one of the four views (1 to 4 of the sensors, 5 to 8, the overview, the run statistics),
// then hides the others.
void ShowView(window::StationWindow& window, int view);

// Closing the main window ends the program, once a run under way has ended properly.
void CloseMainWindow(Workstation& workstation);
// Ends the program once the popups already posted have been shown: a run's popups are shown from
// the event loop, in order, and what it tells as it ends comes after its end.
void QuitAfterPostedPopups(QObject* context);
void viewMenuTriggered(Workstation& workstation, QAction* item);
void statusFieldEvent(window::StationWindow& window, ui::ControlEvent event);

} // namespace app
