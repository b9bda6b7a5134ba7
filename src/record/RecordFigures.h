#pragma once

#include "record/RecordedRun.h"
#include "station/ControlChart.h"
#include "station/RunStatistics.h"

#include <utility>
#include <vector>

namespace record {

// A row as the run statistics take a measurement: Delta C against `tolerance` (a data file does
// not hold it), and X s, Y i and INT M against the header's set values where the file holds them.
// Its time is the row's local time shifted by `utcOffsetSeconds`.
station::RunSample runSampleOfRow(const RecordedRun& run, qint64 row, qint32 tolerance,
                                  qint64 utcOffsetSeconds);

// The figures of rows [first, end), computed by the same statistics as a live run. Empty (count 0)
// when the file holds no Delta C.
station::RunFigures figuresOfRows(const RecordedRun& run, qint64 first, qint64 end,
                                  qint32 tolerance, const station::RuleSettings& settings = {});

// What the rules found over all rows of a file, its first measurements the baseline, as a live run
// finds them: the figures, the rules each row raised and the EWMA after each row.
struct RowsChart {
    station::RunFigures figures;
    std::vector<std::pair<qint64, station::RuleSet>> raised; // row and its rules, in row order
    std::vector<float> ewma;  // one per row (NaN before the baseline); empty without ewma
    qint64 ewmaFirstRow = -1; // the first row after the baseline: the EWMA's first
    station::RuleSettings settings;

    // The half width of the EWMA's limits at a row, NaN before the first.
    double ewmaHalfWidth(qint64 row) const;
    qint64 memoryBytes() const;
};
RowsChart chartOfRows(const RecordedRun& run, qint32 tolerance,
                      const station::RuleSettings& settings);

// The points that draw rows [first, end) of a chart: one per row, or where they are more than
// maxPoints, the lowest and the highest Delta C of each of maxPoints / 2 runs of rows (with the
// largest moving range and every rule raised in it), so no spike is lost.
std::vector<station::ChartPoint> chartPointsOf(const RecordedRun& run, const RowsChart& chart,
                                               qint64 first, qint64 end, int maxPoints);

} // namespace record
