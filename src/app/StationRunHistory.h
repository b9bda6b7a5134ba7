#pragma once

#include "history/StationHistory.h"

#include <QObject>

namespace window {
class StationWindow;
}

namespace app {

// The station's run history: its runs entered through history::StationHistory, what becomes of
// the database shown in the status line (and with --quit-when-done on stderr), and File > Run
// History... (also in the View menu) opening the history's window.
class StationRunHistory : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds EndGrace{3000};

    // `tellOnStderr`: also say what goes wrong on stderr (a run nobody watches).
    StationRunHistory(window::StationWindow& window, bool tellOnStderr);
    ~StationRunHistory() override;

    // Reads [History] and starts entering runs. `configurationFile` is named in the entries.
    void start(const QString& configurationFile);
    // A signal ends the run under way.
    void endedBySignal() { m_history.setEnding(history::RunEnd::Signal); }
    // Waits EndGrace at most for entries that have not gone in, keeping the window live; not at
    // all when the database is away already.
    void end();
    // File > Run History...
    void openWindow();

    history::StationHistory& history() { return m_history; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStatus(const QString& text);

    window::StationWindow& m_window;
    history::StationHistory m_history;
};

} // namespace app
