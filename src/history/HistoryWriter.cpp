#include "history/HistoryWriter.h"

#include "history/HistoryStore.h"

namespace history {

HistoryWriter::HistoryWriter(QObject* parent) : QObject(parent) {}

HistoryWriter::~HistoryWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void HistoryWriter::start(const DatabaseTarget& target, const QString& host) {
    if (isStarted())
        return;
    m_target = target;
    m_host = host;
    m_thread = std::thread([this] { work(); });
}

void HistoryWriter::setRetryInterval(std::chrono::milliseconds interval) {
    const std::lock_guard lock(m_mutex);
    m_retryInterval = interval;
}

void HistoryWriter::save(const RunEntry& entry) {
    qint64 dropped = 0;
    {
        const std::lock_guard lock(m_mutex);
        const quint64 version = m_nextVersion++;
        const auto same = std::find_if(m_queue.begin(), m_queue.end(), [&](const Waiting& w) {
            return w.entry.origin.instance == entry.origin.instance;
        });
        if (same != m_queue.end()) {
            *same = {entry, version};
        } else {
            if (int(m_queue.size()) >= QueueLimit) {
                m_queue.pop_front();
                dropped = ++m_dropped;
            }
            m_queue.push_back({entry, version});
        }
    }
    m_wake.notify_all();
    if (dropped > 0)
        Q_EMIT entriesDropped(dropped);
}

bool HistoryWriter::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_written.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_busy; });
}

int HistoryWriter::waiting() const {
    const std::lock_guard lock(m_mutex);
    return int(m_queue.size());
}

bool HistoryWriter::settled() const {
    const std::lock_guard lock(m_mutex);
    return m_queue.empty() && !m_busy && !m_telling;
}

qint64 HistoryWriter::dropped() const {
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

QString HistoryWriter::problem() const {
    const std::lock_guard lock(m_mutex);
    return m_problem;
}

void HistoryWriter::work() {
    HistoryConnection connection;
    std::unique_lock lock(m_mutex);
    bool failedLast = false;
    bool told = false; // the state last told: available() or unavailable()
    bool toldUnavailable = false;
    while (true) {
        // After a failure the next attempt waits for the retry interval (or the program's end).
        if (failedLast)
            m_wake.wait_for(lock, m_retryInterval, [this] { return m_stop; });
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty() || !m_marked; });
        if (m_stop)
            break;
        std::vector<RunEntry> batch;
        std::vector<quint64> versions;
        for (const Waiting& waiting : m_queue) {
            batch.push_back(waiting.entry);
            versions.push_back(waiting.version);
        }
        m_busy = true;
        lock.unlock();

        QString problem;
        qint64 marked = 0;
        if (!connection.isOpen()) {
            if (const station::Done opened = connection.open(m_target); !opened)
                problem = opened.failure().reason;
        }
        if (problem.isEmpty() && !m_marked) {
            const station::Result<qint64> dead =
                markDeadRuns(connection.database(), m_host, processAlive);
            if (dead)
                marked = *dead;
            else
                problem = dead.failure().reason;
        }
        QStringList refused;
        if (problem.isEmpty() && !batch.empty()) {
            if (const station::Done saved = saveRuns(connection.database(), batch); !saved)
                problem = saved.failure().reason;
        }
        // An entry the database refuses must not hold up the others: each is tried alone, and
        // when some go in, those refused are dropped and told.
        if (!problem.isEmpty() && batch.size() > 1 && connection.isOpen()) {
            QStringList reasons;
            for (const RunEntry& entry : batch)
                if (const station::Done alone = saveRuns(connection.database(), {entry}); !alone)
                    reasons << alone.failure().reason;
            if (reasons.size() < qsizetype(batch.size())) {
                problem.clear();
                refused = reasons;
            }
        }

        lock.lock();
        m_busy = false;
        failedLast = !problem.isEmpty();
        if (failedLast) {
            connection.close();
            m_problem = problem;
            if (!told || !toldUnavailable) {
                told = toldUnavailable = true;
                lock.unlock();
                Q_EMIT unavailable(problem);
                lock.lock();
            }
            continue;
        }
        m_problem.clear();
        const bool firstMark = !m_marked;
        m_marked = true;
        // What was written leaves the queue, unless a later state of its run came meanwhile.
        for (quint64 version : versions) {
            const auto written =
                std::find_if(m_queue.begin(), m_queue.end(),
                             [&](const Waiting& w) { return w.version == version; });
            if (written != m_queue.end())
                m_queue.erase(written);
        }
        if (m_queue.empty())
            connection.close();
        const bool tellAvailable = !told || toldUnavailable;
        told = true;
        toldUnavailable = false;
        m_telling = true;
        m_written.notify_all();
        lock.unlock();
        if (firstMark && marked > 0)
            Q_EMIT deadRunsMarked(marked);
        if (!refused.isEmpty())
            Q_EMIT entriesRefused(int(refused.size()), refused.first());
        if (tellAvailable)
            Q_EMIT available();
        lock.lock();
        m_telling = false;
    }
    m_busy = false;
    m_written.notify_all();
}

} // namespace history

#include "moc_HistoryWriter.cpp"
