#pragma once

#include "station/BaudRates.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>

// The state the station keeps of its sensors, their measurements and its runs: plain values, with
// no widgets and no channels.
namespace station {

constexpr int SensorCount = 8;    // sensors 1 to 8
constexpr int DataItemCount = 16; // values of one measurement
constexpr int ProductParameterCount = 10;
constexpr int FirstPromptedParameter = 6; // parameters 6 to 10 are asked for at every run start
constexpr int FrameWords = 18;            // words of one sensor frame
constexpr int FrameBytes = FrameWords * 2;
constexpr int ReplyBufferBytes = 1024;

// How a sensor is reached, numbered as the protocol ring and a configuration file number it. Any
// other number is kept as it came, as the ring keeps it, and opens nothing.
enum class LinkKind : quint16 {
    Rs232 = 0,
    Tcp = 1,
};

// How a sensor is reached, as its sub-panel, the communication panel and a configuration file
// hold it.
struct LinkSettings {
    LinkKind linkKind = LinkKind::Rs232;
    quint16 comPort = 0; // serial port number, 1 = COM1
    BaudRate baudRate = BaudRate::Baud9600;
    QString serverName; // host name or dotted IP address
    QString portNumber; // the TCP port as typed

    bool operator==(const LinkSettings&) const = default;
};

// A port-number text as a decimal integer: leading blanks skipped, an optional sign, then the
// digits up to the first other character (none give 0). Values beyond 32 bits saturate.
qint32 portNumberOf(const QString& text);

// A sensor's reply area: a frame, or what a serial read takes at once.
using ReplyBuffer = std::array<quint8, ReplyBufferBytes>;

// How far the station's link to a sensor has come. Changed only through
// model::StationModel::setLinkState, which also shows and reports it.
enum class LinkState {
    Idle,              // no link: no run, or the run has ended
    Connecting,        // the link is being opened and the sensor asked who it is
    Connected,         // the sensor answered: its identification is known
    ConnectionFailure, // the sensor did not answer
    Disconnected,      // the connection dropped during the run
};

// What the station knows of one sensor.
struct SensorState {
    bool inUse = false;   // the configuration enables it
    bool inRun = false;   // takes part in the run now: in use at its start and not dropped out
    LinkSettings link;    // how it is reached in the run
    QString sensorName;   // up to 99 characters
    QString dataFileName; // full path of the data file, or "Data saving is disabled"
    qint16 setXs = 0;
    qint16 setYi = 0;
    qint16 setIntM = 0;
    qint32 deltaCTolerance = 0;
    qint64 measurementCount = 0; // measurements taken in the current run
    quint64 overrunFrames = 0;   // streamed frames not taken in time in the current run, dropped
    quint64 brokenFrames = 0;    // and remains of frames broken on the line, dropped
    qint64 lostRows = 0;         // rows its data file could not take in the current run
    LinkState linkState = LinkState::Idle;
    QString identification; // the sensor's own identification text, once connected
};

// One of the ten product parameters of a run.
struct ProductParameter {
    bool enabled = false;
    QString value;  // the value recorded for the run; empty when not enabled
    QString prompt; // parameters 6 to 10: the question put to the operator
};

// Sensor names and product parameters become parts of data-file names, so they must not hold
// any of the ten characters / \ : . * ? " < > |.
inline bool holdsForbiddenCharacter(const QString& text) {
    static const QString forbidden = QStringLiteral("/\\:.*?\"<>|");
    return std::any_of(text.begin(), text.end(), [](QChar c) { return forbidden.contains(c); });
}

// The fixed label of sensor n: "Sensor 1" ... "Sensor 8".
QString slotLabel(int sensor);

// The 16 data items of a measurement, in their fixed order.
enum class DataItem {
    Red = 1,
    Green,
    Blue,
    Xs,
    Yi,
    IntM,
    Color,
    RawRed,
    RawGreen,
    RawBlue,
    Temp,
    Group,
    Trigger,
    DeltaC,
    Free1,
    Free2
};

// The captions of the data items (item i at index i - 1): data-file columns and their check boxes.
const std::array<QString, DataItemCount>& dataItemCaptions();

// What a sensor's set-up reads leave: the table reply last unpacked and the tables it filled.
struct FrameState {
    static constexpr quint16 ReplyHeader = 170;
    std::array<quint16, FrameWords> tableWords{};
    std::array<qint16, 15> parameterPage1{};
    std::array<qint16, 15> parameterPage2{};
    std::array<std::array<qint16, 5>, 31> setValueTable{};
    std::array<qint16, 32> rowExtraA{};
    std::array<qint16, 32> rowExtraB{};
};

// Where a measurement run stands.
enum class RunState {
    Idle,
    SettingUp, // taking the settings, connecting the sensors, naming and creating the data files
    Running,   // taking measurements
    Paused,
    Stopping, // a Stop came while a polling cycle's replies were still on their way
};

// A password as the station keeps it: never the text, only a salted PBKDF2-HMAC-SHA256 digest.
struct PasswordDigest {
    QByteArray salt;
    qint32 iterations = 0;
    QByteArray digest;
};

// Whether password protection is on: it locks the configuration at start-up and offers the lock
// and unlock commands.
enum class ProtectionState { Off, On };

} // namespace station
