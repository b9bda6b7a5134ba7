#include "model/StationSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace model {

namespace {

// A count of seconds from the settings file, at most `most`; `fallback` when it is missing,
// unreadable or negative.
int secondsOf(const QSettings& file, const QString& key, int fallback, int most) {
    bool isNumber = false;
    const int seconds = file.value(key).toString().trimmed().toInt(&isNumber);
    return isNumber && seconds >= 0 ? std::min(seconds, most) : fallback;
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
            secondsOf(file, QLatin1String(ReconnectSecondsKey), 0, MaxReconnectSeconds);
        settings.m_syncSeconds =
            secondsOf(file, QLatin1String(SyncSecondsKey), DefaultSyncSeconds, MaxSyncSeconds);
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
