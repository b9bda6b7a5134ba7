#pragma once

#include "sensorlink/SensorFrames.h"

namespace model {
class StationModel;
}

// Request/reply exchanges with a sensor over the transport of its slot. Each acts on
// model.currentSlot unless a slot is passed.
namespace sensorlink {

constexpr double ReplyTimeout = 3.0; // seconds a reply may take
constexpr double TestPause = 0.1;    // seconds between the stop order and the identification

// Builds the request into model.frames.requestFrame.
void BuildRequest(model::StationModel& model, unsigned short order, unsigned short parameter);

// Sends the request built last and waits up to 3.0 s for a 36-byte reply. A reply is unpacked into
// tableWords and decoded as a table reply; no reply (over RS-232: any count of queued bytes but
// exactly 36) sets exchangeOk to 0.
void ExchangeFrame(model::StationModel& model);

// Parameter page 1, then table row 1; exchangeOk is 1 if both were answered in time.
void ReadSensorSetup(model::StationModel& model);

// Switches continuous output off; awaits nothing.
void SendStopOutput(model::StationModel& model);

// Stops continuous output, pauses 0.1 s and asks the sensor to identify itself. The slot's
// bytesOutstanding is 0 exactly when the full reply came; replyText then holds its text. Shows
// the text, or "TIMEOUT", in the communication panel's status field.
void TestConnection(model::StationModel& model);

// Sends the request built last to one slot the way a run polls: RS-232 flushes both queues first;
// TCP expects a fresh reply (bytesOutstanding 36; bytes still waiting in the connection came before
// this request and are discarded) and sends only when connected. Processes pending events
// afterwards over RS-232.
void SendRequestFrame(model::StationModel& model, int slot);
// The same for any frame: a request with a reply to come (replyExpected) or a one-way order.
void SendFrame(model::StationModel& model, int slot, const Frame& frame, bool replyExpected);

// One request/reply exchange in steps, for callers that must not wait. BeginExchange sends the
// request (RS-232 from empty queues; TCP expecting a fresh reply); ExchangeAnswered says whether
// 36 bytes have come (or the slot opens nothing, so none will); FinishExchange takes them into the
// slot's replyBuffer, leaving bytesOutstanding 0 exactly when they are one whole reply, and returns
// the serial bytes read.
void BeginExchange(model::StationModel& model, int slot, const Frame& request);
bool ExchangeAnswered(const model::StationModel& model, int slot);
qint32 FinishExchange(model::StationModel& model, int slot);

} // namespace sensorlink
