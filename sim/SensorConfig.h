#pragma once

#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace simulator {

// Misbehaviour a simulated sensor shows on demand.
struct Faults {
    bool silent = false;      // answers nothing at all
    QList<int> pieces;        // sizes in which a reply leaves (e.g. 10, 20, 6); empty: whole
    int pieceGapMs = 50;      // pause between two pieces
    bool wrongHeader = false; // table replies start with 0x00AB instead of 0x00AA
    int extraBytes = 0;       // bytes of garbage sent behind every reply
    // Goes away after this many frames of one connection (0: never): TCP closes the connection,
    // a pty closes its terminal; for dropDownMs it is gone (TCP: not listening; a pty: no
    // terminal and no link), then it is back (TCP listening on the same port, a pty on a new
    // terminal behind the same link). A sensor that is told to go away stays away as long.
    int dropAfterFrames = 0;
    int dropDownMs = 0;
    int delayMs = 0;    // pause before every reply
    int breakEvery = 0; // every N-th streamed frame loses bytes on the line (0: never)
};

// One simulated sensor: how it is reached, what it says and how it misbehaves.
struct SensorConfig {
    enum class Transport { Tcp, Pty };
    Transport transport = Transport::Tcp;
    quint16 tcpPort = 0; // 0: any free port
    QString ptyLink;     // a symbolic link to the terminal's path, made when not empty
    int baud = 19200;    // pty: bytes leave at this line rate (10 bits a byte); 0: at once
    // pty: a paced line hands its bytes over in pieces of this size, each when its last byte has
    // arrived, as a UART's receive FIFO does
    int uartPieceBytes = 8;
    QString identification = QStringLiteral("TINTAVO5 SIM V1.0");
    qint16 setXs = 320;
    qint16 setYi = 340;
    qint16 setIntM = 560;
    qint16 tolerance = 10; // Delta C wanders inside this and now and then leaves it
    std::array<qint16, 15> page1{0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0};
    double rateHz = 10; // frames per second while continuous output is on
    // Continuous output as fast as the link takes it, whatever rateHz says: TCP keeps a few
    // frames waiting in the socket (the reply faults do not apply to these frames); a paced pty
    // sends frame after frame with no pause between them, at the line rate
    bool flood = false;
    quint32 seed = 0; // 0: the sensor's number in the simulator program
    Faults faults;
};

// Reads one sensor description: "tcp=PORT" or "pty[=LINK]", then comma-separated settings
// (see the program's --help). Gives the reason in `error` when the text is not understood.
std::optional<SensorConfig> ParseSensorDescription(const QString& description, QString* error);

// The help text for the settings of ParseSensorDescription.
QString SensorDescriptionHelp();

} // namespace simulator
