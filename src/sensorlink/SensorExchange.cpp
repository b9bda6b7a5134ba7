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

void writeRequest(StationModel& model, int s) {
    WriteToSlot(model, s, model.frames.requestFrame.data(), station::FrameBytes);
}

// Flush, write, wait up to the reply time-out for 36 queued bytes, then read what is queued.
// Exactly 36 bytes make a reply: fewer is a time-out, more is garbage.
void serialExchange(StationModel& model, int s) {
    model.frames.bytesAvailable = 0;
    FlushSerialQueues(model, s);
    writeRequest(model, s);
    ui::waitUntil(
        [&model, s] {
            model.frames.bytesAvailable = std::max(0, SerialInputLength(model, s));
            return model.frames.bytesAvailable >= station::FrameBytes || model.stopRequested();
        },
        ui::Deadline::in(ReplyTimeout));
    ReadSerialInput(model, s, model.frames.bytesAvailable);
    model.slot(s).bytesOutstanding = station::FrameBytes - model.frames.bytesAvailable;
}

// Waits until the slot's data events have completed its reply or the time-out has passed.
void waitForTcpReply(StationModel& model, int s, double start) {
    const LinkSlot& slot = model.slot(s);
    ui::waitUntil([&] { return slot.bytesOutstanding <= 0 || model.stopRequested(); },
                  ui::Deadline::after(start, ReplyTimeout));
}

// The exchange of one request on the slot's transport; leaves the outcome in bytesOutstanding.
// Once a stop is requested nothing is sent, and the exchange counts as unanswered.
void exchange(StationModel& model, int s) {
    LinkSlot& slot = model.slot(s);
    if (model.stopRequested()) {
        slot.bytesOutstanding = station::FrameBytes;
        return;
    }
    switch (slot.linkKind) {
    case station::LinkRs232:
        serialExchange(model, s);
        break;
    case station::LinkTcp: {
        ExpectFreshReply(model, s);
        const double start = ui::Timer();
        writeRequest(model, s);
        waitForTcpReply(model, s, start);
        break;
    }
    default:
        // A slot that opens nothing gets no reply (and keeps no earlier one).
        slot.bytesOutstanding = station::FrameBytes;
        break;
    }
}

// Sends the request built last the way every one-way send goes: RS-232 starts from empty queues;
// TCP first expects a fresh reply when one is to come, so that bytes left from an earlier reply
// can never shift the frames that follow.
void sendRequest(StationModel& model, int s, bool replyExpected) {
    if (model.slot(s).linkKind == station::LinkRs232) {
        FlushSerialQueues(model, s);
        writeRequest(model, s);
        ui::processSystemEvents();
    } else if (model.slot(s).linkKind == station::LinkTcp) {
        if (replyExpected)
            ExpectFreshReply(model, s);
        writeRequest(model, s);
    }
}

void showStatus(StationModel& model, const QString& text) {
    if (ui::CommunicationPanel* panel = model.panels.comconfp())
        panel->status->setText(text);
}

} // namespace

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
