#pragma once

#include "publish/PublishMessages.h"

#include <QByteArray>
#include <deque>
#include <variant>
#include <vector>

namespace publish {

enum class MessageKind {
    Retained,    // status, sensor state and run: the latest of each topic counts, never dropped
    Measurement, // one per measurement: bounded, the oldest go first
    Event,       // one per event (an alarm): not retained, before measurements, bounded alike
};

// What a message tells, as values, for a dialect that makes its payloads on the publishing thread
// (Sparkplug B, whose payloads depend on what went before them).
using Update =
    std::variant<std::monostate, SensorStateMessage, RunMessage, StatisticsMessage, AlarmMessage>;

// One message on its way to the broker. A measurement waits as its values: its topic and payload
// are made when it is sent, so one that the full queue drops has cost next to nothing.
struct Outgoing {
    MessageKind kind = MessageKind::Measurement;
    QByteArray topic;
    QByteArray payload;
    MeasurementMessage measurement; // a measurement whose topic and payload are not made yet
    Update update = {};             // the values behind the payload
    bool retained() const { return kind == MessageKind::Retained; }
};

// The messages waiting for the broker. Retained messages go before events, events before
// measurements, and neither is dropped in favour of what comes after it; a newer retained message
// of a topic replaces a waiting older one, so they can never pile up. Measurements wait in a
// bounded queue: a full queue drops its oldest measurements and counts them. They wait as plain
// values, in the batches they were put in: a batch moves in whole, and the oldest go by whole
// batches and by the front of the oldest, so that a flood that drops nearly every measurement
// costs next to nothing for each. A measurement's payload is made from its values when it is
// taken, also after it was put back.
class OutgoingQueue {
public:
    explicit OutgoingQueue(int measurementLimit = 1);

    void put(Outgoing message);
    // Measurements in the order they were taken. Of more than the queue holds, only the newest
    // stay: the rest count as dropped at once.
    void putMeasurements(std::vector<MeasurementMessage> measurements);
    // Messages taken that never reached the broker go back to the front, in their order.
    void putBack(std::vector<Outgoing> messages);
    // The next message to send: the oldest retained one, else the oldest event, else the oldest
    // measurement.
    Outgoing take();
    void clearRetained();
    void clear();

    bool isEmpty() const { return m_retained.empty() && m_events.empty() && m_batches.empty(); }
    int measurementCount() const { return static_cast<int>(m_measurementCount); }
    struct MeasurementCounts {
        int waiting = 0;
        quint64 dropped = 0;
    };
    // The measurements that would wait, and those dropped, once `more` were put.
    MeasurementCounts measurementCountsWith(std::size_t more) const;
    int retainedCount() const { return static_cast<int>(m_retained.size()); }
    int eventCount() const { return static_cast<int>(m_events.size()); }
    quint64 droppedMeasurements() const { return m_dropped; }
    quint64 droppedEvents() const { return m_droppedEvents; }

private:
    struct Batch {
        std::vector<MeasurementMessage> measurements;
        std::size_t first = 0; // those before it were taken or dropped
        std::size_t size() const { return measurements.size() - first; }
    };

    void putRetained(Outgoing message, bool atFront);
    void dropBeyondLimit();

    std::deque<Outgoing> m_retained;
    std::deque<Outgoing> m_events;
    std::deque<Batch> m_batches; // none empty
    std::size_t m_measurementCount = 0;
    std::size_t m_limit;
    quint64 m_dropped = 0;
    quint64 m_droppedEvents = 0;
};

} // namespace publish
