#pragma once

#include "station/Measurement.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <array>

// What a data file holds, byte for byte: its header and its rows.
namespace monitoring {

// Which of the 16 data items are columns of a data file (item i at index i - 1).
using ColumnSet = std::array<bool, station::DataItemCount>;

// The header of a data file, as the byte pieces in the order they are written.
QByteArrayList dataFileHeaderPieces(
    const QString& sensorName,
    const std::array<station::ProductParameter, station::ProductParameterCount>& parameters,
    qint16 setXs, qint16 setYi, qint16 setIntM, const ColumnSet& columns);
// The date and time that begin a row written at `written`, each followed by a tab.
QByteArray dataFileTimeStamp(const QDateTime& written);
// The rest of a row: the values of the column items, tab-separated, then CR LF.
QByteArray dataFileRowAfterStamp(const station::MeasurementValues& values,
                                 const ColumnSet& columns);
// One row: date and time of `written`, then the values of the column items, then CR LF.
QByteArray dataFileRow(const station::MeasurementValues& values, const ColumnSet& columns,
                       const QDateTime& written);

} // namespace monitoring
