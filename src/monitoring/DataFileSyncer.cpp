#include "monitoring/DataFileSyncer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace monitoring {

namespace {

constexpr int SyncingNice = 10;

} // namespace

DataFileSyncer::~DataFileSyncer() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool DataFileSyncer::request(int slot, int fd) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_busy.at(std::size_t(slot)))
            return false;
        // A duplicate of its own: the writer may close or replace its file meanwhile.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            m_errors.at(std::size_t(slot)) = errno;
            return true;
        }
        m_busy.at(std::size_t(slot)) = true;
        m_requests.push_back({slot, copy});
        if (!m_thread.joinable())
            m_thread = std::thread(&DataFileSyncer::run, this);
    }
    m_wake.notify_one();
    return true;
}

int DataFileSyncer::takeError(int slot) {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_errors.at(std::size_t(slot)), 0);
}

void DataFileSyncer::run() {
    // Below the run's own thread: the sync's share of the writing back yields to taking frames.
    // Raising one's nice value needs no privilege; should it fail, syncing merely keeps par.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), SyncingNice);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_ending || !m_requests.empty(); });
        if (m_requests.empty())
            return; // ending, with nothing left to do
        const Request request = m_requests.front();
        m_requests.pop_front();
        lock.unlock();
        int result = 0;
        do
            result = ::fdatasync(request.fd);
        while (result != 0 && errno == EINTR);
        const int error = result == 0 ? 0 : errno;
        ::close(request.fd);
        lock.lock();
        m_busy.at(std::size_t(request.slot)) = false;
        // An error waits to be taken, whatever the requests after it answer.
        if (error != 0)
            m_errors.at(std::size_t(request.slot)) = error;
    }
}

} // namespace monitoring
