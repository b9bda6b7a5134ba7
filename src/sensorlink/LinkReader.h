#pragma once

#include <QtGlobal>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace sensorlink {

class PolledLink;

// The one thread that reads every open link. It waits on all their descriptors at once; when input
// comes it lets a few milliseconds more gather (the shortest gathering of the links with input)
// and then reads every link that has some, so that eight busy lines cost one wake, not eight.
// It also writes the orders a link could not write at once, when its descriptor has room. Links
// stay in charge of their own framing and hand-over: the reader calls them with their own lock
// held, and never after remove() has returned.
//
// There is one reader a process (shared()); it runs while some link holds it.
class LinkReader {
public:
    using Clock = std::chrono::steady_clock;

    // The process's reader, started when no link holds one.
    static std::shared_ptr<LinkReader> shared();

    LinkReader(const LinkReader&) = delete;
    LinkReader& operator=(const LinkReader&) = delete;
    ~LinkReader();

    // Reads `descriptor` for `link` until remove() or the link reports its line gone.
    void add(PolledLink* link, int descriptor);
    // After it returns the reader touches neither the link nor its descriptor.
    void remove(PolledLink* link);
    // A link's state changed on its own thread (reception, room for input): look again now.
    void wake();

private:
    struct Entry {
        PolledLink* link = nullptr;
        int descriptor = -1;
        quint32 watched = 0;  // the epoll events the descriptor is watched for
        bool backlog = false; // input waits since the link held it back: no need to gather more
        quint32 events = 0;   // what this round's waits saw on it
    };

    LinkReader();
    void run();
    // Waits for input, a wake or `until`; then lets input gather. Notes events on the entries.
    void waitForInput(Clock::time_point until);
    int collectEvents(int timeoutMs);

    int m_poll = -1; // epoll
    int m_wake = -1; // eventfd
    std::thread m_thread;

    std::mutex m_mutex; // guards what follows; the reader holds it while it calls the links
    bool m_stopping = false;
    bool m_woken = false;
    quint64 m_nextId = 1;
    // By the id the descriptor's events carry: events of a link removed meanwhile find nothing.
    std::map<quint64, Entry> m_links;
};

} // namespace sensorlink
