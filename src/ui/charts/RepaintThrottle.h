#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace ui {

// Coalesces repaint requests so that data can change as often as it likes while the widget
// repaints at most about 60 times a second. Owned by (a child of) the widget it repaints.
class RepaintThrottle : public QObject {
    Q_OBJECT
public:
    static constexpr int MinIntervalMs = 16;

    explicit RepaintThrottle(QWidget* widget);

    // Calls update() now if the last update() was at least MinIntervalMs ago, otherwise makes
    // sure exactly one update() follows when that interval is over.
    void request();
    // True while a deferred update() is waiting for its turn.
    bool isPending() const { return m_deferred.isActive(); }

private:
    void updateNow();

    QWidget* m_widget;
    QElapsedTimer m_sinceUpdate;
    QTimer m_deferred;
};

} // namespace ui
