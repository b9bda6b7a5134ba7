#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace monitoring {

class DataFileSyncer;

// Rows that a data file could not take: how many, and when the first and the last of them were
// taken (milliseconds since the epoch).
struct LostRows {
    qint64 count = 0;
    qint64 firstMs = 0;
    qint64 lastMs = 0;

    void add(qint64 rows, qint64 firstTakenMs, qint64 lastTakenMs);
    void add(const LostRows& more) { add(more.count, more.firstMs, more.lastMs); }
};

// One data file of a run, kept open from the run's start to its end: the header, then whole rows
// only. Rows are gathered and written with one system call per batch. A write that fails leaves
// the file at the end of its last whole row (an empty file until the header is whole), and what
// it could not take is counted; the next batch tries again. A file that is deleted or moved away
// is noticed within a moment and created again at its path. Needs POSIX files.
class DataFileWriter {
public:
    struct Timing {
        qint64 syncMs =
            1000; // the caller syncs this often while rows come (0: never, not at close)
        qint64 identityCheckMs = 250; // how often it looks whether the file is still at its path
    };

    // What one write did.
    struct Outcome {
        LostRows lost;   // rows it could not write
        QString problem; // what went wrong, if anything did
    };

    // The syncs while rows come go to `syncer` (slot `slot`), if there is one; the last one, at
    // close(), is always done here.
    DataFileWriter(const QString& path, QByteArray header, Timing timing,
                   DataFileSyncer* syncer = nullptr, int slot = 0);
    ~DataFileWriter();
    DataFileWriter(const DataFileWriter&) = delete;
    DataFileWriter& operator=(const DataFileWriter&) = delete;

    // Creates the file (emptying one that is there) and writes the header. False when the file
    // cannot be created (problem() says why). A header that does not fit is not a failure here:
    // it is a problem, and it is written first when writing works again.
    bool create(qint64 nowMs);

    // Gathers one row (ending in CR LF), taken at takenMs, in two pieces.
    void add(const QByteArray& stamp, const QByteArray& rest, qint64 takenMs);
    bool hasRowsWaiting() const { return !m_pending.isEmpty(); }

    // Writes the rows gathered. nowMs (a steady clock) paces the identity checks.
    Outcome write(qint64 nowMs);
    // Syncs the rows written since the last sync, if syncing is on.
    Outcome sync();
    // Writes what is left, syncs (if syncing is on) and closes the file.
    Outcome close(qint64 nowMs);

    QString path() const { return m_path; }
    // Why the file is not being written; empty while writing works.
    QString problem() const { return m_problem; }

private:
    bool openFile(bool empty);
    void closeFile();
    bool ready(Outcome& outcome);
    bool writeHeader(Outcome& outcome);
    void writeRows(Outcome& outcome);
    void checkIdentity(Outcome& outcome);
    void takeSyncError(Outcome& outcome);
    void fail(Outcome& outcome, const QString& reason);
    void loseWaitingRows(Outcome& outcome, std::size_t from);

    QString m_path;
    QByteArray m_encodedPath;
    QByteArray m_encodedDirectory;
    QByteArray m_header;
    Timing m_timing;
    DataFileSyncer* m_syncer;
    int m_slot;
    int m_fd = -1;
    quint64 m_device = 0; // the identity of the open file
    quint64 m_inode = 0;
    qint64 m_end = 0;          // the end of the last whole row (or of the header)
    bool m_cutPending = false; // bytes behind m_end still wait to be cut off
    bool m_headerWritten = false;
    bool m_unsynced = false;
    qint64 m_lastCheckMs = 0;
    LostRows m_sinceCheck; // rows written since the last identity check, lost if it was deleted
    QByteArray m_pending;
    std::vector<qint64> m_pendingTimes;
    QString m_problem;
};

} // namespace monitoring
