#include "record/RecordedRun.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace record {

using station::DataItemCount;

namespace {

// Pieces the file is read in: big enough for few system calls, small next to a run's rows.
constexpr qint64 ReadChunkBytes = 4 << 20;
constexpr qint64 JulianDayOf1970 = 2440588;
constexpr qint64 SecondsPerDay = 86400;
// "MM-DD-YYYY\tHH:MM:SS\t"
constexpr int StampBytes = 20;
constexpr int FreeItem = 15;
// Bytes before the end of what was read that a reload compares.
constexpr qsizetype TailBytes = 64;

const QByteArray FileStart = QByteArrayLiteral("\tData Monitoring Results \r\n\r\nSensor:\t");
const QByteArray ParameterMark = QByteArrayLiteral("\r\nParameter ");
const QByteArray SetXsMark = QByteArrayLiteral("\r\r\nSetvalue for X s = ");
const QByteArray SetYiMark = QByteArrayLiteral("\r\nSetvalue for Y i = ");
const QByteArray SetIntMMark = QByteArrayLiteral("\r\nSetvalue for INT M = ");
const QByteArray CaptionsMark = QByteArrayLiteral("\r\n\r\nDate\tTime\t");
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

int digit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// The number of `count` digits at `text`, or -1.
int digitsValue(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int d = digit(text[i]);
        if (d < 0)
            return -1;
        value = value * 10 + d;
    }
    return value;
}

// A set value line's number up to `end`: a signed 16-bit decimal.
bool setValueOf(const QByteArray& text, qint16& value) {
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < std::numeric_limits<qint16>::min() ||
        number > std::numeric_limits<qint16>::max())
        return false;
    value = static_cast<qint16>(number);
    return true;
}

} // namespace

QDateTime localDateTimeOf(LocalSeconds seconds) {
    const qint64 days =
        seconds >= 0 ? seconds / SecondsPerDay : -((-seconds - 1) / SecondsPerDay) - 1;
    const qint64 inDay = seconds - days * SecondsPerDay;
    return QDateTime(QDate::fromJulianDay(days + JulianDayOf1970),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(inDay * 1000)), Qt::UTC);
}

LocalSeconds localSecondsOf(const QDateTime& dateTime) {
    return (dateTime.date().toJulianDay() - JulianDayOf1970) * SecondsPerDay +
           dateTime.time().msecsSinceStartOfDay() / 1000;
}

station::Failure RecordedRun::unreadable(const QIODevice& file) const {
    return {station::Failure::Code::CannotRead, m_path,
            QStringLiteral("%1 cannot be read: %2").arg(m_path, file.errorString())};
}

void RecordedRun::clear() {
    const QString path = m_path;
    *this = RecordedRun();
    m_path = path;
}

station::Done RecordedRun::read(const QString& path) {
    m_path = path;
    clear();
    return outcome(readFrom(0));
}

station::Done RecordedRun::outcome(bool read) const {
    if (read)
        return {};
    return m_failure;
}

station::Done RecordedRun::reload() {
    QFile file(m_path);
    // A file that begins as it began, still holds the last line read where it was and is no
    // shorter has only grown; anything else was replaced and is read again.
    const qint64 tailStart = m_readOffset - m_tailBytes.size();
    bool grown = false;
    if (!m_headerBytes.isEmpty() && file.open(QIODevice::ReadOnly) && file.size() >= m_readOffset &&
        file.read(m_headerBytes.size()) == m_headerBytes && file.seek(tailStart) &&
        file.read(m_tailBytes.size()) == m_tailBytes)
        grown = true;
    if (!grown)
        return read(m_path);
    m_lastRowCut = false;
    m_lastRowCutLine = 0;
    m_firstRowRead = m_rowCount;
    return outcome(readFrom(m_readOffset));
}

bool RecordedRun::readFrom(qint64 offset) {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_failure = unreadable(file);
        return false;
    }
    return readFrom(file, offset);
}

station::Done RecordedRun::read(QIODevice& device, const QString& name) {
    m_path = name;
    clear();
    return outcome(readFrom(device, 0));
}

bool RecordedRun::readFrom(QIODevice& file, qint64 offset) {
    if (offset == 0) {
        const QByteArray head = file.read(ReadChunkBytes);
        qint64 headerEnd = 0;
        if (!takeHeader(head, headerEnd))
            return false;
        offset = headerEnd;
    }
    // Room for as many rows as the bytes could hold, reserved once: growing by doubling would
    // copy the columns and leave the old ones in the heap. Pages never written take no memory.
    const qint64 shortestRow = StampBytes + 2 * qint64(m_columnItems.size()) + 2;
    const qint64 mostRows =
        m_rowCount + std::max<qint64>(file.size() - offset, 0) / shortestRow + 1;
    for (std::vector<qint16>& column : m_values)
        column.reserve(std::size_t(mostRows));
    m_segments.reserve(std::size_t(mostRows));
    if (!file.seek(offset)) {
        m_failure = unreadable(file);
        return false;
    }
    // The piece read is appended behind the start of a line left over from the last one.
    QByteArray buffer;
    buffer.resize(std::min(ReadChunkBytes, std::max<qint64>(file.size() - offset, 0) + 1));
    qint64 carried = 0;
    qint64 position = offset;
    for (;;) {
        if (carried == buffer.size())
            buffer.resize(buffer.size() * 2); // a line longer than a piece
        const qint64 got = file.read(buffer.data() + carried, buffer.size() - carried);
        if (got < 0) {
            m_failure = unreadable(file);
            return false;
        }
        const char* begin = buffer.constData();
        const char* end = begin + carried + got;
        const char* line = begin;
        while (const char* lf =
                   static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)))) {
            // CR LF ends a line; a bare LF is still a line end, and the row then does not parse.
            takeRow(line, lf);
            line = lf + 1;
            ++m_nextLine;
        }
        position += line - begin;
        // The end of what was read, to tell a grown file from a replaced one.
        if (line - begin >= TailBytes)
            m_tailBytes = QByteArray(line - TailBytes, TailBytes);
        else if (line > begin)
            m_tailBytes = (m_tailBytes + QByteArray(begin, line - begin)).right(TailBytes);
        carried = end - line;
        if (got == 0) {
            m_readOffset = position;
            if (carried > 0) {
                m_lastRowCut = true;
                m_lastRowCutLine = m_nextLine;
            }
            break;
        }
        std::memmove(buffer.data(), line, size_t(carried));
    }
    return true;
}

bool RecordedRun::takeHeader(const QByteArray& bytes, qint64& headerEnd) {
    const auto notDataFile = [this](const QString& why) {
        m_failure = {station::Failure::Code::BadValue, m_path,
                     QStringLiteral("%1 is not a data file of this station: %2").arg(m_path, why)};
        return false;
    };
    if (!bytes.startsWith(FileStart))
        return notDataFile(QStringLiteral("it does not begin with \"Data Monitoring Results\" and "
                                          "\"Sensor:\"."));
    const qsizetype setXsAt = bytes.indexOf(SetXsMark, FileStart.size());
    if (setXsAt < 0)
        return notDataFile(QStringLiteral("its header has no \"Setvalue for X s\" line."));
    // The sensor's name, then "Parameter n:<tab>text" for each parameter recorded.
    const QByteArray named = bytes.mid(FileStart.size(), setXsAt - FileStart.size());
    qsizetype at = named.indexOf(ParameterMark);
    m_header.sensorName = QString::fromUtf8(at < 0 ? named : named.left(at));
    while (at >= 0) {
        const qsizetype next = named.indexOf(ParameterMark, at + 1);
        const QByteArray piece =
            named.mid(at + ParameterMark.size(),
                      (next < 0 ? named.size() : next) - at - ParameterMark.size());
        const qsizetype colon = piece.indexOf(":\t");
        bool ok = false;
        const int number = colon < 0 ? 0 : piece.left(colon).toInt(&ok);
        if (!ok || number < 1 || number > station::ProductParameterCount)
            return notDataFile(QStringLiteral("a product parameter line of its header is not "
                                              "\"Parameter n:\" with n from 1 to 10."));
        station::ProductParameter& parameter = m_header.parameters.at(number - 1);
        parameter.enabled = true;
        const QString text = QString::fromUtf8(piece.mid(colon + 2));
        const qsizetype equals = text.indexOf(QStringLiteral(" = "));
        if (number >= station::FirstPromptedParameter && equals >= 0) {
            parameter.prompt = text.left(equals);
            parameter.value = text.mid(equals + 3);
        } else {
            parameter.value = text;
        }
        at = next;
    }
    const qsizetype yiAt = bytes.indexOf(SetYiMark, setXsAt);
    const qsizetype intMAt = yiAt < 0 ? -1 : bytes.indexOf(SetIntMMark, yiAt);
    const qsizetype captionsAt = intMAt < 0 ? -1 : bytes.indexOf(CaptionsMark, intMAt);
    const qsizetype captionsEnd = captionsAt < 0 ? -1 : bytes.indexOf(LineEnd, captionsAt + 4);
    if (captionsEnd < 0)
        return notDataFile(QStringLiteral("its header does not end with the set values and the "
                                          "\"Date\", \"Time\" column captions."));
    const auto between = [&bytes](qsizetype from, qsizetype to) {
        return bytes.mid(from, to - from);
    };
    if (!setValueOf(between(setXsAt + SetXsMark.size(), yiAt), m_header.setXs) ||
        !setValueOf(between(yiAt + SetYiMark.size(), intMAt), m_header.setYi) ||
        !setValueOf(between(intMAt + SetIntMMark.size(), captionsAt), m_header.setIntM))
        return notDataFile(QStringLiteral("a set value of its header is not a whole number."));

    // Each caption is followed by a tab; items keep their fixed order.
    QByteArrayList captions = between(captionsAt + CaptionsMark.size(), captionsEnd).split('\t');
    if (captions.takeLast() != QByteArray())
        return notDataFile(QStringLiteral("its column captions do not end with a tab."));
    int item = 1;
    for (const QByteArray& caption : captions) {
        const QString name = QString::fromUtf8(caption);
        while (item <= DataItemCount && station::dataItemCaptions().at(item - 1) != name)
            ++item;
        if (item > DataItemCount)
            return notDataFile(QStringLiteral("\"%1\" is not a data item, or not in the data "
                                              "items' order.")
                                   .arg(name));
        m_header.columns.at(item - 1) = true;
        m_columnItems.push_back(item++);
    }
    // Items 15 and 16 share their caption: a single one is item 16 when rows end without a tab.
    m_freeUndecided = m_columnItems.size() > 0 && m_columnItems.back() == FreeItem;
    m_lastItemEndsRow = !m_columnItems.empty() && m_columnItems.back() == DataItemCount;
    m_values.assign(m_columnItems.size(), {});
    headerEnd = captionsEnd + LineEnd.size();
    m_headerBytes = bytes.left(headerEnd);
    m_nextLine = 1 + m_headerBytes.count('\n');
    return true;
}

void RecordedRun::addProblem(qint64 line, const QString& reason) {
    if (m_problems.size() < std::size_t(MaxListedProblems))
        m_problems.push_back({line, reason});
    ++m_problemCount;
    if (!m_skippedLines.empty() && m_skippedLines.back().first == m_rowCount)
        ++m_skippedLines.back().second;
    else
        m_skippedLines.emplace_back(
            m_rowCount, (m_skippedLines.empty() ? 0 : m_skippedLines.back().second) + 1);
}

bool RecordedRun::takeStamp(const char* stamp) {
    if (m_lastStamp.size() == StampBytes &&
        std::memcmp(m_lastStamp.constData(), stamp, StampBytes) == 0)
        return true;
    const int month = digitsValue(stamp, 2);
    const int day = digitsValue(stamp + 3, 2);
    const int year = digitsValue(stamp + 6, 4);
    const int hour = digitsValue(stamp + 11, 2);
    const int minute = digitsValue(stamp + 14, 2);
    const int second = digitsValue(stamp + 17, 2);
    if (stamp[2] != '-' || stamp[5] != '-' || stamp[10] != '\t' || stamp[13] != ':' ||
        stamp[16] != ':' || stamp[19] != '\t' || !QDate::isValid(year, month, day) ||
        !QTime::isValid(hour, minute, second))
        return false;
    const LocalSeconds seconds =
        (QDate(year, month, day).toJulianDay() - JulianDayOf1970) * SecondsPerDay + hour * 3600 +
        minute * 60 + second;
    if (m_segments.empty())
        m_baseSecond = seconds;
    TimeSegment segment;
    segment.firstRow = m_rowCount;
    segment.second = static_cast<qint32>(seconds - m_baseSecond);
    segment.axisSecond = m_segments.empty()
                             ? segment.second
                             : std::max(segment.second, m_segments.back().axisSecond + 1);
    if (!m_segments.empty() && m_segments.back().firstRow == m_rowCount)
        m_segments.back() = segment; // the last stamp's rows were all left out
    else
        m_segments.push_back(segment);
    m_lastStamp = QByteArray(stamp, StampBytes);
    return true;
}

bool RecordedRun::takeRow(const char* begin, const char* end) {
    const qint64 line = m_nextLine;
    if (end == begin || end[-1] != '\r') {
        addProblem(line, QStringLiteral("the line does not end with CR LF"));
        return false;
    }
    --end;
    if (end - begin < StampBytes) {
        addProblem(line, QStringLiteral("no date and time \"MM-DD-YYYY<tab>HH:MM:SS\""));
        return false;
    }
    // Parse the values first: a row joins the columns only whole.
    std::array<qint16, DataItemCount> values{};
    const char* at = begin + StampBytes;
    const std::size_t count = m_columnItems.size();
    for (std::size_t c = 0; c < count; ++c) {
        if (at == end) {
            addProblem(line, QStringLiteral("only %1 of %2 values").arg(c).arg(count));
            return false;
        }
        const char* start = at;
        const bool negative = at < end && *at == '-';
        if (negative)
            ++at;
        qint32 value = 0;
        const char* digits = at;
        while (at < end && digit(*at) >= 0 && at - digits < 6)
            value = value * 10 + digit(*at++);
        if (negative)
            value = -value;
        const bool last = c + 1 == count;
        const bool endsHere = at == end;
        if (at == digits || value < std::numeric_limits<qint16>::min() ||
            value > std::numeric_limits<qint16>::max() || (!endsHere && *at != '\t')) {
            addProblem(
                line,
                QStringLiteral("the value of \"%1\" is not a number from -32768 to "
                               "32767: \"%2\"")
                    .arg(station::dataItemCaptions().at(m_columnItems[c] - 1),
                         QString::fromUtf8(
                             start, std::min<qsizetype>(32, std::find(start, end, '\t') - start))));
            return false;
        }
        if (endsHere && !last) {
            addProblem(line, QStringLiteral("only %1 of %2 values").arg(c + 1).arg(count));
            return false;
        }
        if (last && !m_freeUndecided && endsHere != m_lastItemEndsRow) {
            addProblem(line, endsHere ? QStringLiteral("no tab behind the last value")
                                      : QStringLiteral("more than %1 values, or a tab behind the "
                                                       "last")
                                            .arg(count));
            return false;
        }
        if (last && m_freeUndecided) {
            // The first row tells which "Free" the single one is.
            m_freeUndecided = false;
            if (endsHere) {
                m_columnItems.back() = DataItemCount;
                m_header.columns.at(FreeItem - 1) = false;
                m_header.columns.at(DataItemCount - 1) = true;
                m_lastItemEndsRow = true;
            }
        }
        if (!endsHere)
            ++at; // the tab
        values[c] = static_cast<qint16>(value);
    }
    if (at != end) {
        addProblem(line, QStringLiteral("more than %1 values").arg(count));
        return false;
    }
    if (!takeStamp(begin)) {
        addProblem(line, QStringLiteral("no date and time \"MM-DD-YYYY<tab>HH:MM:SS\": \"%1\"")
                             .arg(QString::fromUtf8(begin, StampBytes - 1)));
        return false;
    }
    for (std::size_t c = 0; c < count; ++c)
        m_values[c].push_back(values[c]);
    ++m_rowCount;
    return true;
}

int RecordedRun::columnOf(station::DataItem item) const {
    const auto found =
        std::find(m_columnItems.begin(), m_columnItems.end(), static_cast<int>(item));
    return found == m_columnItems.end() ? -1 : int(found - m_columnItems.begin());
}

qint16 RecordedRun::value(int column, qint64 row) const {
    return m_values.at(column).at(static_cast<std::size_t>(row));
}

station::MeasurementValues RecordedRun::rowValues(qint64 row) const {
    station::MeasurementValues values;
    for (std::size_t c = 0; c < m_columnItems.size(); ++c)
        values.items.at(m_columnItems[c] - 1) = m_values[c].at(static_cast<std::size_t>(row));
    return values;
}

qint64 RecordedRun::lineOfRow(qint64 row) const {
    const qint64 firstRowLine = 1 + m_headerBytes.count('\n');
    // Lines left out before this row: the entry of the last row at or before it.
    const auto after =
        std::upper_bound(m_skippedLines.begin(), m_skippedLines.end(), row,
                         [](qint64 r, const auto& entry) { return r < entry.first; });
    const qint64 skipped = after == m_skippedLines.begin() ? 0 : std::prev(after)->second;
    return firstRowLine + row + skipped;
}

qint64 RecordedRun::segmentOf(qint64 row) const {
    const auto after =
        std::upper_bound(m_segments.begin(), m_segments.end(), row,
                         [](qint64 r, const TimeSegment& s) { return r < s.firstRow; });
    return qint64(after - m_segments.begin()) - 1;
}

qint64 RecordedRun::segmentEnd(qint64 segment) const {
    return std::size_t(segment + 1) < m_segments.size() ? m_segments[segment + 1].firstRow
                                                        : m_rowCount;
}

LocalSeconds RecordedRun::rowTime(qint64 row) const {
    return m_baseSecond + m_segments.at(std::size_t(segmentOf(row))).second;
}

double RecordedRun::rowPosition(qint64 row) const {
    const qint64 s = segmentOf(row);
    const TimeSegment& segment = m_segments.at(std::size_t(s));
    const double rows = double(segmentEnd(s) - segment.firstRow);
    return double(m_baseSecond + segment.axisSecond) + double(row - segment.firstRow) / rows;
}

qint64 RecordedRun::firstRowAtOrAfter(double position) const {
    const double relative = position - double(m_baseSecond);
    const auto after =
        std::upper_bound(m_segments.begin(), m_segments.end(), relative,
                         [](double p, const TimeSegment& s) { return p < double(s.axisSecond); });
    if (after == m_segments.begin())
        return 0;
    const qint64 s = qint64(after - m_segments.begin()) - 1;
    const TimeSegment& segment = m_segments[std::size_t(s)];
    const qint64 rows = segmentEnd(s) - segment.firstRow;
    const double within = (relative - segment.axisSecond) * double(rows);
    if (within >= double(rows))
        return segmentEnd(s);
    return segment.firstRow + static_cast<qint64>(std::ceil(within - 1e-9));
}

double RecordedRun::firstPosition() const {
    return m_segments.empty() ? 0.0 : double(m_baseSecond + m_segments.front().axisSecond);
}

double RecordedRun::endPosition() const {
    return m_segments.empty() ? 0.0 : double(m_baseSecond + m_segments.back().axisSecond + 1);
}

qint64 RecordedRun::memoryBytes() const {
    qint64 bytes = qint64(sizeof(*this)) + qint64(m_segments.size() * sizeof(TimeSegment)) +
                   qint64(m_skippedLines.size() * sizeof(m_skippedLines.front()));
    for (const std::vector<qint16>& column : m_values)
        bytes += qint64(column.size() * sizeof(qint16));
    return bytes;
}

std::vector<qint64> columnBounds(const RecordedRun& run, double from, double to, int columns) {
    std::vector<qint64> bounds;
    if (columns <= 0)
        return bounds;
    bounds.reserve(std::size_t(columns) + 1);
    for (int c = 0; c <= columns; ++c)
        bounds.push_back(run.firstRowAtOrAfter(from + (to - from) * c / columns));
    return bounds;
}

} // namespace record
