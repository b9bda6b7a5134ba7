#pragma once

#include "station/RunStatistics.h"

#include <cmath>
#include <limits>
#include <vector>

namespace station {

constexpr double NoValue = std::numeric_limits<double>::quiet_NaN();

// One point of the control charts of Delta C: the individual value, its moving range, the rules
// raised by it and the EWMA after it (NaN where there is none).
struct ChartPoint {
    qint64 record = 0;
    double deltaC = 0;
    double movingRange = NoValue;
    RuleSet raised;
    double ewma = NoValue;
    double ewmaHalfWidth = NoValue;
};

// The lines of the charts: the individuals chart's centre line and limits, the moving-range
// chart's mean and upper limit, from the baseline (or preliminary, from all so far).
struct ChartLines {
    std::optional<double> centreLine;
    std::optional<double> upperControlLimit;
    std::optional<double> lowerControlLimit;
    std::optional<double> movingRangeMean;
    std::optional<double> movingRangeUpperLimit;
    bool preliminary = true;
    int baselineCount = DefaultBaselineCount;
};

inline ChartLines chartLinesOf(const RunFigures& f) {
    return {f.centreLine,      f.upperControlLimit,     f.lowerControlLimit,
            f.movingRangeMean, f.movingRangeUpperLimit, f.preliminary,
            f.baselineCount};
}

// The point a measurement makes, from the statistics that have just taken it and the value
// before it.
inline ChartPoint chartPointOf(const RunStatistics& statistics, const RunSample& sample,
                               std::optional<double> previous) {
    ChartPoint point;
    point.record = sample.record;
    point.deltaC = sample.deltaC;
    if (previous)
        point.movingRange = std::abs(sample.deltaC - *previous);
    point.raised = statistics.lastRaised();
    if (statistics.ewmaShown()) {
        point.ewma = statistics.ewma();
        point.ewmaHalfWidth = statistics.ewmaHalfWidth();
    }
    return point;
}

// The latest `capacity` points, oldest first: a ring, so that each point costs constant work.
class ChartHistory {
public:
    explicit ChartHistory(int capacity = 0) : m_capacity(std::max(0, capacity)) {}

    void add(const ChartPoint& point) {
        if (m_capacity == 0)
            return;
        if (int(m_points.size()) < m_capacity) {
            m_points.push_back(point);
            return;
        }
        m_points[std::size_t(m_next)] = point;
        m_next = (m_next + 1) % m_capacity;
    }
    int size() const { return int(m_points.size()); }
    // Point i, 0 the oldest kept.
    const ChartPoint& at(int i) const {
        return m_points[std::size_t((m_next + i) % std::max(1, int(m_points.size())))];
    }
    std::vector<ChartPoint> points() const {
        std::vector<ChartPoint> all;
        all.reserve(m_points.size());
        for (int i = 0; i < size(); ++i)
            all.push_back(at(i));
        return all;
    }
    std::optional<double> lastValue() const {
        if (m_points.empty())
            return std::nullopt;
        return at(size() - 1).deltaC;
    }

private:
    int m_capacity;
    int m_next = 0; // where the next point goes once the ring is full: the oldest
    std::vector<ChartPoint> m_points;
};

} // namespace station
