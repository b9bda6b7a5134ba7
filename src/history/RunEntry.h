#pragma once

#include "station/RunStatistics.h"
#include "station/StationState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

// What the run history holds of one run, as values: built by the run's listener or by the import,
// written by the history writer, read back by the queries.
namespace history {

// How a run ended.
enum class RunEnd { Running, Stopped, RecordsReached, Closed, Signal, Crash, Unknown };

// "running", "stopped", "records reached", "closed", "signal", "crash", "unknown" (an imported
// run): the names in the database and in what is printed.
QString runEndName(RunEnd end);
std::optional<RunEnd> runEndOf(const QString& name);

// The program that ran it: "tintavo5-monitor" or "tintavo5-recorder".
struct RunOrigin {
    QString station; // the MQTT client id, or the host name
    QString program;
    QString host;     // the machine, to tell which runs a dead process left behind
    qint64 pid = 0;   // the process that writes the run
    QString instance; // a unique key of the run
};

struct ParameterEntry {
    bool enabled = false;
    QString caption; // parameters 6 to 10: the question asked; empty for 1 to 5
    QString value;
};

struct SensorEntry {
    int slot = 0;
    QString name;
    QString link; // "COM5" or "host:port"
    QString identification;
    qint16 setXs = 0;
    qint16 setYi = 0;
    qint16 setIntM = 0;
    qint32 tolerance = 0;
    QString dataFile; // empty when data was not saved
    qint64 rowsWritten = 0;
    qint64 rowsLost = 0;
    // Every figure as the summary file holds it ("key<TAB>value" lines); empty until the run's
    // end, or when an imported file had no summary.
    QByteArray summary;
    std::vector<station::RunAlarm> alarms;
};

struct RunEntry {
    RunOrigin origin;
    qint64 startMs = 0; // UTC, milliseconds since the epoch
    std::optional<qint64> endMs;
    RunEnd ended = RunEnd::Running;
    int mode = 0;
    int interval = 0;
    QString configuration; // the configuration file the run took, when known
    std::array<ParameterEntry, station::ProductParameterCount> parameters{};
    std::vector<SensorEntry> sensors;
    QStringList importedFiles; // the data files an import took it from
};

// The enabled parameter values joined with "_", as the data files' automatic names join them.
QString joinedParameters(const std::array<ParameterEntry, station::ProductParameterCount>& p);

} // namespace history
