#include "sensorlink/PolledLink.h"

#include "sensorlink/LinkReader.h"

#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace sensorlink {

namespace {

// Orders that have not left by the time a reply would be due mean a line that does not take them.
constexpr auto WriteDeadline = std::chrono::milliseconds(ReplyTimeoutMs);
// What a link's last look takes from the line at most: a line that keeps sending is cut off here.
constexpr qsizetype MaxTakenAtTheEnd = 1024 * 1024;

} // namespace

bool PolledLink::hasUnreadInput(int descriptor) {
    pollfd line{descriptor, POLLIN, 0};
    return ::poll(&line, 1, 0) > 0 && (line.revents & POLLIN) != 0;
}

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
        {
            // The last orders leave if the line takes them now; a line that does not is not
            // waited for.
            const std::lock_guard guard(m_mutex);
            if (!m_outgoing.isEmpty() && !m_stuck)
                writeOutgoing(Clock::now());
        }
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
    m_outgoing.clear();
    m_stuck = false;
    m_draining = false;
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
        queueOrder(frame);
    }
    wakeReader();
}

void PolledLink::send(const Frame& frame) {
    if (state() != State::Open)
        return;
    bool readerNeeded = false;
    {
        const std::lock_guard guard(m_mutex);
        if (flushesBeforeEverySend()) {
            discardInput(m_descriptor);
            m_frames.clear();
        }
        readerNeeded = queueOrder(frame);
    }
    if (readerNeeded)
        wakeReader();
}

void PolledLink::endStream(const Frame& stopOrder) {
    if (state() != State::Open)
        return;
    {
        const std::lock_guard guard(m_mutex);
        m_draining = true;
        m_drainFrom = Clock::now();
        queueOrder(stopOrder);
    }
    wakeReader();
}

void PolledLink::takeWhatArrived() {
    if (m_descriptor < 0)
        return;
    ReceivedFrames frames;
    {
        const std::lock_guard guard(m_mutex);
        std::vector<char> chunk(static_cast<size_t>(ReadChunkBytes));
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        // A link that holds its input back while frames wait is read again once they are taken.
        for (qsizetype read = 0; read < MaxTakenAtTheEnd;) {
            cutHeld(nowMs);
            frames.append(std::exchange(m_frames, {}));
            if (!wantsInput())
                break;
            const ssize_t got = ::read(m_descriptor, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            takeIn(chunk.data(), got, nowMs);
            read += got;
        }
        frames.append(std::exchange(m_frames, {}));
        m_framesPosted = false;
    }
    if (!frames.isEmpty())
        Q_EMIT framesReceived(frames);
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

bool PolledLink::queueOrder(const Frame& frame) {
    if (m_stuck || m_descriptor < 0)
        return false;
    const Clock::time_point now = Clock::now();
    if (m_outgoing.isEmpty())
        m_outgoingDue = now + WriteDeadline;
    m_outgoing.append(reinterpret_cast<const char*>(frame.data()),
                      static_cast<qsizetype>(frame.size()));
    writeOutgoing(now);
    if (m_outgoing.size() > MaxOutgoingBytes)
        m_stuck = true; // the reader lets the link go
    return !m_outgoing.isEmpty();
}

void PolledLink::writeOutgoing(Clock::time_point now) {
    qsizetype sent = 0;
    while (sent < m_outgoing.size()) {
        const ssize_t written =
            writeSome(m_descriptor, m_outgoing.constData() + sent, m_outgoing.size() - sent);
        if (written > 0) {
            sent += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The line is gone: the reader finds out from the descriptor, and nothing more can leave.
        sent = m_outgoing.size();
    }
    if (sent == 0)
        return;
    m_outgoing.remove(0, sent);
    // A line that takes orders, however slowly, is not stuck.
    m_outgoingDue = now + WriteDeadline;
}

void PolledLink::wakeReader() {
    if (m_reader)
        m_reader->wake();
}

PolledLink::Look PolledLink::lookAt(quint32 events, bool woken, std::vector<char>& chunk,
                                    Clock::time_point now) {
    const std::lock_guard guard(m_mutex);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (woken)
        cutHeld(nowMs);
    Look look;
    bool readAny = false;
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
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
        if (!readAny && (events & (EPOLLHUP | EPOLLERR)))
            look.lineGone = true;
    }
    if (readAny)
        m_lastRead = now;
    if (!lineStillThere(m_descriptor, now))
        look.lineGone = true;
    if (!m_outgoing.isEmpty() && !look.lineGone)
        writeOutgoing(now);
    if (m_stuck || (!m_outgoing.isEmpty() && now >= m_outgoingDue)) {
        m_stuck = true;
        look.lineGone = true;
        look.stuck = true;
    }
    Clock::time_point due = handOverDue(now, &look.handOver);
    if (look.lineGone)
        return look;
    m_heldBack = !wantsInput();
    look.wantsInput = !m_heldBack;
    look.wantsOutput = !m_outgoing.isEmpty();
    if (look.wantsOutput)
        due = std::min(due, m_outgoingDue);
    if (m_draining) {
        look.drained = drainOverAt(now);
        if (!look.drained)
            due = std::min(due, std::max(m_lastRead, m_drainFrom) + m_pacing.drainQuiet);
    }
    look.next = std::min(due, nextLook());
    return look;
}

bool PolledLink::drainOverAt(Clock::time_point now) {
    // Frames read are posted at once while draining; held-back or unread input is not silence.
    if (now - std::max(m_lastRead, m_drainFrom) < m_pacing.drainQuiet || m_heldBack ||
        (!m_frames.isEmpty() && !m_framesPosted) || hasUnreadInput(m_descriptor))
        return false;
    m_draining = false;
    return true;
}

PolledLink::Clock::time_point PolledLink::handOverDue(Clock::time_point now, bool* post) {
    if (!m_reply.isEmpty() && !m_replyPosted) {
        m_replyPosted = true;
        *post = true;
    }
    Clock::time_point due = Clock::time_point::max();
    if (!m_frames.isEmpty() && !m_framesPosted) {
        // The end of a stream is handed over as it comes.
        due = m_draining ? now : m_lastBatch + m_pacing.batching;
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
            this, [this, session = m_readSession, stuck = look.stuck] { lineGone(session, stuck); },
            Qt::QueuedConnection);
    if (look.drained)
        QMetaObject::invokeMethod(
            this, [this, session = m_readSession] { drainOver(session); }, Qt::QueuedConnection);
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

void PolledLink::lineGone(quint64 session, bool stuck) {
    if (session != m_session)
        return;
    stopReading();
    setState(State::Lost, stuck ? stuckError() : lostError());
}

void PolledLink::drainOver(quint64 session) {
    if (session == m_session)
        Q_EMIT drained();
}

} // namespace sensorlink

#include "moc_PolledLink.cpp"
