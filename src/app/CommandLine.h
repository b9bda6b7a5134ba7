#pragma once

#include <QString>
#include <QStringList>

namespace app {

// What the command line asks of the station. Without options the station behaves exactly as an
// operator starting it by hand expects.
struct StationOptions {
    QString programDirectory;  // where the station keeps its own files
    QString configurationFile; // loaded after the start-up file, as File > Load does
    bool startRun = false;     // start a run once the window is up
    bool quitWhenDone = false; // with startRun: quit when that run ends, without popups
    bool exitAfterStartup = false;
    QString screenshotDirectory; // with startRun: a PNG of each view when the run has ended
};

// The outcome of reading the command line: either options to run with, or an answer to print and
// an exit code (help, version, a mistake).
struct CommandLine {
    bool run = false;
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
    StationOptions options;
};

constexpr int ExitUsage = 2;      // the command line cannot be followed
constexpr int ExitRunNotDone = 1; // --quit-when-done: the run never reached its loop

// The directory the station uses when none is given: the program's own directory, or the
// per-user configuration directory when the program's directory cannot be written (an installed
// station).
QString defaultProgramDirectory(const QString& executableDirectory);

// Reads the arguments (the program name first).
CommandLine parseCommandLine(const QStringList& arguments, const QString& executableDirectory);

} // namespace app
