#include "record/MinMaxIndex.h"

#include <algorithm>

namespace record {

void MinMax::take(qint16 low, qint16 high) {
    if (empty) {
        min = low;
        max = high;
        empty = false;
        return;
    }
    min = std::min(min, low);
    max = std::max(max, high);
}

void MinMaxIndex::clear() {
    m_indexed = 0;
    m_levels.clear();
}

void MinMaxIndex::update(std::span<const qint16> values) {
    const qint64 count = qint64(values.size());
    if (count < m_indexed)
        clear();
    // Each level is rebuilt from the first block its new entries touch.
    qint64 below = count; // entries of the level below
    qint64 from = m_indexed;
    for (std::size_t k = 0; below > Fan; ++k) {
        if (m_levels.size() <= k)
            m_levels.emplace_back();
        Level& level = m_levels[k];
        const qint64 blocks = (below + Fan - 1) / Fan;
        const qint64 firstBlock = std::min<qint64>(from / Fan, qint64(level.min.size()));
        level.min.resize(std::size_t(blocks));
        level.max.resize(std::size_t(blocks));
        for (qint64 b = firstBlock; b < blocks; ++b) {
            const qint64 begin = b * Fan;
            const qint64 end = std::min(begin + Fan, below);
            qint16 low;
            qint16 high;
            if (k == 0) {
                const auto [lo, hi] =
                    std::minmax_element(values.begin() + begin, values.begin() + end);
                low = *lo;
                high = *hi;
            } else {
                const Level& lower = m_levels[k - 1];
                low = *std::min_element(lower.min.begin() + begin, lower.min.begin() + end);
                high = *std::max_element(lower.max.begin() + begin, lower.max.begin() + end);
            }
            level.min[std::size_t(b)] = low;
            level.max[std::size_t(b)] = high;
        }
        from = firstBlock;
        below = blocks;
    }
    m_indexed = count;
}

MinMax MinMaxIndex::of(std::span<const qint16> values, qint64 first, qint64 end) const {
    MinMax result;
    first = std::max<qint64>(first, 0);
    end = std::min<qint64>(end, std::min<qint64>(qint64(values.size()), m_indexed));
    // Single values at the ragged ends of each level; whole blocks from the level above.
    std::size_t level = 0; // 0: the values themselves, k: m_levels[k - 1]
    const auto takeAt = [&](qint64 i) {
        if (level == 0) {
            const qint16 v = values[std::size_t(i)];
            result.take(v, v);
        } else {
            const Level& l = m_levels[level - 1];
            result.take(l.min[std::size_t(i)], l.max[std::size_t(i)]);
        }
    };
    while (first < end) {
        if (level == m_levels.size() || end - first < Fan) {
            for (qint64 i = first; i < end; ++i)
                takeAt(i);
            break;
        }
        while (first < end && first % Fan != 0)
            takeAt(first++);
        while (first < end && end % Fan != 0)
            takeAt(--end);
        first /= Fan;
        end /= Fan;
        ++level;
    }
    return result;
}

qint64 MinMaxIndex::memoryBytes() const {
    qint64 bytes = 0;
    for (const Level& level : m_levels)
        bytes += qint64((level.min.capacity() + level.max.capacity()) * sizeof(qint16));
    return bytes;
}

std::vector<MinMax> decimate(std::span<const qint16> values, const MinMaxIndex& index,
                             std::span<const qint64> bounds) {
    std::vector<MinMax> result;
    if (bounds.size() < 2)
        return result;
    result.reserve(bounds.size() - 1);
    for (std::size_t c = 0; c + 1 < bounds.size(); ++c)
        result.push_back(index.of(values, bounds[c], bounds[c + 1]));
    return result;
}

} // namespace record
