#pragma once

#include <QtGlobal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A listening TCP socket on a free loopback port that never accepts what comes.
class LoopbackListener {
public:
    // `receiveBuffer` above 0 sets the receive buffer of the connections it takes in.
    explicit LoopbackListener(int backlog, int receiveBuffer = 0) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof m_address;
        if (::bind(m_socket, address(), length) != 0 || ::listen(m_socket, backlog) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&m_address), &length) != 0)
            qFatal("no listening socket");
    }
    ~LoopbackListener() { ::close(m_socket); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    quint16 port() const { return ntohs(m_address.sin_port); }
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&m_address); }

private:
    int m_socket = -1;
    sockaddr_in m_address{};
};

// A TCP server that never completes a connection: its one-place backlog is taken.
class DeafServer {
public:
    DeafServer() {
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, m_listener.address(), sizeof(sockaddr_in));
        }
    }
    ~DeafServer() {
        for (int filler : m_fillers)
            ::close(filler);
    }
    quint16 port() const { return m_listener.port(); }

private:
    LoopbackListener m_listener{0};
    int m_fillers[2]{-1, -1};
};

// A TCP server whose connection is made but never read, with the smallest receive buffer: what is
// sent to it soon finds no room.
class DeafReader {
public:
    quint16 port() const { return m_listener.port(); }

private:
    LoopbackListener m_listener{1, 1};
};
