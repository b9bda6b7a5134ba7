/*
 * Composes data files as tab-separated text and puts them on disk. CreateDataFiles empties or
 * creates one file per active sensor and has WriteFileHeader fill in the header; AppendDataRow
 * then opens the same path anew for each row. Captions and values are both picked by the model's
 * saveItem, so they line up only while that selection stays unchanged between the two calls. No
 * file stays open between calls, and the only state kept here is the cached time stamp.
 */
#include "monitor/DataFile.h"

#include "ui/panels/ConfigurationPanels.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace monitoring {

using station::DataItemCount;
using station::StationModel;

namespace {

// Texts are written as UTF-8; names and parameters within ASCII come out byte for byte.
QByteArray bytes(const QString& text) {
    return text.toUtf8();
}
QByteArray number(qint64 value) {
    return QByteArray::number(value);
}

// Items count from 1 but the set is indexed from 0, so item 1 reads index 0. Only the value 1
// selects a column, and an item outside the set makes at() throw.
bool isColumn(const ColumnSet& columns, int item) {
    return columns.at(item - 1) == 1;
}

QByteArray timeStamp(const QDateTime& written) {
    return bytes(written.toString(QStringLiteral("MM-dd-yyyy\tHH:mm:ss\t")));
}

// The date and time of a row written now. A fast sensor writes many rows a second; they share
// one formatted stamp.
QByteArray currentTimeStamp() {
    // Starts at a second the clock does not give, so the first call formats a stamp. The pair is
    // shared by the rows of all sensors and has no lock, so rows must be appended from one thread.
    static qint64 stampedSecond = -1;
    static QByteArray stamp;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != stampedSecond) {
        stampedSecond = second;
        stamp = timeStamp(QDateTime::fromSecsSinceEpoch(second));
    }
    return stamp;
}

// Opens the file for appending (creating it if it is gone), writes the bytes and closes it again.
// On Unix this goes straight to the system: a fast sensor appends thousands of rows a second.
void appendToFile(const QString& path, const QByteArray& bytes) {
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // The system may take only part of the bytes: if 60 of 100 go in, the next pass offers the
    // remaining 40. An interrupting signal repeats the same attempt, while any other failure ends
    // the loop.
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
#else
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::Append))
        file.write(bytes);
#endif
}

QByteArray rowAfterStamp(const station::LiveValues& values, const ColumnSet& columns) {
    QByteArray row;
    // Stops before the last item, so each value added here brings its own tab. With items 1 and 3
    // chosen and values 5 and 7, the row is "5\t7\t" plus the line end; with items 1 and 16 it is
    // "5\t7".
    for (int item = 1; item < DataItemCount; ++item)
        if (isColumn(columns, item))
            row += number(values.items.at(item - 1)) + '\t';
    // The last item closes the row without a tab of its own.
    if (isColumn(columns, DataItemCount))
        row += number(values.items.at(DataItemCount - 1));
    return row + "\r\n";
}

} // namespace

QByteArrayList dataFileHeaderPieces(
    const QString& sensorName,
    const std::array<station::ProductParameter, station::ProductParameterCount>& parameters,
    qint16 setXs, qint16 setYi, qint16 setIntM, const ColumnSet& columns) {
    QByteArrayList pieces;
    pieces << "\tData Monitoring Results \r\n\r\nSensor:\t" + bytes(sensorName);
    for (int p = 1; p <= station::ProductParameterCount; ++p) {
        const station::ProductParameter& parameter = parameters.at(p - 1);
        // A skipped parameter leaves a gap in the numbering: with 1 and 3 enabled, the header
        // shows "Parameter 1" and "Parameter 3".
        if (parameter.enabled != 1)
            continue;
        QByteArray piece = "\r\nParameter " + number(p) + ":\t";
        // Only these parameters carry a prompt: prompt "Lot" with value "42" gives "Lot = 42".
        if (p >= station::FirstPromptedParameter)
            piece += bytes(parameter.prompt) + " = ";
        pieces << piece + bytes(parameter.value);
    }
    pieces << "\r\r\nSetvalue for X s = " + number(setXs);
    pieces << "\r\nSetvalue for Y i = " + number(setYi);
    pieces << "\r\nSetvalue for INT M = " + number(setIntM);
    QByteArray captions = "\r\n\r\nDate\tTime\t";
    // Unlike in a row, the last item's caption gets a tab as well.
    for (int item = 1; item <= DataItemCount; ++item)
        if (isColumn(columns, item))
            captions += bytes(ui::dataItemCaptions().at(item - 1)) + '\t';
    pieces << captions + "\r\n";
    return pieces;
}

QByteArray dataFileRow(const station::LiveValues& values, const ColumnSet& columns,
                       const QDateTime& written) {
    return timeStamp(written) + rowAfterStamp(values, columns);
}

int CreateDataFiles(StationModel& model) {
    if (model.saveData == 0)
        return 1;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = model.sensor(n);
        if (sensor.slotActive != 1)
            continue;
        // The QFile lives for one pass of the loop; its destructor flushes and closes it, so the
        // header is written out before AppendDataRow opens the path again.
        QFile file(sensor.dataFileName);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            return 0;
        WriteFileHeader(file, sensor.sensorName, n, model);
    }
    return 1;
}

void WriteFileHeader(QFile& file, const QString& sensorName, int n, const StationModel& model) {
    const station::SensorState& sensor = model.sensor(n);
    const QByteArrayList pieces =
        dataFileHeaderPieces(sensorName, model.productParameters, sensor.setXs, sensor.setYi,
                             sensor.setIntM, model.saveItem);
    for (const QByteArray& piece : pieces)
        file.write(piece);
}

void AppendDataRow(const StationModel& model, int n) {
    if (model.saveData != 1)
        return;
    // The values come from the model's single liveValues, not from sensor n, so call this while
    // they hold that sensor's reading.
    appendToFile(model.sensor(n).dataFileName,
                 currentTimeStamp() + rowAfterStamp(model.liveValues, model.saveItem));
}

} // namespace monitoring
