#pragma once

#include <QtGlobal>
#include <span>
#include <vector>

namespace record {

// The smallest and largest value of a span of rows; empty when the span holds no row.
struct MinMax {
    qint16 min = 0;
    qint16 max = 0;
    bool empty = true;

    void take(qint16 low, qint16 high);
    bool operator==(const MinMax&) const = default;
};

// Minimum and maximum of blocks of 16, 256, 4096, ... values of one column, so that the extremes
// of any span of rows come from a few dozen entries however long the span: a chart asks for one
// span per pixel column at every zoom step. It costs about an eighth of
// the values' own memory.
class MinMaxIndex {
public:
    static constexpr qint64 Fan = 16;

    // Brings the index up to `values` (which only grew since the last call, or is new).
    void update(std::span<const qint16> values);
    void clear();
    // The extremes of values [first, end).
    MinMax of(std::span<const qint16> values, qint64 first, qint64 end) const;

    qint64 memoryBytes() const;

private:
    struct Level {
        std::vector<qint16> min;
        std::vector<qint16> max;
    };
    qint64 m_indexed = 0;        // values taken into the levels
    std::vector<Level> m_levels; // level k holds blocks of Fan^(k+1) values
};

// The extremes of each slice of rows [bounds[c], bounds[c + 1]): one per pixel column of a chart.
std::vector<MinMax> decimate(std::span<const qint16> values, const MinMaxIndex& index,
                             std::span<const qint64> bounds);

} // namespace record
