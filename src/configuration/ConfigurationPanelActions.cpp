#include "configuration/ConfigurationPanelActions.h"

#include "configuration/ConfigurationFiles.h"
#include "station/StationTexts.h"
#include "station/TextLimits.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <initializer_list>

namespace configuration {

using window::StationWindow;

namespace {

void setShown(std::initializer_list<QWidget*> controls, bool shown) {
    for (QWidget* control : controls)
        control->setVisible(shown);
}

void showProductParameterBoxes(const StationWindow& model, bool shown) {
    for (ui::CheckBox* box : model.panels.outputFilePanel()->useParam)
        box->setVisible(shown);
}

// The naming boxes always end up opposite; the product-parameter boxes show only for automatic
// naming while saving is on.
void applyNaming(StationWindow& model, bool automatic) {
    ui::OutputFilePanel* outputp = model.panels.outputFilePanel();
    outputp->nameAuto->setValue(automatic);
    outputp->nameManual->setValue(!automatic);
    model.saveData = outputp->saveToFile->isChecked();
    showProductParameterBoxes(model, automatic && model.saveData);
}

void warnOfForbiddenSigns(const StationWindow& model) {
    model.popups().message(station::PopupTitle::Attention, forbiddenSignsWarning());
}

void commitSensorName(StationWindow& model, int sensor) {
    // A rejected name stays in its field; the displays keep the names they had.
    if (station::holdsForbiddenCharacter(model.panels.sensorSub(sensor)->name->text()))
        warnOfForbiddenSigns(model);
    else
        PublishSensorNames(model);
}

void commitProductParameter(const StationWindow& model, int parameter) {
    if (station::holdsForbiddenCharacter(
            model.panels.productParameterPanel()->paramOf(parameter)->text()))
        warnOfForbiddenSigns(model);
}

void selectOutputDirectory(StationWindow& model) {
    ui::TextField* directory = model.panels.outputFilePanel()->directory;
    const QString start =
        QFileInfo(directory->text()).isDir() ? directory->text() : model.programDirectory;
    const auto chosen = model.popups().selectDirectory(QStringLiteral("Select Directory"), start);
    if (!chosen)
        return;
    // The field would cut a longer path into a directory that was never chosen.
    if (chosen->size() > station::limits::OutputDirectory) {
        model.popups().message(
            station::PopupTitle::Attention,
            QStringLiteral("The path of this directory is longer than %1 characters:\n%2\n"
                           "Please choose a directory with a shorter path.")
                .arg(station::limits::OutputDirectory)
                .arg(*chosen));
        return;
    }
    directory->setText(*chosen);
}

void closeConfigurationPanel(StationWindow& model, ui::PopupPanel* panel) {
    model.popups().message(station::PopupTitle::Info,
                           QStringLiteral("Configuration datas have been recognised. \nDo not "
                                          "forget to save the configurations to file."));
    panel->removePopup();
}

// The configuration callbacks act on the operator's commits only.
void onCommit(QWidget* control, std::function<void()> action) {
    ui::onControlEvent(control, [action = std::move(action)](ui::ControlEvent event) {
        if (event == ui::ControlEvent::Commit)
            action();
    });
}

// No sensor link is open while a configuration panel is: links live only within a run (which
// dims the Configure menu) and within a communication test.
void connectPanelClose(StationWindow& model, ui::PopupPanel* panel) {
    QObject::connect(panel, &ui::PopupPanel::panelEvent, panel,
                     [&model, panel](ui::PanelEvent event) {
                         if (event == ui::PanelEvent::Close)
                             closeConfigurationPanel(model, panel);
                     });
}

void connectMenu(StationWindow& model, std::initializer_list<QAction*> items,
                 void (*callback)(StationWindow&, QAction*)) {
    for (QAction* item : items)
        QObject::connect(item, &QAction::triggered, item,
                         [&model, item, callback] { callback(model, item); });
}

} // namespace

QString forbiddenSignsWarning() {
    return QStringLiteral("Don't use the signs / \\ : . * ? \" < > |");
}

void ApplySensorEnable(StationWindow& model, int sensor) {
    ui::PanelTree& panels = model.panels;
    ui::SensorSubPanel* sub = panels.sensorSub(sensor);
    ui::SensorDisplayPanel* display = panels.sensorDisplay(sensor);
    ui::OverviewPanel* overview = panels.overview(sensor);
    const bool inUse = sub->enable->isChecked();

    setShown({sub->name, sub->comm, sub->deltaCTol}, inUse);
    setShown({display->count, display->setXs, display->setYi, display->setIntM, display->xs,
              display->yi, display->intM, display->deltaC, display->tab, display->comPort,
              display->server, display->status, overview->deltaC, overview->color},
             inUse);
    // A run shows the no-data indicators again when a reply is missing.
    if (!inUse)
        setShown({display->noData, overview->noData}, false);

    PublishLinkAddresses(model);
    ApplyProtocolVisibility(model);
}

void PublishSensorNames(StationWindow& model) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        const QString name = model.panels.sensorSub(sensor)->name->text();
        model.panels.sensorDisplay(sensor)->name->setText(name);
        model.panels.overview(sensor)->name->setText(name);
    }
}

void ReadDeltaCTolerances(StationWindow& model) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor)
        model.sensor(sensor).deltaCTolerance = model.panels.sensorSub(sensor)->deltaCTol->value();
}

void PublishLinkAddresses(StationWindow& model) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        station::LinkSettings& link = model.sensor(sensor).link;
        link = ui::readLinkSettings(model.panels.sensorSub(sensor)->linkControls());
        ui::SensorDisplayPanel* display = model.panels.sensorDisplay(sensor);
        display->comPort->setValue(link.comPort);
        display->server->setText(link.serverName);
    }
}

void ApplyProtocolVisibility(StationWindow& model) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::SensorSubPanel* sub = model.panels.sensorSub(sensor);
        ui::SensorDisplayPanel* display = model.panels.sensorDisplay(sensor);
        station::SensorState& state = model.sensor(sensor);
        state.active = sub->enable->isChecked();
        state.link.linkKind = static_cast<station::LinkKind>(sub->protocol->value());
        const bool serial = state.active && state.link.linkKind == station::LinkKind::Rs232;
        const bool tcp = state.active && state.link.linkKind != station::LinkKind::Rs232;
        setShown({sub->comPort, sub->baudRate, display->comPort}, serial);
        setShown({sub->ipAddress, sub->portNumber, display->server}, tcp);
    }
}

void ApplyProductParameterEnables(StationWindow& model) {
    ui::ProductParameterPanel* prodparap = model.panels.productParameterPanel();
    ui::OutputFilePanel* outputp = model.panels.outputFilePanel();
    for (int n = 1; n <= station::ProductParameterCount; ++n) {
        const bool enabled = prodparap->enableOf(n)->isChecked();
        model.productParameter(n).enabled = enabled;
        // Switching a parameter on again does not bring back its file-name box's value.
        if (!enabled)
            outputp->useParamOf(n)->setValue(false);
        ui::setDimmed(prodparap->paramOf(n), !enabled);
        ui::setDimmed(outputp->useParamOf(n), !enabled);
    }
}

void ApplySaveToFile(StationWindow& model) {
    ui::OutputFilePanel* outputp = model.panels.outputFilePanel();
    model.saveData = outputp->saveToFile->isChecked();
    const bool shown = model.saveData;
    setShown({outputp->selectDir, outputp->directory, outputp->extension, outputp->nameManual,
              outputp->nameAuto, outputp->dataCaption},
             shown);
    for (ui::CheckBox* box : outputp->saveData)
        box->setVisible(shown);
    showProductParameterBoxes(model, shown);
}

void ApplyAutomaticNaming(StationWindow& model) {
    applyNaming(model, model.panels.outputFilePanel()->nameAuto->isChecked());
}

void ApplyManualNaming(StationWindow& model) {
    applyNaming(model, !model.panels.outputFilePanel()->nameManual->isChecked());
}

void ApplyRecordMode(StationWindow& model) {
    ui::RecordModePanel* recconfp = model.panels.recordModePanel();
    switch (static_cast<station::RecordMode>(recconfp->mode->value())) {
    case station::RecordMode::Counted:
        setShown({recconfp->interval, recconfp->count}, true);
        break;
    case station::RecordMode::Continuous:
        recconfp->interval->show();
        recconfp->count->hide();
        break;
    case station::RecordMode::Streaming:
        setShown({recconfp->interval, recconfp->count}, false);
        break;
    default:
        // An unknown mode from a file leaves the fields as they are.
        break;
    }
}

void RefreshConfigurationState(StationWindow& model) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor)
        ApplySensorEnable(model, sensor);
    PublishSensorNames(model);
    ReadDeltaCTolerances(model);
    ApplySaveToFile(model);
    ApplyProductParameterEnables(model);
    ApplyAutomaticNaming(model);
    ApplyManualNaming(model);
    ApplyRecordMode(model);
    UpdateProtocolFields(model);
}

void UpdateProtocolFields(StationWindow& model) {
    ui::CommunicationPanel* panel = model.panels.communicationPanel();
    if (!panel)
        return;
    const auto kind = static_cast<station::LinkKind>(panel->protocol->value());
    if (kind != station::LinkKind::Rs232 && kind != station::LinkKind::Tcp)
        return;
    const bool tcp = kind == station::LinkKind::Tcp;
    panel->comPort->setVisible(!tcp);
    panel->baudRate->setVisible(!tcp);
    panel->server->setVisible(tcp);
    panel->portNumber->setVisible(tcp);
}

void configureMenuTriggered(StationWindow& model, QAction* item) {
    ui::PanelTree& panels = model.panels;
    const ui::MainMenuBar& menu = panels.menuBar();
    ui::PopupPanel* panel = nullptr;
    if (item == menu.configureSensors)
        panel = panels.sensorConfigPanel();
    else if (item == menu.configureProductParameters)
        panel = panels.productParameterPanel();
    else if (item == menu.configureOutputFile)
        panel = panels.outputFilePanel();
    else if (item == menu.configureRecordMode)
        panel = panels.recordModePanel();
    if (panel)
        panel->installPopup();
}

void ConnectConfigurationCallbacks(StationWindow& model) {
    ui::PanelTree& panels = model.panels;
    const ui::MainMenuBar& menu = panels.menuBar();
    connectMenu(model, {menu.fileLoad, menu.fileSave, menu.fileSaveStartup}, &fileMenuTriggered);
    connectMenu(model,
                {menu.configureSensors, menu.configureProductParameters, menu.configureOutputFile,
                 menu.configureRecordMode},
                &configureMenuTriggered);

    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::SensorSubPanel* sub = panels.sensorSub(sensor);
        onCommit(sub->enable, [&model, sensor] { ApplySensorEnable(model, sensor); });
        onCommit(sub->name, [&model, sensor] { commitSensorName(model, sensor); });
        onCommit(sub->deltaCTol, [&model] { ReadDeltaCTolerances(model); });
    }

    ui::ProductParameterPanel* prodparap = panels.productParameterPanel();
    for (int n = 1; n <= station::ProductParameterCount; ++n) {
        onCommit(prodparap->enableOf(n), [&model] { ApplyProductParameterEnables(model); });
        onCommit(prodparap->paramOf(n), [&model, n] { commitProductParameter(model, n); });
    }

    ui::OutputFilePanel* outputp = panels.outputFilePanel();
    onCommit(outputp->saveToFile, [&model] {
        ApplySaveToFile(model);
        ApplyAutomaticNaming(model);
        ApplyManualNaming(model);
    });
    onCommit(outputp->nameAuto, [&model] { ApplyAutomaticNaming(model); });
    onCommit(outputp->nameManual, [&model] { ApplyManualNaming(model); });
    onCommit(outputp->selectDir, [&model] { selectOutputDirectory(model); });

    onCommit(panels.recordModePanel()->mode, [&model] { ApplyRecordMode(model); });

    for (ui::PopupPanel* panel : {static_cast<ui::PopupPanel*>(panels.sensorConfigPanel()),
                                  static_cast<ui::PopupPanel*>(panels.productParameterPanel()),
                                  static_cast<ui::PopupPanel*>(panels.outputFilePanel()),
                                  static_cast<ui::PopupPanel*>(panels.recordModePanel())})
        connectPanelClose(model, panel);
}

} // namespace configuration
