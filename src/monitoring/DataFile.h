#pragma once

#include "model/StationModel.h"
#include "monitoring/DataFileRows.h"

#include <QFile>

namespace monitoring {

// Creates the data file of every active sensor and writes its header. 1 when all were created (or
// saving is off), 0 at the first file that cannot be created.
int CreateDataFiles(model::StationModel& model);
// Writes the header pieces of sensor n into an open file.
void WriteFileHeader(QFile& file, const QString& sensorName, int n,
                     const model::StationModel& model);
// Appends one row of the live values to sensor n's data file, opening and closing it, so the file
// on disk is complete after every row. A file that cannot be opened loses this row only.
void AppendDataRow(const model::StationModel& model, int n);

} // namespace monitoring
