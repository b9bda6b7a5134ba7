#pragma once

#include "ui/panels/LinkControls.h"
#include "ui/panels/Panel.h"

class QPushButton;

namespace ui {

class ComboTextField;
class NumericField;
class Ring;
class TextField;
class TextIndicator;

// COMCONFP: how one sensor is reached; tries the connection and hands the settings over.
class CommunicationPanel : public PopupPanel {
    Q_OBJECT
public:
    CommunicationPanel();

    TextIndicator* sensor;   // COMCONFP_SENSOR: slot label of the sensor being set up
    Ring* protocol;          // COMCONFP_PROTOCOL: 0 RS-232, 1 TCP/IP
    NumericField* comPort;   // COMCONFP_COMPORT
    Ring* baudRate;          // COMCONFP_BAUDRATE: baud-rate index 0 to 4
    ComboTextField* server;  // COMCONFP_SERVER: with the list of recent servers
    TextField* portNumber;   // COMCONFP_PORTNUMBER
    QPushButton* tryConnect; // COMCONFP_TRY
    TextIndicator* status;   // COMCONFP_STATUS
    QPushButton* assign;     // COMCONFP_ASSIGN

    LinkControls<ComboTextField> linkControls() const {
        return {protocol, comPort, baudRate, server, portNumber};
    }
};

} // namespace ui
