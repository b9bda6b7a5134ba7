#include "configuration/ConfigurationFiles.h"

#include "configuration/ConfigurationPanels.h"
#include "model/StationModel.h"
#include "station/StationTexts.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"

#include <QDir>
#include <QFileInfo>

namespace configuration {

using model::StationModel;

namespace {

const QString StartupFileName = QStringLiteral("StartupFile.cfg");

ui::FileSelectRequest configurationFileRequest(const StationModel& model) {
    ui::FileSelectRequest request;
    request.title = QStringLiteral("config");
    request.defaultName = QStringLiteral("config.cfg");
    request.typeList = QStringLiteral("*.cfg");
    request.startDirectory = model.programDirectory;
    request.restrictToType = true;
    request.allowMakeDirectory = true;
    return request;
}

// The settings other subsystems use between runs are also held by the station.
void copyToStation(StationModel& model, const Configuration& configuration) {
    for (int n = 1; n <= SensorSlots; ++n) {
        const SensorConfiguration& sensor = configuration.sensors[n - 1];
        model.sensor(n).sensorName = sensor.sensorName;
        model.sensor(n).slotActive = sensor.enable;
        model.sensor(n).deltaCTolerance = sensor.deltaCTolerance;
        model::LinkSlot& slot = model.slot(n);
        slot.linkKind = sensor.protocol;
        slot.comPort = sensor.comPort;
        slot.baudIndex = sensor.baudIndex;
        slot.serverName = sensor.ipAddress;
    }
    for (int n = 1; n <= ProductParameters; ++n) {
        model.productParameter(n).enabled = configuration.parameters[n - 1].enable;
        model.productParameter(n).value = configuration.parameters[n - 1].parameter;
    }
}

} // namespace

QString startupFilePath(const StationModel& model) {
    return QDir::toNativeSeparators(QDir(model.programDirectory).filePath(StartupFileName));
}

Configuration readConfigurationPanels(const ui::PanelTree& panels) {
    Configuration configuration;
    for (int n = 1; n <= SensorSlots; ++n) {
        const ui::SensorSubPanel* sub = panels.sensorSub(n);
        SensorConfiguration& sensor = configuration.sensors[n - 1];
        sensor.sensorName = sub->name->text();
        sensor.enable = sub->enable->value();
        sensor.protocol = static_cast<quint16>(sub->protocol->value());
        sensor.comPort = static_cast<quint16>(sub->comPort->value());
        sensor.baudIndex = static_cast<quint16>(sub->baudRate->value());
        sensor.ipAddress = sub->ipAddress->text();
        sensor.portNumber = sub->portNumber->text();
        sensor.deltaCTolerance = sub->deltaCTol->value();
    }
    const ui::ProductParameterPanel* prodparap = panels.prodparap();
    for (int n = 1; n <= ProductParameters; ++n) {
        configuration.parameters[n - 1].enable = prodparap->enableOf(n)->value();
        configuration.parameters[n - 1].parameter = prodparap->paramOf(n)->text();
    }
    const ui::OutputFilePanel* outputp = panels.outputp();
    OutputFileConfiguration& output = configuration.output;
    output.saveToFile = outputp->saveToFile->value();
    output.directory = outputp->directory->text();
    output.extension = outputp->extension->text();
    output.nameManual = outputp->nameManual->value();
    output.nameAuto = outputp->nameAuto->value();
    for (int n = 1; n <= ProductParameters; ++n)
        output.useParameter[n - 1] = outputp->useParamOf(n)->value();
    for (int i = 1; i <= DataItems; ++i)
        output.saveItem[i - 1] = outputp->saveDataOf(i)->value();
    const ui::RecordModePanel* recconfp = panels.recconfp();
    configuration.record.mode = static_cast<quint16>(recconfp->mode->value());
    configuration.record.interval = static_cast<quint16>(recconfp->interval->value());
    configuration.record.count = static_cast<quint16>(recconfp->count->value());
    return configuration;
}

void showConfiguration(ui::PanelTree& panels, const Configuration& configuration) {
    for (int n = 1; n <= SensorSlots; ++n) {
        ui::SensorSubPanel* sub = panels.sensorSub(n);
        const SensorConfiguration& sensor = configuration.sensors[n - 1];
        sub->name->setText(sensor.sensorName);
        sub->enable->setValue(sensor.enable);
        sub->protocol->setValue(sensor.protocol);
        sub->comPort->setValue(sensor.comPort);
        sub->baudRate->setValue(sensor.baudIndex);
        sub->ipAddress->setText(sensor.ipAddress);
        sub->portNumber->setText(sensor.portNumber);
        sub->deltaCTol->setValue(sensor.deltaCTolerance);
    }
    ui::ProductParameterPanel* prodparap = panels.prodparap();
    for (int n = 1; n <= ProductParameters; ++n) {
        prodparap->enableOf(n)->setValue(configuration.parameters[n - 1].enable);
        prodparap->paramOf(n)->setText(configuration.parameters[n - 1].parameter);
    }
    ui::OutputFilePanel* outputp = panels.outputp();
    const OutputFileConfiguration& output = configuration.output;
    outputp->saveToFile->setValue(output.saveToFile);
    outputp->directory->setText(output.directory);
    outputp->extension->setText(output.extension);
    outputp->nameManual->setValue(output.nameManual);
    outputp->nameAuto->setValue(output.nameAuto);
    for (int n = 1; n <= ProductParameters; ++n)
        outputp->useParamOf(n)->setValue(output.useParameter[n - 1]);
    for (int i = 1; i <= DataItems; ++i)
        outputp->saveDataOf(i)->setValue(output.saveItem[i - 1]);
    ui::RecordModePanel* recconfp = panels.recconfp();
    recconfp->mode->setValue(configuration.record.mode);
    recconfp->interval->setValue(configuration.record.interval);
    recconfp->count->setValue(configuration.record.count);
}

bool LoadConfiguration(StationModel& model, const QString& path) {
    const IniDocument::ReadResult read = IniDocument::readFromFile(path);
    if (read.status == IniDocument::ReadStatus::Unreadable) {
        model.popups().message(station::PopupTitle::Attention,
                               QStringLiteral("The configuration file could not be read:\n%1\n"
                                              "(%2)\nThe settings are left unchanged.")
                                   .arg(QDir::toNativeSeparators(path), read.errorText));
        return false;
    }
    // A file that is not there gives every default, as an empty one does.
    const Configuration configuration = fromDocument(read.document);
    copyToStation(model, configuration);
    showConfiguration(model.panels, configuration);
    return true;
}

bool SaveConfiguration(StationModel& model, const QString& path) {
    const Configuration configuration = readConfigurationPanels(model.panels);
    copyToStation(model, configuration);
    const IniWriteResult written = toDocument(configuration).writeToFile(path);
    if (!written.ok) {
        model.popups().message(station::PopupTitle::Attention,
                               QStringLiteral("The configuration could not be saved to the file\n"
                                              "%1\n(%2)\nA file of that name is left as it was.")
                                   .arg(QDir::toNativeSeparators(path), written.errorText));
    }
    return written.ok;
}

void LoadStartupConfiguration(StationModel& model) {
    const QString path = startupFilePath(model);
    // Without a file, or with one that cannot be read (the operator has been told), the panels
    // start with the values a file without keys would give.
    if (!QFileInfo::exists(path) || !LoadConfiguration(model, path))
        showConfiguration(model.panels, Configuration::defaults());
    RefreshConfigurationState(model);
}

void CBF_MenuBarFile(StationModel& model, QAction* item) {
    const ui::MainMenuBar& menu = model.panels.menuBar();
    if (item == menu.fileLoad) {
        const auto path = model.popups().selectFile(configurationFileRequest(model));
        if (!path)
            return;
        LoadConfiguration(model, *path);
        RefreshConfigurationState(model);
    } else if (item == menu.fileSave) {
        const auto path = model.popups().selectFile(configurationFileRequest(model));
        if (!path)
            return;
        SaveConfiguration(model, *path);
    } else if (item == menu.fileSaveStartup) {
        // The confirmation only follows a file that was really written.
        if (SaveConfiguration(model, startupFilePath(model)))
            model.popups().message(station::PopupTitle::Info,
                                   QStringLiteral("File has been saved as \nstartup configuration "
                                                  "file."));
    }
}

} // namespace configuration
