#include "sensorlink/PolledLink.h"

#include "sensorlink/LinkReader.h"

#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace sensorlink {

namespace {

constexpr int WriteTimeoutMs = 2000; // how long an order may wait for room on the line

} // namespace

PolledLink::~PolledLink() {
    // The subclass stops reading in its own destructor: the reader calls into its parts.
    Q_ASSERT(!m_reader && m_descriptor < 0);
}

void PolledLink::startReading(int descriptor, Pacing pacing) {
    stopReading();
    m_descriptor = descriptor;
    m_pacing = pacing;
    m_readSession = ++m_session;
    m_reader = LinkReader::shared();
    m_reader->add(this, descriptor);
}

void PolledLink::stopReading() {
    ++m_session;
    if (m_reader) {
        m_reader->remove(this);
        m_reader.reset();
    }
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
    if (m_reader)
        m_reader->wake();
}

PolledLink::Look PolledLink::lookAt(short events, bool woken, std::vector<char>& chunk,
                                    Clock::time_point now) {
    const std::lock_guard guard(m_mutex);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (woken)
        cutHeld(nowMs);
    Look look;
    if (events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        bool readAny = false;
        while (wantsInput()) {
            const ssize_t got = ::read(m_descriptor, chunk.data(), chunk.size());
            if (got > 0) {
                readAny = true;
                takeIn(chunk.data(), got, nowMs);
                if (got < static_cast<ssize_t>(chunk.size()))
                    break;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            look.lineGone = got == 0 || errno != EAGAIN;
            break;
        }
        if (!readAny && (events & (POLLHUP | POLLERR | POLLNVAL)))
            look.lineGone = true;
    }
    if (!lineStillThere(m_descriptor, now))
        look.lineGone = true;
    const Clock::time_point due = handOverDue(now, &look.handOver);
    if (look.lineGone)
        return look;
    m_heldBack = !wantsInput();
    look.wantsInput = !m_heldBack;
    look.next = std::min(due, nextLook());
    return look;
}

PolledLink::Clock::time_point PolledLink::handOverDue(Clock::time_point now, bool* post) {
    if (!m_reply.isEmpty() && !m_replyPosted) {
        m_replyPosted = true;
        *post = true;
    }
    Clock::time_point due = Clock::time_point::max();
    if (!m_frames.isEmpty() && !m_framesPosted) {
        due = m_lastBatch + m_pacing.batching;
        if (due <= now) {
            // Timed from the reader's round, so that links posted in one round stay together
            // and their batches reach the link's thread in one wake.
            m_lastBatch = now;
            m_framesPosted = true;
            *post = true;
            due = Clock::time_point::max();
        }
    }
    return due;
}

void PolledLink::post(const Look& look) {
    // What was read before the line went is handed over first.
    if (look.handOver)
        QMetaObject::invokeMethod(
            this, [this, session = m_readSession] { handOver(session); }, Qt::QueuedConnection);
    if (look.lineGone)
        QMetaObject::invokeMethod(
            this, [this, session = m_readSession] { lineGone(session); }, Qt::QueuedConnection);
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
