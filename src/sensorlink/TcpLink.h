#pragma once

#include "sensorlink/PolledLink.h"

#include <QHostAddress>
#include <QTimer>
#include <memory>

class QHostInfo;
class QSocketNotifier;

namespace sensorlink {

// A sensor (or a serial-to-network converter) as a TCP server: the link connects within 3000 ms
// and reads on its reader thread. A reply is exactly 36 bytes, the rest staying for later. A
// stream is cut into consecutive frames; while the link's thread has not taken a bounded number of
// frames, the reader stops reading, so a flood is held back by the connection, not by memory.
class TcpLink final : public PolledLink {
    Q_OBJECT
public:
    // `port` as the station converts the typed port number; outside 1..65535 it cannot open.
    TcpLink(QString server, qint32 port, QObject* parent = nullptr);
    ~TcpLink() override;

    QString describe() const override;
    void open() override;
    void close() override;

private:
    void hostFound(const QHostInfo& info);
    void connectTo(const QHostAddress& address);
    void connectionSettled();
    void fail(LinkError error);
    void stopConnecting();

    void discardInput(int descriptor) override;
    void clearInput() override;
    void receptionChanged(Reception reception, qint64 nowMs) override;
    bool flushesBeforeEverySend() const override { return false; }
    void beforeClosing(int descriptor) override;
    LinkError lostError() const override { return LinkError::ConnectionClosed; }
    LinkError stuckError() const override { return LinkError::WriteFailed; }
    ssize_t writeSome(int descriptor, const char* bytes, qsizetype count) override;
    void takeIn(const char* bytes, qsizetype count, qint64 nowMs) override;
    bool wantsInput() const override;
    void cutHeld(qint64 nowMs) override { cut(nowMs); }

    // Cuts what is held as the reception says.
    void cut(qint64 nowMs);

    QString m_server;
    qint32 m_port;
    int m_lookupId = -1;
    int m_connecting = -1; // the socket while its connect is under way
    std::unique_ptr<QSocketNotifier> m_connected;
    QTimer m_connectTimeout;

    // Reader's, under the lock: bytes taken from the connection and not yet cut.
    QByteArray m_input;
    qsizetype m_inputStart = 0;
};

} // namespace sensorlink
