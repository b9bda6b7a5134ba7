#include "sensorlink/SerialLink.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sensorlink {

namespace {

using namespace std::chrono_literals;

constexpr int InputQueueBytes = 1024; // the station's serial input queue, for bytes not yet framed
// How much of a stream a read hands to the frame queue at once: well inside the queue, so that
// its own overrun rule never cuts a frame the reader is about to take.
constexpr qsizetype QueueStepBytes = 512;
// A wake gathers several pieces of the line (a UART hands 8 or 16 bytes at a time), and stays
// far below the shortest line silence (20 ms). A full line's frames go to the run every 30 ms,
// ten at a time: half the wakes and data-file writes of every 15 ms, and a row is still in its
// file within some 40 ms of its frame.
constexpr auto SerialGathering = 8ms;
constexpr auto SerialBatching = 30ms;
// How often the reader looks whether the device node is still there.
constexpr auto DeviceCheckInterval = 500ms;

speed_t speedOf(qint32 baudRate) {
    switch (baudRate) {
    case 9600:
        return B9600;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B19200;
    }
}

LinkError openErrorOf(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return LinkError::NoSerialPort;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return LinkError::CannotOpen;
    case EIO:
        return LinkError::SerialIo;
    default:
        return LinkError::SerialOther;
    }
}

// Raw 8N1 at the baud rate, receiver on, modem lines ignored, no handshake of any kind.
bool configureLine(int descriptor, qint32 baudRate) {
    termios line{};
    if (::tcgetattr(descriptor, &line) != 0)
        return false;
    ::cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With the descriptor non-blocking, an empty line then reads as EAGAIN, and only a line that
    // has hung up reads as 0 bytes (VMIN 0 would read an empty line as 0 bytes too).
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    const speed_t speed = speedOf(baudRate);
    return ::cfsetispeed(&line, speed) == 0 && ::cfsetospeed(&line, speed) == 0 &&
           ::tcsetattr(descriptor, TCSANOW, &line) == 0;
}

// Three frames' time on the line at `baudRate` (10 bits a byte): a silence that long ends a
// stream.
std::chrono::milliseconds threeFrameTimes(qint32 baudRate) {
    const qint32 baud = baudRate > 0 ? baudRate : 19200;
    return std::chrono::milliseconds((3 * station::FrameBytes * 10 * 1000 + baud - 1) / baud);
}

} // namespace

SerialLink::SerialLink(quint16 portNumber, QString device, qint32 baudRate, QObject* parent)
    : PolledLink(parent), m_portNumber(portNumber), m_device(std::move(device)),
      m_devicePath(QFile::encodeName(m_device)), m_baudRate(baudRate),
      m_silence(std::chrono::milliseconds(station::lineSilenceMs(baudRate))),
      m_input(station::FrameBytes, InputQueueBytes) {}

SerialLink::~SerialLink() {
    close();
}

QString SerialLink::describe() const {
    return QStringLiteral("COM%1").arg(m_portNumber);
}

void SerialLink::open() {
    close();
    if (m_portNumber == 0 || m_device.isEmpty()) {
        setState(State::Failed, LinkError::InvalidPort);
        return;
    }
    const int descriptor =
        ::open(m_devicePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        setState(State::Failed, openErrorOf(errno));
        return;
    }
    // One station at a time on a line: a second opening is refused as a busy port.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        setState(State::Failed, LinkError::CannotOpen);
        return;
    }
    if (!configureLine(descriptor, m_baudRate)) {
        ::close(descriptor);
        setState(State::Failed, LinkError::SerialIo);
        return;
    }
    ::tcflush(descriptor, TCIOFLUSH);
    m_lastInput = Clock::now();
    m_nextDeviceCheck = m_lastInput + DeviceCheckInterval;
    startReading(descriptor, {SerialGathering, SerialBatching, threeFrameTimes(m_baudRate)});
    setState(State::Open);
}

void SerialLink::close() {
    stopReading();
    resetState();
}

void SerialLink::discardInput(int descriptor) {
    ::tcflush(descriptor, TCIOFLUSH);
    m_input.clear();
    dropOutgoing();
}

ssize_t SerialLink::writeSome(int descriptor, const char* bytes, qsizetype count) {
    return ::write(descriptor, bytes, static_cast<size_t>(count));
}

void SerialLink::clearInput() {
    m_input.clear();
    m_input.setFraming(false);
}

void SerialLink::receptionChanged(Reception reception, qint64 nowMs) {
    m_input.setFraming(reception == Reception::Stream);
    cut(nowMs);
}

void SerialLink::takeIn(const char* bytes, qsizetype count, qint64 nowMs) {
    m_lastInput = Clock::now();
    for (qsizetype at = 0; at < count; at += QueueStepBytes) {
        m_input.append(bytes + at, std::min(QueueStepBytes, count - at));
        cut(nowMs);
    }
}

void SerialLink::cut(qint64 nowMs) {
    if (reception() == Reception::Replies) {
        // Everything the queue holds once a reply's 36 bytes are there: more means bytes behind
        // the reply, which the caller sees.
        if (awaitingReply() && m_input.size() >= station::FrameBytes) {
            QByteArray reply(m_input.size(), Qt::Uninitialized);
            m_input.take(reinterpret_cast<quint8*>(reply.data()), reply.size());
            replyComplete(std::move(reply), nowMs);
        }
        return;
    }
    Frame frame;
    while (m_input.size() >= station::FrameBytes) {
        m_input.take(frame.data(), station::FrameBytes);
        frameComplete(frame, nowMs);
    }
    // Beyond what may wait for the link's thread, whole frames go, oldest first.
    const qsizetype behind =
        framesWaiting() * station::FrameBytes + m_input.size() - FramesWaitingLimitBytes;
    if (behind > 0)
        dropOldestFrames((behind + station::FrameBytes - 1) / station::FrameBytes);
}

bool SerialLink::lineStillThere(int descriptor, Clock::time_point now) {
    // Only a silence the reader has seen for itself counts: bytes that wait unread (the reader
    // was held up meanwhile) continue the frame.
    if (m_input.holdsIncompleteFrame() && now - m_lastInput >= m_silence &&
        !hasUnreadInput(descriptor)) {
        m_input.dropIncompleteFrame();
        countBroken();
    }
    if (now < m_nextDeviceCheck)
        return true;
    m_nextDeviceCheck = now + DeviceCheckInterval;
    struct stat node {};
    return ::stat(m_devicePath.constData(), &node) == 0;
}

PolledLink::Clock::time_point SerialLink::nextLook() const {
    if (m_input.holdsIncompleteFrame())
        return std::min(m_nextDeviceCheck, m_lastInput + m_silence);
    return m_nextDeviceCheck;
}

} // namespace sensorlink

#include "moc_SerialLink.cpp"
