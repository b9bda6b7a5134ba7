#include "presentation/CommunicationPanelActions.h"

#include "configuration/ConfigurationPanelActions.h"
#include "model/StationSettings.h"
#include "presentation/AddressHistory.h"
#include "station/StationTexts.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"

#include <QPushButton>

namespace presentation {

using window::StationWindow;

namespace {

void showHelp(StationWindow& window, const char* text) {
    window.popups().message(station::PopupTitle::Info, QString::fromLatin1(text));
}

} // namespace

void CommunicationPanelActions::open(int sensor) {
    m_sensor = sensor;
    ui::CommunicationPanel* panel = m_window.panels.communicationPanel();
    const ui::SensorSubPanel* sub = m_window.panels.sensorSub(sensor);
    panel->sensor->setText(sub->label->text());
    // The panel starts from this sensor's settings: an Accept without changes changes nothing.
    ui::showLinkSettings(panel->linkControls(), ui::readLinkSettings(sub->linkControls()));
    configuration::UpdateProtocolFields(m_window);
    panel->installPopup();
}

void CommunicationPanelActions::assignSettingsToSensor() {
    if (m_sensor == 0) // not opened for a sensor yet
        return;
    ui::PanelTree& panels = m_window.panels;
    ui::showLinkSettings(panels.sensorSub(m_sensor)->linkControls(),
                         ui::readLinkSettings(panels.communicationPanel()->linkControls()));
}

ConnectionTry::ConnectionTry(StationWindow& window) : m_window(window) {
    m_timedOut.setSingleShot(true);
    // Never before the time-out is over.
    m_timedOut.setTimerType(Qt::PreciseTimer);
    connect(&m_timedOut, &QTimer::timeout, this, [this] { showAnswer(station::TimedOutStatus); });
}

ConnectionTry::~ConnectionTry() {
    m_setUp.reset();
    if (m_link)
        m_link->close();
    setBusy(false);
}

void ConnectionTry::start() {
    if (isRunning())
        return;
    ui::CommunicationPanel* panel = m_window.panels.communicationPanel();
    panel->status->setText(station::TryingStatus);
    // One try at a time: the button stays dimmed until the answer is there.
    ui::setDimmed(panel->tryConnect, true);
    const station::LinkSettings settings = ui::readLinkSettings(panel->linkControls());
    m_link = sensorlink::makeSensorLink(
        settings, model::StationSettings::load(m_window.model().settingsDirectory())
                      .serialDevice(settings.comPort));
    if (!m_link) {
        // A link kind that opens nothing gets no reply: the try ends when the pause and the
        // reply's wait would have.
        m_timedOut.start(sensorlink::QuietPauseMs + sensorlink::ReplyTimeoutMs);
        return;
    }
    connect(m_link.get(), &sensorlink::SensorLink::stateChanged, this,
            &ConnectionTry::linkStateChanged);
    m_setUp = std::make_unique<sensorlink::SensorSetUp>(*m_link,
                                                        sensorlink::SensorSetUp::Scope::Identify);
    connect(m_setUp.get(), &sensorlink::SensorSetUp::finished, this, &ConnectionTry::answered);
    m_setUp->start();
}

void ConnectionTry::linkStateChanged(sensorlink::SensorLink::State state) {
    setBusy(state == sensorlink::SensorLink::State::Opening);
}

void ConnectionTry::answered(const sensorlink::SensorSetUp::Result& result) {
    endLink();
    // A link that did not open had its set-up end by the time-out, like a sensor that is silent.
    showAnswer(result.outcome == sensorlink::SensorSetUp::Outcome::Answered
                   ? result.identification
                   : station::TimedOutStatus);
}

// The test link never outlives its try.
void ConnectionTry::endLink() {
    setBusy(false);
    if (m_setUp) {
        QObject::disconnect(m_setUp.get(), nullptr, this, nullptr);
        m_setUp.release()->deleteLater();
    }
    if (m_link) {
        QObject::disconnect(m_link.get(), nullptr, this, nullptr);
        m_link->close();
        m_link.release()->deleteLater();
    }
}

void ConnectionTry::showAnswer(const QString& status) {
    ui::CommunicationPanel* panel = m_window.panels.communicationPanel();
    panel->status->setText(status);
    ui::setDimmed(panel->tryConnect, false);
    Q_EMIT finished();
}

void ConnectionTry::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    ui::setWaitCursor(busy);
}

void ConnectCommunicationCallbacks(StationWindow& window, CommunicationPanelActions& actions,
                                   ConnectionTry& connectionTry,
                                   std::function<void()> afterAssign) {
    ui::PanelTree& panels = window.panels;
    ui::CommunicationPanel* panel = panels.communicationPanel();

    for (int sensor = 1; sensor <= station::SensorCount; ++sensor)
        ui::onControlEvent(panels.sensorSub(sensor)->comm,
                           [&actions, sensor](ui::ControlEvent event) {
                               if (event == ui::ControlEvent::Commit)
                                   actions.open(sensor);
                           });

    // Each control of the panel: its right-click help and what a commit does.
    struct Control {
        QWidget* widget;
        const char* help;
        std::function<void()> onCommit;
    };
    const Control controls[] = {
        {panel->protocol, " Select RS232 or TCP/IP Interface. ",
         [&window] {
             configuration::UpdateProtocolFields(window);
         }},
        {panel->comPort, " Select a serial COM-PORT.", {}},
        {panel->baudRate,
         "Select the Baudrate for data transfer. \n\nAttention! Sensor and user surface \nmust "
         "work with the same Baudrate. ",
         {}},
        {panel->server, " Select a Server by name or IP address.",
         [&window] {
             SaveAddressHistory(window);
         }},
        {panel->portNumber, " Select a port number.", {}},
        {panel->tryConnect, " Try to connect sensor.",
         [&connectionTry] {
             connectionTry.start();
         }},
        {panel->assign, " Accept settings and close panel.",
         [&actions, panel, afterAssign] {
             actions.assignSettingsToSensor();
             if (afterAssign)
                 afterAssign();
             panel->removePopup();
         }},
    };
    for (const Control& control : controls)
        ui::onControlEvent(control.widget, [&window, control](ui::ControlEvent event) {
            if (event == ui::ControlEvent::RightClick)
                showHelp(window, control.help);
            else if (event == ui::ControlEvent::Commit && control.onCommit)
                control.onCommit();
        });

    QObject::connect(panel, &ui::PopupPanel::panelEvent, panel, [panel](ui::PanelEvent event) {
        if (event == ui::PanelEvent::Close)
            panel->removePopup();
    });
}

} // namespace presentation

#include "moc_CommunicationPanelActions.cpp"
