/*
 * Rebuilds runs from recorded data files and enters those the history does not hold yet.
 * findRecordedRuns reads the files below a directory and groups them into one RunEntry for each
 * shared base name, with sensorOf supplying the figures of each file. importRecordedRuns drops the
 * runs that have a file the database already knows and saves the rest in one call. importReport
 * then puts the outcome into lines for the operator.
 */
#include "history/HistoryImport.h"

#include "history/HistoryStore.h"
#include "monitoring/RunSummaryFile.h"
#include "record/RecordFigures.h"
#include "record/RecordedRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlQuery>
#include <algorithm>

namespace history {

namespace {

constexpr auto ImportStation = "imported";
constexpr auto ImportProgram = "import";
constexpr auto SummarySuffix = ".summary.tsv";

// The recorded seconds are local clock time, so the date and time are taken over as they read and
// marked as local before the conversion. A row at 12:00 becomes 10:00 UTC on a computer two hours
// ahead of UTC; the time zone is that of the computer doing the import.
qint64 utcMsOf(record::LocalSeconds seconds) {
    const QDateTime local = record::localDateTimeOf(seconds);
    return QDateTime(local.date(), local.time(), Qt::LocalTime).toMSecsSinceEpoch();
}

// The first part of a data file's name that the run's other files share: the name without
// "_<sensor name>.<extension>".
QString runBaseOf(const QFileInfo& file, const QString& sensorName) {
    // For sensor "Oven", "run7_Oven.dat" becomes "run7_Oven", then "run7_", then "run7". A name
    // that does not end with the sensor name keeps that part and so forms a base of its own. The
    // directory stays in the result, which keeps equal names in different directories apart.
    QString name = file.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (!sensorName.isEmpty() && name.endsWith(sensorName))
        name.chop(sensorName.size());
    if (name.endsWith(u'_'))
        name.chop(1);
    return file.absoluteDir().filePath(name);
}

SensorEntry sensorOf(const record::RecordedRun& run, const QString& path) {
    const record::RecordHeader& header = run.header();
    SensorEntry sensor;
    sensor.name = header.sensorName;
    sensor.setXs = header.setXs;
    sensor.setYi = header.setYi;
    sensor.setIntM = header.setIntM;
    sensor.dataFile = path;
    sensor.rowsWritten = run.rowCount();
    QFile summary(monitoring::summaryFilePath(path));
    if (summary.open(QIODevice::ReadOnly))
        sensor.summary = summary.readAll();
    // The tab belongs to the key, so a longer key with the same beginning does not match.
    const QByteArray toleranceKey =
        station::summaryKeyName(station::SummaryKey::Tolerance).toUtf8() + '\t';
    for (const QByteArray& line : sensor.summary.split('\n'))
        if (line.startsWith(toleranceKey))
            sensor.tolerance = qint32(line.mid(toleranceKey.size()).trimmed().toDouble());
    // Without its summary the tolerance is unknown: the figures that need none are given.
    if (sensor.summary.isEmpty())
        sensor.summary = station::summaryFileContents(
            record::figuresOfRows(run, 0, run.rowCount(), sensor.tolerance));
    return sensor;
}

} // namespace

FoundRuns findRecordedRuns(const QString& directory) {
    FoundRuns found;
    QMap<QString, RunEntry> byBase; // in name order, so that an import is the same each time
    QStringList paths;
    QDirIterator files(directory, QDir::Files | QDir::Readable | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        paths << files.next();
    // The directory iterator promises no order, and the order of the paths decides the slot
    // numbers and which file supplies the run's parameters.
    std::sort(paths.begin(), paths.end());
    for (const QString& path : paths) {
        if (path.endsWith(QLatin1String(SummarySuffix)))
            continue;
        const QFileInfo info(path);
        record::RecordedRun run;
        if (const station::Done read = run.read(info.absoluteFilePath()); !read) {
            found.unreadable << read.failure().reason;
            continue;
        }
        const record::RecordHeader& header = run.header();
        RunEntry& entry = byBase[runBaseOf(info, header.sensorName)];
        // An empty instance marks an entry that the map has just created. The "file:" text set
        // below makes it non-empty, so later files of the same run skip this block.
        if (entry.origin.instance.isEmpty()) {
            entry.origin = {QLatin1String(ImportStation),
                            QLatin1String(ImportProgram),
                            {},
                            0,
                            QStringLiteral("file:") + runBaseOf(info, header.sensorName)};
            entry.ended = RunEnd::Unknown;
            entry.mode = -1;
            entry.interval = -1;
            for (int p = 1; p <= station::ProductParameterCount; ++p) {
                const station::ProductParameter& parameter = header.parameters.at(p - 1);
                entry.parameters.at(p - 1) = {parameter.enabled, parameter.prompt, parameter.value};
            }
            // The largest value lets std::min take the first real row time, and it still stands
            // after the loop if no file of the run has a row.
            entry.startMs = std::numeric_limits<qint64>::max();
        }
        SensorEntry sensor = sensorOf(run, info.absoluteFilePath());
        sensor.slot = int(entry.sensors.size()) + 1;
        // A file without rows has no times to give but still counts as a sensor of the run. The
        // run spans from the earliest first row to the latest last row of its files.
        if (run.rowCount() > 0) {
            entry.startMs = std::min(entry.startMs, utcMsOf(run.rowTime(0)));
            entry.endMs =
                std::max(entry.endMs.value_or(0), utcMsOf(run.rowTime(run.rowCount() - 1)));
        }
        entry.importedFiles << info.absoluteFilePath();
        entry.sensors.push_back(std::move(sensor));
    }
    for (RunEntry& entry : byBase) {
        // No row gave a start, so the run takes the modification time of its first file, and endMs
        // stays unset. Each entry has at least one imported file, which first() needs.
        if (entry.startMs == std::numeric_limits<qint64>::max())
            entry.startMs =
                QFileInfo(entry.importedFiles.first()).lastModified().toMSecsSinceEpoch();
        found.runs.push_back(std::move(entry));
    }
    return found;
}

ImportOutcome importRecordedRuns(QSqlDatabase& database, const QString& directory) {
    ImportOutcome outcome;
    FoundRuns found = findRecordedRuns(directory);
    outcome.unreadable = found.unreadable;
    QSqlQuery known(database);
    known.prepare(QStringLiteral("SELECT 1 FROM imported_file WHERE path = ? UNION ALL SELECT 1 "
                                 "FROM run_sensor WHERE data_file = ?"));
    std::vector<RunEntry> taken;
    for (RunEntry& entry : found.runs) {
        bool entered = false;
        for (const QString& path : entry.importedFiles) {
            known.addBindValue(path);
            known.addBindValue(path);
            if (!known.exec()) {
                outcome.problem = QStringLiteral("cannot look up %1").arg(path);
                return outcome;
            }
            entered = entered || known.next();
            known.finish();
        }
        // One known file leaves the whole run out: with three files of which one is known,
        // filesKnown grows by 3 and nothing of the run is saved.
        if (entered) {
            outcome.filesKnown += int(entry.importedFiles.size());
            continue;
        }
        outcome.filesTaken += int(entry.importedFiles.size());
        taken.push_back(std::move(entry));
    }
    outcome.runsTaken = int(taken.size());
    if (const station::Done saved = saveRuns(database, taken); !saved) {
        // The counts were set before saving, so a failure takes them back to zero.
        outcome.problem = saved.failure().reason;
        outcome.runsTaken = outcome.filesTaken = 0;
    }
    return outcome;
}

QStringList importReport(const ImportOutcome& outcome) {
    QStringList lines;
    // A problem replaces the whole report, so the counts and the unreadable files are not listed
    // with it.
    if (!outcome.problem.isEmpty())
        return {QStringLiteral("nothing was taken: %1").arg(outcome.problem)};
    lines << QStringLiteral("took %1 run(s) from %2 data file(s); %3 file(s) were in the history "
                            "already")
                 .arg(outcome.runsTaken)
                 .arg(outcome.filesTaken)
                 .arg(outcome.filesKnown);
    for (const QString& problem : outcome.unreadable)
        lines << QStringLiteral("not read: %1").arg(problem);
    return lines;
}

} // namespace history
