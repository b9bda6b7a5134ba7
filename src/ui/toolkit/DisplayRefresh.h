#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace ui {

// The one pace at which the display follows the data. Values change as often as they like and at
// once; the widgets that show them are brought up to date in refresh passes, which run from the
// event loop at most once every DisplayRefreshIntervalMs (about 60 a second), and further apart
// when a pass is costly, so that the display takes at most about a fifth of the GUI thread. A pass
// calls each display that asked for it once, however many changes came since the last pass, so a
// fast sensor never waits for widgets. A display that has been quiet is brought up to date at the
// next event processing.
//
// A display with a change to show catches up at once when its widget is painted for another reason
// (grabbed, printed, exposed) or shown. A display whose widget is hidden is left out of the passes:
// its change waits until then, or until flushPendingDisplay().
constexpr int DisplayRefreshIntervalMs = 16;

// A display's place in the refresh passes; a member of the widget it refreshes. GUI thread only.
class DisplayRefresh {
public:
    // `apply` brings the display up to date with its values (repaints, texts, colours). `widget`
    // is what shows the display; null for a display that is never hidden.
    DisplayRefresh(QWidget* widget, std::function<void()> apply);
    // A refresh still waiting is withdrawn.
    ~DisplayRefresh();
    DisplayRefresh(const DisplayRefresh&) = delete;
    DisplayRefresh& operator=(const DisplayRefresh&) = delete;

    // Asks for the next pass. Cheap: a request while one is waiting changes nothing.
    void request();
    // True from a request until the change is applied.
    bool isPending() const { return m_state != State::Idle; }

private:
    friend class RefreshPasses;
    enum class State { Idle, Waiting, Hidden };

    QWidget* m_widget;
    std::function<void()> m_apply;
    State m_state = State::Idle;
    std::unique_ptr<QObject> m_watcher; // sees the widget shown or painted
};

// Applies every pending change now, hidden displays included: for whatever reads, grabs or prints
// the display, and for the moments the operator looks at a display that stands still (Pause, the
// end of a run).
void flushPendingDisplay();
// Whether some shown display waits for a pass.
bool displayRefreshPending();
// Passes run so far in this program; tests and benchmarks count them.
quint64 displayRefreshPasses();

} // namespace ui
