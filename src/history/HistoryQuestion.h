#pragma once

#include "history/HistorySettings.h"
#include "history/HistoryStore.h"

#include <QObject>
#include <QThread>
#include <memory>
#include <optional>
#include <vector>

namespace history {

// Asks the history on a thread of its own, so that the window never waits for the database;
// answered() brings the rows back on the asker's thread. A new question while one is under way
// waits for it, and only the latest question's answer is delivered.
class HistoryQuestion : public QObject {
    Q_OBJECT
public:
    explicit HistoryQuestion(const DatabaseTarget& target, QObject* parent = nullptr);
    ~HistoryQuestion() override;

    void ask(const HistoryFilter& filter);
    bool busy() const { return m_thread != nullptr; }
    // The rows of the last answer, handed over once.
    std::vector<HistoryRow> takeRows() { return std::move(m_rows); }
    QString problem() const { return m_problem; }

Q_SIGNALS:
    // The answer is there: takeRows() and problem() (when the database could not be asked).
    void answered();

private:
    struct Answer {
        std::vector<HistoryRow> rows;
        QString problem;
    };
    void startNext();

    DatabaseTarget m_target;
    QThread* m_thread = nullptr;
    std::optional<HistoryFilter> m_next;
    std::vector<HistoryRow> m_rows;
    QString m_problem;
};

} // namespace history
