#include "presentation/RunPresentation.h"

#include "configuration/ConfigurationFiles.h"
#include "monitoring/RunController.h"
#include "presentation/LiveDisplay.h"
#include "ui/controls/TextIndicator.h"
#include "ui/popups/PopupService.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"

#include <QAction>
#include <QMenu>

namespace presentation {

using station::RunState;

namespace {

// The configuration a run starts with, as the panels hold it, each sensor named as its display
// panel shows it: a name the configuration panel refused never got there.
station::Configuration runConfigurationOf(const ui::PanelTree& panels) {
    station::Configuration configuration = configuration::readConfigurationPanels(panels);
    for (int n = 1; n <= station::SensorCount; ++n)
        configuration.sensors.at(n - 1).sensorName = panels.sensorDisplay(n)->name->text();
    return configuration;
}

} // namespace

void PopupRunQuestions::post(std::function<void()> popup) {
    ++m_open;
    QMetaObject::invokeMethod(
        &m_context,
        [this, popup = std::move(popup)] {
            popup();
            --m_open;
        },
        Qt::QueuedConnection);
}

void PopupRunQuestions::tell(const monitoring::RunNotice& notice, monitoring::Reply<> read) {
    post([this, notice, read = std::move(read)] {
        m_popups.message(notice.title, notice.text);
        read();
    });
}

void PopupRunQuestions::goOnWithoutSensor(const monitoring::SilentSensorQuestion& question,
                                          monitoring::Reply<bool> goOn) {
    post([this, question, goOn = std::move(goOn)] {
        goOn(m_popups.confirm(question.title(), question.text()));
    });
}

void PopupRunQuestions::overwriteFiles(const monitoring::OverwriteQuestion& question,
                                       monitoring::Reply<bool> overwrite) {
    post([this, question, overwrite = std::move(overwrite)] {
        overwrite(m_popups.confirm(question.title(), question.text()));
    });
}

void PopupRunQuestions::productParameter(const monitoring::ParameterQuestion& question,
                                         monitoring::Reply<QString> answer) {
    post([this, question, answer = std::move(answer)] {
        answer(m_popups.prompt(question.title(), question.text(), question.maxLength));
    });
}

void PopupRunQuestions::outputFile(const monitoring::OutputFileQuestion& question,
                                   monitoring::Reply<std::optional<QString>> chosen) {
    post([this, question, chosen = std::move(chosen)] {
        ui::FileSelectRequest request;
        request.startDirectory = question.startDirectory;
        request.title = question.title();
        request.allowMakeDirectory = true;
        chosen(m_popups.selectFile(request));
    });
}

RunPresentation::RunPresentation(window::StationWindow& window, monitoring::RunController& run)
    : m_window(window), m_run(run) {
    const ui::MainMenuBar& bar = m_window.panels.menuBar();
    m_dimmedMenus = {bar.file, bar.configure, bar.password, bar.print};
    connect(bar.run, &QMenu::triggered, this, &RunPresentation::runMenuTriggered);
    connect(&m_run, &monitoring::RunController::stateChanged, this,
            &RunPresentation::runStateChanged);
    connect(&m_run, &monitoring::RunController::displayReset, this,
            [this] { ResetRunDisplay(m_window); });
    connect(&m_run, &monitoring::RunController::noDataChanged, this,
            [this](int sensor, bool shown) { ShowNoData(m_window, sensor, shown); });
    connect(&m_run, &monitoring::RunController::setValuesChanged, this,
            [this](int sensor) { ShowSetValues(m_window, sensor); });
    connect(&m_run, &monitoring::RunController::connectionTested, this,
            [this](const QString& status) {
                m_window.panels.communicationPanel()->status->setText(status);
            });
    connect(&m_run, &monitoring::RunController::connectingChanged, this, &ui::setWaitCursor);
    showRunMenus();
}

void RunPresentation::runMenuTriggered(QAction* item) {
    const ui::MainMenuBar& bar = m_window.panels.menuBar();
    if (item == bar.runStart)
        start();
    else if (item == bar.runPause)
        setPaused(true);
    else if (item == bar.runContinue)
        setPaused(false);
    else if (item == bar.runStop)
        m_run.stop();
}

void RunPresentation::start() {
    if (m_run.state() != RunState::Idle)
        return;
    // The run takes the configuration as the panels hold it now.
    m_run.start(runConfigurationOf(m_window.panels));
}

void RunPresentation::setPaused(bool pause) {
    if (pause)
        m_run.pause();
    else
        m_run.resume();
    // During the set-up a Pause or Continue changes no run state, only the menus.
    showRunMenus();
    // A held run's display stands still: it shows the last measurement, not one a refresh behind.
    if (pause)
        ui::flushPendingDisplay();
}

void RunPresentation::runStateChanged(RunState state) {
    showRunMenus();
    // The display of a finished run shows its last measurement.
    if (state == RunState::Idle)
        ui::flushPendingDisplay();
}

void RunPresentation::showRunMenus() {
    const RunMenuStates menus = runMenuStates(m_run.state(), m_run.pauseHeld(), m_shown);
    const ui::MainMenuBar& bar = m_window.panels.menuBar();
    ui::setDimmed(bar.runStart, !menus.start);
    ui::setDimmed(bar.runPause, !menus.pause);
    ui::setDimmed(bar.runContinue, !menus.resume);
    ui::setDimmed(bar.runStop, !menus.stop);
    if (menus.holdsMenus != m_shown.holdsMenus) {
        for (std::size_t i = 0; i < m_dimmedMenus.size(); ++i) {
            if (menus.holdsMenus)
                m_wereDimmed[i] = ui::isDimmed(m_dimmedMenus[i]);
            ui::setDimmed(m_dimmedMenus[i], menus.holdsMenus || m_wereDimmed[i]);
        }
    }
    if (menus.holdsMenus)
        ui::setDimmed(bar.print, !menus.print);
    m_shown = menus;
}

} // namespace presentation

#include "moc_RunPresentation.cpp"
