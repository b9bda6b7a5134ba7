#pragma once

#include "history/HistoryWriter.h"
#include "history/RunEntry.h"
#include "model/StationEvents.h"

#include <optional>

namespace model {
class StationModel;
}

namespace history {

// The station's own name in the history: the MQTT client id when publishing has one, else the
// host name.
QString stationNameOf(const QString& mqttClientId);
// Who writes: this process on this host, a new instance key per run.
RunOrigin thisProcess(const QString& station, const QString& program);

// Enters each run of the model in the history: at the start of its measurements (its sensors,
// their links and set values, the product parameters) and again at its end (how it ended, the
// rows each data file took and lost, every figure of the summary and every alarm). It listens to
// the model on the run's thread and only hands entries to the writer.
class RunHistory : public model::StationEvents {
public:
    RunHistory(model::StationModel& model, HistoryWriter& writer, const QString& station,
               const QString& program);
    ~RunHistory() override;
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    // The configuration file the next runs take.
    void setConfigurationFile(const QString& path) { m_configuration = path; }
    // How the run under way is being ended, when not by Stop or its count: the window closed, or
    // a signal. The first word counts; without a run it is not kept.
    void setEnding(RunEnd end) {
        if (m_entry && !m_ending)
            m_ending = end;
    }

    void runChanged() override;
    void alarmRaised(int sensor, const station::RunAlarm& alarm) override;

    // The entry of the run under way, as it stands (for tests).
    const std::optional<RunEntry>& current() const { return m_entry; }

private:
    RunEntry beginEntry() const;
    void completeEntry(RunEntry& entry) const;

    model::StationModel& m_model;
    HistoryWriter& m_writer;
    QString m_station;
    QString m_program;
    QString m_configuration;
    std::optional<RunEnd> m_ending;
    std::optional<RunEntry> m_entry;
};

} // namespace history
