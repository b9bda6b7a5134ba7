#pragma once

#include "history/HistoryCommand.h"
#include "model/StationDirectories.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// What the command line asks of the station. Without options the station behaves exactly as an
// operator starting it by hand expects.
struct StationOptions {
    QString programDirectory;  // where the station keeps its own files
    QString settingsDirectory; // where it reads its station settings file
    QString configurationFile; // loaded after the start-up file, as File > Load does
    bool startRun = false;     // start a run once the window is up
    bool quitWhenDone = false; // with startRun: quit when that run ends, without popups
    bool exitAfterStartup = false;
    QString screenshotDirectory;       // with startRun: a PNG of each view when the run has ended
    std::optional<QString> mqttBroker; // --mqtt: the broker, in place of [Mqtt] Broker
    QStringList reviewFiles;           // --review: data files to review, with no station window
    QString reviewScreenshot;          // with --review: save the review window's picture, exit
    history::HistoryRequest history;   // --history, --history-import: answered, no window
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
constexpr int ExitRowsLost = 3;   // a run lost rows that its data files could not take

// Where the station keeps its files without --program-dir (shared with the recorder).
using model::defaultStationDirectories;
using model::installedStationDirectory;
using model::StationDirectories;

// Reads the arguments (the program name first).
CommandLine parseCommandLine(const QStringList& arguments, const QString& executableDirectory);

} // namespace app
