#pragma once

#include "history/HistorySchema.h"
#include "history/HistorySettings.h"
#include "history/RunEntry.h"
#include "station/Failure.h"

#include <QDate>
#include <QSqlDatabase>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The run history's database work, synchronous, on a connection of the calling thread (Qt's
// database connections belong to the thread that opened them). The station's window never calls
// it on its own thread during a run: the writer does (HistoryWriter).
namespace history {

// One connection, opened in the calling thread and closed (and let go of) with the object.
class HistoryConnection {
public:
    HistoryConnection() = default;
    ~HistoryConnection();
    HistoryConnection(const HistoryConnection&) = delete;
    HistoryConnection& operator=(const HistoryConnection&) = delete;

    // Opens the target and brings its schema up to date.
    station::Done open(const DatabaseTarget& target, int schemaVersion = SchemaVersion);
    void close();
    bool isOpen() const { return m_database.isOpen(); }
    QSqlDatabase& database() { return m_database; }

private:
    QSqlDatabase m_database;
    QString m_name;
};

// Enters runs, or brings them up to date: a run is known by its origin's instance key, so an
// entry written twice (its start, then its end; or again after a failure) is one run. All in one
// transaction.
station::Done saveRuns(QSqlDatabase& database, const std::vector<RunEntry>& entries);

// Runs of this host still open whose process is gone: marked as ended by a crash. Returns how
// many.
station::Result<qint64> markDeadRuns(QSqlDatabase& database, const QString& host,
                                     const std::function<bool(qint64 pid)>& processAlive);
// Whether a process of this machine still runs.
bool processAlive(qint64 pid);

// What the questions choose.
struct HistoryFilter {
    std::optional<QDate> since; // runs that started on or after this day (UTC)
    std::optional<QDate> until; // runs that started on or before this day (UTC)
    QString sensor;             // a sensor's name, exactly
    QString parameter;          // any of the run's product parameters, exactly
};

// One sensor of one run, as --history prints it and the window shows it.
struct HistoryRow {
    qint64 run = 0;
    qint64 startMs = 0;
    std::optional<qint64> endMs;
    QString ended;
    QString station;
    int slot = 0;
    QString sensor;
    std::array<std::optional<double>, QueriedFigureCount> figures{}; // as QueriedFigures
    qint64 lostRows = 0;
    QString dataFile;
    QString parameters;
    qint32 tolerance = 0;
};

// The rows of the runs the filter chooses, oldest run first, then by slot.
station::Result<std::vector<HistoryRow>> queryHistory(QSqlDatabase& database,
                                                      const HistoryFilter& filter);
// The same, a row at a time as it is read.
station::Done queryHistory(QSqlDatabase& database, const HistoryFilter& filter,
                           const std::function<void(HistoryRow&& row)>& take);

// The header line and one tab-separated line per row: times ISO 8601 UTC, "n/a" where there is
// no figure.
QString historyHeaderLine();
QString historyLine(const HistoryRow& row);
// The same, field by field.
QStringList historyColumnNames();
QStringList historyFields(const HistoryRow& row);

// The figures of a summary file's text, by key; keys this program does not know are skipped.
std::array<std::optional<double>, QueriedFigureCount> queriedFiguresOf(const QByteArray& summary);

} // namespace history
