#include "recorder/RecorderOptions.h"

#include "model/StationDirectories.h"
#include "model/StationSettings.h"
#include "recorder/RecorderSettings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace recorder {

namespace {

const QString ProgramName = QStringLiteral("tintavo5-recorder");

QString helpText(const QCommandLineParser& parser) {
    return parser.helpText().replace(QStringLiteral("<executable_name>"), ProgramName);
}

RecorderCommandLine refused(const QString& problem, const QString& usage = {}) {
    RecorderCommandLine result;
    result.exitCode = ExitRefused;
    result.standardError = ProgramName + QStringLiteral(": ") + problem + u'\n' + usage;
    return result;
}

QString answersNote(const QString& settingsFile) {
    return QStringLiteral(
               "\nNobody answers a recorder's questions. It takes them from section [%1] of\n  %2\n"
               "  Parameter6 ... Parameter10  the answers to product parameters 6 to 10\n"
               "  %3  yes: a sensor that does not answer at the start is left out;\n"
               "    no (default): the run ends and the recorder exits with 1\n"
               "It never overwrites a data file: with automatic names it refuses to start when "
               "one exists;\nwith manual names the files are named after the start time in the "
               "output directory.\nIt publishes below <TopicPrefix>/<configuration name>.\n"
               "Exit codes: 0 ended (or SIGTERM/SIGINT), 1 the run did not start, 2 refused, "
               "3 rows lost.\n")
        .arg(QLatin1String(RecorderSettings::Section), QDir::toNativeSeparators(settingsFile),
             QLatin1String(RecorderSettings::GoOnWithoutSensorKey));
}

} // namespace

RecorderCommandLine parseRecorderCommandLine(const QStringList& arguments,
                                             const QString& executableDirectory) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Records a configuration's sensors without a display, as the station's run does, until "
        "the run ends or SIGTERM or SIGINT arrives. One line per event on stdout (problems on "
        "stderr)."));
    parser.addPositionalArgument(QStringLiteral("configuration"),
                                 QStringLiteral("The configuration file (.cfg) to run."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("Checks the configuration and the settings, says what is wrong and exits "
                       "with 0 or 2, without connecting anything."));
    const QCommandLineOption programDir(
        QStringLiteral("program-dir"),
        QStringLiteral("Reads the station settings in <dir> (as the station's --program-dir)."),
        QStringLiteral("dir"));
    const QCommandLineOption mqtt(
        QStringLiteral("mqtt"),
        QStringLiteral("Publishes to the MQTT broker <url>, in place of Broker in [Mqtt]."),
        QStringLiteral("url"));
    parser.addOptions({help, version, check, programDir, mqtt});
    const history::HistoryOptions historyOptions(parser);

    if (!parser.parse(arguments))
        return refused(parser.errorText(), helpText(parser));
    const model::StationDirectories defaults =
        model::defaultStationDirectories(executableDirectory);
    RecorderCommandLine result;
    if (parser.isSet(help)) {
        result.standardOutput =
            helpText(parser) + answersNote(model::StationSettings::filePath(defaults.settings));
        return result;
    }
    if (parser.isSet(version)) {
        result.standardOutput = ProgramName + u' ' + QStringLiteral(PROJECT_VERSION) + u'\n';
        return result;
    }
    const station::Result<history::HistoryRequest> historyRequest = historyOptions.read(parser);
    if (!historyRequest)
        return refused(historyRequest.failure().reason, helpText(parser));
    const bool askingHistory = historyRequest->kind != history::HistoryRequest::Kind::None;
    if (parser.positionalArguments().size() != (askingHistory ? 0 : 1))
        return refused(askingHistory ? QStringLiteral("--history and --history-import take no "
                                                      "configuration file")
                                     : QStringLiteral("give one configuration file"),
                       helpText(parser));

    RecorderOptions& options = result.options;
    options.history = *historyRequest;
    options.checkOnly = parser.isSet(check);
    if (parser.isSet(mqtt))
        options.mqttBroker = parser.value(mqtt);
    if (parser.isSet(programDir)) {
        const QFileInfo directory(parser.value(programDir));
        if (!directory.isDir())
            return refused(QStringLiteral("the program directory \"%1\" does not exist")
                               .arg(parser.value(programDir)));
        options.programDirectory = directory.absoluteFilePath();
        options.settingsDirectory = options.programDirectory;
    } else {
        options.programDirectory = defaults.program;
        options.settingsDirectory = defaults.settings;
    }
    if (askingHistory) {
        result.run = true;
        return result;
    }
    const QFileInfo configuration(parser.positionalArguments().first());
    if (!configuration.isFile())
        return refused(QStringLiteral("the configuration file \"%1\" does not exist")
                           .arg(configuration.filePath()));
    options.configurationFile = configuration.absoluteFilePath();
    result.run = true;
    return result;
}

} // namespace recorder
