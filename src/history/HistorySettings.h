#pragma once

#include "station/Failure.h"

#include <QString>
#include <QStringList>
#include <optional>

// Where the run history is kept: section [History] of the station settings file.
namespace history {

struct DatabaseTarget {
    enum class Kind { Off, Sqlite, Postgres };
    static constexpr quint16 DefaultPostgresPort = 5432;
    static constexpr auto DefaultFileName = "Tintavo5History.sqlite";

    Kind kind = Kind::Sqlite;
    QString path; // SQLite: the database file
    // PostgreSQL: postgresql://user@host:port/database, the password in passwordFile.
    QString user;
    QString host;
    quint16 port = DefaultPostgresPort;
    QString database;
    QString passwordFile;

    bool enabled() const { return kind != Kind::Off; }
    // The file, or the URL without any password: what messages name.
    QString displayName() const;
};

struct HistorySettingsReading {
    DatabaseTarget target;
    QStringList problems; // each names its key: "[History] Database: ..."
    bool ok() const { return problems.isEmpty(); }
};

// The message for a problem with a key of [History].
QString historySettingProblem(const char* key, const QString& what);

// Reads `Database` as the settings file gives it: "off", a file path (relative ones from
// `settingsDirectory`), or postgresql://user@host[:port]/database. Empty means the default file in
// `stationDirectory`.
HistorySettingsReading readDatabaseSetting(const QString& database, const QString& passwordFile,
                                           const QString& settingsDirectory,
                                           const QString& stationDirectory);
// The same from the station settings file in settingsDirectory.
HistorySettingsReading readHistorySettings(const QString& settingsDirectory,
                                           const QString& stationDirectory);

// The password of a PostgreSQL target (the first line of its password file), never part of any
// message; a failure's reason is the [History] PasswordFile problem to tell.
station::Result<QByteArray> readDatabasePassword(const DatabaseTarget& target);

} // namespace history
