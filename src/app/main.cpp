#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/RecordedRuns.h"
#include "app/StationPublishing.h"
#include "app/StationRunHistory.h"
#include "configuration/ConfigurationFiles.h"
#include "configuration/ConfigurationPanelActions.h"
#include "model/StationSettings.h"
#include "platform/ProgramStart.h"
#include "platform/TerminationSignals.h"
#include "ui/popups/QtPopupService.h"
#include "ui/popups/UnattendedPopupService.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

namespace {

// Qt ends the process without a word when it cannot reach a display; say why first.
bool displayReachable() {
#if defined(Q_OS_LINUX)
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

void saveScreenshots(window::StationWindow& window, const QString& directory) {
    ui::flushPendingDisplay();
    for (int view = 1; view <= ui::AllViewCount; ++view) {
        app::ShowView(window, view);
        window.panels.mainWindow()->grab().save(
            QDir(directory).filePath(QStringLiteral("view%1.png").arg(view)));
    }
    app::ShowView(window, 1);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("tintavo5-monitor"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::CommandLine commandLine =
        app::parseCommandLine(arguments, platform::executableDirectory(argv[0]));
    platform::printTo(stdout, commandLine.standardOutput);
    platform::printTo(stderr, commandLine.standardError);
    if (!commandLine.run)
        return commandLine.exitCode;
    const app::StationOptions& options = commandLine.options;
    if (options.history.kind != history::HistoryRequest::Kind::None) {
        // Asked on the command line: no window and no display needed.
        QCoreApplication application(argc, argv);
        return history::answerHistoryRequest(
            options.history, options.settingsDirectory, options.programDirectory,
            [](const QString& line) { platform::printTo(stdout, line + u'\n'); },
            [](const QString& line) {
                platform::printTo(stderr, QStringLiteral("tintavo5-monitor: ") + line + u'\n');
            });
    }

    if (!displayReachable()) {
        platform::printTo(stderr,
                          QStringLiteral("tintavo5-monitor: no display found (DISPLAY is not set); "
                                         "set QT_QPA_PLATFORM=offscreen to run without one.\n"));
        return app::ExitStartFailed;
    }
    QApplication application(argc, argv);
    ui::QtPopupService operatorPopups;
    const auto tellOnStderr = [](const QString& line) {
        platform::printTo(stderr, QStringLiteral("tintavo5-monitor: ") + line + u'\n');
    };
    if (!options.reviewFiles.isEmpty())
        return app::ReviewRecordedRuns(
            options.reviewFiles, options.reviewScreenshot,
            options.configurationFile.isEmpty()
                ? configuration::startupFilePathIn(options.programDirectory)
                : options.configurationFile,
            model::StationSettings::load(options.settingsDirectory).quality(), operatorPopups,
            tellOnStderr);
    // Only the main window's close box ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    ui::UnattendedPopupService popups(options.quitWhenDone ? nullptr : &operatorPopups,
                                      tellOnStderr);
    model::StationModel state;
    window::StationWindow window(state, popups);
    std::unique_ptr<app::Workstation> workstation =
        app::StartStation(window, options.programDirectory, options.settingsDirectory);
    if (!workstation)
        return app::ExitStartFailed;
    operatorPopups.setFallbackParent(window.panels.mainWindow());
    app::StationPublishing publishing(window);
    publishing.start(options.mqttBroker);
    app::TellStationSettingsProblems(window);
    app::StationRunHistory runHistory(window, options.quitWhenDone);
    runHistory.start(options.configurationFile.isEmpty()
                         ? configuration::startupFilePathIn(options.programDirectory)
                         : options.configurationFile);

    if (!options.configurationFile.isEmpty()) {
        configuration::LoadConfiguration(window, options.configurationFile);
        configuration::RefreshConfigurationState(window);
    }

    // A signal ends the station as the close box does; from then on nobody answers popups.
    bool terminated = false;
    const platform::TerminationSignals signals([&](int) {
        terminated = true;
        runHistory.endedBySignal();
        popups.setAttended(nullptr);
        ui::closeModalDialogs();
        app::CloseMainWindow(*workstation);
    });

    // A run that lost rows makes the exit code say so, however the program ends.
    bool rowsLost = false;
    QObject::connect(&workstation->run, &monitoring::RunController::finished,
                     window.panels.mainWindow(), [&] {
                         for (const station::SensorState& sensor : window.model().sensors())
                             rowsLost = rowsLost || sensor.lostRows > 0;
                     });

    if (options.startRun) {
        // When the run has ended: the screenshots, and with --quit-when-done the program's end.
        QObject::connect(
            &workstation->run, &monitoring::RunController::finished, window.panels.mainWindow(),
            [&](bool reachedLoop) {
                if (!options.screenshotDirectory.isEmpty())
                    saveScreenshots(window, options.screenshotDirectory);
                if (!options.quitWhenDone)
                    return;
                if (!reachedLoop) {
                    const QString reason = terminated ? QStringLiteral("it was ended by a signal")
                                                      : popups.lastUnattendedText().simplified();
                    platform::printTo(
                        stderr, QStringLiteral("tintavo5-monitor: the run did not start: %1\n")
                                    .arg(reason));
                }
                app::QuitAfterPostedPopups(window.panels.mainWindow());
            },
            Qt::SingleShotConnection);
        QTimer::singleShot(0, window.panels.mainWindow(),
                           [&window] { window.panels.menuBar().runStart->trigger(); });
    }
    if (options.exitAfterStartup)
        QTimer::singleShot(0, window.panels.mainWindow(),
                           [&window] { window.panels.mainWindow()->close(); });
    const int code = app::RunStation(publishing);
    runHistory.end();
    app::EndStation(std::move(workstation));
    if (rowsLost)
        return app::ExitRowsLost;
    // With --quit-when-done the code says whether the run got to its measurements, however the
    // program was ended.
    if (options.quitWhenDone)
        return window.model().runReachedLoop() ? app::ExitNormal : app::ExitRunNotDone;
    return code;
}
