#pragma once

// What the run benchmarks share: a station started offscreen in a temporary program directory,
// simulated sensors on a thread of their own (they stand in for devices outside the station),
// the process's resource figures and a plain table printer.

#include "SimulatedSensor.h"
#include "app/MainWindow.h"
#include "ui/popups/ScriptedPopupService.h"
#include "window/StationWindow.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

// CPU seconds of the whole process, of the calling thread and of the process less the simulated
// sensors' threads (from /proc: user + system), and a monotonic wall clock. Wakes are voluntary
// context switches: each time a thread slept (its event loop waiting) and was woken.
struct Usage {
    double wall = 0;
    double processCpu = 0;
    double threadCpu = 0;
    double stationCpu = 0;
    long threadWakes = 0;
    // Passes of the calling thread's event loop that could wait (about to block), counted from the
    // first call on; a pass that finds work at once wakes nobody but costs the loop's round.
    long threadPasses = 0;
    double publishingCpu = 0; // the publisher's thread, while it runs
    long publishingWakes = 0;
};
Usage usageNow();
// Under callgrind (valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes): count
// the instructions of a measured window alone, each window in a dump of its own. Elsewhere they do
// nothing.
void startCountingInstructions();
void stopCountingInstructions();
// Peak and current resident set size of the process, in KiB.
long peakRssKiB();
long currentRssKiB();
// Descriptors the process holds open now.
int openFileDescriptors();
// Measurement rows of a data file: the lines after its caption line, without their line ends.
QByteArrayList dataRowsIn(const QString& path);
qsizetype rowsInDataFile(const QString& path);

// Simulated sensors running on their own thread's event loop.
class SensorRack {
public:
    SensorRack();
    ~SensorRack();

    // Starts a sensor; ends the program when it cannot start (a broken benchmark set-up).
    void add(simulator::SensorConfig config);
    int size() const { return static_cast<int>(m_sensors.size()); }
    quint16 tcpPort(int i) const;
    QString ptyPath(int i) const;
    // The path a station opens for a pty sensor: its link when it has one (a sensor that comes
    // back does so on a new terminal behind the same link).
    QString ptyDevice(int i) const;
    // Sensor i goes away for a while, as its drop setting says.
    void goAway(int i);
    // How often the sensors have gone away.
    int timesGone() const;
    // Frames all sensors have sent so far, read on the rack's thread.
    qint64 framesSent() const;

private:
    void onRackThread(const std::function<void()>& work) const;
    // The sum of one count over all sensors, read on the rack's thread.
    qint64 sumOverSensors(int (simulator::SimulatedSensor::*count)() const) const;

    QThread m_thread;
    std::unique_ptr<QObject> m_context;
    std::vector<std::unique_ptr<simulator::SimulatedSensor>> m_sensors;
};

// A whole station with scripted popups; data saving on, into <program directory>/data.
class BenchStation {
public:
    BenchStation();
    ~BenchStation();

    model::StationModel& model() { return m_model; }
    window::StationWindow& window() { return m_window; }
    QString dataFile(int n) const;
    int popupFailures() const { return m_popups.failures(); }

    // Enables sensor n (its displays appear) under the name "Sensor n".
    void enable(int n);
    // Enables sensor n and points it at sensor `i` of the rack.
    void attach(int n, const SensorRack& rack, int i, simulator::SensorConfig::Transport transport,
                station::BaudRate baudRate = station::BaudRate::Baud19200);
    void setRecordMode(station::RecordMode mode, int interval, int count);
    // [Run] ReconnectSeconds and SyncSeconds of the station settings.
    void setReconnectSeconds(int seconds);
    void setSyncSeconds(int seconds);
    // Variations that take parts of a measurement's cost away, to see where the time goes.
    void hideWindows();
    void setSaving(bool on);
    // Every one of the sixteen values becomes a column.
    void saveAllValues();

    // Runs one measurement run from the Run menu's Start; `onTick` is called every `tickMs`
    // while it runs and may call stop(); returns when the run has ended.
    void run(const std::function<void()>& onTick, int tickMs);
    void stop();
    bool looping() const;
    // Measurements collected in the current or last run, over all sensors.
    double measurements() const;
    // Rows in the data files of the last run, and whether each file holds as many rows as its
    // sensor's count says.
    qsizetype rowsWritten(bool* matchesCounts) const;
    // Rows of the last run that are not one whole simulated frame (with every value saved).
    qsizetype stitchedRows() const;
    // Frames missing between the first and the last whole-frame row of each data file of the last
    // run (with every value saved), over all files.
    qsizetype framesMissingInTheMiddle() const;

private:
    QTemporaryDir m_directory;
    ui::ScriptedPopupService m_popups;
    model::StationModel m_model;
    window::StationWindow m_window{m_model, m_popups};
    std::unique_ptr<app::Workstation> m_workstation;
};

// Prints a table with a title, a header row and aligned columns.
void printTable(const QString& title, const QStringList& header, const QList<QStringList>& rows);
QString fixed(double value, int decimals);

} // namespace bench
