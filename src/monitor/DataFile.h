#pragma once

#include "app/model/StationModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>

namespace monitoring {

// Which of the 16 data items are columns of a data file (item i at index i - 1).
using ColumnSet = std::array<qint32, station::DataItemCount>;

// The header of a data file, as the byte pieces in the order they are written.
QByteArrayList dataFileHeaderPieces(
    const QString& sensorName,
    const std::array<station::ProductParameter, station::ProductParameterCount>& parameters,
    qint16 setXs, qint16 setYi, qint16 setIntM, const ColumnSet& columns);
// One row: date and time of `written`, then the values of the column items, then CR LF.
QByteArray dataFileRow(const station::LiveValues& values, const ColumnSet& columns,
                       const QDateTime& written);

// Creates the data file of every active sensor and writes its header. 1 when all were created (or
// saving is off), 0 at the first file that cannot be created.
int CreateDataFiles(station::StationModel& model);
// Writes the header pieces of sensor n into an open file.
void WriteFileHeader(QFile& file, const QString& sensorName, int n,
                     const station::StationModel& model);
// Appends one row of the live values to sensor n's data file, opening and closing it, so the file
// on disk is complete after every row. A file that cannot be opened loses this row only.
void AppendDataRow(const station::StationModel& model, int n);

} // namespace monitoring
