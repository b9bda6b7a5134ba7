/*
 * Loads one recorded run and keeps what is derived from it in step: a min/max index per column,
 * and the control chart with its whole-file figures. read() brings only the indexes up to date, so
 * updateFigures() has to follow once tolerance and rules are set, while reload() does both.
 */
#include "review/ReviewedFile.h"

#include "record/RecordFigures.h"

namespace review {

station::Done ReviewedFile::read(const QString& path) {
    indexes.clear();
    station::Done read = run.read(path);
    updateIndexes();
    return read;
}

station::Done ReviewedFile::reload() {
    station::Done read = run.reload();
    // Indexes built over earlier rows hold only while those rows stay; a read from row 0 replaces
    // them.
    if (run.firstRowRead() == 0)
        indexes.clear(); // read again from its start
    updateIndexes();
    updateFigures();
    return read;
}

void ReviewedFile::updateIndexes() {
    indexes.resize(run.columnItems().size());
    for (std::size_t c = 0; c < indexes.size(); ++c)
        indexes[c].update(run.column(int(c)));
}

void ReviewedFile::updateFigures() {
    chart = record::chartOfRows(run, tolerance, rules);
    wholeFigures = chart.figures;
}

QStringList ReviewedFile::problemLines() const {
    QStringList lines;
    for (const record::RowProblem& problem : run.problems())
        lines << QStringLiteral("Line %1 left out: %2.").arg(problem.line).arg(problem.reason);
    // The run can count more problems than it keeps, so the total is added when the list is
    // incomplete.
    if (run.problemCount() > qint64(run.problems().size()))
        lines << QStringLiteral("... %1 rows left out in all.").arg(run.problemCount());
    if (run.lastRowCut())
        lines << QStringLiteral("Line %1 left out: the last row is cut off (the file ends within "
                                "it).")
                     .arg(run.lastRowCutLine());
    return lines;
}

qint64 ReviewedFile::memoryBytes() const {
    qint64 bytes = run.memoryBytes() + chart.memoryBytes();
    for (const record::MinMaxIndex& index : indexes)
        bytes += index.memoryBytes();
    return bytes;
}

} // namespace review
