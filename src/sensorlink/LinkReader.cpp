/*
 * Runs an epoll loop on its own thread for all registered links. Each round waits, notes the
 * events on the entries, calls lookAt() on every link, derives the watched events and the next
 * time-out from the answers, and posts the results last. Other threads step in through add(),
 * remove() and wake(), which writes an eventfd to break the wait. The mutex is free during waits
 * and the gathering pause, but held for the whole round of looks and posts.
 */
#include "sensorlink/LinkReader.h"

#include "sensorlink/PolledLink.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace sensorlink {

namespace {

constexpr quint64 WakeId = 0; // the eventfd's events; links' ids start at 1

int timeoutMs(LinkReader::Clock::time_point now, LinkReader::Clock::time_point until) {
    if (until == LinkReader::Clock::time_point::max())
        return -1;
    if (until <= now)
        return 0;
    using namespace std::chrono;
    // Rounds up: 0.4 ms left becomes 1, where truncation would give 0 and the loop would spin
    // until the deadline.
    return static_cast<int>(duration_cast<milliseconds>(until - now + 999us).count());
}

quint32 eventsWanted(bool input, bool output) {
    return (input ? quint32{EPOLLIN} : 0u) | (output ? quint32{EPOLLOUT} : 0u);
}

void watch(int poll, int operation, int descriptor, quint64 id, quint32 events) {
    epoll_event event{};
    event.events = events; // hang-ups and errors are always reported
    event.data.u64 = id;
    ::epoll_ctl(poll, operation, descriptor, &event);
}

} // namespace

std::shared_ptr<LinkReader> LinkReader::shared() {
    static std::mutex mutex;
    // Weak, so the last link to release the reader ends its thread; a call during that shutdown
    // starts a new one.
    static std::weak_ptr<LinkReader> current;
    const std::lock_guard guard(mutex);
    std::shared_ptr<LinkReader> reader = current.lock();
    if (!reader) {
        reader.reset(new LinkReader);
        current = reader;
    }
    return reader;
}

LinkReader::LinkReader()
    : m_poll(::epoll_create1(EPOLL_CLOEXEC)), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    watch(m_poll, EPOLL_CTL_ADD, m_wake, WakeId, EPOLLIN);
    // Started in the body because run() uses members declared after m_thread, such as the mutex
    // and the map.
    m_thread = std::thread([this] { run(); });
}

LinkReader::~LinkReader() {
    {
        const std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    wake();
    // Joined before closing, as the loop still waits on both descriptors.
    m_thread.join();
    ::close(m_wake);
    ::close(m_poll);
}

void LinkReader::add(PolledLink* link, int descriptor) {
    {
        const std::lock_guard guard(m_mutex);
        // Ids are not reused, whereas the system may give a closed descriptor's number to a new
        // line.
        const quint64 id = m_nextId++;
        m_links[id] = Entry{link, descriptor, EPOLLIN, false, 0};
        watch(m_poll, EPOLL_CTL_ADD, descriptor, id, EPOLLIN);
    }
    // The wait under way was timed without this link's deadlines.
    wake();
}

// Call it without the link's own lock: a round takes this mutex first and the link's second, so
// the reverse order could deadlock.
void LinkReader::remove(PolledLink* link) {
    const std::lock_guard guard(m_mutex);
    const auto found = std::find_if(m_links.begin(), m_links.end(), [link](const auto& entry) {
        return entry.second.link == link;
    });
    // run() has already erased a link whose line went.
    if (found == m_links.end())
        return;
    ::epoll_ctl(m_poll, EPOLL_CTL_DEL, found->second.descriptor, nullptr);
    m_links.erase(found);
}

void LinkReader::wake() {
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

int LinkReader::collectEvents(int timeout) {
    std::array<epoll_event, 16> events{};
    // A failed wait returns -1 and counts as no events.
    const int count = ::epoll_wait(m_poll, events.data(), static_cast<int>(events.size()), timeout);
    int withInput = 0;
    const std::lock_guard guard(m_mutex);
    for (int i = 0; i < count; ++i) {
        if (events[i].data.u64 == WakeId) {
            quint64 drained = 0;
            // Resets the counter; otherwise the eventfd would stay readable and end every later
            // wait at once.
            [[maybe_unused]] const ssize_t read = ::read(m_wake, &drained, sizeof drained);
            m_woken = true;
            continue;
        }
        const auto found = m_links.find(events[i].data.u64);
        if (found == m_links.end())
            continue;
        // Adds up the round's two collections; run() clears it.
        found->second.events |= static_cast<quint32>(events[i].events);
        if (events[i].events & EPOLLIN)
            ++withInput;
    }
    return withInput;
}

void LinkReader::waitForInput(Clock::time_point until) {
    if (collectEvents(timeoutMs(Clock::now(), until)) == 0)
        return;
    std::chrono::milliseconds gathering = std::chrono::milliseconds::max();
    {
        const std::lock_guard guard(m_mutex);
        for (const auto& [id, entry] : m_links)
            if (entry.events & EPOLLIN)
                gathering = std::min(gathering, entry.backlog ? std::chrono::milliseconds::zero()
                                                              : entry.link->gathering());
    }
    // Still max() if the links with input were removed since the events were collected.
    if (gathering != std::chrono::milliseconds::max() && gathering.count() > 0)
        std::this_thread::sleep_for(gathering);
    // Lines that began sending meanwhile are read in the same round.
    collectEvents(0);
}

void LinkReader::run() {
    std::vector<char> chunk(static_cast<size_t>(PolledLink::ReadChunkBytes));
    std::vector<std::pair<PolledLink*, PolledLink::Look>> posts;
    Clock::time_point until = Clock::time_point::max();
    while (true) {
        waitForInput(until);
        const std::lock_guard guard(m_mutex);
        if (m_stopping)
            return;
        const bool woken = std::exchange(m_woken, false);
        const Clock::time_point now = Clock::now();
        until = Clock::time_point::max();
        // Hand-overs and losses are posted together once the round is done, so that the links'
        // thread takes them in one wake rather than waking between one link's reading and the
        // next.
        posts.clear();
        for (auto at = m_links.begin(); at != m_links.end();) {
            Entry& entry = at->second;
            const PolledLink::Look look =
                entry.link->lookAt(std::exchange(entry.events, 0), woken, chunk, now);
            if (look.handOver || look.lineGone || look.drained)
                posts.emplace_back(entry.link, look);
            if (look.lineGone) {
                // The link closes its descriptor when it takes the loss in.
                ::epoll_ctl(m_poll, EPOLL_CTL_DEL, entry.descriptor, nullptr);
                // The entry may go before the post, which needs only the link pointer.
                at = m_links.erase(at);
                continue;
            }
            // Uses the old mask, so it precedes the update: a link resuming input skips the next
            // gathering pause.
            entry.backlog = look.wantsInput && !(entry.watched & EPOLLIN);
            const quint32 wanted = eventsWanted(look.wantsInput, look.wantsOutput);
            if (wanted != entry.watched) {
                entry.watched = wanted;
                watch(m_poll, EPOLL_CTL_MOD, entry.descriptor, at->first, wanted);
            }
            until = std::min(until, look.next);
            ++at;
        }
        // Still under the mutex, so remove() cannot return while a link here awaits its post.
        for (const auto& [link, look] : posts)
            link->post(look);
    }
}

} // namespace sensorlink
