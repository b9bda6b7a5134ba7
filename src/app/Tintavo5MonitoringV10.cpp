#include "app/Tintavo5MonitoringV10.h"

#include "app/StationPublishing.h"
#include "configuration/ConfigurationPanelActions.h"
#include "model/StationModel.h"
#include "monitoring/LiveDisplay.h"
#include "monitoring/MeasurementRun.h"
#include "monitoring/RunTimer.h"
#include "protection/PasswordProtection.h"
#include "protection/PrintedReports.h"
#include "sensorlink/AddressHistory.h"
#include "sensorlink/CommunicationPanelActions.h"
#include "station/StationTexts.h"
#include "ui/charts/StripChart.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace app {

using model::StationModel;

bool StartStation(StationModel& model, const QString& programDirectory,
                  const QString& settingsDirectory) {
    if (!model.panels.load())
        return false;
    InitialiseStation(model, programDirectory, settingsDirectory);
    ArrangePanels(model);
    ConnectCallbacks(model);
    return true;
}

int RunStation(StationModel& model, StationPublishing& publishing) {
    const int code = ui::runUserInterface();
    publishing.end();
    EndStation(model);
    return code;
}

void EndStation(StationModel& model) {
    sensorlink::DiscardAddressHistory(model);
    model.panels.discard();
}

void ConnectCallbacks(StationModel& model) {
    ui::PanelTree& panels = model.panels;
    QObject::connect(panels.mainp(), &ui::MainPanel::panelEvent, panels.mainp(),
                     [&model](ui::PanelEvent event) { CBF_MAINP(model, event); });
    QObject::connect(panels.menuBar().view, &QMenu::triggered, panels.mainp(),
                     [&model](QAction* item) { CBF_MenuBarViewData(model, item); });
    QObject::connect(panels.mainp()->timer, &QTimer::timeout, panels.mainp(),
                     [&model] { monitoring::CBF_TimerSlowDown(model); });
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor)
        ui::onControlEvent(panels.sensorDisplay(sensor)->status,
                           [&model](ui::ControlEvent event) { CBF_DispStatus(model, event); });

    monitoring::ConnectDisplayCallbacks(model);
    monitoring::ConnectRunCallbacks(model);
    configuration::ConnectConfigurationCallbacks(model);
    protection::ConnectPasswordCallbacks(model);
    protection::ConnectReportCallbacks(model);
    // Settings assigned to a sensor show on its sub-panel at once, with their own fields.
    sensorlink::ConnectCommunicationCallbacks(model, [&model] {
        configuration::PublishLinkAddresses(model);
        configuration::ApplyProtocolVisibility(model);
    });
}

void ShowView(StationModel& model, int view) {
    // The view to show comes first, so the window never shows an empty frame in between.
    static constexpr int hideOrder[3][2] = {{2, 3}, {1, 3}, {2, 1}};
    model.panels.view(view)->show();
    for (int other : hideOrder[view - 1])
        model.panels.view(other)->hide();
}

int CBF_MAINP(StationModel& model, ui::PanelEvent event) {
    switch (event) {
    case ui::PanelEvent::Close:
        // A run under way ends at its next look at this flag, and every wait for a sensor ends at
        // once; the run's end steps run before the event loop returns to the program entry.
        model.running = 0;
        model.closing = true;
        // What the window shows as it closes is the latest, whatever the refresh pace.
        ui::flushPendingDisplay();
        ui::quitUserInterface(ExitNormal);
        break;
    case ui::PanelEvent::Size:
        // Both traces of every chart keep the line they are drawn with.
        for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
            ui::StripChart* chart = model.panels.chartPage(sensor)->chart;
            for (int trace = 1; trace <= ui::StripChart::TraceCount; ++trace)
                chart->setTraceLineWidth(trace, 1);
        }
        break;
    }
    return 0;
}

void CBF_MenuBarViewData(StationModel& model, QAction* item) {
    const ui::MainMenuBar& menu = model.panels.menuBar();
    if (item == menu.view1)
        ShowView(model, 1);
    else if (item == menu.view2)
        ShowView(model, 2);
    else if (item == menu.view3)
        ShowView(model, 3);
}

int CBF_DispStatus(StationModel& model, ui::ControlEvent event) {
    if (event == ui::ControlEvent::RightClick)
        model.popups().message(station::PopupTitle::Info,
                               QStringLiteral(" Displays serial interface status messages."));
    return 0;
}

} // namespace app
