#include "station/SerialFrameQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace station {

namespace {

constexpr int BitsPerCharacter = 10; // start bit, eight data bits, stop bit
constexpr int SilenceCharacters = 32;
constexpr int SilenceFloorMs = 20;

} // namespace

void SerialFrameQueue::append(const char* bytes, qsizetype count) {
    if (count <= 0)
        return;
    if (!m_framing) {
        const qsizetype room = std::max<qsizetype>(0, m_capacityBytes - size());
        m_bytes.insert(m_bytes.end(), bytes, bytes + std::min(count, room));
        return;
    }
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    const qsizetype behind = size() - m_capacityBytes;
    if (behind <= 0)
        return;
    const qsizetype frames = (behind + m_frameBytes - 1) / m_frameBytes;
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + frames * m_frameBytes);
    m_overrunFrames += static_cast<quint64>(frames);
}

qsizetype SerialFrameQueue::take(quint8* to, qsizetype count) {
    const qsizetype taken = std::clamp<qsizetype>(count, 0, size());
    if (taken == 0)
        return 0;
    std::memcpy(to, m_bytes.data(), static_cast<std::size_t>(taken));
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + taken);
    return taken;
}

void SerialFrameQueue::dropIncompleteFrame() {
    if (!holdsIncompleteFrame())
        return;
    m_bytes.resize(m_bytes.size() - static_cast<std::size_t>(size() % m_frameBytes));
    ++m_brokenFrames;
}

int lineSilenceMs(qint32 baudRate) {
    if (baudRate <= 0)
        return SilenceFloorMs;
    const double characters = SilenceCharacters * BitsPerCharacter * 1000.0 / baudRate;
    return std::max(SilenceFloorMs, static_cast<int>(std::ceil(characters)));
}

} // namespace station
