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
        putMeasurement(message.measurement.taken, message.measurement.name);
        return;
    }
    dropBeyondLimit();
}

void OutgoingQueue::putMeasurement(const station::Measurement& taken, const QString& sensorName) {
    m_measurements.push_back(waiting(taken, sensorName));
    dropBeyondLimit();
}

void OutgoingQueue::putBack(std::vector<Outgoing> messages) {
    // Backwards, so that each lands in front of those that followed it.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->kind == MessageKind::Retained)
            putRetained(std::move(*it), true);
        else if (it->kind == MessageKind::Event)
            m_events.push_front(std::move(*it));
        else
            m_measurements.push_front(waiting(it->measurement.taken, it->measurement.name));
    }
    dropBeyondLimit();
}

Outgoing OutgoingQueue::take() {
    if (m_retained.empty() && m_events.empty()) {
        Outgoing message{MessageKind::Measurement, {}, {}, measurementOf(m_measurements.front())};
        m_measurements.pop_front();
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
    m_measurements.clear();
    m_names.clear();
    m_latestName.clear();
}

OutgoingQueue::WaitingMeasurement OutgoingQueue::waiting(const station::Measurement& taken,
                                                         const QString& sensorName) {
    if (m_measurements.empty()) {
        // No waiting measurement names anything: the table starts afresh.
        m_names.clear();
        m_latestName.clear();
    }
    auto latest = std::find_if(m_latestName.begin(), m_latestName.end(),
                               [&](const auto& entry) { return entry.first == taken.sensor; });
    const auto sameName = [&](const QString& name) {
        // The model's own string, shared, is the same without a look at its characters.
        return name.constData() == sensorName.constData() || name == sensorName;
    };
    if (latest == m_latestName.end() || !sameName(m_names[latest->second])) {
        m_names.push_back(sensorName);
        const auto entry = static_cast<quint32>(m_names.size() - 1);
        if (latest == m_latestName.end())
            latest = m_latestName.insert(latest, {taken.sensor, entry});
        else
            latest->second = entry;
    }
    return {taken, latest->second};
}

MeasurementMessage OutgoingQueue::measurementOf(const WaitingMeasurement& waiting) const {
    return {waiting.taken, m_names[waiting.name]};
}

void OutgoingQueue::putRetained(Outgoing message, bool atFront) {
    const auto same = std::find_if(m_retained.begin(), m_retained.end(),
                                   [&](const Outgoing& m) { return m.topic == message.topic; });
    if (same == m_retained.end()) {
        if (atFront)
            m_retained.push_front(std::move(message));
        else
            m_retained.push_back(std::move(message));
    } else if (!atFront) {
        same->payload = std::move(message.payload); // a message put back is older: it loses
    }
}

void OutgoingQueue::dropBeyondLimit() {
    while (m_measurements.size() > m_limit) {
        m_measurements.pop_front();
        ++m_dropped;
    }
    while (m_events.size() > m_limit) {
        m_events.pop_front();
        ++m_droppedEvents;
    }
}

} // namespace publish
