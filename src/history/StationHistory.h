#pragma once

#include "history/HistorySettings.h"
#include "history/HistoryWriter.h"
#include "history/RunHistory.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace model {
class StationModel;
}

namespace history {

// The run history of one program (the station or a recorder): reads [History], enters the
// model's runs through the writer, and tells what becomes of the database, once per change:
// `news` for good news, `problem` for what goes wrong. It never holds a run up.
class StationHistory : public QObject {
    Q_OBJECT
public:
    using Line = std::function<void(const QString& line)>;
    // How long a program's end waits for entries that have not gone in yet.
    static constexpr std::chrono::milliseconds EndGrace{10000};

    StationHistory(model::StationModel& model, const QString& program, Line news, Line problem);
    ~StationHistory() override;

    // Reads the settings and starts the writer; settings problems are told and leave the history
    // off. `station` names the station in its entries.
    void start(const QString& settingsDirectory, const QString& stationDirectory,
               const QString& station);
    bool isOn() const { return m_history != nullptr; }
    const DatabaseTarget& target() const { return m_target; }
    // What the status line shows: "Run history: <database>" or its problem; empty when off.
    QString statusText() const { return m_status; }

    void setConfigurationFile(const QString& path);
    void setEnding(RunEnd end);
    HistoryWriter& writer() { return m_writer; }

    // Calls `done` from the event loop once nothing waits, or EndGrace (or `grace`) later, after
    // telling what did not go in. `unlessAway`: at once when the database is away already (a
    // window's end is not held up by it).
    void end(std::function<void()> done, std::chrono::milliseconds grace = EndGrace,
             bool unlessAway = false);

Q_SIGNALS:
    void statusChanged(const QString& text);

private:
    void setStatus(const QString& text);

    model::StationModel& m_model;
    QString m_program;
    Line m_news;
    Line m_problem;
    DatabaseTarget m_target;
    HistoryWriter m_writer;
    std::unique_ptr<RunHistory> m_history;
    QString m_configuration;
    QString m_status;
    QTimer m_endPoll;
};

} // namespace history
