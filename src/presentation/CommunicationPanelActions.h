#pragma once

#include "sensorlink/SensorLink.h"
#include "sensorlink/SensorSetUp.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace window {
class StationWindow;
}

namespace presentation {

// The communication panel's Try: opens a link with the panel's settings, asks the sensor who it
// is and shows the answer (or "TIMEOUT") in the panel's status field. The Try button stays dimmed
// until the answer is there; the link never outlives its try. The busy cursor shows while a TCP
// connection is being made. A link that does not open, or goes away, gets no reply: its answer
// is the time-out's, after the pause and the reply time-out as for a silent sensor.
class ConnectionTry : public QObject {
    Q_OBJECT
public:
    explicit ConnectionTry(window::StationWindow& window);
    ~ConnectionTry() override;

    void start();
    bool isRunning() const { return m_setUp != nullptr || m_timedOut.isActive(); }

Q_SIGNALS:
    void finished();

private:
    void linkStateChanged(sensorlink::SensorLink::State state);
    void answered(const sensorlink::SensorSetUp::Result& result);
    void endLink();
    void showAnswer(const QString& status);
    void setBusy(bool busy);

    window::StationWindow& m_window;
    std::unique_ptr<sensorlink::SensorLink> m_link;
    std::unique_ptr<sensorlink::SensorSetUp> m_setUp;
    QTimer m_timedOut;   // the time-out of a try without a link
    bool m_busy = false; // the busy cursor is shown
};

// The communication panel, opened for one sensor's configuration sub-panel at a time: its Accept
// writes into the sub-panel of the sensor it was opened for, whatever its label shows.
class CommunicationPanelActions {
public:
    explicit CommunicationPanelActions(window::StationWindow& window) : m_window(window) {}

    // Shows the panel modally for sensor n, starting from its sub-panel's settings.
    void open(int sensor);
    // Writes the panel's settings into the sub-panel of the sensor it was opened for.
    void assignSettingsToSensor();

private:
    window::StationWindow& m_window;
    int m_sensor = 0; // the sensor the panel was opened for; none until it is first opened
};

// Connects the communication panel and the sub-panels' communication buttons. `afterAssign` runs
// once the panel's settings have been written into a sensor's sub-panel, before the panel closes.
void ConnectCommunicationCallbacks(window::StationWindow& window,
                                   CommunicationPanelActions& actions, ConnectionTry& connectionTry,
                                   std::function<void()> afterAssign);

} // namespace presentation
