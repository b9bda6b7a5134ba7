#pragma once

#include <QString>

namespace model {

// Where a station or recorder started without --program-dir keeps its files. An installed station
// has a station directory, made by the installation and shared by every account of the machine:
// its own files (start-up file, server history, password file) lie there, and it reads its
// settings file where the installation puts it (beside the program, or the directory the build
// was configured with), where the administrator edits it; the program's directory is only read.
// A station run where it was built, or from a directory of its own, keeps both in the program's
// directory. Which it is depends on the installation alone, never on the account that starts it.
struct StationDirectories {
    QString program;  // the station's own files
    QString settings; // the station settings file
};
StationDirectories defaultStationDirectories(const QString& executableDirectory);
// The station directory of an installation whose program lies in `executableDirectory`.
QString installedStationDirectory(const QString& executableDirectory);

} // namespace model
