#include "history/HistoryQuestion.h"

namespace history {

HistoryQuestion::HistoryQuestion(const DatabaseTarget& target, QObject* parent)
    : QObject(parent), m_target(target) {}

HistoryQuestion::~HistoryQuestion() {
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void HistoryQuestion::ask(const HistoryFilter& filter) {
    m_next = filter;
    if (!m_thread)
        startNext();
}

void HistoryQuestion::startNext() {
    const HistoryFilter filter = *m_next;
    m_next.reset();
    auto answer = std::make_shared<Answer>();
    m_thread = QThread::create([target = m_target, filter, answer] {
        HistoryConnection connection;
        if (const station::Done opened = connection.open(target); !opened) {
            answer->problem = opened.failure().reason;
            return;
        }
        station::Result<std::vector<HistoryRow>> rows = queryHistory(connection.database(), filter);
        if (rows)
            answer->rows = std::move(rows).value();
        else
            answer->problem = rows.failure().reason;
    });
    connect(m_thread, &QThread::finished, this, [this, answer] {
        delete m_thread;
        m_thread = nullptr;
        if (m_next) {
            startNext();
            return;
        }
        m_rows = std::move(answer->rows);
        m_problem = answer->problem;
        Q_EMIT answered();
    });
    m_thread->start();
}

} // namespace history

#include "moc_HistoryQuestion.cpp"
