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
void keepTraceLines(StationWindow& model) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::StripChart* chart = model.panels.chartPage(sensor)->chart;
        for (int trace = 1; trace <= ui::StripChart::TraceCount; ++trace)
            chart->setTraceLineWidth(trace, 1);
    }
}

} // namespace

Workstation::Workstation(StationWindow& model)
    : model(model), questions(model.popups()),
      run(model, questions, *model.panels.mainWindow()->timer), runPresentation(model, run),
      dataFileNotices(model, run), display(model), statisticsDisplay(model), connectionTry(model),
      communicationPanel(model) {}

std::unique_ptr<Workstation> StartStation(StationWindow& model, const QString& programDirectory,
                                          const QString& settingsDirectory) {
    if (!model.panels.load())
        return nullptr;
    auto workstation = std::make_unique<Workstation>(model);
    InitialiseStation(model, programDirectory, settingsDirectory);
    ArrangePanels(model);
    ConnectCallbacks(*workstation);
    return workstation;
}

int RunStation(StationPublishing& publishing) {
    const int code = ui::runUserInterface();
    publishing.end();
    return code;
}

void TellStationSettingsProblems(StationWindow& model) {
    const QStringList problems = model::StationSettings::load(model.settingsDirectory).problems();
    if (problems.isEmpty())
        return;
    model.popups().message(station::PopupTitle::Attention,
                           QStringLiteral("The station settings in\n%1\nneed correcting:\n%2")
                               .arg(QDir::toNativeSeparators(
                                        model::StationSettings::filePath(model.settingsDirectory)),
                                    problems.join(u'\n')));
}

void EndStation(std::unique_ptr<Workstation> workstation) {
    if (!workstation)
        return;
    StationWindow& model = workstation->model;
    workstation.reset();
    presentation::DiscardAddressHistory(model);
    model.panels.discard();
}

void ConnectCallbacks(Workstation& workstation) {
    StationWindow& model = workstation.model;
    ui::PanelTree& panels = model.panels;
    QObject::connect(panels.mainWindow(), &ui::MainPanel::panelEvent, panels.mainWindow(),
                     [&workstation](ui::PanelEvent event) {
                         if (event == ui::PanelEvent::Close)
                             CloseMainWindow(workstation);
                         else
                             keepTraceLines(workstation.model);
                     });
    QObject::connect(panels.menuBar().view, &QMenu::triggered, panels.mainWindow(),
                     [&workstation](QAction* item) { viewMenuTriggered(workstation, item); });
    QObject::connect(panels.menuBar().fileOpenRecordedRun, &QAction::triggered, panels.mainWindow(),
                     [&model] { OpenRecordedRun(model); });
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::onControlEvent(panels.sensorDisplay(sensor)->status,
                           [&model](ui::ControlEvent event) { statusFieldEvent(model, event); });
        // An alarm's marker leads to the alarm.
        QObject::connect(panels.sensorDisplay(sensor)->alarm, &ui::AlarmMarker::clicked,
                         panels.mainWindow(), [&workstation, sensor] {
                             workstation.statisticsDisplay.chooseSensor(sensor);
                             ShowView(workstation.model, ui::StatisticsViewNumber);
                         });
    }

    presentation::ConnectDisplayCallbacks(model);
    configuration::ConnectConfigurationCallbacks(model);
    protection::ConnectPasswordCallbacks(model);
    protection::ConnectReportCallbacks(model);
    // Settings assigned to a sensor show on its sub-panel at once, with their own fields.
    presentation::ConnectCommunicationCallbacks(model, workstation.communicationPanel,
                                                workstation.connectionTry, [&model] {
                                                    configuration::PublishLinkAddresses(model);
                                                    configuration::ApplyProtocolVisibility(model);
                                                });
}

void ShowView(StationWindow& model, int view) {
    // The view to show comes first, so the window never shows an empty frame in between.
    static constexpr int hideOrder[ui::AllViewCount][ui::AllViewCount - 1] = {
        {2, 3, 4}, {1, 3, 4}, {2, 1, 4}, {2, 1, 3}};
    model.panels.anyView(view)->show();
    for (int other : hideOrder[view - 1])
        model.panels.anyView(other)->hide();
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
    QWidget* window = workstation.model.panels.mainWindow();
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
    StationWindow& model = workstation.model;
    const ui::MainMenuBar& menu = model.panels.menuBar();
    const QAction* items[ui::AllViewCount] = {menu.view1, menu.view2, menu.view3, menu.view4};
    for (int view = 1; view <= ui::AllViewCount; ++view)
        if (item == items[view - 1])
            ShowView(model, view);
}

void statusFieldEvent(StationWindow& model, ui::ControlEvent event) {
    if (event == ui::ControlEvent::RightClick)
        model.popups().message(station::PopupTitle::Info,
                               QStringLiteral(" Displays serial interface status messages."));
}

} // namespace app
