#pragma once

#include "model/StationEvents.h"
#include "station/RecordMode.h"
#include "station/StationState.h"

#include <QElapsedTimer>
#include <QString>
#include <array>
#include <functional>

namespace model {
class StationModel;
}

namespace recorder {

// What a run's record mode does, in words: "mode 1: a record every 2 s until stopped".
QString recordModeText(station::RecordMode mode, int intervalSeconds, int count);

// One line per event of a recorder's run, fit for the journal: the start, each sensor connected
// or failed, drops and returns, rows a data file could not take, the end with counts per sensor.
// News go to `info` (stdout), problems to `problem` (stderr).
class RecorderJournal : public model::StationEvents {
public:
    using Line = std::function<void(const QString& line)>;
    // Rows lost after a sensor's first lost row are told at most this often (with their count).
    static constexpr qint64 LostRowsReportMs = 60 * 1000;

    RecorderJournal(model::StationModel& model, Line info, Line problem);
    ~RecorderJournal() override;
    RecorderJournal(const RecorderJournal&) = delete;
    RecorderJournal& operator=(const RecorderJournal&) = delete;

    void info(const QString& line) const { m_info(line); }
    void problem(const QString& line) const { m_problem(line); }

    void measurementTaken(const station::Measurement& measurement) override;
    void sensorLinkChanged(int sensor) override;
    void runChanged() override;

    // Rows of sensor n that its data file could not take, told now if more than last told.
    void tellLostRows(int n);
    // Sensor n's data file took no rows (path, the system's reason), or takes them again.
    void tellDataFileProblem(int n, const QString& path, const QString& reason);
    void tellDataFileRecovered(int n);

private:
    QString sensorTitle(int n) const;
    void tellStart();
    void tellEnd();

    model::StationModel& m_model;
    Line m_info;
    Line m_problem;
    bool m_started = false;
    std::array<bool, station::SensorCount> m_inRun{}; // took part when the measurements began
    std::array<station::LinkState, station::SensorCount> m_shownLinks{};
    std::array<qint64, station::SensorCount> m_toldLostRows{};
    std::array<QElapsedTimer, station::SensorCount> m_lostRowsTold{};
};

} // namespace recorder
