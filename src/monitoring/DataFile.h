#pragma once

#include "monitoring/DataFileRows.h"
#include "monitoring/DataFileSyncer.h"
#include "monitoring/DataFileWriter.h"
#include "station/Measurement.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>

namespace model {
class StationModel;
}

namespace monitoring {

// The data files of a run: one per active sensor, created with its header at the run's start and
// kept open until its end, one whole row per measurement. Rows are gathered and written once per
// batch of measurements (flush), in the same turn of the event loop; the syncs while rows come
// are done on a thread of their own. A file that cannot take
// rows is told (problem) once, its lost rows counted in the sensor's lostRows, and told again
// when it takes rows again (recovered).
class DataFiles : public QObject {
    Q_OBJECT
public:
    explicit DataFiles(model::StationModel& model, QObject* parent = nullptr);
    ~DataFiles() override;

    // Creates the data file of every active sensor and writes its header. True when all were
    // created (or saving is off); false at the first that cannot be created, whose path is then
    // failedPath() and the system's reason failureReason(). The files are synced at most every
    // syncSeconds while rows are written (0: never).
    [[nodiscard]] bool create(int syncSeconds);
    QString failedPath() const { return m_failedPath; }
    QString failureReason() const { return m_failureReason; }

    // Gathers the measurement's row for its sensor's file.
    void append(const station::Measurement& measurement);
    // Writes the rows gathered for sensor n, or for every sensor.
    void flush(int n);
    void flushAll();
    // Writes what is left, syncs and closes every file: the run's end.
    void close();

    // The rows that sensor n's file could not take in the current or last run.
    const LostRows& lostRows(int n) const { return m_lost.at(n - 1); }

Q_SIGNALS:
    // Sensor n's rows are not being written to `path`, for `reason`.
    void problem(int sensor, const QString& path, const QString& reason);
    // Sensor n's rows are written again.
    void recovered(int sensor);

private:
    void take(int n, const DataFileWriter::Outcome& outcome);
    void syncDue();

    model::StationModel& m_model;
    DataFileSyncer m_syncer; // outlives the writers, which hand it their syncs
    std::array<std::unique_ptr<DataFileWriter>, station::SensorCount> m_writers;
    std::array<LostRows, station::SensorCount> m_lost;
    std::array<QString, station::SensorCount> m_told; // the problem told, until it is over
    QTimer m_sync; // syncs every file every SyncSeconds while the run lasts
    QString m_failedPath;
    QString m_failureReason;
};

// The rows each sensor's data file lost in the last run, a line per sensor that lost any:
// how many and when the first and the last were taken. Empty when none were lost.
QString lostRowsSummary(const model::StationModel& model, const DataFiles& files);

} // namespace monitoring
