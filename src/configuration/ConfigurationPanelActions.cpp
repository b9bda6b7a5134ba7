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

void showProductParameterBoxes(const StationWindow& window, bool shown) {
    for (ui::CheckBox* box : window.panels.outputFilePanel()->useParam)
        box->setVisible(shown);
}

// The naming boxes always end up opposite; the product-parameter boxes show only for automatic
// naming while saving is on.
void applyNaming(StationWindow& window, bool automatic) {
    ui::OutputFilePanel* outputp = window.panels.outputFilePanel();
    outputp->nameAuto->setValue(automatic);
    outputp->nameManual->setValue(!automatic);
    window.model().setSaveData(outputp->saveToFile->isChecked());
    showProductParameterBoxes(window, automatic && window.model().runSettings().saveData);
}

void warnOfForbiddenSigns(const StationWindow& window) {
    window.popups().message(station::PopupTitle::Attention, forbiddenSignsWarning());
}

void commitSensorName(StationWindow& window, int sensor) {
    // A rejected name stays in its field; the displays keep the names they had.
    if (station::holdsForbiddenCharacter(window.panels.sensorSub(sensor)->name->text()))
        warnOfForbiddenSigns(window);
    else
        PublishSensorNames(window);
}

void commitProductParameter(const StationWindow& window, int parameter) {
    if (station::holdsForbiddenCharacter(
            window.panels.productParameterPanel()->paramOf(parameter)->text()))
        warnOfForbiddenSigns(window);
}

void selectOutputDirectory(StationWindow& window) {
    ui::TextField* directory = window.panels.outputFilePanel()->directory;
    const QString start = QFileInfo(directory->text()).isDir() ? directory->text()
                                                               : window.model().programDirectory();
    const auto chosen = window.popups().selectDirectory(QStringLiteral("Select Directory"), start);
    if (!chosen)
        return;
    // The field would cut a longer path into a directory that was never chosen.
    if (chosen->size() > station::limits::OutputDirectory) {
        window.popups().message(
            station::PopupTitle::Attention,
            QStringLiteral("The path of this directory is longer than %1 characters:\n%2\n"
                           "Please choose a directory with a shorter path.")
                .arg(station::limits::OutputDirectory)
                .arg(*chosen));
        return;
    }
    directory->setText(*chosen);
}

void closeConfigurationPanel(StationWindow& window, ui::PopupPanel* panel) {
    window.popups().message(station::PopupTitle::Info,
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
void connectPanelClose(StationWindow& window, ui::PopupPanel* panel) {
    QObject::connect(panel, &ui::PopupPanel::panelEvent, panel,
                     [&window, panel](ui::PanelEvent event) {
                         if (event == ui::PanelEvent::Close)
                             closeConfigurationPanel(window, panel);
                     });
}

void connectMenu(StationWindow& window, std::initializer_list<QAction*> items,
                 void (*callback)(StationWindow&, QAction*)) {
    for (QAction* item : items)
        QObject::connect(item, &QAction::triggered, item,
                         [&window, item, callback] { callback(window, item); });
}

} // namespace

QString forbiddenSignsWarning() {
    return QStringLiteral("Don't use the signs / \\ : . * ? \" < > |");
}

void ApplySensorEnable(StationWindow& window, int sensor) {
    ui::PanelTree& panels = window.panels;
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

    PublishLinkAddresses(window);
    ApplyProtocolVisibility(window);
}

void PublishSensorNames(StationWindow& window) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        const QString name = window.panels.sensorSub(sensor)->name->text();
        window.panels.sensorDisplay(sensor)->name->setText(name);
        window.panels.overview(sensor)->name->setText(name);
    }
}

void ReadDeltaCTolerances(StationWindow& window) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor)
        window.model().setDeltaCTolerance(sensor,
                                          window.panels.sensorSub(sensor)->deltaCTol->value());
}

void PublishLinkAddresses(StationWindow& window) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        const station::LinkSettings link =
            ui::readLinkSettings(window.panels.sensorSub(sensor)->linkControls());
        window.model().setSensorLink(sensor, link);
        ui::SensorDisplayPanel* display = window.panels.sensorDisplay(sensor);
        display->comPort->setValue(link.comPort);
        display->server->setText(link.serverName);
    }
}

void ApplyProtocolVisibility(StationWindow& window) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::SensorSubPanel* sub = window.panels.sensorSub(sensor);
        ui::SensorDisplayPanel* display = window.panels.sensorDisplay(sensor);
        window.model().setSensorInUse(sensor, sub->enable->isChecked());
        window.model().setSensorLinkKind(sensor,
                                         static_cast<station::LinkKind>(sub->protocol->value()));
        const station::SensorState& state = window.model().sensor(sensor);
        const bool serial = state.inUse && state.link.linkKind == station::LinkKind::Rs232;
        const bool tcp = state.inUse && state.link.linkKind != station::LinkKind::Rs232;
        setShown({sub->comPort, sub->baudRate, display->comPort}, serial);
        setShown({sub->ipAddress, sub->portNumber, display->server}, tcp);
    }
}

void ApplyProductParameterEnables(StationWindow& window) {
    ui::ProductParameterPanel* prodparap = window.panels.productParameterPanel();
    ui::OutputFilePanel* outputp = window.panels.outputFilePanel();
    for (int n = 1; n <= station::ProductParameterCount; ++n) {
        const bool enabled = prodparap->enableOf(n)->isChecked();
        window.model().setProductParameterEnabled(n, enabled);
        // Switching a parameter on again does not bring back its file-name box's value.
        if (!enabled)
            outputp->useParamOf(n)->setValue(false);
        ui::setDimmed(prodparap->paramOf(n), !enabled);
        ui::setDimmed(outputp->useParamOf(n), !enabled);
    }
}

void ApplySaveToFile(StationWindow& window) {
    ui::OutputFilePanel* outputp = window.panels.outputFilePanel();
    window.model().setSaveData(outputp->saveToFile->isChecked());
    const bool shown = window.model().runSettings().saveData;
    setShown({outputp->selectDir, outputp->directory, outputp->extension, outputp->nameManual,
              outputp->nameAuto, outputp->dataCaption},
             shown);
    for (ui::CheckBox* box : outputp->saveData)
        box->setVisible(shown);
    showProductParameterBoxes(window, shown);
}

void ApplyAutomaticNaming(StationWindow& window) {
    applyNaming(window, window.panels.outputFilePanel()->nameAuto->isChecked());
}

void ApplyManualNaming(StationWindow& window) {
    applyNaming(window, !window.panels.outputFilePanel()->nameManual->isChecked());
}

void ApplyRecordMode(StationWindow& window) {
    ui::RecordModePanel* recconfp = window.panels.recordModePanel();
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

void RefreshConfigurationState(StationWindow& window) {
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor)
        ApplySensorEnable(window, sensor);
    PublishSensorNames(window);
    ReadDeltaCTolerances(window);
    ApplySaveToFile(window);
    ApplyProductParameterEnables(window);
    ApplyAutomaticNaming(window);
    ApplyManualNaming(window);
    ApplyRecordMode(window);
    UpdateProtocolFields(window);
}

void UpdateProtocolFields(StationWindow& window) {
    ui::CommunicationPanel* panel = window.panels.communicationPanel();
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

void configureMenuTriggered(StationWindow& window, QAction* item) {
    ui::PanelTree& panels = window.panels;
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

void ConnectConfigurationCallbacks(StationWindow& window) {
    ui::PanelTree& panels = window.panels;
    const ui::MainMenuBar& menu = panels.menuBar();
    connectMenu(window, {menu.fileLoad, menu.fileSave, menu.fileSaveStartup}, &fileMenuTriggered);
    connectMenu(window,
                {menu.configureSensors, menu.configureProductParameters, menu.configureOutputFile,
                 menu.configureRecordMode},
                &configureMenuTriggered);

    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::SensorSubPanel* sub = panels.sensorSub(sensor);
        onCommit(sub->enable, [&window, sensor] { ApplySensorEnable(window, sensor); });
        onCommit(sub->name, [&window, sensor] { commitSensorName(window, sensor); });
        onCommit(sub->deltaCTol, [&window] { ReadDeltaCTolerances(window); });
    }

    ui::ProductParameterPanel* prodparap = panels.productParameterPanel();
    for (int n = 1; n <= station::ProductParameterCount; ++n) {
        onCommit(prodparap->enableOf(n), [&window] { ApplyProductParameterEnables(window); });
        onCommit(prodparap->paramOf(n), [&window, n] { commitProductParameter(window, n); });
    }

    ui::OutputFilePanel* outputp = panels.outputFilePanel();
    onCommit(outputp->saveToFile, [&window] {
        ApplySaveToFile(window);
        ApplyAutomaticNaming(window);
        ApplyManualNaming(window);
    });
    onCommit(outputp->nameAuto, [&window] { ApplyAutomaticNaming(window); });
    onCommit(outputp->nameManual, [&window] { ApplyManualNaming(window); });
    onCommit(outputp->selectDir, [&window] { selectOutputDirectory(window); });

    onCommit(panels.recordModePanel()->mode, [&window] { ApplyRecordMode(window); });

    for (ui::PopupPanel* panel : {static_cast<ui::PopupPanel*>(panels.sensorConfigPanel()),
                                  static_cast<ui::PopupPanel*>(panels.productParameterPanel()),
                                  static_cast<ui::PopupPanel*>(panels.outputFilePanel()),
                                  static_cast<ui::PopupPanel*>(panels.recordModePanel())})
        connectPanelClose(window, panel);
}

} // namespace configuration
