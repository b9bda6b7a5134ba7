#pragma once

#include "station/StationState.h"

#include <QString>
#include <array>

// The byte work of the sensor frames: 18 big-endian 16-bit words, 36 bytes. Plain functions on
// the station's frame state, with no channel in sight.
namespace sensorlink {

using Frame = std::array<quint8, station::FrameBytes>;
using FrameWords = std::array<quint16, station::FrameWords>;

// The first word of every request the station sends.
constexpr quint16 RequestHeader = 85;

// Order codes of a request's word 1.
enum Order : quint16 {
    OrderReadParameterPage = 3,
    OrderReadTableRow = 4,
    OrderMeasure = 5,
    OrderIdentify = 7,
    OrderContinuousOutput = 50,
};

constexpr int SetValueRows = 31; // rows 0 to 30 of the set-value table

// A request: header, order and (for orders 3, 4 and 50 only) the parameter; the rest zero.
Frame EncodeRequest(quint16 header, quint16 order, quint16 parameter);

// The 18 words of the first 36 bytes of a slot's reply area.
void UnpackReply(const station::ReplyBuffer& reply, FrameWords& target);
// Stores frames.tableWords into the parameter pages or the set-value table, when its header is
// the table-reply header; anything else stores nothing.
void DecodeTableReply(station::FrameState& frames);

// The text of an identification reply: its bytes up to the first zero byte, at most 36 (Latin-1).
QString ReplyTextOf(const Frame& reply);
Frame ReplyFrameOf(const station::ReplyBuffer& reply);

// The set values that row 1 of the set-value table gives, read as the station reads them.
struct SetValues {
    qint16 xs = 0;
    qint16 yi = 0;
    qint16 intM = 0;
};
SetValues SetValuesOf(const station::FrameState& frames);

} // namespace sensorlink
