#include "ui/toolkit/Waiting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace ui {
namespace {

const QElapsedTimer& monotonicClock() {
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started;
}

// Blocks until at least one event has been processed. The wake-up timer makes sure a wait with a
// deadline returns when the deadline comes even if nothing else happens.
void processUntilNextEvent(QTimer* wake, double remainingSeconds) {
    if (wake) {
        const int ms =
            std::clamp(static_cast<int>(std::ceil(remainingSeconds * 1000.0)), 1, 24 * 3600 * 1000);
        wake->start(ms);
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

double monotonicSeconds() {
    return static_cast<double>(monotonicClock().nsecsElapsed()) / 1e9;
}

void processSystemEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

Deadline Deadline::in(double seconds) {
    return {monotonicSeconds(), seconds};
}

Deadline Deadline::after(double start, double seconds) {
    return {start, seconds};
}

double Deadline::elapsed() const {
    return monotonicSeconds() - m_start;
}

bool Deadline::passed() const {
    return elapsed() > m_seconds;
}

double Deadline::remainingSeconds() const {
    return std::max(0.0, m_seconds - elapsed());
}

bool waitUntil(const std::function<bool()>& done, const Deadline& deadline) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake, &QTimer::timeout, &wake, [] {});
    processSystemEvents();
    while (!done()) {
        if (deadline.passed())
            return false;
        processUntilNextEvent(&wake, deadline.remainingSeconds());
    }
    return true;
}

void waitUntil(const std::function<bool()>& done) {
    processSystemEvents();
    while (!done())
        processUntilNextEvent(nullptr, 0);
}

void pauseFor(double seconds) {
    pauseFor(seconds, [] { return false; });
}

void pauseFor(double seconds, const std::function<bool()>& interrupted) {
    const Deadline deadline = Deadline::in(seconds);
    waitUntil([&] { return deadline.elapsed() >= seconds || interrupted(); }, deadline);
}

} // namespace ui
