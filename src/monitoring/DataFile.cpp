#include "monitoring/DataFile.h"

#include "monitoring/DataFileRows.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace monitoring {

using model::StationModel;

namespace {

// The date and time of a row written now. A fast sensor writes many rows a second; they share
// one formatted stamp.
QByteArray currentTimeStamp() {
    static qint64 stampedSecond = -1;
    static QByteArray stamp;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != stampedSecond) {
        stampedSecond = second;
        stamp = dataFileTimeStamp(QDateTime::fromSecsSinceEpoch(second));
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

} // namespace

int CreateDataFiles(StationModel& model) {
    if (model.saveData == 0)
        return 1;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = model.sensor(n);
        if (sensor.slotActive != 1)
            continue;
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
    appendToFile(model.sensor(n).dataFileName,
                 currentTimeStamp() + dataFileRowAfterStamp(model.liveValues, model.saveItem));
}

} // namespace monitoring
