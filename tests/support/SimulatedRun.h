#pragma once

#include "FileBytes.h"
#include "SimulatedSensor.h"
#include "TestPatience.h"
#include "TestStation.h"

#include <QByteArrayList>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

// Whole measurement runs against simulated sensors, in this process or in the station program,
// and the data files they leave.

// The set-up of a run takes four requests; the first measurement request (or the start of
// continuous output) is the fifth.
constexpr int SetUpRequests = 4;

// Seconds a whole simulated run may take before a test gives up on it.
constexpr double RunPatience = 120.0;

using station::RecordMode;
inline constexpr RecordMode Counted = RecordMode::Counted;
inline constexpr RecordMode Continuous = RecordMode::Continuous;
inline constexpr RecordMode Streaming = RecordMode::Streaming;

// Rows of a data file: the lines after the caption line, each still ending in CR.
QByteArrayList dataRowsOf(const QString& path);

// A started simulated sensor; a sensor that cannot start ends the test program.
std::unique_ptr<simulator::SimulatedSensor> startSensor(simulator::SensorConfig config);

// Calls `action` once, when the sensor has received `requests` requests (the set-up of a run
// takes four). The action runs inside the sensor's own signal: it must not destroy the sensor.
void onRequest(QObject* context, simulator::SimulatedSensor& sensor, int requests,
               std::function<void()> action);

// A configuration file for the station program: one TCP sensor "Line n" per port, saving the
// data items `savedItems` (1 to 16; Delta C is 14) into `dataDirectory` with automatic names, in
// the given record mode.
QString writeRunConfiguration(const QString& path, const QList<quint16>& tcpPorts,
                              const QString& dataDirectory, RecordMode mode, int interval,
                              int count, const QList<int>& savedItems = {14});
// The same for these simulated sensors, "Line n" for the n-th: TCP sensors by their port, serial
// ones at 115200 baud on port 10 + n, mapped to their terminal in the station settings file of
// `programDirectory`.
QString writeRunConfiguration(const QString& path, const QString& programDirectory,
                              const std::vector<simulator::SimulatedSensor*>& sensors,
                              const QString& dataDirectory, RecordMode mode, int interval,
                              int count, const QList<int>& savedItems = {14});

// A thread of its own for simulated sensors, as devices outside the station: they keep their
// schedule while the test's thread or the station's is busy.
class SensorThread {
public:
    // Its niceness: well ahead of programs at the usual 0.
    static constexpr int DevicePriority = -10;

    SensorThread();
    ~SensorThread();
    SensorThread(const SensorThread&) = delete;
    SensorThread& operator=(const SensorThread&) = delete;
    // Runs `work` on the thread, waiting for it.
    void run(const std::function<void()>& work);

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_context; // lives on the thread
};

// A station with every sensor slot off, saving X s, Y i and Delta C of each active
// sensor to "<programDirectory>/data/_Line n.dat", three counted cycles at interval 0.
class SimulatedRun {
public:
    SimulatedRun();
    ~SimulatedRun();

    // Starts the station and sets it up as above; false when it cannot start.
    bool start();

    TestStation testStation;
    model::StationModel& model = testStation.model;
    window::StationWindow& window = testStation.window;
    const ui::MainMenuBar& menu() { return window.panels.menuBar(); }
    QString dataDirectory() const;
    QString dataFile(int n) const;

    // Sensors added from now on live on a thread of their own, as devices outside the station:
    // they keep their schedule while the station's thread is busy.
    void putSensorsOnAThreadOfTheirOwn();
    // Sensor n as a simulated sensor on TCP or on a pseudo-terminal (serial port 10 + n, mapped to
    // the terminal's link when it has one).
    simulator::SimulatedSensor& addSensor(int n, simulator::SensorConfig::Transport transport,
                                          simulator::SensorConfig config = {});
    // Lets sensor n's simulated sensor go once control is back in the event loop, as a sensor
    // that vanishes.
    void removeSensorLater(int n);
    // The frames of continuous output that sensor n's simulated sensor has sent, read on its
    // thread.
    int streamedFramesSent(int n);
    void setRecordMode(RecordMode mode, int interval, int count);
    // Adds a column to the data files.
    void saveValue(station::DataItem item);
    // [Run] ReconnectSeconds of the station settings.
    void setReconnectSeconds(int seconds);
    // Runs the whole run: returns when it has ended (or after RunPatience, failing nothing: the
    // caller's checks tell).
    void run();
    // Waits until the run under way has ended and what it told has been shown; false when it had
    // not after RunPatience.
    bool waitForRunEnd();
    // Whether sensor n's no-data indicators are shown.
    bool noDataShown(int n);

private:
    // Runs `work` on the sensors' thread, waiting for it.
    void onSensorThread(const std::function<void()>& work);

    std::unique_ptr<SensorThread> m_sensorThread;
    std::vector<std::pair<int, std::unique_ptr<simulator::SimulatedSensor>>> m_sensors;
};
