#pragma once

#include "SensorConfig.h"
#include "SensorEngine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace simulator {

// One simulated sensor on the event loop of its thread: a TCP server on 127.0.0.1 (one client at
// a time; a new client replaces the old) or the master side of a pseudo-terminal.
class SimulatedSensor : public QObject {
    Q_OBJECT
public:
    explicit SimulatedSensor(SensorConfig config, QObject* parent = nullptr);
    ~SimulatedSensor() override;

    // Starts listening or opens the terminal; false with the reason in `error` otherwise.
    bool start(QString* error = nullptr);

    // Where the station reaches it: the TCP port, or the terminal's path (and the link to it).
    quint16 tcpPort() const;
    QString ptyPath() const { return m_ptyPath; }
    QString linkPath() const { return m_config.ptyLink; }
    QString describe() const;

    // Settings and faults may change at any time; they apply to the next reply.
    SensorConfig& config() { return m_config; }
    const SensorEngine& engine() const { return m_engine; }
    int framesSent() const { return m_framesSent; }
    bool hasClient() const;

    // Ends the current TCP connection, as a sensor that goes away.
    void dropConnection();
    // Goes away as the drop fault says, for its dropDownMs: TCP closes the connection and stops
    // listening meanwhile; a pty closes its terminal and removes its link meanwhile, then opens a
    // new terminal behind the same link. A sensor that is away already stays as it is.
    void goAway();
    bool isAway() const { return m_away; }
    int timesGone() const { return m_timesGone; }

Q_SIGNALS:
    void requestReceived(quint16 order);

private:
    struct Chunk {
        qint64 dueUs = 0;
        QByteArray bytes;
        bool endsFrame = false;
        // The line must have been silent this long since the last frame left before this chunk
        // leaves: the pause a sensor keeps between the frames it streams.
        qint64 restUs = 0;
    };

    bool startTcp(QString* error);
    bool startPty(QString* error);
    void closeTerminal();
    void comeBack();
    bool reached() const;
    void acceptClient();
    void receive(const QByteArray& bytes);
    qint64 byteTimeNs() const;
    bool floodsLine() const;
    void queueFrame(const QByteArray& frame, qint64 restUs = 0);
    qint64 streamRestUs() const;
    void sendFrame(const QByteArray& frame);
    void topUpLine();
    QByteArray streamedFrame();
    void pump();
    qint64 elapsedUs() const;
    void writeOut(const QByteArray& bytes);
    void updateContinuousOutput();
    void topUpFlood();
    void readPty();

    SensorConfig m_config;
    SensorEngine m_engine;
    QTcpServer* m_server = nullptr;
    QPointer<QTcpSocket> m_client;
    int m_master = -1;
    int m_slave = -1;
    QString m_ptyPath;
    QSocketNotifier* m_ptyNotifier = nullptr;
    std::deque<Chunk> m_outgoing;
    QElapsedTimer m_clock;
    qint64 m_lineFreeUs = 0;  // when the last queued byte has left (microseconds: fast lines)
    qint64 m_frameLeftUs = 0; // when the last byte of the last frame was actually written
    QTimer m_pumpTimer;
    QTimer m_continuousTimer;
    int m_framesSent = 0;
    int m_framesThisConnection = 0;
    int m_framesStreamed = 0;
    bool m_toppingUp = false;
    quint16 m_listeningPort = 0; // the port a TCP sensor listens on again when it comes back
    bool m_away = false;
    int m_timesGone = 0;
};

} // namespace simulator
