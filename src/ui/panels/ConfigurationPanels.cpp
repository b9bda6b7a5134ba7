/*
 * Builds the configuration panels and the helpers they share with the communication panel. Apart
 * from SensorConfigPanel, which only fixes its size, each constructor creates named controls as
 * children of the panel, gives them starting values and arranges them. No signals are connected
 * here; the controls are reached through public members. Ring options come from
 * addProtocolOptions() and addBaudRateOptions() and link captions from linkCaptions(), so both
 * panels that show a link agree. Controls numbered from 1 in names and captions sit at index n - 1
 * in their arrays.
 */
#include "ui/panels/ConfigurationPanels.h"

#include "station/BaudRates.h"
#include "station/RecordMode.h"
#include "station/StationState.h"
#include "station/StationTexts.h"
#include "station/TextLimits.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

namespace ui {
namespace {

TextField* makeTextField(int maxLength, const QString& name, QWidget* parent) {
    return named(new TextField(maxLength, TextField::CommitOn::EnterOrLeaving, parent), name);
}

// For text the program fills in and the operator only reads: setReadOnly() blocks typing but not
// setText(), and NoFocus keeps the field out of the tab order.
TextField* makeTextIndicatorField(int maxLength, const QString& name, QWidget* parent) {
    auto* field = makeTextField(maxLength, name, parent);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    return field;
}

} // namespace

QPushButton* makeButton(const QString& caption, const char* name, QWidget* parent) {
    auto* button = named(new QPushButton(caption, parent), name);
    // Qt turns autoDefault on for a button whose parent is a QDialog, so it has to be cleared
    // explicitly.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The captions are translated once, at the first call, and then shared by reference. A translator
// has to be installed before that call; one installed later does not change them.
const LinkCaptions& linkCaptions() {
    static const LinkCaptions captions{QObject::tr("COM port"), QObject::tr("Baud rate"),
                                       QObject::tr("Server"), QObject::tr("Port number")};
    return captions;
}

// Each option stands for its index in station::BaudRates, not for the rate itself, so reordering
// that table changes what a ring's value means.
void addBaudRateOptions(Ring* ring) {
    for (std::size_t index = 0; index < station::BaudRates.size(); ++index)
        ring->addOption(QString::number(station::BaudRates[index]),
                        static_cast<station::BaudRate>(index));
}

void addProtocolOptions(Ring* ring) {
    ring->addOption(QStringLiteral("RS-232"), station::LinkKind::Rs232);
    ring->addOption(QStringLiteral("TCP/IP"), station::LinkKind::Tcp);
}

SensorSubPanel::SensorSubPanel(QWidget* parent)
    : ChildPanel("SENSSUBP", Size, parent), label(named(new TextIndicator(this), "SENSSUBP_LABEL")),
      enable(named(new CheckBox(tr("In use"), this), "SENSSUBP_ENABLE")),
      name(makeTextField(station::limits::SensorName, QStringLiteral("SENSSUBP_NAME"), this)),
      deltaCTol(named(
          new NumericField(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), this),
          "SENSSUBP_DELTAC_TOL")),
      comm(makeButton(tr("Communication..."), "SENSSUBP_COMM", this)),
      protocol(named(new Ring(this), "SENSSUBP_PROTOCOL")),
      comPort(named(new NumericField(0, 65535, this), "SENSSUBP_COMPORT")),
      baudRate(named(new Ring(this), "SENSSUBP_BAUDRATE")),
      ipAddress(makeTextIndicatorField(station::limits::ServerName,
                                       QStringLiteral("SENSSUBP_IPADDRESS"), this)),
      portNumber(makeTextIndicatorField(station::limits::PortNumberText,
                                        QStringLiteral("SENSSUBP_PORTNUMBER"), this)) {
    setFrameShape(QFrame::StyledPanel);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setFrameShape(QFrame::NoFrame);
    // A TextIndicator starts with the Base colour and a sunken frame; without both it looks like a
    // plain heading on the panel.
    label->setTextBackground(palette().color(QPalette::Window));
    addProtocolOptions(protocol);
    addBaudRateOptions(baudRate);
    protocol->setValue(0);
    baudRate->setValue(1);
    comPort->setValue(1);
    // The link settings are shown here and changed on the communication panel.
    protocol->setIndicator(true);
    // An indicator ring still takes setValue(), so the program can go on updating it while popup,
    // keys and wheel are blocked.
    baudRate->setIndicator(true);
    comPort->setIndicator(true);
    comPort->setPrefix(QStringLiteral("COM"));
    deltaCTol->setMinimumWidth(80);
    deltaCTol->setMaximumWidth(120);
    portNumber->setText(QStringLiteral("10001"));
    name->setPlaceholderText(tr("Sensor name"));
    ipAddress->setPlaceholderText(linkCaptions().server);
    // The link fields share one row behind the protocol's caption; a screen reader names each.
    comPort->setAccessibleName(linkCaptions().comPort);
    baudRate->setAccessibleName(linkCaptions().baudRate);
    ipAddress->setAccessibleName(linkCaptions().server);
    portNumber->setAccessibleName(linkCaptions().portNumber);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(3);
    layout->addWidget(label, 0, 0);
    layout->addWidget(enable, 0, 1);
    layout->addWidget(comm, 0, 2, 1, 2);
    layout->addWidget(makeCaption(tr("Name"), name), 1, 0);
    layout->addWidget(name, 1, 1, 1, 3);
    layout->addWidget(makeCaption(tr("Tolerance"), deltaCTol), 2, 0);
    layout->addWidget(deltaCTol, 2, 1);
    layout->addWidget(makeCaption(tr("Link"), protocol), 3, 0);
    layout->addWidget(protocol, 3, 1);
    // The serial and the TCP/IP fields share one place; only one pair is shown at a time.
    layout->addWidget(comPort, 3, 2);
    layout->addWidget(baudRate, 3, 3);
    // Same cells as the serial pair: ipAddress lies over comPort and portNumber over baudRate, so
    // whoever shows one pair has to hide the other.
    layout->addWidget(ipAddress, 3, 2);
    layout->addWidget(portNumber, 3, 3);
    // Spare width goes to columns 2 and 3 in the ratio 2 to 1, so the server name gains more than
    // the port number.
    layout->setColumnStretch(2, 2);
    layout->setColumnStretch(3, 1);
}

SensorConfigPanel::SensorConfigPanel() : PopupPanel("SENSCONFP", tr("Sensor Configuration")) {
    // Eight sub-panels of 392 by 134 pixels in two columns of four take 784 by 536, which leaves 6
    // pixels across and 10 down. A change to either Size has to keep this sum.
    setFixedSize(Size);
}

ProductParameterPanel::ProductParameterPanel() : PopupPanel("PRODPARAP", tr("Product Parameters")) {
    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(8);
    auto* valueHeading = new QLabel(tr("Parameters 1 to 5: the value itself. "
                                       "Parameters 6 to 10: the question asked at each start."),
                                    this);
    valueHeading->setWordWrap(true);
    layout->addWidget(valueHeading, 0, 0, 1, 2);
    // n is both the number the operator sees and the grid row, since row 0 holds the heading; only
    // the arrays start at 0. For n = 6 the caption is "Question 6", the controls go to index 5 and
    // the grid row is 6.
    for (int n = 1; n <= ProductParameterCount; ++n) {
        const QString caption = n <= 5 ? tr("Parameter %1").arg(n) : tr("Question %1").arg(n);
        enable[n - 1] = named(new CheckBox(caption, this), numberedName("PRODPARAP_ENABLE_", n));
        param[n - 1] = makeTextField(station::limits::ProductParameter,
                                     numberedName("PRODPARAP_PARAM_", n), this);
        param[n - 1]->setMinimumWidth(360);
        // The visible caption belongs to the check box, so the text field needs its own name for a
        // screen reader.
        param[n - 1]->setAccessibleName(caption);
        layout->addWidget(enable[n - 1], n, 0);
        layout->addWidget(param[n - 1], n, 1);
    }
}

OutputFilePanel::OutputFilePanel()
    : PopupPanel("OUTPUTP", tr("Output File")),
      saveToFile(named(new CheckBox(tr("Save data to file"), this), "OUTPUTP_SAVE_TO_FILE")),
      selectDir(makeButton(tr("Select..."), "OUTPUTP_SELECT_DIR", this)),
      directory(makeTextField(station::limits::OutputDirectory, QStringLiteral("OUTPUTP_DIRECTORY"),
                              this)),
      extension(
          makeTextField(station::limits::FileExtension, QStringLiteral("OUTPUTP_EXTENSION"), this)),
      nameManual(named(new CheckBox(tr("Choose the file name at each start"), this),
                       "OUTPUTP_NAME_MANUAL")),
      nameAuto(
          named(new CheckBox(tr("Build the file name automatically"), this), "OUTPUTP_NAME_AUTO")),
      dataCaption(
          named(new QLabel(tr("Data items written to the file:"), this), "OUTPUTP_DATA_CAPTION")) {
    directory->setText(QStringLiteral("D:"));
    directory->setMinimumWidth(320);
    extension->setText(QStringLiteral("dat"));
    extension->setMaximumWidth(80);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(saveToFile);

    auto* where = new QGridLayout;
    where->addWidget(makeCaption(directoryCaption(), directory), 0, 0);
    where->addWidget(directory, 0, 1);
    where->addWidget(selectDir, 0, 2);
    where->addWidget(makeCaption(tr("Extension"), extension), 1, 0);
    where->addWidget(extension, 1, 1, Qt::AlignLeft);
    // The inner layout was created without a parent; addLayout() makes the outer one its owner.
    layout->addLayout(where);

    layout->addWidget(nameManual);
    layout->addWidget(nameAuto);
    auto* params = new QGridLayout;
    params->setContentsMargins(20, 0, 0, 0);
    for (int n = 1; n <= ProductParameterCount; ++n) {
        useParam[n - 1] = named(new CheckBox(tr("Parameter %1").arg(n), this),
                                numberedName("OUTPUTP_USE_PARAM_", n));
        // Five to a row: parameter 7 gives 6 / 5 = 1 and 6 % 5 = 1, the second row and second
        // column.
        params->addWidget(useParam[n - 1], (n - 1) / 5, (n - 1) % 5);
    }
    layout->addLayout(params);

    layout->addSpacing(6);
    layout->addWidget(dataCaption);
    auto* items = new QGridLayout;
    items->setContentsMargins(20, 0, 0, 0);
    for (int i = 1; i <= DataItemCount; ++i) {
        // Captions are matched by position, so station::dataItemCaptions() must hold at least
        // DataItemCount entries, in the order of the item numbers.
        saveData[i - 1] = named(new CheckBox(station::dataItemCaptions()[i - 1], this),
                                numberedName("OUTPUTP_SAVE_DATA_", i));
        // Four to a row: item 16 gives 15 / 4 = 3 and 15 % 4 = 3, the last cell of the fourth row.
        items->addWidget(saveData[i - 1], (i - 1) / 4, (i - 1) % 4);
    }
    layout->addLayout(items);
    layout->addStretch(1);
}

QString OutputFilePanel::directoryCaption() {
    return station::OutputDirectoryCaption;
}

RecordModePanel::RecordModePanel()
    : PopupPanel("RECCONFP", tr("Record Mode")), mode(named(new Ring(this), "RECCONFP_MODE")),
      interval(named(new NumericField(0, 65535, this), "RECCONFP_INTERVAL")),
      count(named(new NumericField(0, 65535, this), "RECCONFP_COUNT")) {
    mode->addOption(tr("Fixed number of records"), station::RecordMode::Counted);
    mode->addOption(tr("Records until stopped"), station::RecordMode::Continuous);
    mode->addOption(tr("Continuous output from the sensors"), station::RecordMode::Streaming);
    mode->setValue(station::RecordMode::Counted);
    interval->setSuffix(tr(" s"));
    interval->setValue(1);
    count->setValue(1000);

    auto* layout = new QGridLayout(this);
    int row = 0;
    // The list's element type is deduced from the first entry, which therefore spells out its pair
    // type; the other entries are bare braces.
    for (auto [caption, control] : {std::pair<QString, QWidget*>{tr("Recording mode"), mode},
                                    {tr("Record interval"), interval},
                                    {tr("Number of records"), count}}) {
        layout->addWidget(makeCaption(caption, control), row, 0);
        layout->addWidget(control, row, 1);
        ++row;
    }
    // row is 3 here, one past the last control; that empty row takes the spare height and keeps
    // the controls at the top.
    layout->setRowStretch(row, 1);
}

} // namespace ui

#include "moc_ConfigurationPanels.cpp"
