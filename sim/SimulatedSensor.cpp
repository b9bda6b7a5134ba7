#include "SimulatedSensor.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <iterator>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace simulator {
namespace {

constexpr int BitsPerByte = 10; // start, eight data and stop bit
constexpr char GarbageByte = '\xEE';
constexpr int LostBytesAt = 11; // a frame broken on the line loses these bytes
constexpr int LostBytes = 7;
constexpr qint64 FloodBacklogBytes = 16 * 1024; // a flooding sensor keeps this much unsent
constexpr int FloodBatchFrames = 64;            // frames written at once when topping up
constexpr qint64 NsPerSecond = 1000000000;
constexpr qint64 NsPerMs = 1000000;
// Streamed frames are queued this far ahead of their time, so a busy event loop does not delay
// them; frames that have not begun when the output stops are taken back.
constexpr int StreamLeadMs = 20;

// A timer's interval that ends no sooner than `dueNs`.
int timerMsUntil(qint64 dueNs, qint64 nowNs) {
    return static_cast<int>(std::max<qint64>(0, (dueNs - nowNs + NsPerMs - 1) / NsPerMs));
}

} // namespace

SimulatedSensor::SimulatedSensor(SensorConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_engine(m_config) {
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &SimulatedSensor::pump);
    m_streamTimer.setSingleShot(true);
    m_streamTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_streamTimer, &QTimer::timeout, this, &SimulatedSensor::streamFrames);
}

SimulatedSensor::~SimulatedSensor() {
    closeTerminal();
    m_line.reset();
}

void SimulatedSensor::closeTerminal() {
    // The terminal may close from inside its own notifier's signal.
    if (m_ptyNotifier) {
        m_ptyNotifier->setEnabled(false);
        m_ptyNotifier->deleteLater();
        m_ptyNotifier = nullptr;
    }
    if (m_line)
        m_line->setTerminal(-1);
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    if (!m_config.ptyLink.isEmpty() && QFileInfo(m_config.ptyLink).isSymLink())
        QFile::remove(m_config.ptyLink);
}

bool SimulatedSensor::start(QString* error) {
    return m_config.transport == SensorConfig::Transport::Tcp ? startTcp(error) : startPty(error);
}

bool SimulatedSensor::startTcp(QString* error) {
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, m_config.tcpPort)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    m_listeningPort = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &SimulatedSensor::acceptClient);
    return true;
}

bool SimulatedSensor::startPty(QString* error) {
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // The station sees a raw line; the sensor keeps the far end open so the line never hangs up.
    termios settings{};
    ::tcgetattr(m_slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(m_slave, TCSANOW, &settings);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_ptyPath = QString::fromLocal8Bit(name);
    if (!m_config.ptyLink.isEmpty()) {
        if (QFileInfo(m_config.ptyLink).isSymLink())
            QFile::remove(m_config.ptyLink);
        if (!QFile::link(m_ptyPath, m_config.ptyLink)) {
            closeTerminal();
            if (error)
                *error = QStringLiteral("cannot make the link %1").arg(m_config.ptyLink);
            return false;
        }
    }
    if (!m_line)
        m_line = std::make_unique<PacedLine>([this] {
            QMetaObject::invokeMethod(this, &SimulatedSensor::goAway, Qt::QueuedConnection);
        });
    m_line->setTerminal(m_master);
    m_ptyNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_ptyNotifier, &QSocketNotifier::activated, this, &SimulatedSensor::readPty);
    return true;
}

int SimulatedSensor::framesSent() const {
    return m_framesSent + (m_line ? m_line->framesWritten() : 0);
}

int SimulatedSensor::streamedFramesSent() const {
    return m_streamedFramesSent + (m_line ? m_line->streamedFramesWritten() : 0);
}

quint16 SimulatedSensor::tcpPort() const {
    return m_listeningPort;
}

QString SimulatedSensor::describe() const {
    if (m_server)
        return QStringLiteral("tcp 127.0.0.1:%1").arg(tcpPort());
    return m_config.ptyLink.isEmpty()
               ? QStringLiteral("pty %1").arg(m_ptyPath)
               : QStringLiteral("pty %1 -> %2").arg(m_config.ptyLink, m_ptyPath);
}

bool SimulatedSensor::hasClient() const {
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void SimulatedSensor::acceptClient() {
    while (QTcpSocket* next = m_server->nextPendingConnection()) {
        if (m_client) {
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = next;
        m_outgoing.clear();
        m_engine.reset();
        m_framesThisConnection = 0;
        m_dropQueued = false;
        updateContinuousOutput();
        connect(next, &QTcpSocket::readyRead, this, [this, next] { receive(next->readAll()); });
        connect(next, &QTcpSocket::bytesWritten, this, &SimulatedSensor::topUpFlood);
        connect(next, &QTcpSocket::disconnected, this, [this, next] {
            if (m_client == next) {
                m_outgoing.clear();
                m_engine.reset();
                updateContinuousOutput();
            }
            next->deleteLater();
        });
    }
}

void SimulatedSensor::dropConnection() {
    if (m_client)
        m_client->disconnectFromHost();
}

bool SimulatedSensor::reached() const {
    return m_master >= 0 || hasClient();
}

void SimulatedSensor::goAway() {
    if (m_away)
        return;
    m_away = true;
    ++m_timesGone;
    m_outgoing.clear();
    m_pumpTimer.stop();
    m_engine.reset();
    m_framesThisConnection = 0;
    m_dropQueued = false;
    m_lineFreeNs = steadyNs();
    if (m_server) {
        dropConnection();
        m_server->close();
    } else {
        closeTerminal();
    }
    updateContinuousOutput();
    QTimer::singleShot(m_config.faults.dropDownMs, this, &SimulatedSensor::comeBack);
}

void SimulatedSensor::comeBack() {
    QString error;
    const bool back =
        m_server ? m_server->listen(QHostAddress::LocalHost, m_listeningPort) : startPty(&error);
    if (!back) {
        // The port or the link is taken for the moment: try again shortly.
        QTimer::singleShot(100, this, &SimulatedSensor::comeBack);
        return;
    }
    m_away = false;
}

void SimulatedSensor::readPty() {
    char buffer[512];
    QByteArray received;
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, n);
    }
    if (!received.isEmpty())
        receive(received);
}

void SimulatedSensor::receive(const QByteArray& bytes) {
    const QList<QByteArray> replies = m_engine.receive(bytes);
    Q_EMIT requestReceived(m_engine.lastOrder());
    if (!m_config.faults.silent)
        for (const QByteArray& reply : replies)
            sendFrame(reply);
    updateContinuousOutput();
}

void SimulatedSensor::updateContinuousOutput() {
    if (!m_engine.continuousOutput() || (m_config.flood && m_client)) {
        stopStream();
        topUpFlood();
        return;
    }
    if (!m_streaming) {
        m_streaming = true;
        m_streamRateHz = 0; // the schedule starts with the next frame
    }
    streamFrames();
}

// Flooding: refills the connection whenever it has taken bytes, in batches, so the station is
// never kept waiting by the sensor.
void SimulatedSensor::topUpFlood() {
    if (!m_config.flood || !m_engine.continuousOutput() || m_config.faults.silent || m_toppingUp)
        return;
    m_toppingUp = true; // writing may report bytes written again from inside
    while (hasClient() && m_client->bytesToWrite() < FloodBacklogBytes) {
        QByteArray batch;
        batch.reserve(FloodBatchFrames * SensorEngine::FrameBytes);
        for (int i = 0; i < FloodBatchFrames; ++i)
            batch += m_engine.measurementFrame();
        if (m_client->write(batch) != batch.size())
            break;
        m_framesSent += FloodBatchFrames;
        m_streamedFramesSent += FloodBatchFrames;
        m_framesThisConnection += FloodBatchFrames;
        m_client->flush();
    }
    m_toppingUp = false;
}

bool SimulatedSensor::paced() const {
    return m_master >= 0 && m_config.baud > 0;
}

// How long a paced line takes for so many bytes; computed from the start of a run of bytes each
// time, so that rounding never adds up.
qint64 SimulatedSensor::lineNs(qint64 bytes) const {
    return paced() ? bytes * BitsPerByte * NsPerSecond / m_config.baud : 0;
}

bool SimulatedSensor::floodsLine() const {
    return m_config.flood && paced();
}

// Queues one frame in its pieces, with the pauses and the extra bytes its faults ask for, its
// first byte beginning at `beginsNs`. A paced line hands each piece over in UART-sized parts, each
// due when its last byte has arrived at the line rate.
void SimulatedSensor::queueFrame(const QByteArray& frame, qint64 beginsNs, bool streamed) {
    const Faults& faults = m_config.faults;
    QList<QByteArray> pieces;
    qsizetype position = 0;
    for (int size : faults.pieces) {
        if (position >= frame.size())
            break;
        pieces << frame.mid(position, size);
        position += size;
    }
    if (position < frame.size())
        pieces << frame.mid(position);
    pieces.last() += QByteArray(faults.extraBytes, GarbageByte);

    const qsizetype uartPiece = paced() ? std::max(1, m_config.uartPieceBytes) : frame.size();
    const qint64 frameBeginsNs = beginsNs + faults.delayMs * NsPerMs;
    std::deque<LinePiece> parts;
    qint64 pieceBeginsNs = frameBeginsNs;
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            pieceBeginsNs = parts.back().dueNs + faults.pieceGapMs * NsPerMs;
        const QByteArray& piece = pieces[i];
        for (qsizetype at = 0; at < piece.size(); at += uartPiece) {
            const qsizetype end = std::min(piece.size(), at + uartPiece);
            parts.push_back({pieceBeginsNs + lineNs(end), piece.mid(at, end - at), frameBeginsNs,
                             false, streamed, false});
        }
    }
    parts.back().endsFrame = true;
    m_lineFreeNs = parts.back().dueNs;
    ++m_framesThisConnection;
    const int dropAfter = faults.dropAfterFrames;
    if (dropAfter > 0 && m_framesThisConnection >= dropAfter && reached()) {
        parts.back().goesAway = true;
        m_dropQueued = true;
    }
    if (m_line && m_master >= 0) {
        m_line->send(std::move(parts));
    } else {
        std::move(parts.begin(), parts.end(), std::back_inserter(m_outgoing));
        pump();
    }
}

void SimulatedSensor::sendFrame(const QByteArray& frame) {
    if (!m_dropQueued)
        queueFrame(frame, std::max(steadyNs(), m_lineFreeNs), false);
}

// The next frame of continuous output, as the line delivers it.
QByteArray SimulatedSensor::streamedFrame() {
    QByteArray frame = m_engine.measurementFrame();
    const int breakEvery = m_config.faults.breakEvery;
    if (breakEvery > 0 && ++m_framesStreamed % breakEvery == 0)
        frame.remove(LostBytesAt, LostBytes);
    return frame;
}

// When the next streamed frame begins: on its place in the schedule, or once the line is free.
qint64 SimulatedSensor::nextStreamFrameNs() const {
    if (floodsLine())
        return m_lineFreeNs;
    const qint64 scheduledNs =
        m_streamStartNs + std::llround(double(m_streamFrames) * NsPerSecond / m_streamRateHz);
    if (!paced())
        return std::max(scheduledNs, m_lineFreeNs);
    // A sensor on a serial line keeps its pause between frames even when this thread woke late:
    // late frames follow each other at its pace, never back to back, as the line's framing by
    // silence expects of a sensor that is not at the line rate.
    const qint64 periodNs = std::llround(NsPerSecond / m_streamRateHz);
    const qint64 pauseNs = std::max<qint64>(0, periodNs - lineNs(SensorEngine::FrameBytes));
    return std::max(scheduledNs, m_lineFreeNs + pauseNs);
}

// Queues the streamed frames that begin within the lead time, then sleeps until the next is
// close. A late wake-up sends late frames at once (on a serial line, at the sensor's pace); the
// schedule itself stays where it was.
void SimulatedSensor::streamFrames() {
    if (!m_streaming || m_dropQueued)
        return;
    const qint64 now = steadyNs();
    if (m_config.faults.silent) {
        // Mute: the schedule starts afresh once it speaks again.
        m_streamRateHz = 0;
        m_streamTimer.start(StreamLeadMs / 2);
        return;
    }
    if (m_streamRateHz != m_config.rateHz) {
        m_streamStartNs = m_streamRateHz > 0 ? nextStreamFrameNs() : std::max(now, m_lineFreeNs);
        m_lineFreeNs = std::max(m_lineFreeNs, m_streamStartNs);
        m_streamFrames = 0;
        m_streamRateHz = m_config.rateHz;
    }
    qint64 next = nextStreamFrameNs();
    while (next <= now + StreamLeadMs * NsPerMs && !m_dropQueued) {
        queueFrame(streamedFrame(), next, true);
        ++m_streamFrames;
        next = nextStreamFrameNs();
    }
    if (!m_dropQueued) {
        m_streamTimer.start(timerMsUntil(next - StreamLeadMs * NsPerMs / 2, now));
    }
}

// Continuous output ends: a frame on the line is finished, the frames queued ahead never begin.
void SimulatedSensor::stopStream() {
    if (!m_streaming)
        return;
    m_streaming = false;
    m_streamTimer.stop();
    const qint64 now = steadyNs();
    const qint64 lastDue = m_line && m_master >= 0 ? m_line->dropFramesNotBegun(now)
                                                   : dropFramesNotBegun(m_outgoing, now);
    m_lineFreeNs = std::max(lastDue, now);
}

// Sends what is due of a TCP sensor's queue.
void SimulatedSensor::pump() {
    const qint64 now = steadyNs();
    while (!m_outgoing.empty() && m_outgoing.front().dueNs <= now) {
        const LinePiece piece = m_outgoing.front();
        m_outgoing.pop_front();
        writeOut(piece.bytes);
        m_framesSent += piece.endsFrame ? 1 : 0;
        m_streamedFramesSent += piece.endsFrame && piece.streamed ? 1 : 0;
        if (piece.goesAway) {
            goAway();
            return;
        }
    }
    if (!m_outgoing.empty())
        m_pumpTimer.start(timerMsUntil(m_outgoing.front().dueNs, now));
}

void SimulatedSensor::writeOut(const QByteArray& bytes) {
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

} // namespace simulator

#include "moc_SimulatedSensor.cpp"
