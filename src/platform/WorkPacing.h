#pragma once

#include <QElapsedTimer>
#include <QObject>

namespace platform {

// Paces work that the thread's event loop does on the side (refreshing the display)
// so that it takes at most a share of the thread's time: `restedShare`
// while the loop has waited for events since the work's last turn, `busyShare` while it has had
// no moment to rest (the thread is saturated, e.g. by sensors streaming as fast as the station
// takes their frames). The work times each turn; the pacing says when the next may come.
class WorkPacing : public QObject {
public:
    WorkPacing(double restedShare, double busyShare, QObject* parent = nullptr);

    void beginTurn();
    void endTurn();

    bool hasTurned() const { return m_turn.isValid(); }
    // Time from the last turn's start to the next turn's: the turn's cost over the share.
    double intervalMs() const;
    // Time since the last turn began; 0 before the first.
    double sinceTurnBeganMs() const;
    // How long the next turn waits from now; 0 when it may come at once.
    double waitMs() const;

private:
    double m_restedShare;
    double m_busyShare;
    QElapsedTimer m_turn; // from the last turn's start
    double m_lastCostMs = 0;
    bool m_rested = false; // the event loop has waited for events since the last turn began
};

} // namespace platform
