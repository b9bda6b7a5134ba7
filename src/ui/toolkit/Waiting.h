#pragma once

#include <functional>

namespace ui {

// Seconds from a monotonic clock; only differences between two readings mean anything.
double monotonicSeconds();

// Runs the events that are pending now and returns (one pass, never blocks).
void processSystemEvents();

// A point in time a wait must not pass: `seconds` after `start` (a monotonicSeconds() reading).
class Deadline {
public:
    static Deadline in(double seconds);
    static Deadline after(double start, double seconds);

    double elapsed() const;
    // True once more than the wait's length has elapsed since its start.
    bool passed() const;
    double remainingSeconds() const;

private:
    Deadline(double start, double seconds) : m_start(start), m_seconds(seconds) {}
    double m_start;
    double m_seconds;
};

// Keeps the station responsive while it waits: processes events as they come, sleeping in the
// event loop between them, until done() holds or the deadline has passed. done() is checked after
// every pass, so a callback that runs during the wait can end it. Returns done().
bool waitUntil(const std::function<bool()>& done, const Deadline& deadline);
// The same without a deadline (the wait for the next tick, a paused run).
void waitUntil(const std::function<bool()>& done);
// Processes events for this many seconds (at least one pass), or until interrupted() holds.
void pauseFor(double seconds);
void pauseFor(double seconds, const std::function<bool()>& interrupted);

} // namespace ui
