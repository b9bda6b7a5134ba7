#pragma once

#include "model/StationEvents.h"
#include "publish/Publisher.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace model {
class StationModel;
}

namespace publish {

// The [Mqtt] section of the station settings file in settingsDirectory, with brokerOverride
// (--mqtt) in place of its Broker. Files it names are taken relative to that directory.
MqttSettingsReading readStationMqttSettings(const QString& settingsDirectory,
                                            const std::optional<QString>& brokerOverride);

// Publishes what the model tells of, as it tells it: every measurement, every change of a
// sensor's link and of the run, each built from the model; the figures of each sensor of a run
// every StatisticsInterval and at its end, and every alarm of the run rules. The station's window
// and the recorder both publish through it; it knows no widgets and never holds the run up (the
// publisher only queues).
class ModelPublishing : public model::StationEvents {
public:
    // How long the end of a program waits for "offline" to reach the broker (past it, the
    // broker's last will says it).
    static constexpr std::chrono::milliseconds EndGrace{300};
    static constexpr std::chrono::milliseconds StatisticsInterval{10000};
    // Lost rows are told as they are counted, then at most once in this time while more follow.
    static constexpr std::chrono::milliseconds LostRowsPause{1000};

    explicit ModelPublishing(model::StationModel& model);
    ~ModelPublishing() override;
    ModelPublishing(const ModelPublishing&) = delete;
    ModelPublishing& operator=(const ModelPublishing&) = delete;

    // Starts publishing with settings that have no problems and listens to the model. Returns
    // what keeps it from starting (an unreadable file), else nothing.
    QStringList start(const MqttSettings& settings);
    // Publishes "offline" and leaves the broker, then calls `done` from the event loop (at once
    // when publishing is off), EndGrace after the call at the latest. A first connection about to
    // come still gets what waits, "offline" last.
    void end(std::function<void()> done);

    publish::Publisher& publisher() { return m_publisher; }
    const publish::Publisher& publisher() const { return m_publisher; }
    // How often the figures go out during a run; tests take less than StatisticsInterval.
    void setStatisticsInterval(std::chrono::milliseconds interval);

    void measurementTaken(const station::Measurement& measurement) override;
    void sensorLinkChanged(int sensor) override;
    void runChanged() override;
    void alarmRaised(int sensor, const station::RunAlarm& alarm) override;
    void rowsLost(int sensor) override;

private:
    void stopPublisher();
    void ended();
    void publishStatistics();
    // The run as it stands now.
    void publishRun();
    // The run, when a data file of it lost rows since the last run message.
    void publishLostRows();

    model::StationModel& m_model;
    Publisher m_publisher;
    QTimer m_endGrace;
    std::function<void()> m_whenEnded;     // while ending
    QMap<int, QString> m_runFiles;         // the data files of the run, from its start
    QMap<int, QString> m_runParameters;    // its product parameters
    QList<int> m_runSensors;               // its sensors, whose figures are published
    QMap<int, qint64> m_publishedLostRows; // the lost rows the last run message told
    QTimer m_statisticsTimer;              // runs from the run's start to its end
    QTimer m_lostRowsPause;                // after lost rows were told
};

} // namespace publish
