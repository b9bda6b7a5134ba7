#pragma once

#include "record/RecordedRun.h"
#include "station/Failure.h"

#include <QByteArray>
#include <QString>

namespace record {

// Rows [first, end) of a recorded run as a data file of its own: its header and those rows,
// byte for byte as the station writes them.
QByteArray spanAsDataFile(const RecordedRun& run, qint64 first, qint64 end);

// Writes them to `path` in one step: a failed write leaves no half file and nothing in its place.
station::Done writeSpan(const RecordedRun& run, qint64 first, qint64 end, const QString& path);

} // namespace record
