#include "monitoring/DataFile.h"

#include "model/StationModel.h"

#include <QDateTime>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace monitoring {

using model::StationModel;

namespace {

// The date and time of a row taken at `takenMs`. A fast sensor writes many rows a second; they
// share one formatted stamp.
QByteArray timeStampOf(qint64 takenMs) {
    static qint64 stampedSecond = -1;
    static QByteArray stamp;
    const qint64 second = takenMs / 1000;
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

bool DataFiles::create(const StationModel& model) {
    m_failedPath.clear();
    m_failureReason.clear();
    if (!model.saveData)
        return true;
    for (const station::SensorState& sensor : model.sensors) {
        if (!sensor.active)
            continue;
        QFile file(sensor.dataFileName);
        bool written = file.open(QIODevice::ReadWrite | QIODevice::Truncate);
        if (written) {
            const QByteArrayList pieces =
                dataFileHeaderPieces(sensor.sensorName, model.productParameters, sensor.setXs,
                                     sensor.setYi, sensor.setIntM, model.saveItem);
            for (const QByteArray& piece : pieces)
                written = written && file.write(piece) == piece.size();
        }
        if (!written) {
            m_failedPath = sensor.dataFileName;
            m_failureReason = file.errorString();
            return false;
        }
    }
    return true;
}

void DataFiles::append(const StationModel& model, const station::Measurement& measurement) const {
    if (!model.saveData)
        return;
    appendToFile(model.sensor(measurement.sensor).dataFileName,
                 timeStampOf(measurement.takenMs) +
                     dataFileRowAfterStamp(measurement.values, model.saveItem));
}

} // namespace monitoring
