/*
 * Ties the controls of the communication panel to the station model. One panel serves all sensors:
 * opening it writes the sensor's label into it, and assigning finds the sensor again by that text.
 * Both a try and an assignment first copy the panel's settings into slot 0, the test link; only an
 * assignment passes them on to the sensor's own controls. ConnectCommunicationCallbacks() needs
 * the panels to exist already, as it hooks these steps to their events.
 */
#include "sensorlink/CommunicationPanelActions.h"

#include "model/StationModel.h"
#include "sensorlink/AddressHistory.h"
#include "sensorlink/SensorExchange.h"
#include "sensorlink/com232.h"
#include "station/StationTexts.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/Toolkit.h"

#include <QPushButton>

namespace sensorlink {

using model::StationModel;

namespace {

// Reads the panel's link settings into slot 0 (the port number as text is the caller's).
// The panel's settings, taken into the test link (slot 0) as well.
station::LinkSettings readPanelIntoTestSlot(StationModel& model, PortText portText) {
    const station::LinkSettings settings =
        ui::readLinkSettings(model.panels.comconfp()->linkControls());
    // A try passes Convert for the port number's text, an assignment LeaveAside.
    UseLinkSettings(model.slot(0), settings, portText);
    return settings;
}

void showHelp(StationModel& model, const char* text) {
    model.popups().message(station::PopupTitle::Info, QString::fromLatin1(text));
}

} // namespace

void UpdateProtocolFields(StationModel& model) {
    ui::CommunicationPanel* panel = model.panels.comconfp();
    if (!panel)
        return;
    const int kind = panel->protocol->value();
    // Stored before the check below, so slot 0 takes over a kind that is neither RS232 nor TCP as
    // well, while the visible fields stay as they were.
    model.slot(0).linkKind = static_cast<quint16>(kind);
    if (kind != station::LinkRs232 && kind != station::LinkTcp)
        return;
    const bool tcp = kind == station::LinkTcp;
    panel->comPort->setVisible(!tcp);
    panel->baudRate->setVisible(!tcp);
    panel->server->setVisible(tcp);
    panel->portNumber->setVisible(tcp);
}

// The label text is the panel's only record of which sensor it was opened for, so it has to be set
// before the panel is used. `sensor` counts from 1.
void OpenCommunicationPanel(StationModel& model, int sensor) {
    ui::CommunicationPanel* panel = model.panels.comconfp();
    panel->sensor->setText(model.panels.sensorSub(sensor)->label->text());
    panel->installPopup();
}

void TryToConnect(StationModel& model) {
    ui::CommunicationPanel* panel = model.panels.comconfp();
    // The two link calls below are given no slot number, so the test slot has to be made current
    // first. It stays current after the try.
    model.currentSlot = 0;
    panel->status->setText(station::TryingStatus);
    readPanelIntoTestSlot(model, PortText::Convert);

    OpenSlotLink(model);
    TestConnection(model);
    // The test link never outlives its try; a serial port stays open until the links close.
    DisconnectTcpLink(model, 0);
}

void AssignSettingsToSensor(StationModel& model) {
    ui::PanelTree& panels = model.panels;
    const ui::CommunicationPanel& panel = *panels.comconfp();
    model.currentSlot = 0;
    const station::LinkSettings settings = readPanelIntoTestSlot(model, PortText::LeaveAside);
    // The text copied in by OpenCommunicationPanel() must equal slotLabel() of that sensor; if no
    // label matches, the settings reach no sensor.
    for (int sensor = 1; sensor <= station::SensorCount; ++sensor)
        if (station::slotLabel(sensor) == panel.sensor->text())
            ui::showLinkSettings(panels.sensorSub(sensor)->linkControls(), settings);
}

// The callbacks hold the model by reference and the panel by pointer, so both must live as long as
// events can arrive. `afterAssign` may be empty.
void ConnectCommunicationCallbacks(StationModel& model, std::function<void()> afterAssign) {
    ui::PanelTree& panels = model.panels;
    ui::CommunicationPanel* panel = panels.comconfp();

    for (int sensor = 1; sensor <= station::SensorCount; ++sensor)
        ui::onControlEvent(panels.sensorSub(sensor)->comm,
                           [&model, sensor](ui::ControlEvent event) {
                               if (event == ui::ControlEvent::Commit)
                                   OpenCommunicationPanel(model, sensor);
                           });

    // Each control of the panel: its right-click help and what a commit does.
    struct Control {
        QWidget* widget;
        const char* help;
        std::function<void()> onCommit;
    };
    const Control controls[] = {
        {panel->protocol, " Select RS232 or TCP/IP Interface. ",
         [&model] {
             UpdateProtocolFields(model);
         }},
        {panel->comPort, " Select a serial COM-PORT.", {}},
        {panel->baudRate,
         "Select the Baudrate for data transfer. \n\nAttention! Sensor and user surface \nmust "
         "work with the same Baudrate. ",
         {}},
        {panel->server, " Select a Server by name or IP address.",
         [&model] {
             SaveAddressHistory(model);
         }},
        {panel->portNumber, " Select a port number.", {}},
        {panel->tryConnect, " Try to connect sensor.",
         [&model, panel] {
             // One try at a time: the button stays dimmed while events run during the test.
             ui::setDimmed(panel->tryConnect, true);
             TryToConnect(model);
             ui::setDimmed(panel->tryConnect, false);
         }},
        {panel->assign, " Accept settings and close panel.",
         [&model, panel, afterAssign] {
             // The sensor's controls are filled before `afterAssign` runs, so it finds the new
             // settings there; the panel goes last.
             AssignSettingsToSensor(model);
             if (afterAssign)
                 afterAssign();
             panel->removePopup();
         }},
    };
    // Each callback takes its own copy of the entry, since the array is gone once this function
    // returns.
    for (const Control& control : controls)
        ui::onControlEvent(control.widget, [&model, control](ui::ControlEvent event) {
            if (event == ui::ControlEvent::RightClick)
                showHelp(model, control.help);
            else if (event == ui::ControlEvent::Commit && control.onCommit)
                control.onCommit();
        });

    // Closing the panel this way hands nothing to the sensor. With the panel as context object,
    // the connection ends when the panel is destroyed.
    QObject::connect(panel, &ui::PopupPanel::panelEvent, panel, [panel](ui::PanelEvent event) {
        if (event == ui::PanelEvent::Close)
            panel->removePopup();
    });
}

} // namespace sensorlink
