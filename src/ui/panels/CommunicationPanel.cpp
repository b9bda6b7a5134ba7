/*
 * Builds the form on which one sensor's link is set up. The constructor creates the controls under
 * their object names, fills the two rings, sets starting values and lays everything out in a
 * two-column grid. It connects no signals: the controls are public members, and linkControls()
 * hands out the five that make up the link settings.
 */
#include "ui/panels/CommunicationPanel.h"

#include "station/TextLimits.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/panels/ConfigurationPanels.h"

#include <QGridLayout>
#include <QPushButton>

namespace ui {

CommunicationPanel::CommunicationPanel()
    : PopupPanel("COMCONFP", tr("Communication Settings")),
      sensor(named(new TextIndicator(this), "COMCONFP_SENSOR")),
      protocol(named(new Ring(this), "COMCONFP_PROTOCOL")),
      comPort(named(new NumericField(1, 256, this), "COMCONFP_COMPORT")),
      baudRate(named(new Ring(this), "COMCONFP_BAUDRATE")),
      server(named(new ComboTextField(station::limits::ServerName, this), "COMCONFP_SERVER")),
      portNumber(named(
          new TextField(station::limits::PortNumberText, TextField::CommitOn::EnterOrLeaving, this),
          "COMCONFP_PORTNUMBER")),
      tryConnect(makeButton(tr("&Try to Connect"), "COMCONFP_TRY", this)),
      status(named(new TextIndicator(this), "COMCONFP_STATUS")),
      assign(makeButton(tr("&Accept"), "COMCONFP_ASSIGN", this)) {
    addProtocolOptions(protocol);
    addBaudRateOptions(baudRate);
    // Ring values, not positions: 1 is TCP/IP, and for the baud rate the second entry of
    // station::BaudRates.
    protocol->setValue(1);
    baudRate->setValue(1);
    comPort->setValue(1);
    comPort->setPrefix(QStringLiteral("COM"));
    portNumber->setText(QStringLiteral("10001"));
    server->setMinimumWidth(240);
    status->setMinimumWidth(240);
    status->setWordWrap(true);
    // Replaces the no-interaction setting made by TextIndicator, so that the reply can be selected
    // and copied.
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(8);
    int row = 0;
    // Uses the current row and then advances it; the two buttons advance it themselves. The sensor
    // gets row 0, the port number 5, the try button 6, the reply 7 and the accept button 8.
    const auto addRow = [&](const QString& caption, QWidget* control) {
        layout->addWidget(makeCaption(caption, control), row, 0);
        layout->addWidget(control, row, 1);
        ++row;
    };
    addRow(tr("Sensor"), sensor);
    addRow(tr("Interface"), protocol);
    addRow(linkCaptions().comPort, comPort);
    addRow(linkCaptions().baudRate, baudRate);
    addRow(linkCaptions().server, server);
    addRow(linkCaptions().portNumber, portNumber);
    layout->addWidget(tryConnect, row++, 1, Qt::AlignLeft);
    addRow(tr("Reply"), status);
    layout->addWidget(assign, row++, 1, Qt::AlignRight);
}

} // namespace ui

#include "moc_CommunicationPanel.cpp"
