#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace simulator {

// The name of every paced line's thread, as the system lists it (a benchmark leaves these out of
// the station's CPU time).
inline constexpr char PacedLineThreadName[] = "paced line";

// Nanoseconds on the monotonic clock that every schedule of the simulator uses.
qint64 steadyNs();

// Bytes that leave a sensor together at a set moment: a UART's piece of a frame.
struct LinePiece {
    qint64 dueNs = 0;
    QByteArray bytes;
    qint64 frameBeginsNs = 0; // when the first byte of its frame began on the line
    bool endsFrame = false;
    bool streamed = false; // continuous output: not sent when it stops before the frame began
    bool goesAway = false; // the sensor goes away once this piece has left
};

// Takes the streamed frames that have not begun by `nowNs` out of `pieces`; returns when the last
// piece kept is due (0: none kept).
qint64 dropFramesNotBegun(std::deque<LinePiece>& pieces, qint64 nowNs);

// Writes a pseudo-terminal's pieces at the moments they are due, on a thread of its own that
// sleeps until an absolute deadline: a fast line's pieces are a fraction of a millisecond apart,
// finer than an event loop's timers keep. A late piece leaves at once; the next keeps its own time.
class PacedLine {
public:
    // `goneAway` runs on the line's thread when a piece that ends the connection has left.
    explicit PacedLine(std::function<void()> goneAway);
    ~PacedLine();
    PacedLine(const PacedLine&) = delete;
    PacedLine& operator=(const PacedLine&) = delete;

    // The terminal's master side to write to (-1: none); forgets the pieces not yet written.
    // Once it returns, nothing is written to the previous descriptor any more.
    void setTerminal(int fd);
    // Queues pieces due after those queued already.
    void send(std::deque<LinePiece> pieces);
    // dropFramesNotBegun on the pieces not yet written.
    qint64 dropFramesNotBegun(qint64 nowNs);
    // Frames whose last piece has been written: all of them, and those of continuous output.
    int framesWritten() const;
    int streamedFramesWritten() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<LinePiece> m_pieces;
    int m_fd = -1;
    int m_framesWritten = 0;
    int m_streamedFramesWritten = 0;
    bool m_stopping = false;
    std::function<void()> m_goneAway;
    std::thread m_thread;
};

} // namespace simulator
