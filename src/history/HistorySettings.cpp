#include "history/HistorySettings.h"

#include "model/StationSettings.h"
#include "publish/MqttSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace history {

namespace {

constexpr auto Section = "History";
namespace key {
constexpr auto Database = "Database";
constexpr auto PasswordFile = "PasswordFile";
} // namespace key
constexpr auto PostgresScheme = "postgresql";
constexpr auto OffValue = "off";

QString inDirectory(const QString& directory, const QString& path) {
    return QDir::cleanPath(QDir(directory).absoluteFilePath(path));
}

} // namespace

QString DatabaseTarget::displayName() const {
    switch (kind) {
    case Kind::Off:
        return QString::fromLatin1(OffValue);
    case Kind::Sqlite:
        return QDir::toNativeSeparators(path);
    case Kind::Postgres:
        break;
    }
    return QStringLiteral("%1://%2@%3:%4/%5")
        .arg(QLatin1String(PostgresScheme), user, host.contains(u':') ? u'[' + host + u']' : host)
        .arg(port)
        .arg(database);
}

QString historySettingProblem(const char* key, const QString& what) {
    return QStringLiteral("[%1] %2: %3").arg(QLatin1String(Section), QLatin1String(key), what);
}

HistorySettingsReading readDatabaseSetting(const QString& database, const QString& passwordFile,
                                           const QString& settingsDirectory,
                                           const QString& stationDirectory) {
    HistorySettingsReading reading;
    DatabaseTarget& target = reading.target;
    const QString text = database.trimmed();
    if (text.compare(QLatin1String(OffValue), Qt::CaseInsensitive) == 0) {
        target.kind = DatabaseTarget::Kind::Off;
        return reading;
    }
    if (!passwordFile.trimmed().isEmpty())
        target.passwordFile = inDirectory(settingsDirectory, passwordFile.trimmed());
    if (!text.startsWith(QLatin1String(PostgresScheme) + QStringLiteral("://"))) {
        if (text.contains(QStringLiteral("://")))
            reading.problems << historySettingProblem(
                key::Database, QStringLiteral("\"%1\" is neither a file nor "
                                              "postgresql://user@host:port/database")
                                   .arg(text.section(QStringLiteral("://"), 0, 0) + "://…"));
        target.kind = DatabaseTarget::Kind::Sqlite;
        target.path = text.isEmpty() ? inDirectory(stationDirectory,
                                                   QLatin1String(DatabaseTarget::DefaultFileName))
                                     : inDirectory(settingsDirectory, text);
        return reading;
    }
    target.kind = DatabaseTarget::Kind::Postgres;
    const QUrl url(text, QUrl::StrictMode);
    // A password in the URL would stand in clear in the settings file: it is refused.
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty() ||
        url.path().size() < 2 || !url.password().isEmpty() || url.hasQuery()) {
        reading.problems << historySettingProblem(
            key::Database,
            url.password().isEmpty()
                ? QStringLiteral("not of the form postgresql://user@host:port/database")
                : QStringLiteral("holds a password: give it in PasswordFile instead"));
        return reading;
    }
    target.user = url.userName();
    target.host = url.host();
    target.port = quint16(url.port(DatabaseTarget::DefaultPostgresPort));
    target.database = url.path().mid(1);
    if (!target.passwordFile.isEmpty() && !QFileInfo(target.passwordFile).isReadable())
        reading.problems << historySettingProblem(
            key::PasswordFile, QStringLiteral("cannot read \"%1\"")
                                   .arg(QDir::toNativeSeparators(target.passwordFile)));
    return reading;
}

HistorySettingsReading readHistorySettings(const QString& settingsDirectory,
                                           const QString& stationDirectory) {
    QString database;
    QString passwordFile;
    QStringList unknown;
    const QString path = model::StationSettings::filePath(settingsDirectory);
    if (QFileInfo::exists(path)) {
        QSettings file(path, QSettings::IniFormat);
        file.beginGroup(QLatin1String(Section));
        for (const QString& name : file.childKeys()) {
            const QString value = file.value(name).toString();
            if (name == QLatin1String(key::Database))
                database = value;
            else if (name == QLatin1String(key::PasswordFile))
                passwordFile = value;
            else
                unknown << name;
        }
    }
    HistorySettingsReading reading =
        readDatabaseSetting(database, passwordFile, settingsDirectory, stationDirectory);
    for (const QString& name : unknown)
        reading.problems
            << QStringLiteral("[%1] %2: unknown key").arg(QLatin1String(Section), name);
    return reading;
}

station::Result<QByteArray> readDatabasePassword(const DatabaseTarget& target) {
    if (target.passwordFile.isEmpty())
        return QByteArray();
    station::Result<QByteArray> password = publish::readPasswordFile(target.passwordFile);
    if (!password)
        return station::Failure{
            password.failure().code, target.passwordFile,
            historySettingProblem(key::PasswordFile,
                                  QStringLiteral("cannot read \"%1\"")
                                      .arg(QDir::toNativeSeparators(target.passwordFile)))};
    return password;
}

} // namespace history
