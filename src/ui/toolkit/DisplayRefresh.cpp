#include "ui/toolkit/DisplayRefresh.h"

#include "platform/WorkPacing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ui {

// The displays waiting for a pass, the hidden ones that have a change to show, and the one timer
// that runs the passes. It lives as long as the application object.
class RefreshPasses : public QObject {
public:
    // The display takes at most a small share of the GUI thread: a fiftieth while the thread has
    // moments to rest (sensors at a line's pace), a fortieth while it has none (a flood). After a
    // costly pass (many widgets shown, a busy machine) the next one waits longer, and the
    // measurements keep the rest. The four sensors of a view, all streaming, take some 3 ms a pass
    // (their charts most of it), so they change some six times a second: often enough to read,
    // and a line's pace does not pay for it. It is never refreshed less often than every
    // MaxIntervalMs.
    static constexpr double CostShare = 0.02;
    static constexpr double BusyCostShare = 0.025;
    static constexpr int MaxIntervalMs = 250;

    explicit RefreshPasses(QObject* parent) : QObject(parent) {
        m_timer.setSingleShot(true);
        // Coarse timers may be 5 % late; at 16 ms that is visible as uneven motion.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { run(false); });
    }

    // The passes of this application; created by the first request.
    static RefreshPasses& instance() {
        if (!current()) {
            Q_ASSERT(QCoreApplication::instance());
            current() = new RefreshPasses(QCoreApplication::instance());
        }
        return *current();
    }
    // Null before the first request and after the application object has gone.
    static RefreshPasses* existing() { return current(); }

    void add(DisplayRefresh* display) {
        display->m_state = DisplayRefresh::State::Waiting;
        m_waiting.push_back(display);
        if (!m_timer.isActive() && !m_running)
            schedule(); // otherwise that pass, or the one after the running pass, takes it
    }

    void withdraw(DisplayRefresh* display) {
        if (display->m_state == DisplayRefresh::State::Hidden)
            unpark(display);
        std::erase(m_waiting, display);
        if (m_running)
            std::replace(m_running->begin(), m_running->end(), display,
                         static_cast<DisplayRefresh*>(nullptr));
        display->m_state = DisplayRefresh::State::Idle;
        if (m_waiting.empty())
            m_timer.stop();
    }

    // A pass: every waiting display is applied, or parked while its widget is hidden. `all`
    // applies the parked ones too.
    void run(bool all) {
        if (m_running)
            return; // a flush from inside a display's refresh: this pass is already under way
        m_timer.stop();
        m_pacing.beginTurn();
        ++m_passes;
        std::vector<DisplayRefresh*> due;
        due.swap(m_waiting);
        if (all)
            while (!m_parked.empty())
                due.push_back(unpark(m_parked.back()));
        m_running = &due;
        for (DisplayRefresh* display : due) {
            if (!display)
                continue; // withdrawn by an earlier display of this pass
            if (!all && display->m_widget && !display->m_widget->isVisible())
                park(display);
            else
                apply(display);
        }
        m_running = nullptr;
        // Widgets repaint on a posted request. Painting here makes the pass's cost its whole
        // cost, and what the pass applied is on the screen when it returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        m_pacing.endTurn();
        // A change made while the pass ran waits for the next one.
        if (!m_waiting.empty())
            schedule();
    }

    bool waiting() const { return !m_waiting.empty(); }
    bool anyPending() const { return !m_waiting.empty() || !m_parked.empty(); }
    quint64 passes() const { return m_passes; }

    // A display that is looked at before its pass: applied now.
    void applyNow(DisplayRefresh* display) {
        withdraw(display);
        apply(display);
    }

private:
    static QPointer<RefreshPasses>& current() {
        static QPointer<RefreshPasses> passes;
        return passes;
    }

    static void apply(DisplayRefresh* display) {
        display->m_state = DisplayRefresh::State::Idle;
        display->m_apply();
    }

    void park(DisplayRefresh* display) {
        display->m_state = DisplayRefresh::State::Hidden;
        m_parked.push_back(display);
    }

    DisplayRefresh* unpark(DisplayRefresh* display) {
        std::erase(m_parked, display);
        display->m_state = DisplayRefresh::State::Waiting;
        return display;
    }

    void schedule() {
        double wait = 0;
        if (m_pacing.hasTurned()) {
            const int interval = std::clamp(static_cast<int>(std::ceil(m_pacing.intervalMs())),
                                            DisplayRefreshIntervalMs, MaxIntervalMs);
            wait = std::max(0.0, interval - m_pacing.sinceTurnBeganMs());
        }
        m_timer.start(static_cast<int>(wait));
    }

    std::vector<DisplayRefresh*> m_waiting;
    std::vector<DisplayRefresh*> m_parked;             // hidden, with a change not yet shown
    std::vector<DisplayRefresh*>* m_running = nullptr; // the displays of the pass under way
    platform::WorkPacing m_pacing{CostShare, BusyCostShare};
    QTimer m_timer;
    quint64 m_passes = 0;
};

namespace {

// Brings a pending display up to date when its widget is shown or painted before the next pass:
// whatever is on the screen, in a grab or in a print is the latest.
class RefreshWatcher : public QObject {
public:
    RefreshWatcher(DisplayRefresh* display, QWidget* widget) : m_display(display) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Paint) &&
            m_display->isPending())
            RefreshPasses::instance().applyNow(m_display);
        return false;
    }

private:
    DisplayRefresh* m_display;
};

} // namespace

DisplayRefresh::DisplayRefresh(QWidget* widget, std::function<void()> apply)
    : m_widget(widget), m_apply(std::move(apply)),
      m_watcher(widget ? std::make_unique<RefreshWatcher>(this, widget) : nullptr) {
    Q_ASSERT(m_apply);
}

DisplayRefresh::~DisplayRefresh() {
    if (m_state == State::Idle)
        return;
    if (RefreshPasses* passes = RefreshPasses::existing())
        passes->withdraw(this);
}

void DisplayRefresh::request() {
    if (m_state != State::Idle)
        return; // the waiting refresh, or the one on showing, applies this change too
    RefreshPasses::instance().add(this);
}

void flushPendingDisplay() {
    if (RefreshPasses* passes = RefreshPasses::existing(); passes && passes->anyPending())
        passes->run(true);
}

bool displayRefreshPending() {
    const RefreshPasses* passes = RefreshPasses::existing();
    return passes && passes->waiting();
}

quint64 displayRefreshPasses() {
    const RefreshPasses* passes = RefreshPasses::existing();
    return passes ? passes->passes() : 0;
}

} // namespace ui
