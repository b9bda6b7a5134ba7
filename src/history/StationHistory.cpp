#include "history/StationHistory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSysInfo>

namespace history {

namespace {

constexpr int EndPollMs = 50;

} // namespace

StationHistory::StationHistory(model::StationModel& model, const QString& program, Line news,
                               Line problem)
    : m_model(model), m_program(program), m_news(std::move(news)), m_problem(std::move(problem)) {
    connect(&m_writer, &HistoryWriter::unavailable, this, [this](const QString& reason) {
        setStatus(QStringLiteral("Run history: not written (%1)").arg(reason));
        m_problem(QStringLiteral("run history: %1; the run goes on, its entries wait and go in "
                                 "when the database is back")
                      .arg(reason));
    });
    connect(&m_writer, &HistoryWriter::available, this, [this] {
        const bool wasDown = m_status.contains(QStringLiteral("not written"));
        setStatus(QStringLiteral("Run history: %1").arg(m_target.displayName()));
        if (wasDown)
            m_news(QStringLiteral("run history: entries go in again at %1")
                       .arg(m_target.displayName()));
    });
    connect(&m_writer, &HistoryWriter::entriesDropped, this, [this](qint64 total) {
        m_problem(QStringLiteral("run history: the waiting entries were too many; %1 dropped")
                      .arg(total));
    });
    connect(&m_writer, &HistoryWriter::entriesRefused, this,
            [this](int count, const QString& reason) {
                m_problem(QStringLiteral("run history: %1 entr(ies) refused by the database and "
                                         "dropped: %2")
                              .arg(count)
                              .arg(reason));
            });
    connect(&m_writer, &HistoryWriter::deadRunsMarked, this, [this](qint64 count) {
        m_news(QStringLiteral("run history: %1 run(s) of a program that died marked as ended by "
                              "a crash")
                   .arg(count));
    });
}

StationHistory::~StationHistory() = default;

void StationHistory::start(const QString& settingsDirectory, const QString& stationDirectory,
                           const QString& station) {
    const HistorySettingsReading reading = readHistorySettings(settingsDirectory, stationDirectory);
    for (const QString& problem : reading.problems)
        m_problem(QStringLiteral("run history is off: %1").arg(problem));
    if (!reading.ok()) {
        setStatus(QStringLiteral("Run history: off (settings problem)"));
        return;
    }
    m_target = reading.target;
    if (!m_target.enabled())
        return;
    m_writer.start(m_target, QSysInfo::machineHostName());
    m_history = std::make_unique<RunHistory>(m_model, m_writer, station, m_program);
    m_history->setConfigurationFile(m_configuration);
    setStatus(QStringLiteral("Run history: %1").arg(m_target.displayName()));
}

void StationHistory::setConfigurationFile(const QString& path) {
    m_configuration = path;
    if (m_history)
        m_history->setConfigurationFile(path);
}

void StationHistory::setEnding(RunEnd end) {
    if (m_history)
        m_history->setEnding(end);
}

void StationHistory::end(std::function<void()> done, std::chrono::milliseconds grace,
                         bool unlessAway) {
    m_endPoll.disconnect();
    const QDeadlineTimer deadline(grace);
    const auto check = [this, done, deadline, unlessAway] {
        const int waiting = m_history ? m_writer.waiting() : 0;
        const bool settled = !m_history || m_writer.settled();
        const bool away = unlessAway && !m_writer.problem().isEmpty();
        if (!settled && !deadline.hasExpired() && !away)
            return;
        m_endPoll.stop();
        // The writer's last news (the database is back) is told before the end.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (waiting > 0)
            m_problem(QStringLiteral("run history: %1 entr(ies) not written; --history-import "
                                     "enters the run's data files later")
                          .arg(waiting));
        done();
    };
    connect(&m_endPoll, &QTimer::timeout, this, check);
    m_endPoll.start(EndPollMs);
}

void StationHistory::setStatus(const QString& text) {
    if (text == m_status)
        return;
    m_status = text;
    Q_EMIT statusChanged(text);
}

} // namespace history

#include "moc_StationHistory.cpp"
