#include "ui/charts/RepaintThrottle.h"

#include <QWidget>
#include <algorithm>

namespace ui {

RepaintThrottle::RepaintThrottle(QWidget* widget) : QObject(widget), m_widget(widget) {
    Q_ASSERT(widget);
    m_deferred.setSingleShot(true);
    // Coarse timers may be 5 % late; at 16 ms that is visible as uneven motion.
    m_deferred.setTimerType(Qt::PreciseTimer);
    connect(&m_deferred, &QTimer::timeout, this, &RepaintThrottle::updateNow);
}

void RepaintThrottle::request() {
    if (m_deferred.isActive())
        return; // the pending update() will show this change too
    constexpr qint64 minIntervalNs = qint64(MinIntervalMs) * 1000 * 1000;
    if (!m_sinceUpdate.isValid() || m_sinceUpdate.nsecsElapsed() >= minIntervalNs) {
        updateNow();
        return;
    }
    const qint64 remainingMs = MinIntervalMs - m_sinceUpdate.elapsed();
    m_deferred.start(static_cast<int>(std::max<qint64>(1, remainingMs)));
}

void RepaintThrottle::updateNow() {
    m_sinceUpdate.start();
    m_widget->update();
}

} // namespace ui
