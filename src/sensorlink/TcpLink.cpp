#include "sensorlink/TcpLink.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sensorlink {

namespace {

using namespace std::chrono_literals;

// No line silence to respect: a wake may gather longer than on a serial line. A stream has ended
// once the connection has been silent for three frame times of a serial-to-network converter at
// the default 19200 baud, the slowest pace a TCP sensor is met at.
constexpr PolledLink::Pacing TcpPacing{15ms, 15ms, 57ms};
// Frames the link's thread may leave untaken before the reader holds the connection back, and
// bytes the reader holds uncut (replies): about what a socket's read buffer held before.
constexpr qsizetype MaxFramesWaiting = 64 * 1024 / station::FrameBytes;
constexpr qsizetype MaxBytesHeld = 64 * 1024;
// What a request drops from the connection at most: bytes that keep coming are the sensor's
// answer to something else, and the reply is still cut from the front after them.
constexpr qsizetype MaxBytesDiscarded = 1024 * 1024;
constexpr int OrderRoomBytes = 16 * 1024; // the connection's send buffer

LinkError connectErrorOf(int error) {
    switch (error) {
    case ECONNREFUSED:
        return LinkError::ConnectionRefused;
    case ETIMEDOUT:
        return LinkError::ConnectTimeout;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return LinkError::TooManyConnections;
    case EACCES:
    case EPERM:
        return LinkError::NetworkAccess;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EADDRNOTAVAIL:
        return LinkError::NetworkNotReady;
    default:
        return LinkError::TcpOther;
    }
}

// The socket address of an IPv4 or IPv6 address and a port.
socklen_t socketAddressOf(const QHostAddress& address, quint16 port, sockaddr_storage& target) {
    target = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(target);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        v4.sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof v4;
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(target);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&v6.sin6_addr, bytes.c, sizeof bytes.c);
    v6.sin6_scope_id = address.scopeId().toUInt();
    return sizeof v6;
}

} // namespace

TcpLink::TcpLink(QString server, qint32 port, QObject* parent)
    : PolledLink(parent), m_server(std::move(server)), m_port(port) {
    m_connectTimeout.setSingleShot(true);
    m_connectTimeout.setInterval(TcpConnectTimeoutMs);
    connect(&m_connectTimeout, &QTimer::timeout, this, [this] { fail(LinkError::ConnectTimeout); });
}

TcpLink::~TcpLink() {
    close();
}

QString TcpLink::describe() const {
    return QStringLiteral("%1:%2").arg(m_server).arg(m_port);
}

void TcpLink::open() {
    close();
    if (m_server.trimmed().isEmpty() || m_port <= 0 || m_port > 65535) {
        setState(State::Failed, LinkError::InvalidAddress);
        return;
    }
    setState(State::Opening);
    m_connectTimeout.start();
    QHostAddress address;
    if (address.setAddress(m_server.trimmed()))
        connectTo(address);
    else
        m_lookupId = QHostInfo::lookupHost(m_server.trimmed(), this, &TcpLink::hostFound);
}

void TcpLink::close() {
    stopConnecting();
    stopReading();
    resetState();
}

void TcpLink::hostFound(const QHostInfo& info) {
    if (info.lookupId() != m_lookupId || state() != State::Opening)
        return;
    m_lookupId = -1;
    const QList<QHostAddress> addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        fail(LinkError::HostNotFound);
        return;
    }
    // Sensors and converters listen on IPv4 more often than not.
    const auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    connectTo(v4 != addresses.end() ? *v4 : addresses.first());
}

void TcpLink::connectTo(const QHostAddress& address) {
    sockaddr_storage target{};
    const socklen_t length = socketAddressOf(address, static_cast<quint16>(m_port), target);
    m_connecting = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_connecting < 0) {
        fail(connectErrorOf(errno));
        return;
    }
    // Orders are single small frames: they leave at once, and a few kB of room for them is
    // plenty. A sensor that stops reading is then noticed after those few kB, not after the
    // megabytes a send buffer grows to by itself.
    const int on = 1;
    ::setsockopt(m_connecting, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(m_connecting, SOL_SOCKET, SO_SNDBUF, &OrderRoomBytes, sizeof OrderRoomBytes);
    if (::connect(m_connecting, reinterpret_cast<const sockaddr*>(&target), length) == 0) {
        connectionSettled();
        return;
    }
    if (errno != EINPROGRESS) {
        fail(connectErrorOf(errno));
        return;
    }
    m_connected = std::make_unique<QSocketNotifier>(m_connecting, QSocketNotifier::Write);
    connect(m_connected.get(), &QSocketNotifier::activated, this, &TcpLink::connectionSettled);
}

void TcpLink::connectionSettled() {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_connecting, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        fail(connectErrorOf(error));
        return;
    }
    const int descriptor = std::exchange(m_connecting, -1);
    stopConnecting();
    startReading(descriptor, TcpPacing);
    setState(State::Open);
}

void TcpLink::fail(LinkError error) {
    stopConnecting();
    setState(State::Failed, error);
}

void TcpLink::stopConnecting() {
    m_connectTimeout.stop();
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    m_connected.reset();
    if (m_connecting >= 0)
        ::close(m_connecting);
    m_connecting = -1;
}

void TcpLink::discardInput(int descriptor) {
    m_input.clear();
    m_inputStart = 0;
    char scrap[4096];
    for (qsizetype dropped = 0; dropped < MaxBytesDiscarded;) {
        const ssize_t got = ::recv(descriptor, scrap, sizeof scrap, MSG_DONTWAIT);
        if (got <= 0)
            break;
        dropped += got;
    }
}

void TcpLink::clearInput() {
    m_input.clear();
    m_inputStart = 0;
}

void TcpLink::receptionChanged(Reception, qint64 nowMs) {
    cut(nowMs);
}

ssize_t TcpLink::writeSome(int descriptor, const char* bytes, qsizetype count) {
    // A connection the sensor has ended answers with an error, not with a signal.
    return ::send(descriptor, bytes, static_cast<size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void TcpLink::beforeClosing(int descriptor) {
    // Unread input would make the close an abort that can lose the last order sent: read it away
    // and let the order leave ahead of an orderly end.
    discardInput(descriptor);
    ::shutdown(descriptor, SHUT_WR);
}

void TcpLink::takeIn(const char* bytes, qsizetype count, qint64 nowMs) {
    m_input.append(bytes, count);
    cut(nowMs);
}

bool TcpLink::wantsInput() const {
    if (m_input.size() - m_inputStart >= MaxBytesHeld)
        return false;
    return reception() == Reception::Replies || framesWaiting() < MaxFramesWaiting;
}

void TcpLink::cut(qint64 nowMs) {
    const auto held = [this] {
        return m_input.size() - m_inputStart;
    };
    if (reception() == Reception::Replies) {
        if (awaitingReply() && held() >= station::FrameBytes) {
            replyComplete(m_input.mid(m_inputStart, station::FrameBytes), nowMs);
            m_inputStart += station::FrameBytes;
        }
    } else {
        Frame frame;
        while (held() >= station::FrameBytes && framesWaiting() < MaxFramesWaiting) {
            std::memcpy(frame.data(), m_input.constData() + m_inputStart, frame.size());
            m_inputStart += station::FrameBytes;
            frameComplete(frame, nowMs);
        }
    }
    // What was cut goes once it is most of the buffer, not byte by byte.
    if (m_inputStart > 0 && m_inputStart * 2 >= m_input.size()) {
        m_input.remove(0, m_inputStart);
        m_inputStart = 0;
    }
}

} // namespace sensorlink

#include "moc_TcpLink.cpp"
