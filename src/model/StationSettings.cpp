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
        settings.m_alarmStreak =
            wholeNumberOf(file, QLatin1String(AlarmStreakKey), station::DefaultAlarmStreak, 1,
                          std::numeric_limits<int>::max());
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
