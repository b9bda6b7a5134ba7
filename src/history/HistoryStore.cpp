#include "history/HistoryStore.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace history {

namespace {

// How long a locked SQLite file is waited for before a write gives up and is tried again later.
constexpr int SqliteBusyMs = 5000;
constexpr int PostgresConnectSeconds = 5;

QString failure(const QString& what, const QSqlQuery& query) {
    return QStringLiteral("%1: %2").arg(what, query.lastError().text().simplified());
}

// The database would not do what the query asked.
station::Failure refusal(const QString& what, const QSqlQuery& query) {
    return {station::Failure::Code::Refused, {}, failure(what, query)};
}

// Qt binds a null string as NULL: texts are never that.
QVariant text(const QString& value) {
    return QVariant(value.isNull() ? QStringLiteral("") : value);
}

QVariant nullable(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

// 2026-03-07T14:05:09Z; made by hand, as a hundred thousand of them are printed at a time.
QString isoUtc(qint64 ms) {
    constexpr qint64 DaySeconds = 24 * 60 * 60;
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((999 - ms) / 1000);
    const qint64 days =
        seconds >= 0 ? seconds / DaySeconds : -((DaySeconds - 1 - seconds) / DaySeconds);
    const qint64 inDay = seconds - days * DaySeconds;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(),
                  date.day(), int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60));
    return QString::fromLatin1(text);
}

qint64 dayStartMs(const QDate& day) {
    return QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}

// Every statement of saveRuns, prepared once for all entries.
struct RunStatements {
    explicit RunStatements(QSqlDatabase& database)
        : find(database), insertRun(database), updateRun(database), clearAlarms(database),
          clearParameters(database), clearSensors(database), insertParameter(database),
          insertSensor(database), insertAlarm(database), insertImported(database) {}

    bool prepare() {
        QString figureNames;
        QString figureMarks;
        for (station::SummaryKey figure : QueriedFigures) {
            figureNames += QStringLiteral(", ") + figureColumn(figure);
            figureMarks += QStringLiteral(", ?");
        }
        return find.prepare(QStringLiteral("SELECT id FROM run WHERE run_key = ?")) &&
               insertRun.prepare(QStringLiteral(
                   "INSERT INTO run (run_key, station, program, host, pid, start_ms, end_ms, "
                   "ended, mode, record_interval, configuration, parameters) VALUES (?, ?, ?, ?, "
                   "?, ?, ?, ?, ?, ?, ?, ?) RETURNING id")) &&
               updateRun.prepare(
                   QStringLiteral("UPDATE run SET end_ms = ?, ended = ? WHERE id = ?")) &&
               clearAlarms.prepare(QStringLiteral(
                   "DELETE FROM run_alarm WHERE run_sensor_id IN (SELECT id FROM run_sensor "
                   "WHERE run_id = ?)")) &&
               clearParameters.prepare(
                   QStringLiteral("DELETE FROM run_parameter WHERE run_id = ?")) &&
               clearSensors.prepare(QStringLiteral("DELETE FROM run_sensor WHERE run_id = ?")) &&
               insertParameter.prepare(QStringLiteral("INSERT INTO run_parameter (run_id, number, "
                                                      "caption, value) VALUES (?, ?, ?, ?)")) &&
               insertSensor.prepare(
                   QStringLiteral("INSERT INTO run_sensor (run_id, slot, name, link, "
                                  "identification, set_xs, set_yi, set_intm, tolerance, "
                                  "data_file, rows_written, rows_lost, summary%1) VALUES (?, ?, "
                                  "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?%2) RETURNING id")
                       .arg(figureNames, figureMarks)) &&
               insertAlarm.prepare(QStringLiteral("INSERT INTO run_alarm (run_sensor_id, rule, "
                                                  "record, time_ms, delta_c) VALUES (?, ?, ?, "
                                                  "?, ?)"));
    }
    // The import's own table, which an older schema lacks: prepared only for an import.
    bool prepareImport() {
        return insertImported.prepare(
            QStringLiteral("INSERT INTO imported_file (path, run_id) VALUES (?, ?)"));
    }

    QSqlQuery find, insertRun, updateRun, clearAlarms, clearParameters, clearSensors,
        insertParameter, insertSensor, insertAlarm, insertImported;
};

QVariant endOf(const RunEntry& entry) {
    return entry.endMs ? QVariant(*entry.endMs) : QVariant(QMetaType(QMetaType::LongLong));
}

// The run's id; its children are written anew, so that an entry written again replaces them.
QString saveRun(RunStatements& s, const RunEntry& entry) {
    s.find.addBindValue(entry.origin.instance);
    if (!s.find.exec())
        return failure(QStringLiteral("cannot look up a run"), s.find);
    qint64 runId = 0;
    if (s.find.next()) {
        runId = s.find.value(0).toLongLong();
        s.find.finish();
        s.updateRun.addBindValue(endOf(entry));
        s.updateRun.addBindValue(runEndName(entry.ended));
        s.updateRun.addBindValue(runId);
        // Alarms go with their sensors (ON DELETE CASCADE is not relied on: SQLite enforces it
        // only when asked).
        s.clearAlarms.addBindValue(runId);
        if (!s.updateRun.exec() || !s.clearAlarms.exec())
            return failure(QStringLiteral("cannot update a run"), s.updateRun);
        s.clearParameters.addBindValue(runId);
        s.clearSensors.addBindValue(runId);
        if (!s.clearParameters.exec() || !s.clearSensors.exec())
            return failure(QStringLiteral("cannot update a run"), s.clearSensors);
    } else {
        s.find.finish();
        const RunOrigin& origin = entry.origin;
        for (const QVariant& value :
             {text(origin.instance), text(origin.station), text(origin.program), text(origin.host),
              QVariant(origin.pid), QVariant(entry.startMs), endOf(entry),
              text(runEndName(entry.ended)), QVariant(entry.mode), QVariant(entry.interval),
              text(entry.configuration), text(joinedParameters(entry.parameters))})
            s.insertRun.addBindValue(value);
        if (!s.insertRun.exec() || !s.insertRun.next())
            return failure(QStringLiteral("cannot enter a run"), s.insertRun);
        runId = s.insertRun.value(0).toLongLong();
        s.insertRun.finish();
    }
    for (int p = 1; p <= station::ProductParameterCount; ++p) {
        const ParameterEntry& parameter = entry.parameters.at(p - 1);
        if (!parameter.enabled)
            continue;
        for (const QVariant& value :
             {QVariant(runId), QVariant(p), text(parameter.caption), text(parameter.value)})
            s.insertParameter.addBindValue(value);
        if (!s.insertParameter.exec())
            return failure(QStringLiteral("cannot enter a product parameter"), s.insertParameter);
    }
    for (const SensorEntry& sensor : entry.sensors) {
        for (const QVariant& value :
             {QVariant(runId), QVariant(sensor.slot), text(sensor.name), text(sensor.link),
              text(sensor.identification), QVariant(sensor.setXs), QVariant(sensor.setYi),
              QVariant(sensor.setIntM), QVariant(sensor.tolerance), text(sensor.dataFile),
              QVariant(sensor.rowsWritten), QVariant(sensor.rowsLost),
              text(QString::fromUtf8(sensor.summary))})
            s.insertSensor.addBindValue(value);
        for (const std::optional<double>& figure : queriedFiguresOf(sensor.summary))
            s.insertSensor.addBindValue(nullable(figure));
        if (!s.insertSensor.exec() || !s.insertSensor.next())
            return failure(QStringLiteral("cannot enter a sensor of a run"), s.insertSensor);
        const qint64 sensorId = s.insertSensor.value(0).toLongLong();
        s.insertSensor.finish();
        for (const station::RunAlarm& alarm : sensor.alarms) {
            for (const QVariant& value :
                 {QVariant(sensorId), QVariant(station::runRuleName(alarm.rule)),
                  QVariant(alarm.record), QVariant(alarm.takenMs), QVariant(alarm.deltaC)})
                s.insertAlarm.addBindValue(value);
            if (!s.insertAlarm.exec())
                return failure(QStringLiteral("cannot enter an alarm"), s.insertAlarm);
        }
    }
    for (const QString& path : entry.importedFiles) {
        s.insertImported.addBindValue(path);
        s.insertImported.addBindValue(runId);
        if (!s.insertImported.exec())
            return failure(QStringLiteral("cannot note an imported file"), s.insertImported);
    }
    return {};
}

} // namespace

HistoryConnection::~HistoryConnection() {
    close();
}

station::Done HistoryConnection::open(const DatabaseTarget& target, int schemaVersion) {
    const auto unreachable = [&](const QString& problem) {
        return station::Failure{station::Failure::Code::Unreachable, target.displayName(), problem};
    };
    close();
    static QAtomicInteger<quint64> connections;
    m_name = QStringLiteral("tintavo5-history-%1").arg(connections.fetchAndAddRelaxed(1));
    const bool postgres = target.kind == DatabaseTarget::Kind::Postgres;
    m_database = QSqlDatabase::addDatabase(
        postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
    if (!m_database.isValid())
        return unreachable(
            QStringLiteral("the database driver %1 is not installed")
                .arg(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE")));
    if (postgres) {
        const station::Result<QByteArray> password = readDatabasePassword(target);
        if (!password)
            return password.failure();
        m_database.setHostName(target.host);
        m_database.setPort(target.port);
        m_database.setUserName(target.user);
        m_database.setDatabaseName(target.database);
        m_database.setPassword(QString::fromUtf8(*password));
        m_database.setConnectOptions(
            QStringLiteral("connect_timeout=%1").arg(PostgresConnectSeconds));
    } else {
        m_database.setDatabaseName(target.path);
        m_database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyMs));
    }
    const bool opened = m_database.open();
    // The password is not kept beyond the connection's opening.
    m_database.setPassword({});
    if (!opened) {
        const QString problem = m_database.lastError().text().simplified();
        close();
        return unreachable(QStringLiteral("cannot open %1: %2").arg(target.displayName(), problem));
    }
    if (!postgres) {
        // Readers never wait for a writer, and several programs write in turn.
        QSqlQuery(m_database).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    if (const station::Done upgraded = upgradeSchema(m_database, schemaVersion); !upgraded) {
        close();
        return station::Failure{
            upgraded.failure().code, target.displayName(),
            QStringLiteral("%1: %2").arg(target.displayName(), upgraded.failure().reason)};
    }
    return {};
}

void HistoryConnection::close() {
    if (m_name.isEmpty())
        return;
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
}

namespace {

// SQLite takes the write lock at the start: a writer that must wait for another program then
// waits (the busy time-out) instead of failing when the other wrote after this one had read.
QString beginWriting(QSqlDatabase& database) {
    if (dialectOf(database) == Dialect::Sqlite) {
        QSqlQuery begin(database);
        if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return {};
        return begin.lastError().text().simplified();
    }
    if (database.transaction())
        return {};
    return database.lastError().text().simplified();
}

} // namespace

station::Done saveRuns(QSqlDatabase& database, const std::vector<RunEntry>& entries) {
    const auto refused = [](const QString& problem) {
        return station::Failure{station::Failure::Code::Refused, {}, problem};
    };
    if (const QString problem = beginWriting(database); !problem.isEmpty())
        return refused(QStringLiteral("cannot begin a transaction: %1").arg(problem));
    QString problem;
    // The statements go before a commit (SQLite commits no transaction with statements under
    // way) and after a rollback (PostgreSQL lets go of none in a failed transaction).
    std::optional<RunStatements> statements(std::in_place, database);
    const bool importing = std::any_of(entries.begin(), entries.end(), [](const RunEntry& entry) {
        return !entry.importedFiles.isEmpty();
    });
    if (!statements->prepare() || (importing && !statements->prepareImport()))
        problem = QStringLiteral("cannot prepare the statements: %1")
                      .arg(database.lastError().text().simplified());
    for (std::size_t i = 0; problem.isEmpty() && i < entries.size(); ++i)
        problem = saveRun(*statements, entries[i]);
    if (problem.isEmpty()) {
        statements.reset();
        if (database.commit())
            return {};
        problem = QStringLiteral("cannot commit: %1").arg(database.lastError().text().simplified());
    }
    database.rollback();
    return refused(problem);
}

bool processAlive(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

station::Result<qint64> markDeadRuns(QSqlDatabase& database, const QString& host,
                                     const std::function<bool(qint64)>& alive) {
    QSqlQuery open(database);
    open.prepare(QStringLiteral("SELECT id, pid FROM run WHERE host = ? AND ended = ?"));
    open.addBindValue(host);
    open.addBindValue(runEndName(RunEnd::Running));
    if (!open.exec())
        return refusal(QStringLiteral("cannot look for open runs"), open);
    std::vector<qint64> dead;
    while (open.next())
        if (!alive(open.value(1).toLongLong()))
            dead.push_back(open.value(0).toLongLong());
    QSqlQuery mark(database);
    mark.prepare(QStringLiteral("UPDATE run SET ended = ? WHERE id = ? AND ended = ?"));
    for (qint64 id : dead) {
        mark.addBindValue(runEndName(RunEnd::Crash));
        mark.addBindValue(id);
        mark.addBindValue(runEndName(RunEnd::Running));
        if (!mark.exec())
            return refusal(QStringLiteral("cannot mark a run"), mark);
    }
    return qint64(dead.size());
}

station::Result<std::vector<HistoryRow>> queryHistory(QSqlDatabase& database,
                                                      const HistoryFilter& filter) {
    std::vector<HistoryRow> rows;
    const station::Done asked = queryHistory(
        database, filter, [&rows](HistoryRow&& row) { rows.push_back(std::move(row)); });
    if (!asked)
        return asked.failure();
    return rows;
}

station::Done queryHistory(QSqlDatabase& database, const HistoryFilter& filter,
                           const std::function<void(HistoryRow&& row)>& take) {
    QString figures;
    for (station::SummaryKey figure : QueriedFigures)
        figures += QStringLiteral(", s.") + figureColumn(figure);
    QString sql =
        QStringLiteral("SELECT r.id, r.start_ms, r.end_ms, r.ended, r.station, s.slot, "
                       "s.name, s.rows_lost, s.data_file, r.parameters, s.tolerance%1 "
                       "FROM run_sensor s %2 run r WHERE r.id = s.run_id")
            .arg(figures,
                 // A sensor's rows come from its index first: SQLite takes the tables
                 // in the order a CROSS JOIN names them (PostgreSQL plans either).
                 filter.sensor.isEmpty() ? QStringLiteral(",") : QStringLiteral("CROSS JOIN"));
    QVariantList values;
    if (filter.since) {
        sql += QStringLiteral(" AND r.start_ms >= ?");
        values << dayStartMs(*filter.since);
    }
    if (filter.until) {
        sql += QStringLiteral(" AND r.start_ms < ?");
        values << dayStartMs(filter.until->addDays(1));
    }
    if (!filter.sensor.isEmpty()) {
        sql += QStringLiteral(" AND s.name = ?");
        values << filter.sensor;
    }
    if (!filter.parameter.isEmpty()) {
        sql += QStringLiteral(" AND r.id IN (SELECT run_id FROM run_parameter WHERE value = ?)");
        values << filter.parameter;
    }
    sql += QStringLiteral(" ORDER BY r.start_ms, r.id, s.slot");
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return refusal(QStringLiteral("cannot ask the history"), query);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return refusal(QStringLiteral("cannot ask the history"), query);
    constexpr int FirstFigure = 11;
    while (query.next()) {
        HistoryRow row;
        row.run = query.value(0).toLongLong();
        row.startMs = query.value(1).toLongLong();
        if (!query.isNull(2))
            row.endMs = query.value(2).toLongLong();
        row.ended = query.value(3).toString();
        row.station = query.value(4).toString();
        row.slot = query.value(5).toInt();
        row.sensor = query.value(6).toString();
        row.lostRows = query.value(7).toLongLong();
        row.dataFile = query.value(8).toString();
        row.parameters = query.value(9).toString();
        row.tolerance = query.value(10).toInt();
        for (int f = 0; f < QueriedFigureCount; ++f)
            if (!query.isNull(FirstFigure + f))
                row.figures[std::size_t(f)] = query.value(FirstFigure + f).toDouble();
        take(std::move(row));
    }
    return {};
}

QStringList historyColumnNames() {
    QStringList names = {QStringLiteral("run"),   QStringLiteral("start"),   QStringLiteral("end"),
                         QStringLiteral("ended"), QStringLiteral("station"), QStringLiteral("slot"),
                         QStringLiteral("sensor")};
    for (station::SummaryKey figure : QueriedFigures)
        names << station::summaryKeyName(figure);
    names << QStringLiteral("lostRows") << QStringLiteral("dataFile")
          << QStringLiteral("parameters");
    return names;
}

QStringList historyFields(const HistoryRow& row) {
    const QString none = station::summaryText(std::nullopt, station::SummaryKey::Count);
    QStringList fields = {QString::number(row.run),
                          isoUtc(row.startMs),
                          row.endMs ? isoUtc(*row.endMs) : none,
                          row.ended,
                          row.station,
                          QString::number(row.slot),
                          row.sensor};
    for (int f = 0; f < QueriedFigureCount; ++f)
        fields << station::summaryText(row.figures[std::size_t(f)], QueriedFigures[std::size_t(f)]);
    fields << QString::number(row.lostRows) << (row.dataFile.isEmpty() ? none : row.dataFile)
           << row.parameters;
    return fields;
}

QString historyHeaderLine() {
    return historyColumnNames().join(u'\t');
}

QString historyLine(const HistoryRow& row) {
    return historyFields(row).join(u'\t');
}

std::array<std::optional<double>, QueriedFigureCount> queriedFiguresOf(const QByteArray& summary) {
    std::array<std::optional<double>, QueriedFigureCount> figures{};
    for (const QByteArray& line : summary.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        const QString name = QString::fromUtf8(line.left(tab));
        for (int f = 0; f < QueriedFigureCount; ++f) {
            if (name != station::summaryKeyName(QueriedFigures[std::size_t(f)]))
                continue;
            bool isNumber = false;
            const double value = line.mid(tab + 1).trimmed().toDouble(&isNumber);
            if (isNumber)
                figures[std::size_t(f)] = value;
        }
    }
    return figures;
}

} // namespace history
