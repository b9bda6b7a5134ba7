#include "history/HistorySchema.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace history {

namespace {

constexpr auto MetaTable = "history_meta";
constexpr auto VersionName = "schema_version";
// Any number the plant's other applications are unlikely to lock with.
constexpr qint64 PostgresSchemaLock = 0x74696e7461766f35; // "tintavo5"

// The figure columns, each behind `before` and followed by `after`.
QString figureColumns(const QString& before, const QString& after = {}) {
    QString columns;
    for (station::SummaryKey figure : QueriedFigures)
        columns += before + figureColumn(figure) + after;
    return columns;
}

// The statements of each step, from version - 1 to version. A key column is spelt per dialect.
QStringList stepStatements(int version, Dialect dialect) {
    const QString key = dialect == Dialect::Postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                                     : QStringLiteral("INTEGER PRIMARY KEY");
    switch (version) {
    case 1: {
        const QString figures =
            figureColumns(QStringLiteral(", "), QStringLiteral(" DOUBLE PRECISION"));
        return {
            QStringLiteral(
                "CREATE TABLE history_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE run (id %1, run_key TEXT NOT NULL UNIQUE, station TEXT "
                           "NOT NULL, program TEXT NOT NULL, host TEXT NOT NULL, pid BIGINT NOT "
                           "NULL, start_ms BIGINT NOT NULL, end_ms BIGINT, ended TEXT NOT NULL, "
                           "mode INTEGER NOT NULL, record_interval INTEGER NOT NULL, "
                           "configuration TEXT NOT NULL, parameters TEXT NOT NULL)")
                .arg(key),
            QStringLiteral("CREATE TABLE run_parameter (run_id BIGINT NOT NULL REFERENCES run(id) "
                           "ON DELETE CASCADE, number INTEGER NOT NULL, caption TEXT NOT NULL, "
                           "value TEXT NOT NULL, PRIMARY KEY (run_id, number))"),
            QStringLiteral("CREATE TABLE run_sensor (id %1, run_id BIGINT NOT NULL REFERENCES "
                           "run(id) ON DELETE CASCADE, slot INTEGER NOT NULL, name TEXT NOT NULL, "
                           "link TEXT NOT NULL, identification TEXT NOT NULL, set_xs INTEGER NOT "
                           "NULL, set_yi INTEGER NOT NULL, set_intm INTEGER NOT NULL, tolerance "
                           "INTEGER NOT NULL, data_file TEXT NOT NULL, rows_written BIGINT NOT "
                           "NULL, rows_lost BIGINT NOT NULL%2, summary TEXT NOT NULL, "
                           "UNIQUE (run_id, slot))")
                .arg(key, figures),
            QStringLiteral("CREATE TABLE run_alarm (run_sensor_id BIGINT NOT NULL REFERENCES "
                           "run_sensor(id) ON DELETE CASCADE, rule TEXT NOT NULL, record BIGINT "
                           "NOT NULL, time_ms BIGINT NOT NULL, delta_c DOUBLE PRECISION NOT NULL)"),
            QStringLiteral("CREATE INDEX run_start ON run (start_ms)"),
            QStringLiteral("CREATE INDEX run_sensor_run ON run_sensor (run_id)"),
            QStringLiteral("CREATE INDEX run_alarm_sensor ON run_alarm (run_sensor_id)"),
        };
    }
    case 2:
        return {
            QStringLiteral("CREATE TABLE imported_file (path TEXT PRIMARY KEY, run_id BIGINT NOT "
                           "NULL REFERENCES run(id) ON DELETE CASCADE)"),
            // Covers what the questions print, so that a sensor's runs are read from the index
            // alone.
            QStringLiteral("CREATE INDEX run_sensor_name ON run_sensor (name, run_id, slot, "
                           "rows_lost, tolerance%1, data_file)")
                .arg(figureColumns(QStringLiteral(", "))),
            QStringLiteral("CREATE INDEX run_sensor_data_file ON run_sensor (data_file)"),
            QStringLiteral("CREATE INDEX run_parameter_value ON run_parameter (value, run_id)"),
            QStringLiteral("CREATE INDEX run_open ON run (host, ended)"),
        };
    default:
        return {};
    }
}

QString failure(const QString& what, const QSqlError& error) {
    return QStringLiteral("%1: %2").arg(what, error.text().simplified());
}

} // namespace

Dialect dialectOf(const QSqlDatabase& database) {
    return database.driverName() == QLatin1String("QPSQL") ? Dialect::Postgres : Dialect::Sqlite;
}

QString figureColumn(station::SummaryKey key) {
    return QStringLiteral("fig_") + station::summaryKeyName(key).toLower();
}

station::Result<int> schemaVersion(QSqlDatabase& database) {
    if (!database.tables().contains(QLatin1String(MetaTable)))
        return 0;
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT value FROM history_meta WHERE name = ?"));
    query.addBindValue(QLatin1String(VersionName));
    if (!query.exec())
        return station::Failure{
            station::Failure::Code::Refused,
            {},
            failure(QStringLiteral("cannot read the schema version"), query.lastError())};
    return query.next() ? query.value(0).toInt() : 0;
}

station::Done upgradeSchema(QSqlDatabase& database, int version) {
    const auto refused = [](const QString& problem) {
        return station::Failure{station::Failure::Code::Refused, {}, problem};
    };
    const Dialect dialect = dialectOf(database);
    // Up to date: nothing is locked, so that asking needs no right to write.
    if (const station::Result<int> held = schemaVersion(database); held && *held == version)
        return {};
    QSqlQuery query(database);
    // One program at a time looks at the version and upgrades.
    const bool locked =
        dialect == Dialect::Postgres
            ? query.exec(QStringLiteral("BEGIN")) &&
                  query.exec(
                      QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(PostgresSchemaLock))
            : query.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!locked)
        return refused(failure(QStringLiteral("cannot lock the database"), query.lastError()));
    const auto rollBack = [&](const QString& problem) {
        QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
        return refused(problem);
    };
    const station::Result<int> read = schemaVersion(database);
    if (!read)
        return rollBack(read.failure().reason);
    const int found = *read;
    if (found > SchemaVersion)
        return rollBack(QStringLiteral("the database holds schema version %1; this program knows "
                                       "up to %2")
                            .arg(found)
                            .arg(SchemaVersion));
    for (int step = found + 1; step <= version; ++step)
        for (const QString& statement : stepStatements(step, dialect))
            if (!query.exec(statement))
                return rollBack(
                    failure(QStringLiteral("cannot bring the schema to version %1").arg(step),
                            query.lastError()));
    if (found < version) {
        query.prepare(found == 0
                          ? QStringLiteral("INSERT INTO history_meta (value, name) VALUES "
                                           "(?, ?)")
                          : QStringLiteral("UPDATE history_meta SET value = ? WHERE name = ?"));
        query.addBindValue(QString::number(version));
        query.addBindValue(QLatin1String(VersionName));
        if (!query.exec())
            return rollBack(
                failure(QStringLiteral("cannot write the schema version"), query.lastError()));
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return rollBack(failure(QStringLiteral("cannot commit the schema"), query.lastError()));
    return {};
}

} // namespace history
