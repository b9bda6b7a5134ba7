#pragma once

#include "PacedLine.h"
#include "SensorConfig.h"
#include "SensorEngine.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <memory>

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
    int framesSent() const;
    // The frames of continuous output among them: each one the station must record.
    int streamedFramesSent() const;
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
    bool startTcp(QString* error);
    bool startPty(QString* error);
    void closeTerminal();
    void comeBack();
    bool reached() const;
    void acceptClient();
    void receive(const QByteArray& bytes);
    qint64 lineNs(qint64 bytes) const;
    bool paced() const;
    bool floodsLine() const;
    void queueFrame(const QByteArray& frame, qint64 beginsNs, bool streamed);
    void sendFrame(const QByteArray& frame);
    QByteArray streamedFrame();
    qint64 nextStreamFrameNs() const;
    void streamFrames();
    void stopStream();
    void pump();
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
    std::deque<LinePiece> m_outgoing;  // TCP: the event loop sends them
    std::unique_ptr<PacedLine> m_line; // a terminal: its own thread sends them
    qint64 m_lineFreeNs = 0;           // when the last queued byte leaves, on its schedule
    QTimer m_pumpTimer;
    // Continuous output keeps an absolute schedule: frame i begins at m_streamStartNs + i periods
    // (or when the line is free, if later), queued a little ahead of its time.
    QTimer m_streamTimer;
    bool m_streaming = false;
    qint64 m_streamStartNs = 0;
    qint64 m_streamFrames = 0;
    double m_streamRateHz = 0;
    int m_framesSent = 0;           // over TCP; a terminal's line counts its own
    int m_streamedFramesSent = 0;   // the same, of continuous output
    int m_framesThisConnection = 0; // queued, for the drop fault
    bool m_dropQueued = false;      // the frame after which it goes away is on its way
    int m_framesStreamed = 0;
    bool m_toppingUp = false;
    quint16 m_listeningPort = 0; // the port a TCP sensor listens on again when it comes back
    bool m_away = false;
    int m_timesGone = 0;
};

} // namespace simulator
