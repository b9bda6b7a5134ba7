#include "record/RecordFigures.h"

#include <algorithm>
#include <cmath>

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
                                  qint32 tolerance, const station::RuleSettings& settings) {
    station::RunStatistics statistics(settings);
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

RowsChart chartOfRows(const RecordedRun& run, qint32 tolerance,
                      const station::RuleSettings& settings) {
    RowsChart chart;
    station::RunStatistics statistics(settings);
    const qint64 rows = run.rowCount();
    if (run.columnOf(DataItem::DeltaC) < 0 || rows == 0) {
        chart.figures = statistics.figures();
        return chart;
    }
    chart.settings = statistics.settings();
    const bool ewma = settings.rules.contains(station::RunRule::Ewma);
    if (ewma)
        chart.ewma.assign(std::size_t(rows), float(station::NoValue));
    const QDateTime firstRow = localDateTimeOf(run.rowTime(0));
    const qint64 utcOffset = QDateTime(firstRow.date(), firstRow.time()).offsetFromUtc();
    for (qint64 row = 0; row < rows; ++row) {
        statistics.add(runSampleOfRow(run, row, tolerance, utcOffset));
        if (statistics.lastRaised().bits() != 0)
            chart.raised.emplace_back(row, statistics.lastRaised());
        if (ewma && statistics.ewmaShown()) {
            if (chart.ewmaFirstRow < 0)
                chart.ewmaFirstRow = row;
            chart.ewma[std::size_t(row)] = float(statistics.ewma());
        }
    }
    chart.figures = statistics.figures();
    return chart;
}

double RowsChart::ewmaHalfWidth(qint64 row) const {
    if (ewmaFirstRow < 0 || row < ewmaFirstRow || !figures.movingRangeMean)
        return station::NoValue;
    // The limits widen with the measurements since the baseline, as the live run's do.
    const double lambda = settings.ewmaLambda;
    const double decay = std::pow(1 - lambda, 2.0 * double(row - ewmaFirstRow + 1));
    return station::ewmaHalfWidth(*figures.movingRangeMean / station::MovingRangeD2, lambda,
                                  settings.ewmaL, decay);
}

qint64 RowsChart::memoryBytes() const {
    return qint64(ewma.capacity() * sizeof(float) + raised.capacity() * sizeof(raised.front()));
}

namespace {

// Looks rows up in a chart, in rising order.
class ChartRows {
public:
    ChartRows(const RecordedRun& run, const RowsChart& chart, qint64 first)
        : m_run(run), m_chart(chart), m_column(run.columnOf(DataItem::DeltaC)) {
        m_raised =
            std::lower_bound(chart.raised.begin(), chart.raised.end(), first,
                             [](const auto& raised, qint64 row) { return raised.first < row; });
    }
    double value(qint64 row) const { return double(m_run.value(m_column, row)); }
    double movingRange(qint64 row) const {
        return row > 0 ? std::abs(value(row) - value(row - 1)) : station::NoValue;
    }
    // The rules raised by rows [from, to); rows must be asked for in rising order.
    station::RuleSet raisedIn(qint64 from, qint64 to) {
        quint32 bits = 0;
        while (m_raised != m_chart.raised.end() && m_raised->first < to) {
            if (m_raised->first >= from)
                bits |= m_raised->second.bits();
            ++m_raised;
        }
        return station::RuleSet::fromBits(bits);
    }
    station::ChartPoint point(qint64 row, double movingRange, station::RuleSet raised) const {
        station::ChartPoint point;
        point.record = row + 1;
        point.deltaC = value(row);
        point.movingRange = movingRange;
        point.raised = raised;
        if (!m_chart.ewma.empty()) {
            point.ewma = m_chart.ewma[std::size_t(row)];
            point.ewmaHalfWidth = m_chart.ewmaHalfWidth(row);
        }
        return point;
    }

private:
    const RecordedRun& m_run;
    const RowsChart& m_chart;
    int m_column;
    std::vector<std::pair<qint64, station::RuleSet>>::const_iterator m_raised;
};

} // namespace

std::vector<station::ChartPoint> chartPointsOf(const RecordedRun& run, const RowsChart& chart,
                                               qint64 first, qint64 end, int maxPoints) {
    std::vector<station::ChartPoint> points;
    first = std::max<qint64>(first, 0);
    end = std::min(end, run.rowCount());
    if (run.columnOf(DataItem::DeltaC) < 0 || first >= end || maxPoints < 2)
        return points;
    ChartRows rows(run, chart, first);
    if (end - first <= maxPoints) {
        for (qint64 row = first; row < end; ++row)
            points.push_back(rows.point(row, rows.movingRange(row), rows.raisedIn(row, row + 1)));
        return points;
    }
    const qint64 runs = maxPoints / 2;
    for (qint64 r = 0; r < runs; ++r) {
        const qint64 from = first + (end - first) * r / runs;
        const qint64 to = first + (end - first) * (r + 1) / runs;
        if (from >= to)
            continue;
        qint64 lowest = from;
        qint64 highest = from;
        double widest = station::NoValue;
        for (qint64 row = from; row < to; ++row) {
            if (rows.value(row) < rows.value(lowest))
                lowest = row;
            if (rows.value(row) > rows.value(highest))
                highest = row;
            const double range = rows.movingRange(row);
            if (std::isfinite(range) && !(range <= widest))
                widest = range;
        }
        // The tests raised in the run of rows mark the extreme farther from the centre line.
        const station::RuleSet raised = rows.raisedIn(from, to);
        const double centre = chart.figures.centreLine.value_or(0);
        const qint64 marked =
            std::abs(rows.value(highest) - centre) >= std::abs(rows.value(lowest) - centre)
                ? highest
                : lowest;
        for (qint64 row : {std::min(lowest, highest), std::max(lowest, highest)}) {
            points.push_back(rows.point(row, widest, row == marked ? raised : station::RuleSet{}));
            if (lowest == highest)
                break;
        }
    }
    return points;
}

} // namespace record
