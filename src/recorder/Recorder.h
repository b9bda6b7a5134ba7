#pragma once

#include "history/StationHistory.h"
#include "model/StationModel.h"
#include "monitoring/RunController.h"
#include "publish/ModelPublishing.h"
#include "recorder/RecorderJournal.h"
#include "recorder/RecorderPlan.h"
#include "recorder/RecorderQuestions.h"

#include <QObject>
#include <QTimer>

namespace recorder {

// The exit code of a run that has ended: rows lost beat everything; a run ended by a signal
// before its measurements ended as asked.
int exitCodeOf(const model::StationModel& model, bool reachedLoop, bool endedBySignal);

// One recorder: the station's run over a model of its own, answered by RecorderQuestions, told
// by RecorderJournal, published like the station's and entered in the run history. The event loop
// drives it; ended() brings the exit code once the run has ended and publishing has said goodbye.
class Recorder : public QObject {
    Q_OBJECT
public:
    Recorder(const RecorderOptions& options, const RecorderPlan& plan, const QDateTime& startTime,
             RecorderJournal::Line info, RecorderJournal::Line problem);

    // Starts publishing and the run. False when publishing cannot start (told).
    bool start();
    // SIGTERM or SIGINT: the run ends as Stop ends it (the stop order, files closed).
    void stop();

Q_SIGNALS:
    void ended(int exitCode);

private:
    void runFinished(bool reachedLoop);

    const RecorderPlan& m_plan;
    model::StationModel m_model;
    RecorderJournal m_journal;
    RecorderQuestions m_questions;
    QTimer m_tick;
    monitoring::RunController m_run;
    publish::ModelPublishing m_publishing;
    history::StationHistory m_history;
    bool m_stopped = false;
    bool m_started = false;
    bool m_runEnded = false;
};

} // namespace recorder
