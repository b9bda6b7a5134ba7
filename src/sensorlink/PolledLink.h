#pragma once

#include "sensorlink/SensorLink.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace sensorlink {

class LinkReader;

// What serial and TCP links share: the process's reader thread (LinkReader) waits on the
// descriptor, lets a few milliseconds of input gather before it reads (so that one wake takes many
// pieces of a line), and the link cuts replies and frames with the reader's timestamps and hands
// them to the link's thread in batches. Orders go into an outgoing buffer: the link's thread
// writes what the descriptor takes at once, without waiting, and the reader writes the rest when
// the descriptor has room. A buffer that has not drained within ReplyTimeoutMs loses the link.
//
// Everything below that a subclass implements for the reader runs on the reader thread with the
// lock held; the hooks named "on the link's thread" run there, also with the lock held.
class PolledLink : public SensorLink {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // How the reader paces itself.
    struct Pacing {
        std::chrono::milliseconds gathering;  // pause after a wake before reading
        std::chrono::milliseconds batching;   // at least this long between two batches of frames
        std::chrono::milliseconds drainQuiet; // the silence that ends a drain: three frame times
    };
    // What one read takes from a descriptor at most.
    static constexpr qsizetype ReadChunkBytes = 64 * 1024;
    // Orders waiting for room on the line beyond this mean a line that does not take them.
    static constexpr qsizetype MaxOutgoingBytes = 256 * 1024;

    using SensorLink::SensorLink;
    ~PolledLink() override;

    void request(const Frame& frame) final;
    void send(const Frame& frame) final;
    void setReception(Reception reception) final;
    void endStream(const Frame& stopOrder) final;
    void takeWhatArrived() final;
    quint64 overrunFrames() const final { return m_overrun.load(std::memory_order_relaxed); }
    quint64 brokenFrames() const final { return m_broken.load(std::memory_order_relaxed); }

protected:
    // Takes over an open, non-blocking descriptor and starts reading it. The link is Open then.
    void startReading(int descriptor, Pacing pacing);
    // Stops the reader, closes the descriptor and forgets what was not handed over. Subclasses
    // call it (through close()) in their destructors, before their parts are gone.
    void stopReading();
    bool isReading() const { return m_descriptor >= 0; }

    // On the link's thread: drops what waits unread before a request (or, for serial, any send).
    virtual void discardInput(int descriptor) = 0;
    // On the link's thread: forgets what the reader holds (the link is being closed).
    virtual void clearInput() = 0;
    // On the link's thread: the reception changed; bytes already held may now form frames.
    virtual void receptionChanged(Reception reception, qint64 nowMs) = 0;
    // Whether a request's flush also applies to every one-way send.
    virtual bool flushesBeforeEverySend() const = 0;
    // Called before the descriptor is closed: what was sent before leaves first.
    virtual void beforeClosing(int descriptor) { Q_UNUSED(descriptor); }
    // Why the link went away when its line hung up.
    virtual LinkError lostError() const = 0;
    // Why the link went away when its line did not take the orders sent.
    virtual LinkError stuckError() const = 0;
    // Any thread, with the lock held: writes what the descriptor takes now, never waiting; -1 with
    // errno set as write(2) does.
    virtual ssize_t writeSome(int descriptor, const char* bytes, qsizetype count) = 0;

    // Reader: bytes just read, all taken in at nowMs.
    virtual void takeIn(const char* bytes, qsizetype count, qint64 nowMs) = 0;
    // Reader, when woken by the link's thread: bytes held back may be cut now.
    virtual void cutHeld(qint64 nowMs) { Q_UNUSED(nowMs); }
    // Reader: false holds the connection back until the link's thread takes what waits.
    virtual bool wantsInput() const { return true; }
    // Reader, after every wake and time-out: false when the line has gone.
    virtual bool lineStillThere(int descriptor, Clock::time_point now) {
        Q_UNUSED(descriptor);
        Q_UNUSED(now);
        return true;
    }
    // Reader: when it must look again even if nothing comes (Clock::time_point::max(): never).
    virtual Clock::time_point nextLook() const { return Clock::time_point::max(); }

    // Whether input waits unread on the descriptor.
    static bool hasUnreadInput(int descriptor);

    // For the subclasses, with the lock held.
    Reception reception() const { return m_reception; }
    bool awaitingReply() const { return m_awaitingReply; }
    void replyComplete(QByteArray bytes, qint64 receivedMs);
    void frameComplete(const Frame& frame, qint64 receivedMs);
    // Frames taken in but not yet handed over.
    qsizetype framesWaiting() const { return m_frames.size(); }
    // Drops the oldest frames waiting, counting them as overrun.
    void dropOldestFrames(qsizetype count);
    // Forgets the orders that have not left yet (a serial flush drops its output queue too).
    void dropOutgoing() { m_outgoing.clear(); }
    void countBroken() { m_broken.fetch_add(1, std::memory_order_relaxed); }
    std::mutex& lock() const { return m_mutex; }

private:
    friend class LinkReader;

    // What one look of the reader at the link found.
    struct Look {
        bool lineGone = false;    // the reader lets it go, and post() tells the link
        bool stuck = false;       // it went because its orders did not leave
        bool wantsInput = false;  // whether the reader should watch for input
        bool wantsOutput = false; // whether the reader should watch for room to write
        bool drained = false;     // the drain is over: post() tells the link after its frames
        Clock::time_point next;   // when the reader must look again though nothing comes
        bool handOver = false;    // the reader posts the hand-over once its round is done
    };

    // Reader: `events` are what the wait saw on the descriptor (none: a time-out or a wake),
    // `woken` whether the link's thread asked for a look.
    Look lookAt(quint32 events, bool woken, std::vector<char>& chunk, Clock::time_point now);
    std::chrono::milliseconds gathering() const { return m_pacing.gathering; }
    // Reader: marks what is due for hand-over (`*post`: a hand-over is to be posted); returns
    // when the next batch is due.
    Clock::time_point handOverDue(Clock::time_point now, bool* post);
    // Reader, once its round is done: asks the link's thread to take what the look marked for
    // hand-over, and tells it a line that went.
    void post(const Look& look);
    void handOver(quint64 session);
    void lineGone(quint64 session, bool stuck);
    void drainOver(quint64 session);
    // With the lock held: queues an order and writes what the line takes now. True when the
    // reader has to see to the rest.
    bool queueOrder(const Frame& frame);
    // With the lock held: writes what waits, as far as the line takes it.
    void writeOutgoing(Clock::time_point now);
    // Reader: whether the drain is over (the line silent long enough, nothing held back).
    bool drainOverAt(Clock::time_point now);
    void wakeReader();

    int m_descriptor = -1;
    std::shared_ptr<LinkReader> m_reader; // while reading
    Pacing m_pacing{};
    quint64 m_session = 0;     // link's thread: hand-overs of an earlier opening are ignored
    quint64 m_readSession = 0; // the session the reader reads for, set before it starts
    std::atomic<quint64> m_overrun = 0;
    std::atomic<quint64> m_broken = 0;

    mutable std::mutex m_mutex; // guards what follows
    Reception m_reception = Reception::Replies;
    bool m_awaitingReply = false;
    QByteArray m_reply;
    qint64 m_replyMs = 0;
    bool m_replyPosted = false;
    ReceivedFrames m_frames;
    bool m_framesPosted = false;
    bool m_heldBack = false;
    Clock::time_point m_lastBatch{};   // when the reader last posted frames
    Clock::time_point m_lastRead{};    // when the reader last read bytes
    QByteArray m_outgoing;             // orders not yet taken by the line
    Clock::time_point m_outgoingDue{}; // the line must have taken some of them by then
    bool m_stuck = false;
    bool m_draining = false;
    Clock::time_point m_drainFrom{};
};

} // namespace sensorlink
