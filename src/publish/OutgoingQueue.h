#pragma once

#include "publish/PublishMessages.h"

#include <QByteArray>
#include <deque>
#include <vector>

namespace publish {

enum class MessageKind {
    Retained,    // status, sensor state and run: the latest of each topic counts, never dropped
    Measurement, // one per measurement: bounded, the oldest go first
    Event,       // one per event (an alarm): not retained, before measurements, bounded alike
};

// One message on its way to the broker. A measurement waits as its values: its topic and payload
// are made when it is sent, so one that the full queue drops has cost next to nothing.
struct Outgoing {
    MessageKind kind = MessageKind::Measurement;
    QByteArray topic;
    QByteArray payload;
    MeasurementMessage measurement; // a measurement whose topic and payload are not made yet
    bool retained() const { return kind == MessageKind::Retained; }
};

// The messages waiting for the broker. Retained messages go before events, events before
// measurements, and neither is dropped in favour of what comes after it; a newer retained message
// of a topic replaces a waiting older one, so they can never pile up. Measurements wait in a
// bounded queue: a full queue drops its oldest measurement and counts it. A measurement waits as
// plain values (its sensor's name kept once, apart), so that a flood that drops nearly every one
// costs a copy of some eighty bytes each, with nothing to free: its payload is made again from
// the values when it is taken, also after it was put back.
class OutgoingQueue {
public:
    explicit OutgoingQueue(int measurementLimit = 1);

    void put(Outgoing message);
    void putMeasurement(const station::Measurement& taken, const QString& sensorName);
    // Messages taken that never reached the broker go back to the front, in their order.
    void putBack(std::vector<Outgoing> messages);
    // The next message to send: the oldest retained one, else the oldest event, else the oldest
    // measurement.
    Outgoing take();
    void clearRetained();
    void clear();

    bool isEmpty() const {
        return m_retained.empty() && m_events.empty() && m_measurements.empty();
    }
    int measurementCount() const { return static_cast<int>(m_measurements.size()); }
    int retainedCount() const { return static_cast<int>(m_retained.size()); }
    int eventCount() const { return static_cast<int>(m_events.size()); }
    quint64 droppedMeasurements() const { return m_dropped; }
    quint64 droppedEvents() const { return m_droppedEvents; }

private:
    struct WaitingMeasurement {
        station::Measurement taken;
        quint32 name = 0; // in m_names
    };

    void putRetained(Outgoing message, bool atFront);
    void dropBeyondLimit();
    WaitingMeasurement waiting(const station::Measurement& taken, const QString& sensorName);
    MeasurementMessage measurementOf(const WaitingMeasurement& waiting) const;

    std::deque<Outgoing> m_retained;
    std::deque<Outgoing> m_events;
    std::deque<WaitingMeasurement> m_measurements;
    // The names of the waiting measurements' sensors, each as often as it changed.
    std::vector<QString> m_names;
    std::vector<std::pair<int, quint32>> m_latestName; // a sensor's latest entry in m_names
    std::size_t m_limit;
    quint64 m_dropped = 0;
    quint64 m_droppedEvents = 0;
};

} // namespace publish
