#include "publish/OutgoingQueue.h"

#include <algorithm>

namespace publish {

OutgoingQueue::OutgoingQueue(int measurementLimit)
    : m_limit(static_cast<std::size_t>(std::max(measurementLimit, 1))) {}

void OutgoingQueue::put(Outgoing message) {
    switch (message.kind) {
    case MessageKind::Retained:
        putRetained(std::move(message), false);
        return;
    case MessageKind::Event:
        m_events.push_back(std::move(message));
        break;
    case MessageKind::Measurement:
        putMeasurements({std::move(message.measurement)});
        return;
    }
    dropBeyondLimit();
}

void OutgoingQueue::putMeasurements(std::vector<MeasurementMessage> measurements) {
    if (measurements.empty())
        return;
    m_measurementCount += measurements.size();
    m_batches.push_back({std::move(measurements)});
    dropBeyondLimit();
}

OutgoingQueue::MeasurementCounts OutgoingQueue::measurementCountsWith(std::size_t more) const {
    const std::size_t offered = m_measurementCount + more;
    const std::size_t waiting = std::min(offered, m_limit);
    return {static_cast<int>(waiting), m_dropped + (offered - waiting)};
}

void OutgoingQueue::putBack(std::vector<Outgoing> messages) {
    std::vector<MeasurementMessage> measurements;
    // Backwards, so that each lands in front of those that followed it.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->kind == MessageKind::Retained)
            putRetained(std::move(*it), true);
        else if (it->kind == MessageKind::Event)
            m_events.push_front(std::move(*it));
        else // a payload made already is made again when it is taken
            measurements.push_back(std::move(it->measurement));
    }
    if (!measurements.empty()) {
        std::reverse(measurements.begin(), measurements.end());
        m_measurementCount += measurements.size();
        m_batches.push_front({std::move(measurements)});
    }
    dropBeyondLimit();
}

Outgoing OutgoingQueue::take() {
    if (m_retained.empty() && m_events.empty()) {
        Batch& oldest = m_batches.front();
        Outgoing message{
            MessageKind::Measurement, {}, {}, std::move(oldest.measurements[oldest.first++])};
        --m_measurementCount;
        if (oldest.size() == 0)
            m_batches.pop_front();
        return message;
    }
    std::deque<Outgoing>& from = !m_retained.empty() ? m_retained : m_events;
    Outgoing message = std::move(from.front());
    from.pop_front();
    return message;
}

void OutgoingQueue::clearRetained() {
    m_retained.clear();
}

void OutgoingQueue::clear() {
    m_retained.clear();
    m_events.clear();
    m_batches.clear();
    m_measurementCount = 0;
}

void OutgoingQueue::putRetained(Outgoing message, bool atFront) {
    const auto same = std::find_if(m_retained.begin(), m_retained.end(),
                                   [&](const Outgoing& m) { return m.topic == message.topic; });
    if (same == m_retained.end()) {
        if (atFront)
            m_retained.push_front(std::move(message));
        else
            m_retained.push_back(std::move(message));
    } else if (!atFront) { // a message put back is older: it loses
        same->payload = std::move(message.payload);
        same->update = std::move(message.update);
    }
}

void OutgoingQueue::dropBeyondLimit() {
    while (m_measurementCount > m_limit) {
        Batch& oldest = m_batches.front();
        const std::size_t dropped = std::min(oldest.size(), m_measurementCount - m_limit);
        m_measurementCount -= dropped;
        m_dropped += dropped;
        if (dropped == oldest.size())
            m_batches.pop_front();
        else
            oldest.first += dropped; // its values stay until the batch goes
    }
    while (m_events.size() > m_limit) {
        m_events.pop_front();
        ++m_droppedEvents;
    }
}

} // namespace publish
