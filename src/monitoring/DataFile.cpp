/*
 * Runs one DataFileWriter per sensor and turns what the writers report into signals and loss
 * counts. After create has opened the files, append only gathers rows in memory, flush hands them
 * to the system, and close writes the rest and drops the writers. The outcomes of writing, syncing
 * and closing all pass through take, which needs the writer to be still in its slot. A sensor
 * outside the run has an empty slot, which the other methods skip.
 */
#include "monitoring/DataFile.h"

#include "model/StationModel.h"

#include <QDateTime>
#include <chrono>
#include <limits>

namespace monitoring {

using model::StationModel;

namespace {

// The date and time of a row taken at `takenMs`. A fast sensor writes many rows a second; they
// share one formatted stamp.
QByteArray timeStampOf(qint64 takenMs) {
    static qint64 stampedSecond = -1;
    static QByteArray stamp;
    // The division drops the milliseconds: 5000 and 5999 both give second 5 and share a stamp,
    // while 6000 formats a new one.
    const qint64 second = takenMs / 1000;
    if (second != stampedSecond) {
        stampedSecond = second;
        stamp = dataFileTimeStamp(QDateTime::fromSecsSinceEpoch(second));
    }
    return stamp;
}

// A clock that is never set back or forward, so changing the system time does not disturb the
// writers' check intervals. Its values serve only for differences, not as dates.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString shownTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

} // namespace

DataFiles::DataFiles(StationModel& model, QObject* parent) : QObject(parent), m_model(model) {
    m_sync.setTimerType(Qt::PreciseTimer);
    connect(&m_sync, &QTimer::timeout, this, &DataFiles::syncDue);
}

DataFiles::~DataFiles() = default;

bool DataFiles::create(int syncSeconds) {
    // Must come before the resets: closing an earlier run's writers can still add to m_lost and
    // m_told, and those entries would otherwise leak into the new run.
    close();
    m_failedPath.clear();
    m_failureReason.clear();
    m_lost.fill({});
    m_told.fill({});
    if (!m_model.runSettings().saveData)
        return true;
    DataFileWriter::Timing timing;
    timing.syncMs = qint64(syncSeconds) * 1000;
    const qint64 now = steadyMs();
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = m_model.sensor(n);
        if (!sensor.inRun)
            continue;
        auto writer = std::make_unique<DataFileWriter>(
            sensor.dataFileName,
            dataFileHeaderPieces(sensor.sensorName, m_model.runSettings().productParameters,
                                 sensor.setXs, sensor.setYi, sensor.setIntM,
                                 m_model.runSettings().saveItem)
                .join(),
            timing, &m_syncer, n - 1);
        // The failed writer is not in m_writers yet, so close() finishes only the ones made before
        // it. Its reason is read here because the writer itself is destroyed on return.
        if (!writer->create(now)) {
            m_failedPath = sensor.dataFileName;
            m_failureReason = writer->problem();
            close();
            return false;
        }
        m_writers.at(n - 1) = std::move(writer);
    }
    if (timing.syncMs > 0)
        m_sync.start(int(std::min<qint64>(timing.syncMs, std::numeric_limits<int>::max())));
    // A header that did not fit is told as soon as the files are there.
    for (int n = 1; n <= station::SensorCount; ++n)
        if (const DataFileWriter* writer = m_writers.at(n - 1).get();
            writer && !writer->problem().isEmpty())
            take(n, {{}, writer->problem()});
    return true;
}

// Sensors count from 1. A row for a sensor without a writer is dropped and not counted as lost.
// The stamp is the time of measuring, not of writing.
void DataFiles::append(const station::Measurement& measurement) {
    if (DataFileWriter* writer = m_writers.at(measurement.sensor - 1).get())
        writer->add(timeStampOf(measurement.takenMs),
                    dataFileRowAfterStamp(measurement.values, m_model.runSettings().saveItem),
                    measurement.takenMs);
}

void DataFiles::flush(int n) {
    DataFileWriter* writer = m_writers.at(n - 1).get();
    if (!writer)
        return;
    // Called even when no rows wait, because write also checks at intervals whether the file is
    // still at its path.
    take(n, writer->write(steadyMs()));
}

void DataFiles::flushAll() {
    for (int n = 1; n <= station::SensorCount; ++n)
        flush(n);
}

void DataFiles::close() {
    m_sync.stop();
    const qint64 now = steadyMs();
    for (int n = 1; n <= station::SensorCount; ++n) {
        if (std::unique_ptr<DataFileWriter>& writer = m_writers.at(n - 1)) {
            // take reads the writer in this slot, so the reset has to follow it. The emptied slots
            // make a second close() harmless.
            take(n, writer->close(now));
            writer.reset();
        }
    }
}

// A problem is signalled again only if its text changes. One outcome can raise both signals: when
// a deleted file is replaced and the rows go into the new one, the outcome still names the problem
// while the writer's own is already cleared, so problem is followed at once by recovered.
void DataFiles::take(int n, const DataFileWriter::Outcome& outcome) {
    if (outcome.lost.count > 0) {
        m_lost.at(n - 1).add(outcome.lost);
        m_model.countLostRows(n, outcome.lost.count);
    }
    QString& told = m_told.at(n - 1);
    const DataFileWriter& writer = *m_writers.at(n - 1);
    if (!outcome.problem.isEmpty() && outcome.problem != told) {
        told = outcome.problem;
        Q_EMIT problem(n, writer.path(), outcome.problem);
    }
    if (!told.isEmpty() && writer.problem().isEmpty()) {
        told.clear();
        Q_EMIT recovered(n);
    }
}

// All files at once: the system then has one journal commit to make for them, not one each.
void DataFiles::syncDue() {
    // The syncs run on the syncer's thread, so a failure is not in this outcome but in that of a
    // later write or sync.
    for (int n = 1; n <= station::SensorCount; ++n)
        if (DataFileWriter* writer = m_writers.at(n - 1).get())
            take(n, writer->sync());
}

// Works after close() too, since the counts stay until the next create. Names and paths come from
// the model, so they must still be those of that run.
QString lostRowsSummary(const StationModel& model, const DataFiles& files) {
    QStringList lines;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const LostRows& lost = files.lostRows(n);
        if (lost.count == 0)
            continue;
        lines << QStringLiteral("%1: %2 rows not written to %3, taken from %4 to %5")
                     .arg(model.sensor(n).sensorName)
                     .arg(lost.count)
                     .arg(model.sensor(n).dataFileName, shownTime(lost.firstMs),
                          shownTime(lost.lastMs));
    }
    return lines.join(u'\n');
}

} // namespace monitoring

#include "moc_DataFile.cpp"
