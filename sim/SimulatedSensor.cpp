#include "SimulatedSensor.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

} // namespace

SimulatedSensor::SimulatedSensor(SensorConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_engine(m_config) {
    m_clock.start();
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &SimulatedSensor::pump);
    m_continuousTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_continuousTimer, &QTimer::timeout, this, [this] {
        if (m_config.faults.silent)
            return;
        queueFrame(streamedFrame(), streamRestUs());
        pump();
    });
}

SimulatedSensor::~SimulatedSensor() {
    closeTerminal();
}

void SimulatedSensor::closeTerminal() {
    // The terminal may close from inside its own notifier's signal.
    if (m_ptyNotifier) {
        m_ptyNotifier->setEnabled(false);
        m_ptyNotifier->deleteLater();
        m_ptyNotifier = nullptr;
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    if (!m_config.ptyLink.isEmpty() && QFileInfo(m_config.ptyLink).isSymLink())
        QFile::remove(m_config.ptyLink);
}

qint64 SimulatedSensor::elapsedUs() const {
    return m_clock.nsecsElapsed() / 1000;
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
    m_ptyNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_ptyNotifier, &QSocketNotifier::activated, this, &SimulatedSensor::readPty);
    return true;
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
    m_lineFreeUs = elapsedUs();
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
        m_continuousTimer.stop();
        topUpFlood();
        return;
    }
    if (floodsLine()) {
        m_continuousTimer.stop();
        pump();
        return;
    }
    const int interval = std::max(1, static_cast<int>(1000.0 / m_config.rateHz));
    if (!m_continuousTimer.isActive() || m_continuousTimer.interval() != interval)
        m_continuousTimer.start(interval);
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
        m_framesThisConnection += FloodBatchFrames;
        m_client->flush();
    }
    m_toppingUp = false;
}

qint64 SimulatedSensor::byteTimeNs() const {
    return m_master >= 0 && m_config.baud > 0 ? 1000000000LL * BitsPerByte / m_config.baud : 0;
}

bool SimulatedSensor::floodsLine() const {
    return m_config.flood && m_master >= 0 && byteTimeNs() > 0 && m_engine.continuousOutput() &&
           !m_config.faults.silent;
}

// Queues one frame in its pieces, with the pauses and the extra bytes its faults ask for. A paced
// line hands each piece over in UART-sized parts, each when its last byte has arrived.
// A paced line that streams at its rate pauses between frames for what the frame leaves of the
// period. The pause is kept from when the previous frame really left, so a late event loop never
// runs two frames together.
qint64 SimulatedSensor::streamRestUs() const {
    const qint64 frameUs = SensorEngine::FrameBytes * byteTimeNs() / 1000;
    if (frameUs == 0 || m_config.flood)
        return 0;
    return std::max<qint64>(0, static_cast<qint64>(1e6 / m_config.rateHz) - frameUs);
}

void SimulatedSensor::queueFrame(const QByteArray& frame, qint64 restUs) {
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

    const qint64 byteNs = byteTimeNs();
    const qsizetype uartPiece = byteNs > 0 ? std::max(1, m_config.uartPieceBytes) : frame.size();
    qint64 due = std::max(elapsedUs(), m_lineFreeUs) + faults.delayMs * 1000LL;
    std::size_t chunksOfFrame = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            due += faults.pieceGapMs * 1000LL;
        const QByteArray& piece = pieces[i];
        for (qsizetype at = 0; at < piece.size(); at += uartPiece) {
            const QByteArray part = piece.mid(at, uartPiece);
            due += part.size() * byteNs / 1000;
            m_outgoing.push_back({due, part, false, 0});
            ++chunksOfFrame;
        }
    }
    m_outgoing.back().endsFrame = true;
    m_outgoing[m_outgoing.size() - chunksOfFrame].restUs = restUs;
    m_lineFreeUs = due;
}

void SimulatedSensor::sendFrame(const QByteArray& frame) {
    queueFrame(frame);
    pump();
}

// A flooding line keeps about two frames queued ahead, so it never falls silent.
void SimulatedSensor::topUpLine() {
    const qint64 frameUs = SensorEngine::FrameBytes * byteTimeNs() / 1000;
    while (floodsLine() && m_lineFreeUs - elapsedUs() < 2 * frameUs)
        queueFrame(streamedFrame());
}

// The next frame of continuous output, as the line delivers it.
QByteArray SimulatedSensor::streamedFrame() {
    QByteArray frame = m_engine.measurementFrame();
    const int breakEvery = m_config.faults.breakEvery;
    if (breakEvery > 0 && ++m_framesStreamed % breakEvery == 0)
        frame.remove(LostBytesAt, LostBytes);
    return frame;
}

void SimulatedSensor::pump() {
    topUpLine();
    const qint64 now = elapsedUs();
    while (!m_outgoing.empty() && m_outgoing.front().dueUs <= now) {
        const qint64 restEnds = m_frameLeftUs + m_outgoing.front().restUs;
        if (m_outgoing.front().restUs > 0 && now < restEnds) {
            const qint64 shift = restEnds - now;
            for (Chunk& queued : m_outgoing)
                queued.dueUs += shift;
            m_lineFreeUs += shift;
            break;
        }
        const Chunk chunk = m_outgoing.front();
        m_outgoing.pop_front();
        writeOut(chunk.bytes);
        if (!chunk.endsFrame)
            continue;
        m_frameLeftUs = now;
        ++m_framesSent;
        ++m_framesThisConnection;
        const int dropAfter = m_config.faults.dropAfterFrames;
        if (dropAfter > 0 && m_framesThisConnection >= dropAfter && reached()) {
            goAway();
            break;
        }
    }
    if (!m_outgoing.empty())
        m_pumpTimer.start(
            static_cast<int>(std::max<qint64>(0, (m_outgoing.front().dueUs - now + 999) / 1000)));
}

void SimulatedSensor::writeOut(const QByteArray& bytes) {
    if (m_master >= 0) {
        // Nobody reading a full line loses what does not fit, as a real line would.
        [[maybe_unused]] const ssize_t written = ::write(m_master, bytes.constData(), bytes.size());
    } else if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

} // namespace simulator
