#include "model/StationSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <limits>

namespace model {

namespace {

// A key's whole number from `least` up (larger ones taken as `most`); the fallback when the key
// is missing, unreadable or below `least`.
int wholeNumberOf(const QSettings& file, const QString& key, int fallback, int least, int most) {
    bool isNumber = false;
    const int value = file.value(key).toString().trimmed().toInt(&isNumber);
    return isNumber && value >= least ? std::min(value, most) : fallback;
}

// "[Quality] Rules" for "Quality/Rules".
QString keyLabel(const char* key) {
    const QString path = QString::fromLatin1(key);
    const qsizetype slash = path.indexOf(u'/');
    return QStringLiteral("[%1] %2").arg(path.left(slash), path.mid(slash + 1));
}

// A key's text; a value with commas, which the INI reader splits, whole again.
QString keyText(const QSettings& file, const char* key) {
    return file.value(QLatin1String(key)).toStringList().join(u',').trimmed();
}

// A key's number in (above, most]; the fallback when the key is missing, and also, told in
// `problems`, when it is not such a number.
double decimalOf(const QSettings& file, const char* key, double fallback, double above, double most,
                 QStringList& problems) {
    const QString text = keyText(file, key);
    if (text.isEmpty())
        return fallback;
    bool isNumber = false;
    const double value = text.toDouble(&isNumber);
    if (isNumber && value > above && value <= most)
        return value;
    problems << QStringLiteral("%1: \"%2\" is not a number above %3 up to %4; %5 is taken.")
                    .arg(keyLabel(key), text)
                    .arg(above)
                    .arg(most)
                    .arg(fallback);
    return fallback;
}

// A key's whole number from `least` to `most`; the fallback when the key is missing, and also,
// told in `problems`, when it is not such a number.
int wholeNumberTold(const QSettings& file, const char* key, int fallback, int least, int most,
                    QStringList& problems) {
    const QString text = keyText(file, key);
    if (text.isEmpty())
        return fallback;
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    if (isNumber && value >= least && value <= most)
        return value;
    problems << QStringLiteral("%1: \"%2\" is not a whole number from %3 to %4; %5 is taken.")
                    .arg(keyLabel(key), text)
                    .arg(least)
                    .arg(most)
                    .arg(fallback);
    return fallback;
}

station::RuleSettings qualityOf(const QSettings& file, QStringList& problems) {
    station::RuleSettings quality;
    quality.alarmStreak =
        wholeNumberOf(file, QLatin1String(StationSettings::AlarmStreakKey),
                      station::DefaultAlarmStreak, 1, std::numeric_limits<int>::max());
    quality.baselineCount =
        wholeNumberTold(file, StationSettings::BaselineCountKey, station::DefaultBaselineCount,
                        station::MinBaselineCount, StationSettings::MaxBaselineCount, problems);
    if (file.contains(QLatin1String(StationSettings::RulesKey))) {
        QStringList unknown;
        quality.rules = station::parseRuleList(keyText(file, StationSettings::RulesKey), &unknown);
        if (!unknown.isEmpty())
            problems << QStringLiteral("%1: unknown rule %2; the rules are %3.")
                            .arg(keyLabel(StationSettings::RulesKey),
                                 QStringLiteral("\"%1\"").arg(
                                     unknown.join(QStringLiteral("\", \""))),
                                 station::ruleListText(station::RuleSet::all()));
    }
    quality.ewmaLambda =
        decimalOf(file, StationSettings::EwmaLambdaKey, station::DefaultEwmaLambda, 0, 1, problems);
    quality.ewmaL = decimalOf(file, StationSettings::EwmaLKey, station::DefaultEwmaL, 0,
                              StationSettings::MaxEwmaL, problems);
    return quality;
}

} // namespace

StationSettings StationSettings::load(const QString& programDirectory) {
    StationSettings settings;
    const QString path = filePath(programDirectory);
    if (QFileInfo::exists(path)) {
        QSettings file(path, QSettings::IniFormat);
        settings.m_defaultPassword =
            file.value(QStringLiteral("Password/DefaultPassword")).toString().trimmed();
        settings.m_reconnectSeconds =
            wholeNumberOf(file, QLatin1String(ReconnectSecondsKey), 0, 0, MaxReconnectSeconds);
        settings.m_syncSeconds = wholeNumberOf(file, QLatin1String(SyncSecondsKey),
                                               DefaultSyncSeconds, 0, MaxSyncSeconds);
        settings.m_quality = qualityOf(file, settings.m_problems);
        file.beginGroup(QStringLiteral("SerialPorts"));
        for (const QString& key : file.childKeys()) {
            bool isPort = false;
            const int port = key.startsWith(QStringLiteral("COM")) ? key.mid(3).toInt(&isPort) : 0;
            const QString device = file.value(key).toString().trimmed();
            if (isPort && !device.isEmpty())
                settings.m_serialDevices.insert(port, device);
        }
    }
    if (settings.m_defaultPassword.isEmpty())
        settings.m_defaultPassword = QString::fromLatin1(BuiltInDefaultPassword);
    return settings;
}

QString StationSettings::serialDevice(int portNumber) const {
    return m_serialDevices.value(portNumber, platformSerialDevice(portNumber));
}

QString StationSettings::filePath(const QString& programDirectory) {
    return QDir(programDirectory).filePath(QString::fromLatin1(FileName));
}

QString StationSettings::platformSerialDevice(int portNumber) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

} // namespace model
