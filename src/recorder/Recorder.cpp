#include "recorder/Recorder.h"

#include <QSysInfo>

namespace recorder {

int exitCodeOf(const model::StationModel& model, bool reachedLoop, bool endedBySignal) {
    const bool rowsLost = std::any_of(model.sensors().begin(), model.sensors().end(),
                                      [](const station::SensorState& s) { return s.lostRows > 0; });
    if (rowsLost)
        return ExitRowsLost;
    return reachedLoop || endedBySignal ? ExitNormal : ExitRunNotDone;
}

Recorder::Recorder(const RecorderOptions& options, const RecorderPlan& plan,
                   const QDateTime& startTime, RecorderJournal::Line info,
                   RecorderJournal::Line problem)
    : m_plan(plan), m_journal(m_model, std::move(info), problem),
      m_questions(plan.settings, plan.outputDirectory, startTime, problem),
      m_run(m_model, m_questions, m_tick), m_publishing(m_model),
      m_history(
          m_model, QStringLiteral("tintavo5-recorder"),
          [this](const QString& line) { m_journal.info(line); },
          [this](const QString& line) { m_journal.problem(line); }) {
    m_model.setDirectories(options.programDirectory, options.settingsDirectory);
    m_history.setConfigurationFile(options.configurationFile);
    connect(&m_run, &monitoring::RunController::finished, this, &Recorder::runFinished);
    connect(&m_run, &monitoring::RunController::dataFileProblem, this,
            [this](int n, const QString& path, const QString& reason) {
                m_journal.tellDataFileProblem(n, path, reason);
            });
    connect(&m_run, &monitoring::RunController::dataFileRecovered, this,
            [this](int n) { m_journal.tellDataFileRecovered(n); });
}

bool Recorder::start() {
    if (m_stopped)
        return true; // a signal came first: nothing is started
    if (m_plan.publishing.enabled) {
        const QStringList problems = m_publishing.start(m_plan.publishing);
        for (const QString& line : problems)
            m_journal.problem(line);
        if (!problems.isEmpty())
            return false;
    }
    m_history.start(m_model.settingsDirectory(), m_model.programDirectory(),
                    m_plan.publishing.enabled ? m_plan.publishing.clientId
                                              : QSysInfo::machineHostName());
    m_started = true;
    m_run.start(m_plan.configuration);
    return true;
}

void Recorder::stop() {
    if (m_stopped || m_runEnded)
        return;
    m_stopped = true;
    m_history.setEnding(history::RunEnd::Signal);
    m_journal.info(QStringLiteral("stopping: a signal ended the run"));
    if (!m_started || m_run.state() == station::RunState::Idle) {
        runFinished(false);
        return;
    }
    m_run.stop();
}

void Recorder::runFinished(bool reachedLoop) {
    m_runEnded = true;
    const int code = exitCodeOf(m_model, reachedLoop, m_stopped);
    for (int n = 1; n <= station::SensorCount; ++n)
        m_journal.tellLostRows(n);
    m_publishing.end([this, code] { m_history.end([this, code] { Q_EMIT ended(code); }); });
}

} // namespace recorder

#include "moc_Recorder.cpp"
