#pragma once

#include "station/StationState.h"
#include "ui/panels/LinkControls.h"
#include "ui/panels/Panel.h"

#include <array>

class QLabel;
class QPushButton;

namespace ui {

class CheckBox;
class NumericField;
class Ring;
class TextField;
class TextIndicator;

using station::DataItemCount;
using station::ProductParameterCount;
using station::SensorCount;

// SENSSUBP: the configuration of one sensor slot.
class SensorSubPanel : public ChildPanel {
    Q_OBJECT
public:
    static constexpr QSize Size{392, 134};
    explicit SensorSubPanel(QWidget* parent);

    TextIndicator* label;    // SENSSUBP_LABEL: "Sensor 1" ... "Sensor 8"
    CheckBox* enable;        // SENSSUBP_ENABLE
    TextField* name;         // SENSSUBP_NAME
    NumericField* deltaCTol; // SENSSUBP_DELTAC_TOL
    QPushButton* comm;       // SENSSUBP_COMM: opens the communication settings
    Ring* protocol;          // SENSSUBP_PROTOCOL: 0 RS-232, 1 TCP/IP
    NumericField* comPort;   // SENSSUBP_COMPORT
    Ring* baudRate;          // SENSSUBP_BAUDRATE: baud-rate index
    TextField* ipAddress;    // SENSSUBP_IPADDRESS
    TextField* portNumber;   // SENSSUBP_PORTNUMBER

    LinkControls<TextField> linkControls() const {
        return {protocol, comPort, baudRate, ipAddress, portNumber};
    }
};

// SENSCONFP: the eight sensor sub-panels.
class SensorConfigPanel : public PopupPanel {
    Q_OBJECT
public:
    static constexpr QSize Size{790, 546};
    SensorConfigPanel();
};

// PRODPARAP: the ten product parameters.
class ProductParameterPanel : public PopupPanel {
    Q_OBJECT
public:
    ProductParameterPanel();

    std::array<CheckBox*, ProductParameterCount> enable; // PRODPARAP_ENABLE_1 ... _10
    std::array<TextField*, ProductParameterCount> param; // PRODPARAP_PARAM_1 ... _10

    // Parameters are numbered 1 to 10.
    CheckBox* enableOf(int parameter) const { return enable.at(parameter - 1); }
    TextField* paramOf(int parameter) const { return param.at(parameter - 1); }
};

// OUTPUTP: whether and how data files are written.
class OutputFilePanel : public PopupPanel {
    Q_OBJECT
public:
    OutputFilePanel();
    // The caption of the directory field, as messages name it.
    static QString directoryCaption();

    CheckBox* saveToFile;                                  // OUTPUTP_SAVE_TO_FILE
    QPushButton* selectDir;                                // OUTPUTP_SELECT_DIR
    TextField* directory;                                  // OUTPUTP_DIRECTORY
    TextField* extension;                                  // OUTPUTP_EXTENSION, without the dot
    CheckBox* nameManual;                                  // OUTPUTP_NAME_MANUAL
    CheckBox* nameAuto;                                    // OUTPUTP_NAME_AUTO
    std::array<CheckBox*, ProductParameterCount> useParam; // OUTPUTP_USE_PARAM_1 ... _10
    QLabel* dataCaption;                                   // OUTPUTP_DATA_CAPTION
    std::array<CheckBox*, DataItemCount> saveData;         // OUTPUTP_SAVE_DATA_1 ... _16

    CheckBox* useParamOf(int parameter) const { return useParam.at(parameter - 1); }
    CheckBox* saveDataOf(int item) const { return saveData.at(item - 1); }
};

// RECCONFP: the record mode of a run.
class RecordModePanel : public PopupPanel {
    Q_OBJECT
public:
    RecordModePanel();

    Ring* mode;             // RECCONFP_MODE: 0, 1 or 2
    NumericField* interval; // RECCONFP_INTERVAL, seconds
    NumericField* count;    // RECCONFP_COUNT, records in mode 0
};

// A push button that never acts as a dialog's default button (Enter in a field must not press it).
QPushButton* makeButton(const QString& caption, const char* name, QWidget* parent);

// The captions of a sensor's link settings, the same wherever they are shown.
struct LinkCaptions {
    QString comPort;
    QString baudRate;
    QString server;
    QString portNumber;
};
const LinkCaptions& linkCaptions();

// Adds the baud-rate options (index 0 to 4) to a ring.
void addBaudRateOptions(Ring* ring);
// Adds the link kinds (0 RS-232, 1 TCP/IP) to a ring.
void addProtocolOptions(Ring* ring);

} // namespace ui
