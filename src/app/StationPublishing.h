#pragma once

#include "publish/ModelPublishing.h"

#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

namespace window {
class StationWindow;
}

namespace app {

// Publishes what happens at the station to the MQTT broker that section [Mqtt] of the station
// settings names: every measurement, every change of a sensor's link and the run, each built
// from the model when it tells of it, and the run statistics. Off when no broker is named: then it
// listens to nothing and adds nothing to the model. On, the main window's status line shows the
// broker's state and how many measurements were dropped. It never holds up the station: the
// publisher only queues. What is published comes from publish::ModelPublishing; this adds the
// window's part.
class StationPublishing {
public:
    static constexpr std::chrono::milliseconds EndGrace = publish::ModelPublishing::EndGrace;

    explicit StationPublishing(window::StationWindow& window);
    ~StationPublishing();
    StationPublishing(const StationPublishing&) = delete;
    StationPublishing& operator=(const StationPublishing&) = delete;

    // Reads [Mqtt] from the station settings file, with brokerOverride (--mqtt) in place of its
    // Broker, and starts publishing. Relative file names are taken from the settings file's
    // directory. Problems are told to the operator (a popup naming each) and shown in the status
    // line; publishing then stays off. False when there were problems.
    bool start(const std::optional<QString>& brokerOverride = {});
    // Publishes "offline" and leaves the broker, waiting EndGrace at most.
    void end();

    const publish::Publisher& publisher() const { return m_publishing.publisher(); }
    // What listens to the model while publishing is on.
    const publish::ModelPublishing& modelPublishing() const { return m_publishing; }
    void setStatisticsInterval(std::chrono::milliseconds interval) {
        m_publishing.setStatisticsInterval(interval);
    }
    // What the status line shows; empty when publishing is not configured.
    QString statusText() const { return m_statusText; }

private:
    void showStatus();

    window::StationWindow& m_window;
    publish::ModelPublishing m_publishing;
    QString m_statusText;
    QString m_problem;      // why publishing is off although it was asked for
    QTimer m_statusRefresh; // drops are shown at a calm pace, not per measurement
};

} // namespace app
