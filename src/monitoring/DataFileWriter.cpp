#include "monitoring/DataFileWriter.h"

#include "monitoring/DataFileSyncer.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace monitoring {

namespace {

const QString FileDeleted = QStringLiteral("the file was deleted during the run");
const QString FileMoved = QStringLiteral("the file was moved away during the run");

QString systemReason(int error) {
    return qt_error_string(error);
}

template <typename Call> auto retryOnSignal(Call call) {
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// Writes `bytes` at `offset`; returns how many were written. When that is short, `error` says why.
qsizetype writeAt(int fd, const QByteArray& bytes, qint64 offset, int& error) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = retryOnSignal([&] {
            return ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done),
                            off_t(offset + done));
        });
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    return done;
}

} // namespace

void LostRows::add(qint64 rows, qint64 firstTakenMs, qint64 lastTakenMs) {
    if (rows <= 0)
        return;
    if (count == 0)
        firstMs = firstTakenMs;
    lastMs = lastTakenMs;
    count += rows;
}

DataFileWriter::DataFileWriter(const QString& path, QByteArray header, Timing timing,
                               DataFileSyncer* syncer, int slot)
    : m_path(path), m_encodedPath(QFile::encodeName(path)),
      m_encodedDirectory(QFile::encodeName(QFileInfo(path).absolutePath())),
      m_header(std::move(header)), m_timing(timing), m_syncer(syncer), m_slot(slot) {}

DataFileWriter::~DataFileWriter() {
    closeFile();
}

bool DataFileWriter::create(qint64 nowMs) {
    m_lastCheckMs = nowMs;
    if (!openFile(true))
        return false;
    Outcome outcome;
    writeHeader(outcome);
    return true;
}

void DataFileWriter::add(const QByteArray& stamp, const QByteArray& rest, qint64 takenMs) {
    m_pending += stamp;
    m_pending += rest;
    m_pendingTimes.push_back(takenMs);
}

DataFileWriter::Outcome DataFileWriter::write(qint64 nowMs) {
    Outcome outcome;
    if (m_fd >= 0 && nowMs - m_lastCheckMs >= m_timing.identityCheckMs) {
        m_lastCheckMs = nowMs;
        checkIdentity(outcome);
    }
    if (m_pending.isEmpty() && m_headerWritten && m_fd >= 0)
        return outcome;
    if (!ready(outcome)) {
        loseWaitingRows(outcome, 0);
        return outcome;
    }
    writeRows(outcome);
    takeSyncError(outcome);
    return outcome;
}

DataFileWriter::Outcome DataFileWriter::sync() {
    Outcome outcome;
    takeSyncError(outcome);
    if (m_fd < 0 || !m_unsynced || m_timing.syncMs <= 0)
        return outcome;
    if (m_syncer) {
        // A sync still under way on a slow disk is not followed by another at once.
        if (!m_syncer->request(m_slot, m_fd))
            return outcome;
    } else if (retryOnSignal([&] { return ::fdatasync(m_fd); }) != 0) {
        fail(outcome, systemReason(errno));
    }
    m_unsynced = false;
    return outcome;
}

DataFileWriter::Outcome DataFileWriter::close(qint64 nowMs) {
    // The last look: rows written into a file that is gone are counted, not pretended.
    m_lastCheckMs = nowMs - m_timing.identityCheckMs;
    Outcome outcome = write(nowMs);
    // The last sync is done here and now, whatever is still under way on the syncer.
    if (m_fd >= 0 && m_timing.syncMs > 0 && retryOnSignal([&] { return ::fdatasync(m_fd); }) != 0)
        fail(outcome, systemReason(errno));
    m_unsynced = false;
    closeFile();
    return outcome;
}

bool DataFileWriter::openFile(bool empty) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (empty ? O_TRUNC : 0);
    m_fd = retryOnSignal([&] { return ::open(m_encodedPath.constData(), flags, 0666); });
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0) {
        m_problem = systemReason(errno);
        closeFile();
        return false;
    }
    m_device = quint64(status.st_dev);
    m_inode = quint64(status.st_ino);
    // A file found at the path (the moved one brought back) is continued behind its end.
    m_end = qint64(status.st_size);
    m_headerWritten = m_end > 0;
    m_cutPending = false;
    m_sinceCheck = {};
    // A new file's name must reach the disk too, or a power cut loses the file with its rows.
    const int directory = retryOnSignal(
        [&] { return ::open(m_encodedDirectory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

void DataFileWriter::closeFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// The file is open, nothing partial is left behind its last whole row, and its header is whole.
bool DataFileWriter::ready(Outcome& outcome) {
    if (m_fd < 0 && !openFile(false)) {
        fail(outcome, m_problem);
        return false;
    }
    if (m_cutPending) {
        if (retryOnSignal([&] { return ::ftruncate(m_fd, off_t(m_end)); }) != 0) {
            fail(outcome, systemReason(errno));
            return false;
        }
        m_cutPending = false;
    }
    return m_headerWritten || writeHeader(outcome);
}

bool DataFileWriter::writeHeader(Outcome& outcome) {
    int error = 0;
    const qsizetype written = writeAt(m_fd, m_header, 0, error);
    if (written == m_header.size()) {
        m_headerWritten = true;
        m_end = written;
        m_unsynced = true;
        return true;
    }
    // A part of a header is no header: the file stays empty until all of it fits.
    m_end = 0;
    m_cutPending = retryOnSignal([&] { return ::ftruncate(m_fd, 0); }) != 0;
    fail(outcome, systemReason(error));
    return false;
}

void DataFileWriter::writeRows(Outcome& outcome) {
    int error = 0;
    const qsizetype written = writeAt(m_fd, m_pending, m_end, error);
    // What went in up to its last line end is whole rows; anything behind it is cut off.
    const qsizetype whole = written == 0 ? 0 : m_pending.lastIndexOf('\n', written - 1) + 1;
    const std::size_t rows = std::size_t(QByteArrayView(m_pending.constData(), whole).count('\n'));
    if (rows > 0) {
        m_sinceCheck.add(qint64(rows), m_pendingTimes.front(), m_pendingTimes.at(rows - 1));
        m_unsynced = true;
    }
    m_end += whole;
    if (written == m_pending.size()) {
        m_problem.clear();
    } else {
        if (written > whole)
            m_cutPending = retryOnSignal([&] { return ::ftruncate(m_fd, off_t(m_end)); }) != 0;
        fail(outcome, systemReason(error));
    }
    loseWaitingRows(outcome, rows);
}

void DataFileWriter::checkIdentity(Outcome& outcome) {
    struct stat own {};
    struct stat there {};
    const bool deleted = ::fstat(m_fd, &own) == 0 && own.st_nlink == 0;
    const bool moved =
        !deleted && (::stat(m_encodedPath.constData(), &there) != 0 ||
                     quint64(there.st_dev) != m_device || quint64(there.st_ino) != m_inode);
    if (deleted)
        outcome.lost.add(m_sinceCheck);
    m_sinceCheck = {};
    if (!deleted && !moved)
        return;
    // The file that went away keeps what it holds (when it was moved); the rows go on in a new one.
    if (moved && m_unsynced && m_timing.syncMs > 0)
        ::fdatasync(m_fd);
    closeFile();
    fail(outcome, deleted ? FileDeleted : FileMoved);
    m_unsynced = false;
}

void DataFileWriter::takeSyncError(Outcome& outcome) {
    if (m_syncer) {
        if (const int error = m_syncer->takeError(m_slot))
            fail(outcome, systemReason(error));
    }
}

void DataFileWriter::fail(Outcome& outcome, const QString& reason) {
    m_problem = reason;
    if (outcome.problem.isEmpty())
        outcome.problem = reason;
}

void DataFileWriter::loseWaitingRows(Outcome& outcome, std::size_t from) {
    if (from < m_pendingTimes.size())
        outcome.lost.add(qint64(m_pendingTimes.size() - from), m_pendingTimes.at(from),
                         m_pendingTimes.back());
    // Kept allocated: the next batch is about as big.
    m_pending.resize(0);
    m_pendingTimes.clear();
}

} // namespace monitoring
