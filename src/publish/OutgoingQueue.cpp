#include "publish/OutgoingQueue.h"

#include <algorithm>

namespace publish {

OutgoingQueue::OutgoingQueue(int measurementLimit)
    : m_limit(static_cast<std::size_t>(std::max(measurementLimit, 1))) {}

void OutgoingQueue::put(Outgoing message) {
    if (message.retained()) {
        putRetained(std::move(message), false);
        return;
    }
    queueOf(message).push_back(std::move(message));
    dropBeyondLimit();
}

void OutgoingQueue::putBack(std::vector<Outgoing> messages) {
    // Backwards, so that each lands in front of those that followed it.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->retained())
            putRetained(std::move(*it), true);
        else
            queueOf(*it).push_front(std::move(*it));
    }
    dropBeyondLimit();
}

Outgoing OutgoingQueue::take() {
    std::deque<Outgoing>& from = !m_retained.empty() ? m_retained
                                 : !m_events.empty() ? m_events
                                                     : m_measurements;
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
}

std::deque<Outgoing>& OutgoingQueue::queueOf(const Outgoing& message) {
    return message.kind == MessageKind::Event ? m_events : m_measurements;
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
