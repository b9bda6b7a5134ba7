#pragma once

#include "history/HistorySettings.h"
#include "history/RunEntry.h"

#include <QObject>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace history {

// Writes run entries to the history database on a thread of its own, so that no run waits for
// it. Entries wait in a bounded queue: an entry of a run already waiting takes its place (its
// later state), and beyond QueueLimit runs the oldest is dropped and counted. A database that
// cannot be reached or refuses is told once (unavailable()) and tried again every retry interval
// until it takes what waits (available()). The connection is closed whenever nothing waits, so a
// file that went away or a server that restarted is found afresh.
class HistoryWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int QueueLimit = 1000;
    static constexpr std::chrono::milliseconds DefaultRetryInterval{2000};

    explicit HistoryWriter(QObject* parent = nullptr);
    // Stops the thread after its current attempt; what still waits is not written.
    ~HistoryWriter() override;
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Starts the thread on `target`. At its first connection, the open runs of `host` whose
    // process is gone are marked as ended by a crash.
    void start(const DatabaseTarget& target, const QString& host);
    bool isStarted() const { return m_thread.joinable(); }
    void setRetryInterval(std::chrono::milliseconds interval);

    // Queues the run's entry (thread-safe; never waits for the database).
    void save(const RunEntry& entry);
    // Waits until nothing waits or `timeout` has passed; true when everything went in.
    bool flush(std::chrono::milliseconds timeout);
    int waiting() const;
    // Nothing waits, nothing is being written, and the news of the last write has been sent.
    bool settled() const;
    qint64 dropped() const;
    // Why the database takes nothing at the moment; empty while it does.
    QString problem() const;

Q_SIGNALS:
    // The database took nothing, for `reason`: told once until it takes entries again.
    void unavailable(const QString& reason);
    // It takes entries (again): told at the first success and after each outage.
    void available();
    // `total` entries were dropped from the full queue so far.
    void entriesDropped(qint64 total);
    // `count` entries the database refused while it took others were dropped; `reason` is the
    // first one's.
    void entriesRefused(int count, const QString& reason);
    // Runs left open by programs that died were marked.
    void deadRunsMarked(qint64 count);

private:
    struct Waiting {
        RunEntry entry;
        quint64 version = 0; // changes when a later state of the run takes its place
    };

    void work();

    DatabaseTarget m_target;
    QString m_host;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<Waiting> m_queue;
    quint64 m_nextVersion = 1;
    qint64 m_dropped = 0;
    bool m_stop = false;
    bool m_marked = false;  // the dead runs have been looked for
    bool m_busy = false;    // an attempt is under way
    bool m_telling = false; // what the last write changed is being told
    QString m_problem;
    std::chrono::milliseconds m_retryInterval = DefaultRetryInterval;
};

} // namespace history
