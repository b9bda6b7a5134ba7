#pragma once

#include "publish/MqttSettings.h"
#include "publish/OutgoingQueue.h"
#include "publish/PublishMessages.h"
#include "publish/Topics.h"
#include "station/Failure.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <vector>

class QThread;

namespace publish {

class BrokerSession;
struct Outbox;
class SessionDialect;

// Publishes the station's measurements, sensor states and runs to an MQTT broker, never at the
// station's expense: the broker is served by a thread of the publisher's own, and a publish call
// only puts the message's values in a bounded queue and wakes that thread once per batch. The
// measurements of one pass of the caller's event loop go into that queue together, under one
// lock (see HandOverBatch). A busy caller's thread holds up no message, and a slow, absent or
// refusing broker costs the caller nothing. It reconnects by itself with a growing pause, and with
// QoS 1 it keeps each message until the broker has acknowledged it. All of its functions are for
// the thread that owns it; its signals come there.
//
// On the broker: <prefix>/status is "online" (retained) while connected; the last will and a
// clean stop() make it "offline". After every (re)connection the latest retained messages are
// sent again, so the broker's picture is whole even after the broker has restarted. With
// Sparkplug B on, the station is also (or only) an edge node, on a connection of its own with a
// queue of its own (see SparkplugNode); both are served by the same thread.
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
    // Measurements go to the queue once per pass of the caller's event loop, or once this many
    // wait, for a caller that stays away from its event loop.
    static constexpr std::size_t HandOverBatch = 256;
    // The name of the publishing thread, as the system shows it.
    static constexpr char ThreadName[] = "publishing";

    explicit Publisher(QObject* parent = nullptr);
    ~Publisher() override; // ends at once; the broker then publishes the last will

    void setTiming(const Timing& timing) { m_timing = timing; }

    // Starts publishing with valid settings (see readMqttSettings); settings with publishing off
    // leave it off. A failure's reason is what is wrong (an unreadable file, a line each).
    station::Done start(const MqttSettings& settings);
    // Sends what waits, publishes "offline" and says goodbye to the broker, within the stop
    // grace (past it, the connection is dropped and the last will says "offline"); then the
    // state is Off and stopped() is emitted, at once (within the call) when not connected. Publish
    // calls after stop() are ignored: publish the run's end before.
    void stop();

    void publishMeasurement(const station::Measurement& taken, const QString& sensorName);
    void publishSensorState(const SensorStateMessage& message);
    void publishRun(const RunMessage& message);
    // The figures of sensor n's run, retained.
    void publishStatistics(int sensor, const station::RunFigures& figures);
    void publishAlarm(const AlarmMessage& message);

    State state() const { return m_state; }
    // "<group>/<node>" of the Sparkplug B edge node, or empty when it is off.
    QString sparkplugNode() const;
    // "off", "connecting to host:port", "connected to host:port",
    // "reconnecting to host:port (why)" or "stopping".
    QString stateText() const;
    // Both count the measurements published and not yet handed to the queue as if they were; with
    // two connections, those of the one further behind.
    quint64 droppedMeasurements() const;
    int waitingMeasurements() const;

Q_SIGNALS:
    void stateChanged(publish::Publisher::State state);
    void stopped();
    // The full queue dropped measurements since the last time; told once per hand-over at most.
    void measurementsDropped();

private:
    // One connection to the broker in one dialect: its session and the queue that feeds it.
    struct Channel {
        std::shared_ptr<Outbox> outbox;
        BrokerSession* session = nullptr; // lives on m_thread, which deletes it at its end
        bool json = true;                 // payloads made here; else values for the session
        State state = State::Connecting;
        QString reason;
        bool finished = false;
    };

    void setState(State state, const QString& reason = {});
    void sessionStateChanged(std::size_t channel, State state, const QString& reason);
    template <typename MakePayload>
    void enqueue(MessageKind kind, const QByteArray& topic, MakePayload makePayload,
                 const Update& update);
    // Puts the measurements published since the last hand-over into the queue.
    void handOver();
    // Hands over at every pass of this thread's event loop from now on; false when the thread
    // has no event dispatcher (yet), whose hand-over is then posted.
    bool watchPasses();
    // The queue's counts once what waits for the hand-over is in.
    OutgoingQueue::MeasurementCounts measurementCounts() const;
    // Puts into a channel's outbox under its lock, then wakes its session unless a wake is under
    // way.
    template <typename Put> void putAndWake(Channel& channel, Put put);
    bool takesMessages() const { return m_state != State::Off && m_state != State::Stopping; }
    void endSession();
    void finishStop();

    BrokerAddress m_broker;
    Topics m_topics;
    SparkplugSettings m_sparkplug;
    Timing m_timing;
    State m_state = State::Off;
    QString m_reason;
    std::vector<Channel> m_channels;
    std::vector<MeasurementMessage> m_handOver;          // published in this pass of the event loop
    bool m_handOverPosted = false;                       // the pass's hand-over is on its way
    QPointer<QAbstractEventDispatcher> m_passDispatcher; // tells of the loop's passes
    quint64 m_droppedTold = 0;
    std::unique_ptr<QThread> m_thread; // the publishing thread, while a session runs
    quint64 m_sessionNumber = 0;       // what the session of another number says is out of date
};

} // namespace publish
