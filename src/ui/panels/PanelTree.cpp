#include "ui/panels/PanelTree.h"

#include <QTabWidget>

namespace ui {

PanelTree::PanelTree() = default;

PanelTree::~PanelTree() {
    discard();
}

bool PanelTree::load() {
    m_main = std::make_unique<MainPanel>();
    for (auto& view : m_views)
        view = new ViewPanel(m_main.get());
    m_statisticsView = new RunStatisticsView(m_main.get());
    for (int sensor = 1; sensor <= SensorCount; ++sensor)
        m_sensorDisplays[sensor - 1] = new SensorDisplayPanel(view(sensor <= 4 ? 1 : 2));
    for (auto& overview : m_overviews)
        overview = new OverviewPanel(view(3));
    m_sensorConfig = std::make_unique<SensorConfigPanel>();
    for (auto& sub : m_sensorSubs)
        sub = new SensorSubPanel(m_sensorConfig.get());
    m_productParameters = std::make_unique<ProductParameterPanel>();
    m_outputFile = std::make_unique<OutputFilePanel>();
    m_recordMode = std::make_unique<RecordModePanel>();
    m_communication = std::make_unique<CommunicationPanel>();
    m_password = std::make_unique<PasswordPanel>();
    m_changePassword = std::make_unique<ChangePasswordPanel>();

    // The three pages of each sensor's tab control have handles of their own.
    for (int sensor = 1; sensor <= SensorCount; ++sensor) {
        QTabWidget* tab = sensorDisplay(sensor)->tab;
        m_chartPages[sensor - 1] = qobject_cast<ChartPage*>(tab->widget(0));
        m_xyPages1[sensor - 1] = qobject_cast<XyPage1*>(tab->widget(1));
        m_xyPages2[sensor - 1] = qobject_cast<XyPage2*>(tab->widget(2));
        if (!chartPage(sensor) || !xyPage1(sensor) || !xyPage2(sensor))
            return false;
    }
    giveAccessibleNames(mainWindow());
    for (PopupPanel* popup : popups())
        giveAccessibleNames(popup);
    m_loaded = true;
    return true;
}

void PanelTree::discard() {
    m_loaded = false;
    m_main.reset();
    m_views = {};
    m_statisticsView = nullptr;
    m_sensorDisplays = {};
    m_overviews = {};
    m_chartPages = {};
    m_xyPages1 = {};
    m_xyPages2 = {};
    m_sensorSubs = {};
    m_sensorConfig.reset();
    m_productParameters.reset();
    m_outputFile.reset();
    m_recordMode.reset();
    m_communication.reset();
    m_password.reset();
    m_changePassword.reset();
}

QWidget* PanelTree::anyView(int view) const {
    if (view == StatisticsViewNumber)
        return m_statisticsView;
    return this->view(view);
}

std::array<PopupPanel*, 7> PanelTree::popups() const {
    return {m_sensorConfig.get(),  m_productParameters.get(), m_outputFile.get(),
            m_recordMode.get(),    m_communication.get(),     m_password.get(),
            m_changePassword.get()};
}

} // namespace ui
