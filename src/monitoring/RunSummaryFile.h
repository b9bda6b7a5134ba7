#pragma once

#include "station/Failure.h"
#include "station/RunStatistics.h"

#include <QString>

namespace model {
class StationModel;
}

namespace monitoring {

class RunQuestions;

// The summary file beside data file NAME.EXT: NAME.summary.tsv in the same directory.
QString summaryFilePath(const QString& dataFilePath);

// Writes the summary of one sensor's run beside its data file, whole or not at all.
station::Done writeSummaryFile(const QString& dataFilePath, const station::RunFigures& figures);

// At the end of a run that took measurements with saving on: the summary file of every active
// sensor. Files that cannot be written are told in one message.
void WriteRunSummaries(const model::StationModel& model, RunQuestions& questions);

} // namespace monitoring
