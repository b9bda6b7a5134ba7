#pragma once

#include "station/StationState.h"

#include <QString>
#include <QtGlobal>

namespace model {
class StationModel;
struct LinkSlot;
} // namespace model

namespace sensorlink {

// Every operation here acts on the slot that model.currentSlot names, unless a slot is passed.

constexpr int TcpConnectTimeoutMs = 3000;
constexpr int SerialQueueBytes = station::ReplyBufferBytes; // the most one serial read takes
constexpr qint64 TcpReadBufferBytes = 64 * 1024; // the most a connection holds unread in memory

// Baud rate of a baud-rate index; unknown indexes mean 19200.
qint32 BaudRateOf(quint16 baudIndex);

// Opens the slot's serial port with its comPort and baudIndex (8N1, no handshake), after closing
// whatever had that port number open. Sets linkResult (negative on failure) and linkErrorText.
void OpenSerialLink(model::StationModel& model);

// Connects the slot to serverName:tcpPort within 3000 ms, keeping the GUI responsive meanwhile.
// Slot 0 first ends every open TCP connection, a sensor slot only its own. Sets linkResult,
// tcpConnected and, when a sensor's connect fails, clears its slotActive.
void ConnectTcpLink(model::StationModel& model);

// Opens the current slot's link as its linkKind says: OpenSerialLink or ConnectTcpLink. Any other
// kind opens nothing.
void OpenSlotLink(model::StationModel& model);

// What a TCP connection reports to its slot.
enum class TcpEvent { Connect = 1, Disconnect = 2, DataReady = 3 };

// The per-slot reaction to a TCP event: data ready appends to the reply area, a disconnect clears
// the slot's flags (and, for a sensor, says so on its display). Returns 0.
int TcpSlotCallback(model::StationModel& model, int slot, quint32 handle, TcpEvent event);

// Ends every TCP connection and closes every serial port of slots 0 to 8. Reports nothing.
void CloseAllLinks(model::StationModel& model);

// A sensor of a run whose link has gone (its TCP connection closed, its serial device hung up or
// removed): shows "Sensor is Disconnected.", takes it out of the run (slotActive 0, tcpConnected
// 0) and lets go of its serial port.
void MarkSensorDisconnected(model::StationModel& model, int sensor);
// A sensor that answered on its link again: shows its identification text and takes it back into
// the run (slotActive 1).
// Both change the sensor's link state through the model, which tells its listeners.
void MarkSensorConnected(model::StationModel& model, int sensor, const QString& identification);

// Reopening a sensor's link while its run goes on, without waiting for it. BeginReopenLink closes
// what the slot still holds and starts the TCP connect or opens the serial device (only when the
// device path exists); false when nothing could be started. PollReopenedLink then says whether
// the link is up (setting tcpConnected once the connection is), still opening, or closed.
enum class ReopenProgress { Opening, Open, Closed };
bool BeginReopenLink(model::StationModel& model, int sensor);
ReopenProgress PollReopenedLink(model::StationModel& model, int sensor);
// Closes the slot's TCP connection and serial port (no disconnect report follows).
void CloseSlotLink(model::StationModel& model, int slot);

// Ends the slot's TCP connection if it is up (no disconnect report follows).
void DisconnectTcpLink(model::StationModel& model, int slot);

// Expects a fresh 36-byte reply on the slot: bytesOutstanding = 36, and on a connected TCP slot
// the bytes already waiting in the connection are taken at once (new bytes raise the data event,
// waiting ones never would).
void ArmReply(model::StationModel& model, int slot);

// Expects the reply to a request about to be sent: bytesOutstanding = 36, and whatever already
// waits in the slot's TCP connection is dropped, since it came before the request (the rest of an
// earlier reply, stray bytes). The serial counterpart is FlushSerialQueues.
void ExpectFreshReply(model::StationModel& model, int slot);

// Writes bytes to the slot's channel, as its linkKind says: queued on the serial port, or sent
// on the TCP connection when tcpConnected is 1. A slot without an open channel writes nothing.
// Never blocks; what the channel cannot take at once leaves from the event loop.
void WriteToSlot(model::StationModel& model, int slot, const quint8* bytes, int count);

// Serial input queue of the slot: bytes waiting (negative when the port is not open), reading
// up to `count` bytes into the start of the slot's replyBuffer (returns how many), discarding
// what waits in both directions.
qint32 SerialInputLength(const model::StationModel& model, int slot);
qint32 ReadSerialInput(model::StationModel& model, int slot, int count);
void FlushSerialQueues(model::StationModel& model, int slot);
// A streaming sensor's input is cut into whole frames: bytes beyond a frame taken stay queued,
// and an incomplete frame that the line leaves unfinished is dropped (SerialFrameQueue).
void SetSerialFraming(model::StationModel& model, int slot, bool on);

// A port-number text as a decimal integer: leading blanks skipped, an optional sign, then the
// digits up to the first other character (none give 0). Values beyond 32 bits saturate.
qint32 PortNumberOf(const QString& text);
// Sets the slot to reach its sensor as the settings say, the TCP port converted from its text
// unless the port text is to be left aside (the slot keeps its own port then).
enum class PortText { Convert, LeaveAside };
void UseLinkSettings(model::LinkSlot& slot, const station::LinkSettings& settings,
                     PortText portText = PortText::Convert);

// Texts of the results of a serial open and of a TCP connect.
QString SerialErrorText(qint32 result);
QString TcpErrorText(qint32 result);

} // namespace sensorlink
