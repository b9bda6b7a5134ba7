/*
 * Turns orders into request bytes and reply bytes into station values, high byte first. A table
 * reply passes through UnpackReply into the frame state's words, and DecodeTableReply then files
 * them by order and by page or row. SetValuesOf reads what that left behind, so parameter page 1
 * and table row 1 must both have been decoded before it.
 */
#include "sensorlink/SensorFrames.h"

#include <algorithm>

namespace sensorlink {
namespace {

constexpr int PageLimitIndex = 6; // a page-1 word the sensor's firmware limits to 31
constexpr qint16 PageLimit = 31;
constexpr int IntMRuleIndex = 10; // page-1 word that tells which row word holds INT M

void putWord(Frame& frame, int word, quint16 value) {
    frame.at(2 * word) = static_cast<quint8>(value >> 8);
    frame.at(2 * word + 1) = static_cast<quint8>(value & 0xFF);
}

template <std::size_t N>
void storeWords(std::array<qint16, N>& target, const FrameWords& words, int first) {
    // The cast keeps the bits, so 0xFFFF is stored as -1.
    for (std::size_t i = 0; i < N; ++i)
        target[i] = static_cast<qint16>(words.at(first + i));
}

} // namespace

Frame EncodeRequest(quint16 header, quint16 order, quint16 parameter) {
    Frame frame{};
    putWord(frame, 0, header);
    putWord(frame, 1, order);
    // Order 4 with header 85 and parameter 1 gives the bytes 0, 85, 0, 4, 0, 1, then zeros.
    if (order == OrderReadParameterPage || order == OrderReadTableRow ||
        order == OrderContinuousOutput)
        putWord(frame, 2, parameter);
    return frame;
}

void UnpackReply(const station::ReplyBuffer& reply, FrameWords& target) {
    for (int i = 0; i < station::FrameWords; ++i)
        target.at(i) = static_cast<quint16>(reply.at(2 * i) * 256 + reply.at(2 * i + 1));
}

void DecodeTableReply(station::FrameState& frames) {
    const FrameWords& w = frames.tableWords;
    if (w[0] != station::FrameState::ReplyHeader)
        return;
    if (w[1] == OrderReadParameterPage) {
        if (w[2] == 1) {
            storeWords(frames.parameterPage1, w, 3);
            // Only the upper side is limited: 40 becomes 31, a negative word stays.
            frames.parameterPage1[PageLimitIndex] =
                std::min(frames.parameterPage1[PageLimitIndex], PageLimit);
        } else if (w[2] == 2) {
            storeWords(frames.parameterPage2, w, 3);
        }
    } else if (w[1] == OrderReadTableRow) {
        // A row the table does not have is not stored anywhere.
        const quint16 row = w[2];
        if (row >= SetValueRows)
            return;
        storeWords(frames.setValueTable.at(row), w, 3);
        frames.rowExtraA.at(row) = static_cast<qint16>(w[8]);
        frames.rowExtraB.at(row) = static_cast<qint16>(w[9]);
    }
}

QString ReplyTextOf(const Frame& reply) {
    // Without a zero byte, end is reply.end() and all 36 bytes become text.
    const auto end = std::find(reply.begin(), reply.end(), quint8{0});
    return QString::fromLatin1(reinterpret_cast<const char*>(reply.data()),
                               static_cast<qsizetype>(end - reply.begin()));
}

Frame ReplyFrameOf(const station::ReplyBuffer& reply) {
    Frame frame{};
    std::copy_n(reply.begin(), frame.size(), frame.begin());
    return frame;
}

SetValues SetValuesOf(const station::FrameState& frames) {
    const auto& row = frames.setValueTable.at(1);
    // A page word of 1 selects row[3], a 2 selects row[2].
    const bool intMInWordThree = frames.parameterPage1.at(IntMRuleIndex) < 2;
    return {row[0], row[1], intMInWordThree ? row[3] : row[2]};
}

} // namespace sensorlink
