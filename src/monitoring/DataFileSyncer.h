#pragma once

#include "station/StationState.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace monitoring {

// Forces data files to the disk (fdatasync) on a thread of its own, so that a slow disk never
// holds up the run that writes them. Each of a few slots (one per file) has at most one request
// under way; what the system answered waits for the slot's owner to take it.
class DataFileSyncer {
public:
    static constexpr int Slots = station::SensorCount;

    DataFileSyncer() = default;
    // Finishes the requests under way.
    ~DataFileSyncer();
    DataFileSyncer(const DataFileSyncer&) = delete;
    DataFileSyncer& operator=(const DataFileSyncer&) = delete;

    // Syncs the file open as `fd` (which may be closed right after). False, and nothing is done,
    // while the slot's last request is still under way.
    bool request(int slot, int fd);
    // The error (errno) of the slot's last finished request, once; 0 when it went well.
    int takeError(int slot);

private:
    struct Request {
        int slot = 0;
        int fd = -1; // a duplicate, closed when done
    };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_requests;
    std::array<bool, Slots> m_busy{};
    std::array<int, Slots> m_errors{};
    bool m_ending = false;
    std::thread m_thread; // started with the first request
};

} // namespace monitoring
