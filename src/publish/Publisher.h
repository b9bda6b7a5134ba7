#pragma once

#include "platform/WorkPacing.h"
#include "publish/MqttSettings.h"
#include "publish/OutgoingQueue.h"
#include "publish/PublishMessages.h"
#include "publish/Topics.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace publish {

class MosquittoConnection;

// Publishes the station's measurements, sensor states and runs to an MQTT broker, never at the
// station's expense: a publish call only builds the payload and queues it, the queue is bounded,
// and a slow, absent or refusing broker costs the caller nothing. It reconnects by itself with a
// growing pause, and with QoS 1 it keeps each message until the broker has acknowledged it.
//
// On the broker: <prefix>/status is "online" (retained) while connected; the last will and a
// clean stop() make it "offline". After every (re)connection the latest retained messages are
// sent again, so the broker's picture is whole even after the broker has restarted.
class Publisher : public QObject {
    Q_OBJECT
public:
    enum class State {
        Off,          // publishing is off, or stopped
        Connecting,   // first attempt
        Connected,    // messages flow
        Reconnecting, // the connection failed or was lost; the next attempt follows a pause
        Stopping,     // stop(): sending what waits, then "offline", then goodbye
    };
    Q_ENUM(State)

    struct Timing {
        std::chrono::milliseconds firstRetry{1000};    // pause after the first failure
        std::chrono::milliseconds longestRetry{30000}; // the pause doubles up to this
        std::chrono::milliseconds connectTimeout{10000};
        std::chrono::milliseconds stopGrace{1000}; // stop() ends uncleanly after this
        int keepAliveSeconds = 30;
    };
    static constexpr int InFlightWindow = 256; // messages handed over and not yet acknowledged
    // Handing messages to the broker takes at most half of the thread's time, and a twentieth while
    // the thread has no moment to rest (sensors streaming as fast as the station takes their
    // frames); one turn at it takes at most PumpSliceMs. The station's own work comes first:
    // what the share leaves waiting stays queued, and a full queue drops its oldest measurements.
    static constexpr double PumpShare = 0.5;
    static constexpr double BusyPumpShare = 0.05;
    static constexpr qint64 PumpSliceMs = 2;

    explicit Publisher(QObject* parent = nullptr);
    ~Publisher() override; // ends at once; the broker then publishes the last will

    void setTiming(const Timing& timing) { m_timing = timing; }

    // Starts publishing with valid settings (see readMqttSettings); settings with publishing off
    // leave it off. Returns what is wrong (an unreadable file), or an empty text.
    QString start(const MqttSettings& settings);
    // Sends what waits, publishes "offline" and says goodbye to the broker, within the stop
    // grace (past it, the connection is dropped and the last will says "offline"); then the
    // state is Off and stopped() is emitted, at once when not connected. Publish calls after
    // stop() are ignored: publish the run's end before.
    void stop();

    void publishMeasurement(const MeasurementMessage& message);
    void publishSensorState(const SensorStateMessage& message);
    void publishRun(const RunMessage& message);

    State state() const { return m_state; }
    // "off", "connecting to host:port", "connected to host:port",
    // "reconnecting to host:port (why)" or "stopping".
    QString stateText() const;
    quint64 droppedMeasurements() const { return m_queue.droppedMeasurements(); }
    int waitingMeasurements() const { return m_queue.measurementCount(); }

Q_SIGNALS:
    void stateChanged(publish::Publisher::State state);
    void stopped();

private:
    struct InFlight {
        int messageId = 0;
        Outgoing message;
    };

    void setState(State state, const QString& reason = {});
    void connectToBroker();
    void connected();
    void delivered(int messageId);
    void connectionClosed(const QString& reason);
    void connectTimedOut();
    void putRetained(const QByteArray& topic, const QByteArray& payload);
    void enqueue(Outgoing message);
    void pumpLater();
    void pump();
    bool send(Outgoing message);
    void dropConnection();
    void finishStop();

    MqttSettings m_settings;
    std::optional<QByteArray> m_password;
    Topics m_topics;
    Timing m_timing;
    State m_state = State::Off;
    QString m_reason;
    OutgoingQueue m_queue;
    // The latest payload of every retained topic, in the order they first came.
    std::vector<std::pair<QByteArray, QByteArray>> m_retained;
    std::deque<InFlight> m_inFlight;
    MosquittoConnection* m_connection = nullptr;
    std::optional<int> m_offlineMessageId;
    std::chrono::milliseconds m_retryPause{0};
    QTimer m_retryTimer;
    QTimer m_connectTimer;
    QTimer m_stopTimer;
    QTimer m_pumpTimer;
    platform::WorkPacing m_pacing{PumpShare, BusyPumpShare};
};

} // namespace publish
