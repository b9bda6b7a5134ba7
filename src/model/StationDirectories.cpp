#include "model/StationDirectories.h"

#include <QDir>
#include <QFileInfo>

namespace model {

QString installedStationDirectory(const QString& executableDirectory) {
    // Where the installation puts it, as seen from the program's directory (or absolute).
    return QDir::cleanPath(
        QDir(executableDirectory).filePath(QStringLiteral(TINTAVO5_STATION_DIR)));
}

StationDirectories defaultStationDirectories(const QString& executableDirectory) {
    const QString station = installedStationDirectory(executableDirectory);
    if (!QFileInfo(station).isDir())
        return {executableDirectory, executableDirectory};
    const QString settings = QStringLiteral(TINTAVO5_SETTINGS_DIR);
    return {station, settings.isEmpty() ? executableDirectory : settings};
}

} // namespace model
