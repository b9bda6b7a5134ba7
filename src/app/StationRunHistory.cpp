#include "app/StationRunHistory.h"

#include "historyview/HistoryWindow.h"
#include "platform/ProgramStart.h"
#include "station/StationTexts.h"
#include "ui/toolkit/Waiting.h"
#include "window/StationWindow.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QSysInfo>

namespace app {

namespace {

constexpr auto StatusName = "MAINP_HISTORY";
constexpr auto ProgramName = "tintavo5-monitor";

} // namespace

StationRunHistory::StationRunHistory(window::StationWindow& window, bool tellOnStderr)
    : m_window(window),
      m_history(
          window.model(), QLatin1String(ProgramName), [](const QString&) {},
          [tellOnStderr](const QString& line) {
              if (tellOnStderr)
                  platform::printTo(stderr, QLatin1String(ProgramName) + QStringLiteral(": ") +
                                                line + u'\n');
          }) {
    connect(&m_history, &history::StationHistory::statusChanged, this,
            &StationRunHistory::showStatus);
}

StationRunHistory::~StationRunHistory() = default;

void StationRunHistory::start(const QString& configurationFile) {
    m_history.setConfigurationFile(configurationFile);
    m_history.start(m_window.model().settingsDirectory(), m_window.model().programDirectory(),
                    QSysInfo::machineHostName());
    const ui::MainMenuBar& menu = m_window.panels.menuBar();
    connect(menu.fileRunHistory, &QAction::triggered, this, &StationRunHistory::openWindow);
    menu.fileRunHistory->setEnabled(m_history.target().enabled());
    // Closing the window ends the run under way before anyone else hears of the close.
    if (QWidget* window = m_window.panels.mainWindow())
        window->installEventFilter(this);
}

bool StationRunHistory::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close)
        m_history.setEnding(history::RunEnd::Closed);
    return QObject::eventFilter(watched, event);
}

void StationRunHistory::end() {
    bool ended = false;
    m_history.end([&ended] { ended = true; }, EndGrace, true);
    ui::waitUntil([&ended] { return ended; },
                  ui::Deadline::in(std::chrono::duration<double>(EndGrace).count() + 1));
}

void StationRunHistory::openWindow() {
    if (!m_history.target().enabled())
        return;
    // The window belongs to the main window, so it goes when the station ends.
    auto* window = new historyview::HistoryWindow(m_window.popups(), m_history.target(),
                                                  m_window.panels.mainWindow());
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->refresh();
}

void StationRunHistory::showStatus(const QString& text) {
    if (ui::MainPanel* window = m_window.panels.mainWindow())
        window->statusText(StatusName)->setText(text);
}

} // namespace app

#include "moc_StationRunHistory.cpp"
