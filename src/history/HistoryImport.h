#pragma once

#include "history/RunEntry.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

namespace history {

// The runs recorded in a directory tree, read from their data files (and their summary files
// where present). The data files of one run lie side by side and share the first part of their
// names; each group becomes one run, keyed by that first part, so that it is taken once.
struct FoundRuns {
    std::vector<RunEntry> runs;
    QStringList unreadable; // "path: why", for every file that is not a readable data file
};
FoundRuns findRecordedRuns(const QString& directory);

struct ImportOutcome {
    int runsTaken = 0;
    int filesTaken = 0;
    int filesKnown = 0; // already in the history (imported before, or entered by their run)
    QStringList unreadable;
    QString problem; // the database refused: nothing was taken
};

// Enters the runs of the tree that the history does not hold yet, in one transaction.
ImportOutcome importRecordedRuns(QSqlDatabase& database, const QString& directory);
// What the import says, line by line.
QStringList importReport(const ImportOutcome& outcome);

} // namespace history
