#include "app/model/StationSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace station {

namespace {
QString settingsValue(const QString& programDirectory, const QString& key) {
    const QString path = StationSettings::filePath(programDirectory);
    if (!QFileInfo::exists(path))
        return {};
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(key).toString().trimmed();
}
} // namespace

StationSettings StationSettings::load(const QString& programDirectory) {
    StationSettings settings;
    settings.m_programDirectory = programDirectory;
    settings.m_defaultPassword =
        settingsValue(programDirectory, QStringLiteral("Password/DefaultPassword"));
    if (settings.m_defaultPassword.isEmpty())
        settings.m_defaultPassword = QString::fromLatin1(BuiltInDefaultPassword);
    return settings;
}

QString StationSettings::serialDevice(int portNumber) const {
    const QString device =
        settingsValue(m_programDirectory, QStringLiteral("SerialPorts/COM%1").arg(portNumber));
    return device.isEmpty() ? platformSerialDevice(portNumber) : device;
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

} // namespace station
