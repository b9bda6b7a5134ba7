#pragma once

#include "monitoring/DataFileRows.h"
#include "station/Failure.h"
#include "station/StationState.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

// A data file read back: its header and every row, kept compactly enough for millions of rows.
namespace record {

// The header of a data file as it was written.
struct RecordHeader {
    QString sensorName;
    std::array<station::ProductParameter, station::ProductParameterCount> parameters{};
    qint16 setXs = 0;
    qint16 setYi = 0;
    qint16 setIntM = 0;
    monitoring::ColumnSet columns{};
};

// A row that could not be read: where it is and why.
struct RowProblem {
    qint64 line = 0; // 1 is the file's first line
    QString reason;
};

// The date and time of a row as the file holds them: the station's local time, whole seconds.
// Counted as plain seconds from 1970-01-01 00:00 on the calendar, so that no time zone rule is
// asked for each of millions of rows; files of one station share this scale.
using LocalSeconds = qint64;
// The date and time fields as the file writes them, in a QDateTime kept in UTC so that showing
// them never consults the time-zone rules (which cost a system call each).
QDateTime localDateTimeOf(LocalSeconds seconds);
LocalSeconds localSecondsOf(const QDateTime& dateTime);

// One data file: its header and its rows (values of its columns, each with its date and time).
// Reading goes through the file once, in pieces; reload() reads only what was appended since.
class RecordedRun {
public:
    // Reads the file. It fails when the file cannot be read at all (CannotRead) or is no data file
    // of the station (BadValue), the reason naming the file; rows that do not parse are left out
    // and listed in problems().
    station::Done read(const QString& path);
    // The same from an open device (random access), named `name` in messages.
    station::Done read(QIODevice& device, const QString& name);
    // Reads what was appended since the last read (a file still being written); reads the whole
    // file again when it was replaced meanwhile. It fails as read() does.
    station::Done reload();

    QString path() const { return m_path; }
    const RecordHeader& header() const { return m_header; }

    // The data items that are columns, in file order (1 to 16).
    const std::vector<int>& columnItems() const { return m_columnItems; }
    // The column of a data item, or -1 when the file does not hold it.
    int columnOf(station::DataItem item) const;

    qint64 rowCount() const { return m_rowCount; }
    // The first row the last read() or reload() took: 0 when it read the whole file.
    qint64 firstRowRead() const { return m_firstRowRead; }
    // The values of one column, a row each.
    const std::vector<qint16>& column(int column) const { return m_values.at(column); }
    qint16 value(int column, qint64 row) const;
    // Every value of a row as a measurement's values (items the file does not hold are 0).
    station::MeasurementValues rowValues(qint64 row) const;
    // The line of the file a row stands on.
    qint64 lineOfRow(qint64 row) const;

    // The date and time a row was written.
    LocalSeconds rowTime(qint64 row) const;
    // Where a row lies on the time axis, in seconds: rows of one second are spread evenly across
    // it, and a clock that went back continues the axis after the latest second shown.
    double rowPosition(qint64 row) const;
    // The first row whose position is at or after `position` (rowCount() when none).
    qint64 firstRowAtOrAfter(double position) const;
    double firstPosition() const;
    double endPosition() const; // just behind the last row's second

    // Rows that were left out: the first MaxListedProblems of them, and how many there were.
    static constexpr int MaxListedProblems = 100;
    const std::vector<RowProblem>& problems() const { return m_problems; }
    qint64 problemCount() const { return m_problemCount; }
    // A last line without its line end (cut by a crash, or still being written): left out.
    bool lastRowCut() const { return m_lastRowCut; }
    qint64 lastRowCutLine() const { return m_lastRowCutLine; }

    // The bytes its rows take (room reserved and never written takes none).
    qint64 memoryBytes() const;

private:
    struct TimeSegment {
        qint64 firstRow = 0;
        qint32 second = 0;     // the rows' stamp, from m_baseSecond
        qint32 axisSecond = 0; // where it lies on the axis, from m_baseSecond
    };

    void clear();
    station::Done outcome(bool read) const;
    station::Failure unreadable(const QIODevice& file) const;
    bool readFrom(qint64 offset);
    bool readFrom(QIODevice& device, qint64 offset);
    bool takeHeader(const QByteArray& bytes, qint64& headerEnd);
    bool takeRow(const char* begin, const char* end);
    void addProblem(qint64 line, const QString& reason);
    bool takeStamp(const char* stamp);
    qint64 segmentOf(qint64 row) const;
    qint64 segmentEnd(qint64 segment) const;

    QString m_path;
    station::Failure m_failure; // of the last read that failed
    RecordHeader m_header;
    QByteArray m_headerBytes;
    QByteArray m_tailBytes; // the last bytes read, up to the end of the last whole line
    qint64 m_firstRowRead = 0;
    std::vector<int> m_columnItems;
    bool m_lastItemEndsRow = false; // the row's last value closes it without a tab
    bool m_freeUndecided = false;   // one "Free" column: item 15 or 16, told by the rows' ends
    std::vector<std::vector<qint16>> m_values;
    std::vector<TimeSegment> m_segments;
    std::vector<std::pair<qint64, qint64>> m_skippedLines; // (row, lines left out before it)
    qint64 m_rowCount = 0;
    qint64 m_baseSecond = 0;
    qint64 m_readOffset = 0; // behind the last whole line read
    qint64 m_nextLine = 1;   // the line number at m_readOffset
    QByteArray m_lastStamp;
    std::vector<RowProblem> m_problems;
    qint64 m_problemCount = 0;
    bool m_lastRowCut = false;
    qint64 m_lastRowCutLine = 0;
};

// The first row of each of `columns` equal slices of the time axis from `from` to `to`, and the
// end of the last: columns + 1 bounds, for record::decimate().
std::vector<qint64> columnBounds(const RecordedRun& run, double from, double to, int columns);

} // namespace record
