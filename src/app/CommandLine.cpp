/*
 * Turns the program's arguments into a CommandLine that either lets the station run with its
 * options or carries text to print and an exit code; nothing is printed and the process is not
 * ended here. Parsing comes first, then most conflicts between options, then help and version, and
 * last the values that depend on directories and files. Each failure returns at once with a result
 * of its own, so options gathered up to then are dropped. The helpers above parseCommandLine only
 * build these texts and results.
 */
#include "app/CommandLine.h"

#include "model/StationSettings.h"
#include "station/StationTexts.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace app {

namespace {

// The parser runs before the application object exists, so it cannot know the program's name.
QString helpText(const QCommandLineParser& parser) {
    return parser.helpText().replace(QStringLiteral("<executable_name>"),
                                     QStringLiteral("tintavo5-monitor"));
}

// For mistakes in the arguments themselves: the problem is followed by the whole help text, which
// is why the parser with its declared options is passed in. It starts from a new CommandLine, so
// nothing the caller has filled in survives.
CommandLine usageError(const QString& problem, const QCommandLineParser& parser) {
    CommandLine result;
    result.exitCode = ExitUsage;
    result.standardError =
        QStringLiteral("tintavo5-monitor: ") + problem + u'\n' + helpText(parser);
    return result;
}

// For arguments that are well formed but name a file or directory that cannot be used. The exit
// code is the same as for a usage error, but the help is left out because it would only push the
// one useful line out of sight.
CommandLine fatal(const QString& problem) {
    CommandLine result;
    result.exitCode = ExitUsage;
    result.standardError = QStringLiteral("tintavo5-monitor: ") + problem + u'\n';
    return result;
}

// How to watch what a station publishes, with the broker's own client.
constexpr auto WatchCommand = "mosquitto_sub -v -t 'tintavo5/#'";

QString publishingNote() {
    return QStringLiteral("\nPublishing to an MQTT broker is set in section [Mqtt] of the station "
                          "settings:\n  Broker, TopicPrefix, ClientId, Username, PasswordFile, "
                          "CaFile, CertFile, KeyFile,\n  Qos, QueueLimit (no Broker: publishing "
                          "is off). --mqtt <url> gives the Broker.\nWatch what the station "
                          "publishes with\n  %1 -h <broker host> -p <port>\n")
        .arg(QLatin1String(WatchCommand));
}

QString exitCodeNote() {
    return QStringLiteral("\nExit code 3: a run lost rows that its data files could not take (a "
                          "full disk, a directory\ngone), however the program was ended; "
                          "[Run] SyncSeconds of the station settings\nsays how often the data "
                          "files are synced to the disk (default 1, 0: never).\n");
}

// Asks defaultStationDirectories just as parseCommandLine does without --program-dir, so the help
// shows the paths that such a start would use on this machine.
QString programDirectoryNote(const QString& executableDirectory) {
    const StationDirectories directories = defaultStationDirectories(executableDirectory);
    // Both paths go into one arg() call, which replaces %1 and %2 in a single pass. With two
    // chained calls, a first path that itself contains "%2" would be altered by the second.
    QString note =
        QStringLiteral("\nWithout --program-dir the station keeps StartupFile.cfg, "
                       "IPComboBox.ini and pwprt.zip in\n  %1\nand reads its "
                       "settings from\n  %2\n")
            .arg(QDir::toNativeSeparators(directories.program),
                 QDir::toNativeSeparators(model::StationSettings::filePath(directories.settings)));
    // Two different directories mean an installed station, whose files live apart from the
    // program. When they are equal, the note below names the station directory that was looked for
    // instead.
    if (directories.program != directories.settings)
        return note + QStringLiteral("This is an installed station: every account of this "
                                     "machine uses these files.\nThe operators need write "
                                     "access to the station directory (through their\ngroup); "
                                     "the program's directory is only read.\n");
    return note +
           QStringLiteral("The program's own directory holds both: there is no station "
                          "directory\n  %1\n(an installed station keeps its files there, "
                          "shared by every account of the\nmachine).\n")
               .arg(QDir::toNativeSeparators(installedStationDirectory(executableDirectory)));
}

} // namespace

// The arguments must begin with the program's name, as QCoreApplication::arguments() does, because
// parse() skips the first entry. The executable's directory is needed only for the default
// directories and the help text.
CommandLine parseCommandLine(const QStringList& arguments, const QString& executableDirectory) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        station::ProgramTitle +
        QStringLiteral(": monitoring station for up to eight colour sensors."));
    // Help and version are declared as ordinary options because their text is returned to the
    // caller in the result.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    const QCommandLineOption programDir(
        QStringLiteral("program-dir"),
        QStringLiteral("Keeps the station's own files (start-up file, address history, password "
                       "file) and reads its station settings in <dir>."),
        QStringLiteral("dir"));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("After the start-up file, loads <file> as File > Load does."),
        QStringLiteral("file"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Starts a run once the window is up, as Run > "
                                                  "Start does."));
    const QCommandLineOption quitWhenDone(
        QStringLiteral("quit-when-done"),
        QStringLiteral("With --start: answers every popup on stderr instead of waiting for an "
                       "operator and quits when the run ends; exit code 0 when the run got to "
                       "its measurements, 1 when it did not start, 3 when it lost rows."));
    const QCommandLineOption screenshots(
        QStringLiteral("screenshots"),
        QStringLiteral("With --start: saves view1.png to view4.png of the four views into <dir> "
                       "when the run has ended."),
        QStringLiteral("dir"));
    const QCommandLineOption exitAfterStartup(
        QStringLiteral("exit-after-startup"),
        QStringLiteral("Starts up, shows the main window, then exits with 0 (a check that the "
                       "station starts, for example without a display)."));
    const QCommandLineOption mqtt(
        QStringLiteral("mqtt"),
        QStringLiteral("Publishes every measurement, the sensors' states and the run to the MQTT "
                       "broker <url> (mqtt://host:port, or mqtts://host:port for TLS), in place "
                       "of Broker in section [Mqtt] of the station settings."),
        QStringLiteral("url"));
    const QCommandLineOption review(
        QStringLiteral("review"),
        QStringLiteral("Opens the data files named after the options in a review window, with no "
                       "station window (File > Open Recorded Run... does it in the station)."));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("With --review: saves the review window's picture as <png> and exits (1 "
                       "when no file could be read)."),
        QStringLiteral("png"));
    parser.addOptions({help, version, programDir, config, start, quitWhenDone, screenshots,
                       exitAfterStartup, mqtt, review, screenshot});
    // Made before parse() and asked for its values after it, on the same parser; keep it between
    // the other declarations and the parse.
    const history::HistoryOptions historyOptions(parser);
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("With --review: the data files to review."),
                                 QStringLiteral("[FILE...]"));

    // parse() only reports failure, whereas process() would print and exit by itself and needs an
    // application object. As this comes before help is looked at, --help next to an unknown option
    // gives the usage error on standard error.
    if (!parser.parse(arguments))
        return usageError(parser.errorText(), parser);
    if (parser.isSet(review) && parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("--review needs at least one data file"), parser);
    // The checks in this group also come before help and version: "--screenshot a.png --help" is
    // refused, while "--quit-when-done --help" shows the help because its check comes later.
    if (parser.isSet(screenshot) && !parser.isSet(review))
        return usageError(QStringLiteral("--screenshot needs --review"), parser);
    if (parser.isSet(review) && (parser.isSet(start) || parser.isSet(exitAfterStartup)))
        return usageError(QStringLiteral("--review opens no station: it takes no --start or "
                                         "--exit-after-startup"),
                          parser);
    // Only --review takes file names. Without this check a stray word would be ignored silently;
    // "tintavo5-monitor line.cfg" is refused with that word in the message, so a forgotten
    // --config is noticed.
    if (!parser.isSet(review) && !parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()),
            parser);

    CommandLine result;
    // Help is tested before version, so it wins when both are given. Both return before any
    // directory or file named in the arguments is examined.
    if (parser.isSet(help)) {
        result.standardOutput = helpText(parser) + programDirectoryNote(executableDirectory) +
                                exitCodeNote() + publishingNote();
        return result;
    }
    if (parser.isSet(version)) {
        result.standardOutput =
            QStringLiteral("tintavo5-monitor %1\n").arg(QStringLiteral(PROJECT_VERSION));
        return result;
    }

    StationOptions& options = result.options;
    // The history options report their own mistakes as a failure with a reason, which gets the
    // same treatment as any other usage error.
    const station::Result<history::HistoryRequest> historyRequest = historyOptions.read(parser);
    if (!historyRequest)
        return usageError(historyRequest.failure().reason, parser);
    options.history = *historyRequest;
    // This conflict can be tested only now, because the kind of history request is known only
    // after read().
    if (options.history.kind != history::HistoryRequest::Kind::None &&
        (parser.isSet(review) || parser.isSet(start) || parser.isSet(exitAfterStartup)))
        return usageError(QStringLiteral("--history and --history-import open no window: they "
                                         "take no --review, --start or --exit-after-startup"),
                          parser);
    // These paths stay as typed, unlike the directories and the configuration file below, so
    // relative ones depend on the working directory at the time they are opened.
    if (parser.isSet(review))
        options.reviewFiles = parser.positionalArguments();
    // value() gives an empty string for an option that was not set, so an empty path here means
    // that no picture was asked for.
    options.reviewScreenshot = parser.value(screenshot);
    options.startRun = parser.isSet(start);
    options.quitWhenDone = parser.isSet(quitWhenDone);
    options.exitAfterStartup = parser.isSet(exitAfterStartup);
    // Because --start is already excluded with --review and with a history request, this also
    // refuses --quit-when-done or --screenshots in those modes: "--review a.dat --quit-when-done"
    // ends here.
    if ((options.quitWhenDone || parser.isSet(screenshots)) && !options.startRun)
        return usageError(QStringLiteral("--quit-when-done and --screenshots need --start"),
                          parser);

    // A directory given by hand serves for both the station's own files and its settings, and must
    // exist already. It is made absolute so that a later change of working directory cannot
    // redirect it. The default directories may differ from each other and are not tested here.
    if (parser.isSet(programDir)) {
        const QFileInfo directory(parser.value(programDir));
        if (!directory.isDir())
            return fatal(QStringLiteral("the program directory \"%1\" does not exist")
                             .arg(parser.value(programDir)));
        options.programDirectory = directory.absoluteFilePath();
        options.settingsDirectory = options.programDirectory;
    } else {
        const StationDirectories directories = defaultStationDirectories(executableDirectory);
        options.programDirectory = directories.program;
        options.settingsDirectory = directories.settings;
    }

    // The file is opened only to prove that it can be read, and is closed again at the end of this
    // block; its contents are not looked at. A missing file gets its own message, while a
    // directory exists but is no regular file and so gets "cannot read".
    if (parser.isSet(config)) {
        const QString path = parser.value(config);
        const QFileInfo info(path);
        QFile file(path);
        if (!info.exists())
            return fatal(QStringLiteral("the configuration file \"%1\" does not exist").arg(path));
        if (!info.isFile() || !file.open(QIODevice::ReadOnly))
            return fatal(QStringLiteral("cannot read the configuration file \"%1\"").arg(path));
        options.configurationFile = QFileInfo(path).absoluteFilePath();
    }

    if (parser.isSet(mqtt))
        options.mqttBroker = parser.value(mqtt);

    // mkpath() creates missing parents too and succeeds when the directory is already there. It
    // comes after the other checks so that a command line they refuse leaves no new directory
    // behind.
    if (parser.isSet(screenshots)) {
        options.screenshotDirectory = QFileInfo(parser.value(screenshots)).absoluteFilePath();
        if (!QDir().mkpath(options.screenshotDirectory))
            return fatal(QStringLiteral("cannot create the screenshot directory \"%1\"")
                             .arg(options.screenshotDirectory));
    }
    // Reached only when every check has passed; help, version and all failures have returned
    // before this point without setting it.
    result.run = true;
    return result;
}

} // namespace app
