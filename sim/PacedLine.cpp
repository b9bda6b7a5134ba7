#include "PacedLine.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace simulator {
namespace {

using Clock = std::chrono::steady_clock;

// Low among the real-time priorities: above every ordinary thread, below the system's own.
constexpr int LineThreadPriority = 10;

Clock::time_point timePointOf(qint64 ns) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

} // namespace

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

qint64 dropFramesNotBegun(std::deque<LinePiece>& pieces, qint64 nowNs) {
    std::erase_if(pieces, [nowNs](const LinePiece& piece) {
        return piece.streamed && piece.frameBeginsNs > nowNs;
    });
    return pieces.empty() ? 0 : pieces.back().dueNs;
}

PacedLine::PacedLine(std::function<void()> goneAway)
    : m_goneAway(std::move(goneAway)), m_thread([this] { run(); }) {}

PacedLine::~PacedLine() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void PacedLine::setTerminal(int fd) {
    {
        const std::lock_guard lock(m_mutex);
        m_fd = fd;
        m_pieces.clear();
    }
    m_wake.notify_one();
}

void PacedLine::send(std::deque<LinePiece> pieces) {
    {
        const std::lock_guard lock(m_mutex);
        std::move(pieces.begin(), pieces.end(), std::back_inserter(m_pieces));
    }
    m_wake.notify_one();
}

qint64 PacedLine::dropFramesNotBegun(qint64 nowNs) {
    const std::lock_guard lock(m_mutex);
    return simulator::dropFramesNotBegun(m_pieces, nowNs);
}

int PacedLine::framesWritten() const {
    const std::lock_guard lock(m_mutex);
    return m_framesWritten;
}

int PacedLine::streamedFramesWritten() const {
    const std::lock_guard lock(m_mutex);
    return m_streamedFramesWritten;
}

void PacedLine::run() {
    // The kernel may otherwise let a sleep overrun by its default slack of 50 us.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    ::pthread_setname_np(::pthread_self(), PacedLineThreadName);
    // A UART hands its bytes over whatever the rest of the machine does; where the system allows
    // it (root, or CAP_SYS_NICE), the line's thread goes before ordinary threads, so that a busy
    // machine cannot hold a frame in the middle. Elsewhere it runs as an ordinary thread.
    sched_param realTime{};
    realTime.sched_priority = LineThreadPriority;
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realTime);
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_fd < 0 || m_pieces.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point due = timePointOf(m_pieces.front().dueNs);
        if (Clock::now() < due) {
            // Wakes early when the pieces change; then it looks again.
            m_wake.wait_until(lock, due);
            continue;
        }
        const LinePiece piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        // The descriptor is non-blocking; nobody reading a full line loses what does not fit, as
        // on a real line.
        [[maybe_unused]] const ssize_t written =
            ::write(m_fd, piece.bytes.constData(), static_cast<size_t>(piece.bytes.size()));
        m_framesWritten += piece.endsFrame ? 1 : 0;
        m_streamedFramesWritten += piece.endsFrame && piece.streamed ? 1 : 0;
        if (piece.goesAway) {
            m_pieces.clear();
            lock.unlock();
            m_goneAway();
            lock.lock();
        }
    }
}

} // namespace simulator
