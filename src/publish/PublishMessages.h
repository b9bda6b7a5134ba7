#pragma once

#include "station/Measurement.h"
#include "station/RunStatistics.h"
#include "station/StationState.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <array>

// What the station publishes, as plain structs, and the pure functions that turn each into its
// JSON payload (UTF-8, compact, keys in a fixed order, times in UTC with milliseconds).
namespace publish {

// The published names of the sixteen values of a measurement, in the order of the data items.
extern const std::array<const char*, station::DataItemCount> MeasurementValueNames;

// One measurement of one sensor: the run's own value (its time in UTC, record, values, set
// values, tolerance and marking), and the sensor's name.
struct MeasurementMessage {
    station::Measurement taken;
    QString name;
};

// The link state of one sensor; published whenever it changes.
struct SensorStateMessage {
    int sensor = 0; // 1 to 8
    station::LinkState state = station::LinkState::Idle;
    QString identification; // the sensor's identification text, when known
    QString link;           // "COM5" or "host:port"
};

// In the order of their texts (runStateText).
enum class RunState { Running, Paused, Stopped };

// The measurement run; published at start, pause, continue and end.
struct RunMessage {
    RunState state = RunState::Stopped;
    int mode = 0;                  // record mode 0, 1 or 2
    int intervalSeconds = 0;       // record interval
    QMap<int, QString> parameters; // product parameter number → value
    QMap<int, QString> files;      // sensor number → data file path
    QMap<int, qint64> lostRows;    // sensor number → rows its data file could not take so far
    bool settingUp = false;        // stopped as far as the run goes: its start is under way
};

// The figures of one sensor's run so far.
struct StatisticsMessage {
    int sensor = 0;
    station::RunFigures figures;
};

// One alarm of a run rule on a sensor's Delta C.
struct AlarmMessage {
    QDateTime time; // of the measurement that raised it
    int sensor = 0;
    qint64 record = 0;
    station::RunRule rule = station::RunRule::Streak;
    double deltaC = 0;
};

// The payloads of <prefix>/status.
QByteArray statusOnlinePayload();
QByteArray statusOfflinePayload();

QByteArray measurementPayload(const MeasurementMessage& message);
QByteArray sensorStatePayload(const SensorStateMessage& message);
QByteArray runPayload(const RunMessage& message);
// The figures of a sensor's run under the summary keys, in their order: counts as integers, the
// rest rounded to 4 decimals, null where there is none.
QByteArray statisticsPayload(const station::RunFigures& figures);
// {"time", "sensor", "record", "rule", "deltaC"}.
QByteArray alarmPayload(const AlarmMessage& message);

// "2026-03-07T14:05:09.120Z": ISO 8601 in UTC with milliseconds.
QString isoTimeUtc(const QDateTime& time);
QString sensorLinkStateText(station::LinkState state);
QString runStateText(RunState state);

} // namespace publish
