#pragma once

#include "model/StationEvents.h"
#include "station/RecordMode.h"
#include "station/SerialFrameQueue.h"
#include "station/StationState.h"
#include "station/TextLimits.h"
#include "ui/panels/PanelTree.h"
#include "ui/popups/PopupService.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QSerialPort;
class QTcpSocket;

namespace model {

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
    station::ReplyBuffer replyBuffer{};
    // Bytes the serial port has received and the station has not read yet.
    station::SerialFrameQueue serialInput{station::FrameBytes, station::ReplyBufferBytes};

    // The slot's open channels, owned here and handled only by the sensor link.
    std::unique_ptr<QTcpSocket> tcpSocket;
    std::unique_ptr<QSerialPort> serialPort;

    LinkSlot();
    ~LinkSlot();
    LinkSlot(const LinkSlot&) = delete;
    LinkSlot& operator=(const LinkSlot&) = delete;
};

// The one shared state of the station: settings copies, run state, live values, per-sensor and
// per-slot state, and the handles of all panels. Created once in main() (tests build their own)
// and passed by reference. Everything runs on the GUI thread; code that processes events reads the
// fields again afterwards instead of keeping copies.
class StationModel {
public:
    explicit StationModel(ui::PopupService& popups) : m_popups(&popups) {}
    StationModel(const StationModel&) = delete;
    StationModel& operator=(const StationModel&) = delete;

    station::SensorState& sensor(int n) { return sensors.at(n - 1); }
    const station::SensorState& sensor(int n) const { return sensors.at(n - 1); }
    LinkSlot& slot(int s) { return linkSlots.at(s); }
    const LinkSlot& slot(int s) const { return linkSlots.at(s); }
    station::ProductParameter& productParameter(int p) { return productParameters.at(p - 1); }
    const station::ProductParameter& productParameter(int p) const {
        return productParameters.at(p - 1);
    }

    ui::PopupService& popups() const { return *m_popups; }

    // The one way a sensor's link state changes: sets it (with the identification the sensor
    // gave, for Connected; Connecting forgets the old one), shows it in the sensor's status field
    // and tells the listeners of a change. Idle leaves the status field as it is: the end of a
    // run keeps the last word shown.
    void setLinkState(int n, station::LinkState state, const QString& identification = {});
    // Tell the listeners of a measurement of sensor n and of a change of the run.
    void measurementTaken(int n) const;
    void runChanged() const;

    // Listeners are told in the order they were added; one that goes away removes itself.
    void addListener(StationEvents* listener);
    void removeListener(StationEvents* listener);
    const std::vector<StationEvents*>& listeners() const { return m_listeners; }

    // True once the operator has ended what the station is doing: a Stop (or the window closing)
    // while a run is under way, or the program closing. Every wait for a sensor ends at once then,
    // and nothing more is sent but the stop of continuous output.
    bool stopRequested() const {
        return closing || (runPhase != station::RunPhase::Idle && running == 0);
    }

    QString programDirectory;  // up to 259 characters; the station's own files lie here
    QString settingsDirectory; // where the station settings file is read: the program's directory

    // Sensors 1 to 8 (index n - 1) and link slots 0 to 8.
    std::array<station::SensorState, station::SensorCount> sensors{};
    std::array<LinkSlot, station::SlotCount> linkSlots{};
    qint32 currentSlot = 0; // the slot every link operation acts on
    qint32 linkResult = 0;  // result of the last serial open or TCP connect
    QString linkErrorText;
    qint32 lastTcpReadCount = 0;
    quint32 lastTcpHandle = 0; // handles of TCP conversations are numbered from 1

    station::FrameState frames;
    station::LiveValues liveValues;

    // Run state.
    quint16 running = 0;
    station::RunPhase runPhase = station::RunPhase::Idle;
    bool closing = false; // the main window is closing: the program ends once its waits are over
    bool runReachedLoop = false; // the last run got as far as collecting measurements
    quint16 paused = 0;
    quint16 cycleCount = 0; // wraps from 65535 to 0
    qint32 waitingForTick = 0;
    station::RecordMode recordMode = station::RecordMode::Counted;
    quint16 recordInterval = 0;
    quint16 recordCount = 0;
    qint32 reconnectSeconds = 0; // a sensor that drops out is tried again this often; 0: never
    qint32 saveData = 0;
    std::array<qint32, station::DataItemCount> saveItem{};
    std::array<station::ProductParameter, station::ProductParameterCount> productParameters{};
    QString outputBasePath;

    // Password protection.
    station::PasswordDigest storedPassword; // the password in force
    station::ProtectionState protectionState = station::ProtectionState::Off;
    bool configurationLocked = false; // the File and Configure menus are dimmed

    ui::PanelTree panels;

private:
    ui::PopupService* m_popups;
    std::vector<StationEvents*> m_listeners;
};

} // namespace model
