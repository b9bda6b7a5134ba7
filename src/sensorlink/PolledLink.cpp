#include "sensorlink/PolledLink.h"

#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace sensorlink {

namespace {

constexpr qsizetype ReadChunkBytes = 64 * 1024;
constexpr int WriteTimeoutMs = 2000; // how long an order may wait for room on the line

int pollTimeoutMs(PolledLink::Clock::time_point now, PolledLink::Clock::time_point until) {
    if (until == PolledLink::Clock::time_point::max())
        return -1;
    if (until <= now)
        return 0;
    using namespace std::chrono;
    return static_cast<int>(duration_cast<milliseconds>(until - now + 999us).count());
}

void signalDescriptor(int descriptor) {
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
}

void drainSignal(int descriptor) {
    quint64 count = 0;
    [[maybe_unused]] const ssize_t read = ::read(descriptor, &count, sizeof count);
}

} // namespace

PolledLink::~PolledLink() {
    // The subclass stops the reader in its own destructor: the reader calls into its parts.
    Q_ASSERT(!m_reader.joinable() && m_descriptor < 0);
}

void PolledLink::startReading(int descriptor, Pacing pacing) {
    stopReading();
    m_descriptor = descriptor;
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stopping = false;
    m_pacing = pacing;
    const quint64 session = ++m_session;
    m_reader = std::thread(
        [this, descriptor, wake = m_wake, session] { readLoop(descriptor, wake, session); });
}

void PolledLink::stopReading() {
    ++m_session;
    if (m_reader.joinable()) {
        m_stopping = true;
        signalDescriptor(m_wake);
        m_reader.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
    m_wake = -1;
    if (m_descriptor >= 0) {
        beforeClosing(m_descriptor);
        ::close(m_descriptor);
    }
    m_descriptor = -1;
    const std::lock_guard guard(m_mutex);
    clearInput();
    m_reception = Reception::Replies;
    m_awaitingReply = false;
    m_reply.clear();
    m_replyPosted = false;
    m_frames.clear();
    m_framesPosted = false;
    m_heldBack = false;
}

void PolledLink::request(const Frame& frame) {
    if (state() != State::Open)
        return;
    {
        const std::lock_guard guard(m_mutex);
        discardInput(m_descriptor);
        m_frames.clear();
        m_reply.clear();
        if (m_reception != Reception::Replies)
            receptionChanged(Reception::Replies, QDateTime::currentMSecsSinceEpoch());
        m_reception = Reception::Replies;
        m_awaitingReply = true;
        writeFrame(frame);
    }
    wakeReader();
}

void PolledLink::send(const Frame& frame) {
    if (state() != State::Open)
        return;
    const std::lock_guard guard(m_mutex);
    if (flushesBeforeEverySend()) {
        discardInput(m_descriptor);
        m_frames.clear();
    }
    writeFrame(frame);
}

void PolledLink::setReception(Reception reception) {
    {
        const std::lock_guard guard(m_mutex);
        if (reception == m_reception)
            return;
        m_reception = reception;
        m_awaitingReply = false;
        // Frames of a stream that has ended are not handed over as replies.
        m_frames.clear();
        receptionChanged(reception, QDateTime::currentMSecsSinceEpoch());
    }
    wakeReader();
}

void PolledLink::replyComplete(QByteArray bytes, qint64 receivedMs) {
    m_reply = std::move(bytes);
    m_replyMs = receivedMs;
    m_awaitingReply = false;
}

void PolledLink::frameComplete(const Frame& frame, qint64 receivedMs) {
    m_frames.append(ReceivedFrame{frame, receivedMs});
}

void PolledLink::dropOldestFrames(qsizetype count) {
    count = std::min(count, m_frames.size());
    m_frames.remove(0, count);
    m_overrun.fetch_add(static_cast<quint64>(count), std::memory_order_relaxed);
}

void PolledLink::writeFrame(const Frame& frame) {
    const auto* bytes = reinterpret_cast<const char*>(frame.data());
    qsizetype left = static_cast<qsizetype>(frame.size());
    while (left > 0 && m_descriptor >= 0) {
        const ssize_t written = ::write(m_descriptor, bytes, static_cast<size_t>(left));
        if (written > 0) {
            bytes += written;
            left -= written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            pollfd room{m_descriptor, POLLOUT, 0};
            if (::poll(&room, 1, WriteTimeoutMs) > 0 && (room.revents & POLLOUT))
                continue;
        }
        return; // the line is gone or stuck: the reader finds out which
    }
}

void PolledLink::wakeReader() {
    if (m_wake >= 0)
        signalDescriptor(m_wake);
}

void PolledLink::readLoop(int descriptor, int wake, quint64 session) {
    std::vector<char> chunk(static_cast<size_t>(ReadChunkBytes));
    while (!m_stopping) {
        pollfd fds[2]{{descriptor, 0, 0}, {wake, POLLIN, 0}};
        int timeout = -1;
        {
            const std::lock_guard guard(m_mutex);
            m_heldBack = !wantsInput();
            fds[0].events = m_heldBack ? 0 : POLLIN;
            const Clock::time_point now = Clock::now();
            timeout = pollTimeoutMs(now, std::min(handOverDue(now, session), nextLook()));
        }
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            fds[0].revents = POLLERR;
        if (m_stopping)
            return;
        if (fds[1].revents & POLLIN) {
            drainSignal(wake);
            const std::lock_guard guard(m_mutex);
            cutHeld(QDateTime::currentMSecsSinceEpoch());
        }
        bool gone = false;
        const short input = fds[0].revents;
        if (input & POLLIN)
            std::this_thread::sleep_for(m_pacing.gathering);
        if (input & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            const std::lock_guard guard(m_mutex);
            const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
            bool readAny = false;
            while (wantsInput()) {
                const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
                if (got > 0) {
                    readAny = true;
                    takeIn(chunk.data(), got, nowMs);
                    if (got < static_cast<ssize_t>(chunk.size()))
                        break;
                    continue;
                }
                if (got < 0 && errno == EINTR)
                    continue;
                gone = got == 0 || errno != EAGAIN;
                break;
            }
            if (!readAny && (input & (POLLHUP | POLLERR | POLLNVAL)))
                gone = true;
        }
        const std::lock_guard guard(m_mutex);
        if (!lineStillThere(descriptor, Clock::now()))
            gone = true;
        handOverDue(Clock::now(), session);
        if (gone) {
            QMetaObject::invokeMethod(
                this, [this, session] { lineGone(session); }, Qt::QueuedConnection);
            return;
        }
    }
}

PolledLink::Clock::time_point PolledLink::handOverDue(Clock::time_point now, quint64 session) {
    bool post = false;
    if (!m_reply.isEmpty() && !m_replyPosted) {
        m_replyPosted = true;
        post = true;
    }
    Clock::time_point due = Clock::time_point::max();
    if (!m_frames.isEmpty() && !m_framesPosted) {
        due = m_lastBatch + m_pacing.batching;
        if (due <= now) {
            m_framesPosted = true;
            post = true;
            due = Clock::time_point::max();
        }
    }
    if (post)
        QMetaObject::invokeMethod(
            this, [this, session] { handOver(session); }, Qt::QueuedConnection);
    return due;
}

void PolledLink::handOver(quint64 session) {
    if (session != m_session)
        return;
    QByteArray reply;
    qint64 replyMs = 0;
    ReceivedFrames frames;
    bool wake = false;
    {
        const std::lock_guard guard(m_mutex);
        if (m_replyPosted) {
            reply = std::exchange(m_reply, {});
            replyMs = m_replyMs;
            m_replyPosted = false;
        }
        if (m_framesPosted) {
            frames = std::exchange(m_frames, {});
            m_framesPosted = false;
            m_lastBatch = Clock::now();
        }
        wake = m_heldBack;
    }
    if (wake)
        wakeReader();
    // A receiver may close the link in its slot: nothing of this link is touched afterwards.
    if (!reply.isEmpty())
        Q_EMIT replyReceived(reply, replyMs);
    if (!frames.isEmpty() && session == m_session)
        Q_EMIT framesReceived(frames);
}

void PolledLink::lineGone(quint64 session) {
    if (session != m_session)
        return;
    stopReading();
    setState(State::Lost, lostError());
}

} // namespace sensorlink
