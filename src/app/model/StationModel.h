#pragma once

#include "app/model/SerialFrameQueue.h"
#include "station/RecordMode.h"
#include "ui/panels/PanelTree.h"
#include "ui/popups/PopupService.h"
#include "ui/toolkit/TextLimits.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class QSerialPort;
class QTcpSocket;

namespace station {

constexpr int SensorCount = ui::SensorCount;     // sensors 1 to 8
constexpr int SlotCount = 9;                     // link slots 0 (test link) to 8
constexpr int DataItemCount = ui::DataItemCount; // values of one measurement
constexpr int ProductParameterCount = ui::ProductParameterCount;
constexpr int FirstPromptedParameter = 6; // parameters 6 to 10 are asked for at every run start
constexpr int FrameWords = 18;            // words of one sensor frame
constexpr int FrameBytes = FrameWords * 2;
constexpr int ReplyBufferBytes = 1024;
constexpr int ChartSamples = 1000; // samples per trace of the Delta C chart
constexpr int ChartHistoryValues = 2 * ChartSamples;

// Link kinds of a slot.
constexpr quint16 LinkRs232 = 0;
constexpr quint16 LinkTcp = 1;

// One link slot: how a sensor (or the communication panel's test link, slot 0) is reached and
// what has arrived from it.
struct LinkSlot {
    quint16 linkKind = 0;     // 0 RS-232, 1 TCP/IP; any other value opens nothing
    quint16 comPort = 0;      // serial port number, 1 = COM1
    quint16 baudIndex = 0;    // index into the baud-rate table
    quint16 tcpConnected = 0; // 1 while the TCP connection is up
    quint32 tcpHandle = 0;    // conversation handle of the TCP connection
    QString serverName;       // host name or dotted IP address, up to 255 characters
    qint32 tcpPort = 0;
    qint32 bytesOutstanding = 0; // reply bytes still expected; 0 means a complete reply
    std::array<quint8, ReplyBufferBytes> replyBuffer{};
    // Bytes the serial port has received and the station has not read yet.
    SerialFrameQueue serialInput{FrameBytes, ReplyBufferBytes};

    // The slot's open channels, owned here and handled only by the sensor link.
    std::unique_ptr<QTcpSocket> tcpSocket;
    std::unique_ptr<QSerialPort> serialPort;

    LinkSlot();
    ~LinkSlot();
    LinkSlot(const LinkSlot&) = delete;
    LinkSlot& operator=(const LinkSlot&) = delete;
};

// What the station knows of one sensor.
struct SensorState {
    qint32 slotActive = 0; // 1 = takes part in the run
    QString sensorName;    // up to 99 characters
    QString dataFileName;  // full path of the data file, or "Data saving is disabled"
    qint16 setXs = 0;
    qint16 setYi = 0;
    qint16 setIntM = 0;
    qint32 deltaCTolerance = 0;
    double measurementCount = 0; // replies collected in the current run
    // Delta C history of the strip chart: 1000 pairs (Delta C, tolerance), oldest first.
    std::array<double, ChartHistoryValues> chartHistory{};
};

// One of the ten product parameters of a run.
struct ProductParameter {
    qint32 enabled = 0;
    QString value;  // the value recorded for the run; empty when not enabled
    QString prompt; // parameters 6 to 10: the question put to the operator
};

// Sensor names and product parameters become parts of data-file names, so they must not hold
// any of the ten characters / \ : . * ? " < > |.
bool holdsForbiddenCharacter(const QString& text);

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

// The live values of the measurement collected last, whichever sensor it came from.
struct LiveValues {
    std::array<qint16, DataItemCount> items{};
    qint16 operator[](DataItem item) const { return items.at(static_cast<int>(item) - 1); }
    qint16& operator[](DataItem item) { return items.at(static_cast<int>(item) - 1); }
};

// Frame constants and the state of the request/reply exchanges.
struct FrameState {
    int frameWordCount = 0; // set at start-up
    quint16 requestHeader = 0;
    static constexpr quint16 ReplyHeader = 170;
    std::array<quint8, FrameBytes> requestFrame{}; // the request built last
    std::array<quint16, FrameWords> tableWords{};
    std::array<quint16, FrameWords> measurementWords{};
    std::array<qint16, 15> parameterPage1{};
    std::array<qint16, 15> parameterPage2{};
    std::array<std::array<qint16, 5>, 31> setValueTable{};
    std::array<qint16, 32> rowExtraA{};
    std::array<qint16, 32> rowExtraB{};
    qint32 bytesAvailable = 0;
    qint32 exchangeOk = 0;
    QString replyText; // identification text of the last successful connection test
};

// Where a measurement run stands.
enum class RunPhase {
    Idle,
    SettingUp, // connecting the sensors, naming and creating the data files
    Looping,   // collecting measurements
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

// The one shared state of the station: settings copies, run state, live values, per-sensor and
// per-slot state, and the handles of all panels. Created once in main() (tests build their own)
// and passed by reference. Everything runs on the GUI thread; code that processes events reads the
// fields again afterwards instead of keeping copies.
class StationModel {
public:
    explicit StationModel(ui::PopupService& popups) : m_popups(&popups) {}
    StationModel(const StationModel&) = delete;
    StationModel& operator=(const StationModel&) = delete;

    // The fixed label of sensor n: "Sensor 1" ... "Sensor 8".
    static QString slotLabel(int sensor);

    SensorState& sensor(int n) { return sensors.at(n - 1); }
    const SensorState& sensor(int n) const { return sensors.at(n - 1); }
    LinkSlot& slot(int s) { return linkSlots.at(s); }
    const LinkSlot& slot(int s) const { return linkSlots.at(s); }
    ProductParameter& productParameter(int p) { return productParameters.at(p - 1); }
    const ProductParameter& productParameter(int p) const { return productParameters.at(p - 1); }

    ui::PopupService& popups() const { return *m_popups; }

    // True once the operator has ended what the station is doing: a Stop (or the window closing)
    // while a run is under way, or the program closing. Every wait for a sensor ends at once then,
    // and nothing more is sent but the stop of continuous output.
    bool stopRequested() const { return closing || (runPhase != RunPhase::Idle && running == 0); }

    QString programDirectory;  // up to 259 characters; the station's own files lie here
    QString settingsDirectory; // where the station settings file is read: the program's directory

    // Sensors 1 to 8 (index n - 1) and link slots 0 to 8.
    std::array<SensorState, SensorCount> sensors{};
    std::array<LinkSlot, SlotCount> linkSlots{};
    qint32 currentSlot = 0; // the slot every link operation acts on
    qint32 linkResult = 0;  // result of the last serial open or TCP connect
    QString linkErrorText;
    qint32 lastTcpReadCount = 0;
    quint32 lastTcpHandle = 0; // handles of TCP conversations are numbered from 1

    FrameState frames;
    LiveValues liveValues;

    // Run state.
    quint16 running = 0;
    RunPhase runPhase = RunPhase::Idle;
    bool closing = false; // the main window is closing: the program ends once its waits are over
    bool runReachedLoop = false; // the last run got as far as collecting measurements
    quint16 paused = 0;
    quint16 cycleCount = 0; // wraps from 65535 to 0
    qint32 waitingForTick = 0;
    RecordMode recordMode = RecordMode::Counted;
    quint16 recordInterval = 0;
    quint16 recordCount = 0;
    qint32 saveData = 0;
    std::array<qint32, DataItemCount> saveItem{};
    std::array<ProductParameter, ProductParameterCount> productParameters{};
    QString outputBasePath;

    // Password protection.
    PasswordDigest storedPassword; // the password in force
    ProtectionState protectionState = ProtectionState::Off;
    bool configurationLocked = false; // the File and Configure menus are dimmed

    ui::PanelTree panels;

private:
    ui::PopupService* m_popups;
};

} // namespace station
