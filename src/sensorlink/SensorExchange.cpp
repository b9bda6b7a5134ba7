#include "sensorlink/SensorExchange.h"

#include "model/StationModel.h"
#include "sensorlink/SensorFrames.h"
#include "sensorlink/com232.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Waiting.h"

#include <algorithm>

namespace sensorlink {

using model::LinkSlot;
using model::StationModel;

namespace {

bool isSlot(int slot) {
    return slot >= 0 && slot < station::SlotCount;
}

void writeFrame(StationModel& model, int s, const Frame& frame) {
    WriteToSlot(model, s, frame.data(), station::FrameBytes);
}

// The exchange of one request on the slot's transport; leaves the outcome in bytesOutstanding.
// Once a stop is requested nothing is sent, and the exchange counts as unanswered.
void exchange(StationModel& model, int s) {
    LinkSlot& slot = model.slot(s);
    if (model.stopRequested()) {
        slot.bytesOutstanding = station::FrameBytes;
        return;
    }
    const double start = ui::Timer();
    BeginExchange(model, s, model.frames.requestFrame);
    ui::waitUntil([&] { return ExchangeAnswered(model, s) || model.stopRequested(); },
                  ui::Deadline::after(start, ReplyTimeout));
    model.frames.bytesAvailable = FinishExchange(model, s);
}

// Sends the request built last the way every one-way send goes: RS-232 starts from empty queues;
// TCP first expects a fresh reply when one is to come, so that bytes left from an earlier reply
// can never shift the frames that follow.
void sendRequest(StationModel& model, int s, bool replyExpected) {
    SendFrame(model, s, model.frames.requestFrame, replyExpected);
}

void showStatus(StationModel& model, const QString& text) {
    if (ui::CommunicationPanel* panel = model.panels.comconfp())
        panel->status->setText(text);
}

} // namespace

void SendFrame(StationModel& model, int s, const Frame& frame, bool replyExpected) {
    if (!isSlot(s))
        return;
    if (model.slot(s).linkKind == station::LinkRs232) {
        FlushSerialQueues(model, s);
        writeFrame(model, s, frame);
        ui::processSystemEvents();
    } else if (model.slot(s).linkKind == station::LinkTcp) {
        if (replyExpected)
            ExpectFreshReply(model, s);
        writeFrame(model, s, frame);
    }
}

// A serial exchange starts from empty queues; a TCP one expects a fresh reply, so that bytes left
// from an earlier reply are not taken for this one.
void BeginExchange(StationModel& model, int s, const Frame& request) {
    if (!isSlot(s))
        return;
    LinkSlot& slot = model.slot(s);
    switch (slot.linkKind) {
    case station::LinkRs232:
        FlushSerialQueues(model, s);
        writeFrame(model, s, request);
        break;
    case station::LinkTcp:
        ExpectFreshReply(model, s);
        writeFrame(model, s, request);
        break;
    default:
        // A slot that opens nothing gets no reply (and keeps no earlier one).
        slot.bytesOutstanding = station::FrameBytes;
        break;
    }
}

bool ExchangeAnswered(const StationModel& model, int s) {
    if (!isSlot(s))
        return false;
    const LinkSlot& slot = model.slot(s);
    if (slot.linkKind == station::LinkRs232)
        return SerialInputLength(model, s) >= station::FrameBytes;
    // A slot that opens nothing has nothing to wait for.
    return slot.linkKind != station::LinkTcp || slot.bytesOutstanding <= 0;
}

// Over RS-232 whatever is queued is read: exactly 36 bytes make a reply, fewer is a time-out,
// more is garbage.
qint32 FinishExchange(StationModel& model, int s) {
    if (!isSlot(s))
        return 0;
    LinkSlot& slot = model.slot(s);
    if (slot.linkKind != station::LinkRs232)
        return 0;
    const qint32 available = std::max(0, SerialInputLength(model, s));
    ReadSerialInput(model, s, available);
    slot.bytesOutstanding = station::FrameBytes - available;
    return available;
}

void BuildRequest(StationModel& model, unsigned short order, unsigned short parameter) {
    BuildRequest(model.frames, order, parameter);
}

void ExchangeFrame(StationModel& model) {
    const int s = model.currentSlot;
    if (!isSlot(s)) {
        model.frames.exchangeOk = 0;
        return;
    }
    exchange(model, s);
    if (model.slot(s).bytesOutstanding == 0) {
        UnpackReply(model.slot(s).replyBuffer, model.frames.tableWords);
        DecodeTableReply(model.frames);
    } else {
        model.frames.exchangeOk = 0;
    }
}

void ReadSensorSetup(StationModel& model) {
    model.frames.exchangeOk = 1;
    BuildRequest(model, OrderReadParameterPage, 1);
    ExchangeFrame(model);
    if (model.frames.exchangeOk == 1) {
        BuildRequest(model, OrderReadTableRow, 1);
        ExchangeFrame(model);
    }
}

void SendStopOutput(StationModel& model) {
    BuildRequest(model, OrderContinuousOutput, 0);
    const int s = model.currentSlot;
    if (isSlot(s))
        sendRequest(model, s, false);
}

void TestConnection(StationModel& model) {
    SendStopOutput(model);
    ui::pauseFor(TestPause, [&model] { return model.stopRequested(); });
    BuildRequest(model, OrderIdentify, 0);
    const int s = model.currentSlot;
    if (!isSlot(s))
        return;
    exchange(model, s);
    if (model.slot(s).bytesOutstanding == 0) {
        model.frames.replyText = ReplyTextOf(ReplyFrameOf(model.slot(s).replyBuffer));
        showStatus(model, model.frames.replyText);
    } else {
        showStatus(model, QStringLiteral("TIMEOUT"));
    }
}

void SendRequestFrame(StationModel& model, int s) {
    if (isSlot(s))
        sendRequest(model, s, true);
}

} // namespace sensorlink
