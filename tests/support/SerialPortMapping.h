#pragma once

#include "model/StationSettings.h"

#include <QSettings>
#include <QString>

// Maps serial port number `port` to `device` in the station settings file of `settingsDirectory`,
// as an administrator would, so that a run opens a simulated sensor's pseudo-terminal.
inline void mapSerialPort(const QString& settingsDirectory, int port, const QString& device) {
    QSettings settings(model::StationSettings::filePath(settingsDirectory), QSettings::IniFormat);
    settings.setValue(QStringLiteral("SerialPorts/COM%1").arg(port), device);
}
