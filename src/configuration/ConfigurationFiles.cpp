#include "configuration/ConfigurationFiles.h"

#include "configuration/ConfigurationPanelActions.h"
#include "station/StationTexts.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "window/StationWindow.h"

#include <QDir>
#include <QFileInfo>

namespace configuration {

using window::StationWindow;

namespace {

const QString StartupFileName = QStringLiteral("StartupFile.cfg");

enum class FileUse { Load, Save };

ui::FileSelectRequest configurationFileRequest(const StationWindow& window, FileUse use) {
    ui::FileSelectRequest request;
    request.title = QStringLiteral("config");
    request.defaultName = QStringLiteral("config.cfg");
    request.typeList = QStringLiteral("*.cfg");
    request.startDirectory = window.model().programDirectory();
    request.restrictToType = true;
    request.allowMakeDirectory = true;
    request.forSaving = use == FileUse::Save;
    return request;
}

// The settings other subsystems use between runs are also held by the station.
void copyToStation(StationWindow& window, const Configuration& configuration) {
    for (int n = 1; n <= station::SensorCount; ++n)
        window.model().setSensorSettings(n, configuration.sensors[n - 1]);
    for (int n = 1; n <= station::ProductParameterCount; ++n) {
        window.model().setProductParameterEnabled(n, configuration.parameters[n - 1].enable);
        window.model().setProductParameterValue(n, configuration.parameters[n - 1].parameter);
    }
}

// Which control of the configuration panels shows which value of a configuration: the one table
// that reading the panels and showing a configuration on them both walk.
template <typename Config, typename Visit>
void visitPanelControls(const ui::PanelTree& panels, Config& configuration, Visit&& visit) {
    for (int n = 1; n <= station::SensorCount; ++n) {
        const ui::SensorSubPanel* sub = panels.sensorSub(n);
        auto& sensor = configuration.sensors[n - 1];
        visit(sub->name, sensor.sensorName);
        visit(sub->enable, sensor.enable);
        ui::visitLinkControls(sub->linkControls(), sensor.link, visit);
        visit(sub->deltaCTol, sensor.deltaCTolerance);
    }
    const ui::ProductParameterPanel* prodparap = panels.productParameterPanel();
    for (int n = 1; n <= station::ProductParameterCount; ++n) {
        visit(prodparap->enableOf(n), configuration.parameters[n - 1].enable);
        visit(prodparap->paramOf(n), configuration.parameters[n - 1].parameter);
    }
    const ui::OutputFilePanel* outputp = panels.outputFilePanel();
    auto& output = configuration.output;
    visit(outputp->saveToFile, output.saveToFile);
    visit(outputp->directory, output.directory);
    visit(outputp->extension, output.extension);
    visit(outputp->nameManual, output.nameManual);
    visit(outputp->nameAuto, output.nameAuto);
    for (int n = 1; n <= station::ProductParameterCount; ++n)
        visit(outputp->useParamOf(n), output.useParameter[n - 1]);
    for (int i = 1; i <= station::DataItemCount; ++i)
        visit(outputp->saveDataOf(i), output.saveItem[i - 1]);
    const ui::RecordModePanel* recconfp = panels.recordModePanel();
    visit(recconfp->mode, configuration.record.mode);
    visit(recconfp->interval, configuration.record.interval);
    visit(recconfp->count, configuration.record.count);
}

} // namespace

QString startupFilePath(const StationWindow& window) {
    return startupFilePathIn(window.model().programDirectory());
}

QString startupFilePathIn(const QString& programDirectory) {
    return QDir::toNativeSeparators(QDir(programDirectory).filePath(StartupFileName));
}

Configuration readConfigurationPanels(const ui::PanelTree& panels) {
    Configuration configuration;
    visitPanelControls(panels, configuration, ui::ReadFromControls{});
    return configuration;
}

void showConfiguration(ui::PanelTree& panels, const Configuration& configuration) {
    visitPanelControls(panels, configuration, ui::ShowInControls{});
}

bool LoadConfiguration(StationWindow& window, const QString& path) {
    const IniDocument::ReadResult read = IniDocument::readFromFile(path);
    if (read.status == IniDocument::ReadStatus::Unreadable) {
        window.popups().message(station::PopupTitle::Attention,
                                QStringLiteral("The configuration file could not be read:\n%1\n"
                                               "(%2)\nThe settings are left unchanged.")
                                    .arg(QDir::toNativeSeparators(path), read.failure.reason));
        return false;
    }
    // A file that is not there gives every default, as an empty one does.
    const Configuration configuration = fromDocument(read.document);
    copyToStation(window, configuration);
    showConfiguration(window.panels, configuration);
    return true;
}

bool SaveConfiguration(StationWindow& window, const QString& path) {
    const Configuration configuration = readConfigurationPanels(window.panels);
    copyToStation(window, configuration);
    const station::Done written = toDocument(configuration).writeToFile(path);
    if (!written) {
        window.popups().message(station::PopupTitle::Attention,
                                QStringLiteral("The configuration could not be saved to the file\n"
                                               "%1\n(%2)\nA file of that name is left as it was.")
                                    .arg(QDir::toNativeSeparators(path), written.failure().reason));
    }
    return written.ok();
}

void LoadStartupConfiguration(StationWindow& window) {
    const QString path = startupFilePath(window);
    // Without a file, or with one that cannot be read (the operator has been told), the panels
    // start with the values a file without keys would give.
    if (!QFileInfo::exists(path) || !LoadConfiguration(window, path))
        showConfiguration(window.panels, defaultConfiguration());
    RefreshConfigurationState(window);
}

void fileMenuTriggered(StationWindow& window, QAction* item) {
    const ui::MainMenuBar& menu = window.panels.menuBar();
    if (item == menu.fileLoad) {
        const auto path =
            window.popups().selectFile(configurationFileRequest(window, FileUse::Load));
        if (!path)
            return;
        LoadConfiguration(window, *path);
        RefreshConfigurationState(window);
    } else if (item == menu.fileSave) {
        const auto path =
            window.popups().selectFile(configurationFileRequest(window, FileUse::Save));
        if (!path)
            return;
        SaveConfiguration(window, *path);
    } else if (item == menu.fileSaveStartup) {
        // The confirmation only follows a file that was really written.
        if (SaveConfiguration(window, startupFilePath(window)))
            window.popups().message(station::PopupTitle::Info,
                                    QStringLiteral("File has been saved as \nstartup configuration "
                                                   "file."));
    }
}

} // namespace configuration
