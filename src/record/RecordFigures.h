#pragma once

#include "record/RecordedRun.h"
#include "station/RunStatistics.h"

namespace record {

// A row as the run statistics take a measurement: Delta C against `tolerance` (a data file does
// not hold it), and X s, Y i and INT M against the header's set values where the file holds them.
// Its time is the row's local time shifted by `utcOffsetSeconds`.
station::RunSample runSampleOfRow(const RecordedRun& run, qint64 row, qint32 tolerance,
                                  qint64 utcOffsetSeconds);

// The figures of rows [first, end), computed by the same statistics as a live run. Empty (count 0)
// when the file holds no Delta C.
station::RunFigures figuresOfRows(const RecordedRun& run, qint64 first, qint64 end,
                                  qint32 tolerance);

} // namespace record
