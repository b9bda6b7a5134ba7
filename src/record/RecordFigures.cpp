#include "record/RecordFigures.h"

#include <algorithm>

namespace record {

using station::DataItem;

namespace {

std::optional<double> deviation(const RecordedRun& run, int column, qint64 row, qint16 setValue) {
    if (column < 0)
        return std::nullopt;
    return double(run.value(column, row)) - double(setValue);
}

} // namespace

station::RunSample runSampleOfRow(const RecordedRun& run, qint64 row, qint32 tolerance,
                                  qint64 utcOffsetSeconds) {
    const RecordHeader& header = run.header();
    station::RunSample sample;
    sample.takenMs = (run.rowTime(row) - utcOffsetSeconds) * 1000;
    sample.record = row + 1;
    const int deltaC = run.columnOf(DataItem::DeltaC);
    sample.deltaC = deltaC < 0 ? 0.0 : double(run.value(deltaC, row));
    sample.tolerance = tolerance;
    sample.outOfTolerance = station::isOutOfTolerance(qint32(sample.deltaC), tolerance);
    sample.xsDeviation = deviation(run, run.columnOf(DataItem::Xs), row, header.setXs);
    sample.yiDeviation = deviation(run, run.columnOf(DataItem::Yi), row, header.setYi);
    sample.intMDeviation = deviation(run, run.columnOf(DataItem::IntM), row, header.setIntM);
    return sample;
}

station::RunFigures figuresOfRows(const RecordedRun& run, qint64 first, qint64 end,
                                  qint32 tolerance) {
    station::RunStatistics statistics;
    first = std::max<qint64>(first, 0);
    end = std::min(end, run.rowCount());
    if (run.columnOf(DataItem::DeltaC) < 0 || first >= end)
        return statistics.figures();
    // One offset for the span: the figures do not depend on the rows' times.
    const QDateTime firstRow = localDateTimeOf(run.rowTime(first));
    const qint64 utcOffset = QDateTime(firstRow.date(), firstRow.time()).offsetFromUtc();
    for (qint64 row = first; row < end; ++row)
        statistics.add(runSampleOfRow(run, row, tolerance, utcOffset));
    return statistics.figures();
}

} // namespace record
