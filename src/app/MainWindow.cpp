#include "app/MainWindow.h"

#include "app/RecordedRuns.h"
#include "app/StationPublishing.h"
#include "configuration/ConfigurationPanelActions.h"
#include "model/StationSettings.h"
#include "presentation/AddressHistory.h"
#include "protection/PasswordProtection.h"
#include "protection/PrintedReports.h"
#include "station/StationTexts.h"
#include "ui/charts/StripChart.h"
#include "ui/controls/AlarmMarker.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTimer>

namespace app {

using window::StationWindow;

namespace {

// A resized window keeps both traces of every chart drawn with the line they had.
void keepTraceLines(StationWindow& window) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::StripChart* chart = window.panels.chartPage(sensor)->chart;
        for (int trace = 1; trace <= ui::StripChart::TraceCount; ++trace)
            chart->setTraceLineWidth(trace, 1);
    }
}

} // namespace

Workstation::Workstation(StationWindow& window)
    : window(window), questions(window.popups()),
      run(window.model(), questions, *window.panels.mainWindow()->timer),
      runPresentation(window, run), dataFileNotices(window, run), display(window),
      statisticsDisplay(window), connectionTry(window), communicationPanel(window) {}

std::unique_ptr<Workstation> StartStation(StationWindow& window, const QString& programDirectory,
                                          const QString& settingsDirectory) {
    if (!window.panels.load())
        return nullptr;
    auto workstation = std::make_unique<Workstation>(window);
    InitialiseStation(window, programDirectory, settingsDirectory);
    ArrangePanels(window);
    ConnectCallbacks(*workstation);
    return workstation;
}

int RunStation(StationPublishing& publishing) {
    const int code = ui::runUserInterface();
    publishing.end();
    return code;
}

void TellStationSettingsProblems(StationWindow& window) {
    const QString& directory = window.model().settingsDirectory();
    const QStringList problems = model::StationSettings::load(directory).problems();
    if (problems.isEmpty())
        return;
    window.popups().message(
        station::PopupTitle::Attention,
        QStringLiteral("The station settings in\n%1\nneed correcting:\n%2")
            .arg(QDir::toNativeSeparators(model::StationSettings::filePath(directory)),
                 problems.join(u'\n')));
}

void EndStation(std::unique_ptr<Workstation> workstation) {
    if (!workstation)
        return;
    StationWindow& window = workstation->window;
    workstation.reset();
    presentation::DiscardAddressHistory(window);
    window.panels.discard();
}

void ConnectCallbacks(Workstation& workstation) {
    StationWindow& window = workstation.window;
    ui::PanelTree& panels = window.panels;
    QObject::connect(panels.mainWindow(), &ui::MainPanel::panelEvent, panels.mainWindow(),
                     [&workstation](ui::PanelEvent event) {
                         if (event == ui::PanelEvent::Close)
                             CloseMainWindow(workstation);
                         else
                             keepTraceLines(workstation.window);
                     });
    QObject::connect(panels.menuBar().view, &QMenu::triggered, panels.mainWindow(),
                     [&workstation](QAction* item) { viewMenuTriggered(workstation, item); });
    QObject::connect(panels.menuBar().fileOpenRecordedRun, &QAction::triggered, panels.mainWindow(),
                     [&window] { OpenRecordedRun(window); });
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::onControlEvent(panels.sensorDisplay(sensor)->status,
                           [&window](ui::ControlEvent event) { statusFieldEvent(window, event); });
        // An alarm's marker leads to the alarm.
        QObject::connect(panels.sensorDisplay(sensor)->alarm, &ui::AlarmMarker::clicked,
                         panels.mainWindow(), [&workstation, sensor] {
                             workstation.statisticsDisplay.chooseSensor(sensor);
                             ShowView(workstation.window, ui::StatisticsViewNumber);
                         });
    }

    presentation::ConnectDisplayCallbacks(window);
    configuration::ConnectConfigurationCallbacks(window);
    protection::ConnectPasswordCallbacks(window);
    protection::ConnectReportCallbacks(window);
    // Settings assigned to a sensor show on its sub-panel at once, with their own fields.
    presentation::ConnectCommunicationCallbacks(window, workstation.communicationPanel,
                                                workstation.connectionTry, [&window] {
                                                    configuration::PublishLinkAddresses(window);
                                                    configuration::ApplyProtocolVisibility(window);
                                                });
}

void ShowView(StationWindow& window, int view) {
    // The view to show comes first, so the window never shows an empty frame in between.
    static constexpr int hideOrder[ui::AllViewCount][ui::AllViewCount - 1] = {
        {2, 3, 4}, {1, 3, 4}, {2, 1, 4}, {2, 1, 3}};
    window.panels.anyView(view)->show();
    for (int other : hideOrder[view - 1])
        window.panels.anyView(other)->hide();
}

void CloseMainWindow(Workstation& workstation) {
    // What the window shows as it closes is the latest, whatever the refresh pace.
    ui::flushPendingDisplay();
    monitoring::RunController& run = workstation.run;
    if (run.state() == station::RunState::Idle) {
        ui::quitUserInterface(ExitNormal);
        return;
    }
    // A run under way ends first: at once, or once its last replies are in (at most the reply
    // pause), or once an open question is answered.
    QWidget* window = workstation.window.panels.mainWindow();
    QObject::connect(
        &run, &monitoring::RunController::finished, window,
        [window] { QuitAfterPostedPopups(window); }, Qt::SingleShotConnection);
    run.stop();
}

void QuitAfterPostedPopups(QObject* context) {
    QMetaObject::invokeMethod(
        context, [] { ui::quitUserInterface(ExitNormal); }, Qt::QueuedConnection);
}

void viewMenuTriggered(Workstation& workstation, QAction* item) {
    StationWindow& window = workstation.window;
    const ui::MainMenuBar& menu = window.panels.menuBar();
    const QAction* items[ui::AllViewCount] = {menu.view1, menu.view2, menu.view3, menu.view4};
    for (int view = 1; view <= ui::AllViewCount; ++view)
        if (item == items[view - 1])
            ShowView(window, view);
}

void statusFieldEvent(StationWindow& window, ui::ControlEvent event) {
    if (event == ui::ControlEvent::RightClick)
        window.popups().message(station::PopupTitle::Info,
                                QStringLiteral(" Displays serial interface status messages."));
}

} // namespace app
