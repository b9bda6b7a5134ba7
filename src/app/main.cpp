#include "app/Tintavo5MonitoringV10.h"
#include "app/model/StationModel.h"
#include "ui/popups/QtPopupService.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char* argv[]) {
    if (!displayReachable()) {
        std::fputs("tintavo5-monitor: no display found (DISPLAY is not set); "
                   "set QT_QPA_PLATFORM=offscreen to run without one.\n",
                   stderr);
        return app::ExitStartFailed;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tintavo5-monitor"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    // Only the main window's close box ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("TINTAVO5-Monitoring V1.0: monitoring station "
                                                    "for up to eight colour sensors."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption exitAfterStartup(
        QStringLiteral("exit-after-startup"),
        QStringLiteral("Start up, show the main window, then exit with 0 (a check that the "
                       "station starts, for example without a display)."));
    parser.addOption(exitAfterStartup);
    parser.process(application);

    ui::QtPopupService popups;
    station::StationModel model(popups);
    if (!app::StartStation(model))
        return app::ExitStartFailed;
    popups.setFallbackParent(model.panels.mainp());
    if (parser.isSet(exitAfterStartup))
        QTimer::singleShot(0, model.panels.mainp(), [&model] { model.panels.mainp()->close(); });
    return app::RunStation(model);
}
