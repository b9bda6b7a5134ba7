#pragma once

#include "record/MinMaxIndex.h"
#include "record/RecordFigures.h"
#include "record/RecordedRun.h"
#include "station/RunStatistics.h"

#include <QString>
#include <vector>

namespace review {

// One data file under review: its rows, the min/max index of each column, the tolerance its
// Delta C is judged against, the rules that judge it, and its figures and control chart over the
// whole file.
struct ReviewedFile {
    record::RecordedRun run;
    std::vector<record::MinMaxIndex> indexes; // one per column
    qint32 tolerance = 0;
    station::RuleSettings rules;
    station::RunFigures wholeFigures;
    record::RowsChart chart;

    // Reads the file and indexes it (the figures follow updateFigures(), once the tolerance is
    // known); reload() reads what was appended since and brings indexes and figures up to date.
    station::Done read(const QString& path);
    station::Done reload();
    void updateFigures();
    // What was left out of the file, one line each: rows that do not parse, a cut last row.
    QStringList problemLines() const;
    qint64 memoryBytes() const;

private:
    void updateIndexes();
};

} // namespace review
