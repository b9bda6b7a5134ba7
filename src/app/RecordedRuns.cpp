#include "app/RecordedRuns.h"

#include "configuration/ConfigurationFiles.h"
#include "configuration/IniDocument.h"
#include "model/StationSettings.h"
#include "ui/popups/PopupService.h"
#include "window/StationWindow.h"

#include <QApplication>
#include <QDir>

namespace app {

namespace {

const QString ReviewTitle = QStringLiteral("Recorded Runs");
// A screenshot shows every file as far as this allows.
constexpr int ScreenshotMaximumHeight = 1600;

} // namespace

review::ToleranceLookup toleranceLookupOf(const station::Configuration& configuration) {
    return [configuration](const QString& sensorName) -> std::optional<qint32> {
        std::optional<qint32> found;
        for (const station::SensorConfiguration& sensor : configuration.sensors) {
            if (sensor.sensorName != sensorName)
                continue;
            if (sensor.enable)
                return sensor.deltaCTolerance;
            if (!found)
                found = sensor.deltaCTolerance;
        }
        return found;
    };
}

void OpenRecordedRun(window::StationWindow& station) {
    ui::FileSelectRequest request;
    request.title = QStringLiteral("Open Recorded Run");
    request.allowMakeDirectory = false;
    const QStringList paths = station.popups().selectFiles(request);
    if (paths.isEmpty())
        return;
    // The window belongs to the main window, so it goes when the station ends.
    auto* window = new review::ReviewWindow(
        station.popups(), toleranceLookupOf(configuration::readConfigurationPanels(station.panels)),
        station.panels.mainWindow());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setRuleSettings(
        model::StationSettings::load(station.model().settingsDirectory()).quality());
    const QStringList failures = window->openFiles(paths);
    if (!failures.isEmpty())
        station.popups().message(ReviewTitle, failures.join(u'\n'));
    if (window->fileCount() == 0) {
        delete window;
        return;
    }
    window->show();
}

int ReviewRecordedRuns(const QStringList& files, const QString& screenshot,
                       const QString& configurationPath, const station::RuleSettings& rules,
                       ui::PopupService& popups, const std::function<void(const QString&)>& tell) {
    // A missing or unreadable file gives the defaults, as at start-up.
    const configuration::IniDocument::ReadResult read =
        configuration::IniDocument::readFromFile(configurationPath);
    review::ReviewWindow window(popups,
                                toleranceLookupOf(configuration::fromDocument(read.document)));
    window.setRuleSettings(rules);
    const QStringList failures = window.openFiles(files);
    for (const QString& failure : failures)
        tell(failure);
    // What the window shows as left out of each file, in its words.
    for (int file = 0; file < window.fileCount(); ++file)
        for (const QString& line : window.file(file).problemLines())
            tell(QDir::toNativeSeparators(window.file(file).run.path()) + QStringLiteral(": ") +
                 line);
    if (!screenshot.isEmpty()) {
        if (window.fileCount() == 0)
            return 1;
        window.show();
        window.fitHeightToContent(ScreenshotMaximumHeight);
        QApplication::processEvents();
        if (!window.grab().save(screenshot)) {
            tell(QStringLiteral("the picture could not be saved as %1").arg(screenshot));
            return 1;
        }
        return 0;
    }
    window.show();
    if (!failures.isEmpty())
        popups.message(ReviewTitle, failures.join(u'\n'));
    QApplication::setQuitOnLastWindowClosed(true);
    return QApplication::exec();
}

} // namespace app
