#pragma once

#include "history/HistoryCommand.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace recorder {

// Exit codes of the recorder.
constexpr int ExitNormal = 0;     // the run ended, or was ended by SIGTERM or SIGINT
constexpr int ExitRunNotDone = 1; // the run did not get to its measurements
constexpr int ExitRefused = 2;    // the command line, configuration or settings cannot be followed
constexpr int ExitRowsLost = 3;   // rows could not be written to a data file

// What the command line asks of the recorder.
struct RecorderOptions {
    QString configurationFile;         // the configuration the recorder runs
    QString programDirectory;          // where the station keeps its own files
    QString settingsDirectory;         // where the station settings file is read
    std::optional<QString> mqttBroker; // --mqtt: the broker, in place of [Mqtt] Broker
    bool checkOnly = false;            // --check: validate and say, connect nothing
    history::HistoryRequest history;   // --history, --history-import: asked instead of a run
};

// Either options to run with, or an answer to print and an exit code.
struct RecorderCommandLine {
    bool run = false;
    int exitCode = ExitNormal;
    QString standardOutput;
    QString standardError;
    RecorderOptions options;
};

// Reads the arguments (the program name first).
RecorderCommandLine parseRecorderCommandLine(const QStringList& arguments,
                                             const QString& executableDirectory);

} // namespace recorder
