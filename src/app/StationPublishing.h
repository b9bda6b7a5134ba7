#pragma once

#include "model/StationEvents.h"
#include "publish/Publisher.h"

#include <QMap>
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
// from the model when it tells of it. Off when no broker is named: then it listens to nothing
// and adds nothing to the window. On, the main window's status line shows the broker's state and
// how many measurements were dropped. It never holds up the station: the publisher only queues.
class StationPublishing : public model::StationEvents {
public:
    // How long the end of the program waits for "offline" to reach the broker (past it, the
    // broker's last will says it).
    static constexpr std::chrono::milliseconds EndGrace{300};

    explicit StationPublishing(window::StationWindow& model);
    ~StationPublishing() override;
    StationPublishing(const StationPublishing&) = delete;
    StationPublishing& operator=(const StationPublishing&) = delete;

    // Reads [Mqtt] from the station settings file, with brokerOverride (--mqtt) in place of its
    // Broker, and starts publishing. Relative file names are taken from the settings file's
    // directory. Problems are told to the operator (a popup naming each) and shown in the status
    // line; publishing then stays off. False when there were problems.
    bool start(const std::optional<QString>& brokerOverride = {});
    // Publishes "offline" and leaves the broker, waiting EndGrace at most.
    void end();

    const publish::Publisher& publisher() const { return m_publisher; }
    // What the status line shows; empty when publishing is not configured.
    QString statusText() const { return m_statusText; }

    void measurementTaken(const station::Measurement& measurement) override;
    void sensorLinkChanged(int sensor) override;
    void runChanged() override;

private:
    void showStatus();
    void showStatusLater();

    window::StationWindow& m_model;
    publish::Publisher m_publisher;
    QString m_statusText;
    QString m_problem; // why publishing is off although it was asked for
    quint64 m_shownDrops = 0;
    QTimer m_statusRefresh;             // drops are shown at a calm pace, not per measurement
    QMap<int, QString> m_runFiles;      // the data files of the run, from its start
    QMap<int, QString> m_runParameters; // its product parameters
};

} // namespace app
