// Any bytes as a sensor's reply: unpacking, the table decoder (also with the table-row header
// forced, so every row number is tried), the measurement decoder and the identification text.

#include "FuzzCheck.h"
#include "sensorlink/SensorFrames.h"
#include "station/Measurement.h"

#include <algorithm>
#include <cstring>

using namespace sensorlink;

namespace {

void checkForcedTableReply(const FrameWords& words) {
    station::FrameState frames;
    frames.tableWords = words;
    frames.tableWords[0] = station::FrameState::ReplyHeader;
    frames.tableWords[1] = (words[1] & 1) ? OrderReadTableRow : OrderReadParameterPage;
    const station::FrameState before = frames;
    DecodeTableReply(frames);

    const quint16 number = frames.tableWords[2];
    if (frames.tableWords[1] == OrderReadTableRow && number < SetValueRows) {
        for (int i = 0; i < 5; ++i)
            FUZZ_CHECK(frames.setValueTable.at(number).at(i) ==
                       static_cast<qint16>(frames.tableWords.at(3 + i)));
    } else if (frames.tableWords[1] == OrderReadTableRow || (number != 1 && number != 2)) {
        // A row or page the sensor does not have changes nothing.
        FUZZ_CHECK(frames.setValueTable == before.setValueTable);
        FUZZ_CHECK(frames.rowExtraA == before.rowExtraA && frames.rowExtraB == before.rowExtraB);
        FUZZ_CHECK(frames.parameterPage1 == before.parameterPage1);
        FUZZ_CHECK(frames.parameterPage2 == before.parameterPage2);
    }
    SetValuesOf(frames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    station::ReplyBuffer buffer{};
    std::memcpy(buffer.data(), bytes, std::min(size, buffer.size()));

    station::FrameState frames;
    UnpackReply(buffer, frames.tableWords);
    DecodeTableReply(frames);
    SetValuesOf(frames);
    checkForcedTableReply(frames.tableWords);

    const Frame reply = ReplyFrameOf(buffer);
    const station::MeasurementValues values = station::measurementValuesOf(reply);
    for (int i = 0; i < station::DataItemCount; ++i)
        FUZZ_CHECK(values.items.at(i) == static_cast<qint16>(frames.tableWords.at(i + 2)));

    FUZZ_CHECK(ReplyTextOf(reply).size() <= station::FrameBytes);

    // A request carries its header and order in the first two words whatever they are.
    const Frame request =
        EncodeRequest(frames.tableWords[0], frames.tableWords[1], frames.tableWords[2]);
    FUZZ_CHECK(request[0] * 256 + request[1] == frames.tableWords[0]);
    FUZZ_CHECK(request[2] * 256 + request[3] == frames.tableWords[1]);
    return 0;
}
