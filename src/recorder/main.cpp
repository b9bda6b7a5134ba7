// tintavo5-recorder: the station's run without a display, for the service manager.

#include "platform/ProgramStart.h"
#include "platform/TerminationSignals.h"
#include "recorder/Recorder.h"
#include "recorder/RecorderOptions.h"
#include "recorder/RecorderPlan.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const recorder::RecorderCommandLine commandLine =
        recorder::parseRecorderCommandLine(arguments, platform::executableDirectory(argv[0]));
    platform::printTo(stdout, commandLine.standardOutput);
    platform::printTo(stderr, commandLine.standardError);
    if (!commandLine.run)
        return commandLine.exitCode;
    const recorder::RecorderOptions& options = commandLine.options;

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tintavo5-recorder"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    const auto info = [](const QString& line) {
        platform::printTo(stdout, line + u'\n');
    };
    const auto problem = [](const QString& line) {
        platform::printTo(stderr, line + u'\n');
    };
    if (options.history.kind != history::HistoryRequest::Kind::None)
        return history::answerHistoryRequest(options.history, options.settingsDirectory,
                                             options.programDirectory, info, problem);

    const QDateTime startTime = QDateTime::currentDateTime();
    const recorder::RecorderPlan plan = recorder::planRecording(options, startTime);
    if (options.checkOnly || !plan.problems.isEmpty()) {
        for (const QString& line : plan.summary)
            info(line);
        for (const QString& line : plan.problems)
            problem(line);
        if (!plan.problems.isEmpty()) {
            problem(QStringLiteral("refused: nothing was connected"));
            return recorder::ExitRefused;
        }
        info(QStringLiteral("check passed"));
        return recorder::ExitNormal;
    }

    info(QStringLiteral("tintavo5-recorder %1: line %2, configuration %3")
             .arg(QStringLiteral(PROJECT_VERSION), plan.lineName, options.configurationFile));
    for (const QString& line : plan.summary.mid(1))
        info(line);
    int code = recorder::ExitNormal;
    {
        recorder::Recorder recorder(options, plan, startTime, info, problem);
        QObject::connect(&recorder, &recorder::Recorder::ended, &application,
                         [](int exitCode) { QCoreApplication::exit(exitCode); });
        const platform::TerminationSignals signals([&recorder](int) { recorder.stop(); });
        // From the event loop, so that a run refused at once still ends the loop.
        QTimer::singleShot(0, &recorder, [&recorder] {
            if (!recorder.start())
                QCoreApplication::exit(recorder::ExitRefused);
        });
        code = QCoreApplication::exec();
    }
    // The links and set-ups the run let go of wait for the event loop to delete them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
