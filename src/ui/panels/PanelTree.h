#pragma once

#include "ui/panels/CommunicationPanel.h"
#include "ui/panels/ConfigurationPanels.h"
#include "ui/panels/MainPanel.h"
#include "ui/panels/PasswordPanels.h"
#include "ui/panels/RunStatisticsView.h"
#include "ui/panels/SensorDisplayPanel.h"

#include <array>
#include <memory>

namespace ui {

constexpr int ViewCount = 3;            // the views of the sensors' displays (ViewPanel)
constexpr int StatisticsViewNumber = 4; // and the run statistics (RunStatisticsView)
constexpr int AllViewCount = 4;

// Every panel of the station, loaded once at start and kept until the end. Sensors and views are
// numbered from 1, as the operator sees them.
class PanelTree {
public:
    PanelTree();
    ~PanelTree();
    PanelTree(const PanelTree&) = delete;
    PanelTree& operator=(const PanelTree&) = delete;

    // Builds every panel in the station's fixed order; false when one cannot be built (the panels
    // built until then stay, to be discarded with the tree).
    bool load();
    bool isLoaded() const { return m_loaded; }
    // Discards the main window with all its children, then the popups.
    void discard();

    MainPanel* mainWindow() const { return m_main.get(); }
    ViewPanel* view(int view) const { return m_views.at(view - 1); }
    RunStatisticsView* statisticsView() const { return m_statisticsView; }
    // View 1 to AllViewCount, whichever panel it is.
    QWidget* anyView(int view) const;
    SensorDisplayPanel* sensorDisplay(int sensor) const { return m_sensorDisplays.at(sensor - 1); }
    OverviewPanel* overview(int sensor) const { return m_overviews.at(sensor - 1); }
    ChartPage* chartPage(int sensor) const { return m_chartPages.at(sensor - 1); }
    XyPage1* xyPage1(int sensor) const { return m_xyPages1.at(sensor - 1); }
    XyPage2* xyPage2(int sensor) const { return m_xyPages2.at(sensor - 1); }
    SensorConfigPanel* sensorConfigPanel() const { return m_sensorConfig.get(); }
    SensorSubPanel* sensorSub(int sensor) const { return m_sensorSubs.at(sensor - 1); }
    ProductParameterPanel* productParameterPanel() const { return m_productParameters.get(); }
    OutputFilePanel* outputFilePanel() const { return m_outputFile.get(); }
    RecordModePanel* recordModePanel() const { return m_recordMode.get(); }
    CommunicationPanel* communicationPanel() const { return m_communication.get(); }
    PasswordPanel* passwordPanel() const { return m_password.get(); }
    ChangePasswordPanel* changePasswordPanel() const { return m_changePassword.get(); }
    MainMenuBar& menuBar() const { return m_main->menu; }

    // The top-level popups in load order.
    std::array<PopupPanel*, 7> popups() const;

private:
    bool m_loaded = false;
    std::unique_ptr<MainPanel> m_main;
    std::array<ViewPanel*, ViewCount> m_views{};
    RunStatisticsView* m_statisticsView = nullptr;
    std::array<SensorDisplayPanel*, SensorCount> m_sensorDisplays{};
    std::array<OverviewPanel*, SensorCount> m_overviews{};
    std::array<ChartPage*, SensorCount> m_chartPages{};
    std::array<XyPage1*, SensorCount> m_xyPages1{};
    std::array<XyPage2*, SensorCount> m_xyPages2{};
    std::unique_ptr<SensorConfigPanel> m_sensorConfig;
    std::array<SensorSubPanel*, SensorCount> m_sensorSubs{};
    std::unique_ptr<ProductParameterPanel> m_productParameters;
    std::unique_ptr<OutputFilePanel> m_outputFile;
    std::unique_ptr<RecordModePanel> m_recordMode;
    std::unique_ptr<CommunicationPanel> m_communication;
    std::unique_ptr<PasswordPanel> m_password;
    std::unique_ptr<ChangePasswordPanel> m_changePassword;
};

} // namespace ui
