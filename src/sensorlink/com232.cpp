/*
 * Opens, watches, reads, writes and closes the serial ports and TCP sockets held in the station
 * model's link slots, where slot 0 is the test link and higher slots belong to sensors. Opening
 * leaves a result code in the model, negative on failure, with a matching text. Serial bytes move
 * by Qt events into a slot's queue and are fetched with ReadSerialInput, while TCP bytes stay in
 * the socket until ArmReply or a readyRead event copies them into the slot's reply buffer. Both
 * paths share the slot's fields, so handlers first compare their channel with the slot's current
 * one or check its connected flag. Channels are given up through one helper that silences them and
 * defers deletion, because closing may happen inside a channel's own signal.
 */
#include "sensorlink/com232.h"

#include "model/StationModel.h"
#include "model/StationSettings.h"
#include "station/BaudRates.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace sensorlink {

using model::LinkSlot;
using model::StationModel;

namespace {

// Results of a serial open, as the station numbers them.
enum SerialResult : qint32 {
    // These values are the keys of SerialErrorText, so a changed number also needs its case there
    // to stay in step.
    SerialUnknownSystemError = -1,
    SerialInvalidPort = -2,
    SerialNotOpen = -3,
    SerialIoError = -4,
    SerialNoPortFound = -6,
    SerialCannotOpen = -7,
    SerialTimeout = -99,
};

// Results of a TCP connect, as the station numbers them.
enum TcpResult : qint32 {
    // Each value selects a text by position in TcpErrorText: -2 is the second entry.
    // TcpConnectionFailed, -21, lies past the twenty entries and so gets the general text.
    TcpUnableToEstablishConnection = -2,
    TcpFailedToConnect = -4,
    TcpTooManyConversations = -6,
    TcpInvalidParameter = -9,
    TcpTimeOut = -11,
    TcpGeneralIoError = -13,
    TcpConnectionClosed = -14,
    TcpNetworkNotReady = -17,
    TcpConnectionFailed = -21,
};

// Only NoError gives 0. Errors without a case of their own become SerialUnknownSystemError, so a
// caller can test for failure with a plain "less than 0".
qint32 serialResultOf(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::NoError:
        return 0;
    case QSerialPort::DeviceNotFoundError:
        return SerialNoPortFound;
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        return SerialCannotOpen;
    case QSerialPort::NotOpenError:
        return SerialNotOpen;
    case QSerialPort::TimeoutError:
        return SerialTimeout;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        return SerialIoError;
    default:
        return SerialUnknownSystemError;
    }
}

// There is no zero result here: even an error without its own case comes back negative, as
// TcpConnectionFailed. connectSocket therefore calls this only once it knows the socket is not
// connected.
qint32 tcpResultOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return TcpUnableToEstablishConnection;
    case QAbstractSocket::HostNotFoundError:
        return TcpFailedToConnect;
    case QAbstractSocket::SocketTimeoutError:
        return TcpTimeOut;
    case QAbstractSocket::RemoteHostClosedError:
        return TcpConnectionClosed;
    case QAbstractSocket::SocketResourceError:
        return TcpTooManyConversations;
    case QAbstractSocket::SocketAccessError:
        return TcpGeneralIoError;
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        return TcpNetworkNotReady;
    default:
        return TcpConnectionFailed;
    }
}

// Slot 0 passes this test. Functions that concern sensors only check for 1 to station::SensorCount
// instead.
bool isSlot(int slot) {
    return slot >= 0 && slot < station::SlotCount;
}

// A channel can be let go of inside its own signals: it goes once control is back in the loop,
// and says nothing more meanwhile.
template <typename Channel> void discard(std::unique_ptr<Channel>& channel) {
    if (!channel)
        return;
    // Cutting the signals comes first: abort() and close() would otherwise emit disconnected or
    // error signals, and a deliberate close would be handled as a sensor that dropped out.
    QObject::disconnect(channel.get(), nullptr, nullptr, nullptr);
    // A last order (the stop of continuous output) leaves before the channel closes.
    channel->flush();
    // abort() ends a socket at once, whereas close() on a QTcpSocket can linger in an orderly
    // disconnect while data is still unsent.
    if constexpr (std::is_same_v<Channel, QTcpSocket>)
        channel->abort();
    else
        channel->close();
    // release() empties the slot's pointer immediately, so tests such as "slot.serialPort" see no
    // channel although the object lives until the event loop deletes it. The device itself is
    // already closed by then and can be opened again straight away.
    channel.release()->deleteLater();
}

// Queue and framing are reset even if no port was open. Framing is therefore off after each open
// in this code, and SetSerialFraming has to be called after opening, not before.
void closeSerialPort(LinkSlot& slot) {
    discard(slot.serialPort);
    slot.serialInput.clear();
    slot.serialInput.setFraming(false);
}

// Another slot, for example the test link, may hold the same port number, and a serial port cannot
// be opened a second time while it is held. All holders let go before a new open.
void closeSerialPortNumber(StationModel& model, quint16 portNumber) {
    for (LinkSlot& slot : model.linkSlots)
        if (slot.serialPort && slot.comPort == portNumber)
            closeSerialPort(slot);
}

// Whether the port has bytes that it has not handed over yet.
bool hasUnreadInput(QSerialPort& port) {
#ifdef Q_OS_UNIX
    // A zero timeout makes this a look without waiting. It asks the system about the descriptor,
    // so it also sees bytes for which Qt has not yet emitted readyRead.
    pollfd descriptor{static_cast<int>(port.handle()), POLLIN, 0};
    return ::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & POLLIN) != 0;
#else
    return port.waitForReadyRead(0);
#endif
}

// Moves what the port has received into the slot's queue. While a frame is incomplete, a timer
// watches for the line falling silent before it is complete.
void receiveSerialInput(LinkSlot& slot, QSerialPort* port, QTimer* silence) {
    // A port that was replaced or discarded must not feed the queue of its successor.
    if (slot.serialPort.get() != port)
        return;
    // start() on a running single-shot timer restarts it, so the silence is measured from the
    // latest bytes and not from the start of the frame.
    const QByteArray bytes = port->readAll();
    slot.serialInput.append(bytes.constData(), bytes.size());
    if (slot.serialInput.holdsIncompleteFrame())
        silence->start();
    else
        silence->stop();
}

// The line has been quiet for the silence time since the last bytes came. Only a silence the
// station has seen for itself counts: bytes that wait unread (the station was busy meanwhile)
// continue the frame.
void lineFellSilent(LinkSlot& slot, QSerialPort* port) {
    // The timer's own connection is not cut by discard, so it can still fire for a port that is
    // waiting to be deleted; the pointer comparison catches that.
    if (slot.serialPort.get() != port || hasUnreadInput(*port))
        return;
    slot.serialInput.dropIncompleteFrame();
}

// The settings are loaded anew at each call, so a changed mapping of port numbers to devices takes
// effect at the next open.
QString serialDeviceOf(const StationModel& model, const LinkSlot& slot) {
    return model::StationSettings::load(model.settingsDirectory).serialDevice(slot.comPort);
}

// Whether a serial device is there to be opened. Only Unix names its ports by paths; elsewhere
// the open itself tells.
bool deviceExists(const QString& device) {
#ifdef Q_OS_UNIX
    // For a symbolic link this looks at the target, so a link left behind by an unplugged adapter
    // counts as absent.
    return QFileInfo::exists(device);
#else
    Q_UNUSED(device);
    return true;
#endif
}

// Whether the port's device has hung up or gone: the line reports a hang-up or an error, or the
// device node is no longer there.
bool deviceGone(QSerialPort& port, const QString& device) {
#ifdef Q_OS_UNIX
    // POLLHUP, POLLERR and POLLNVAL are reported whether requested or not, so asking for POLLIN is
    // enough.
    pollfd descriptor{static_cast<int>(port.handle()), POLLIN, 0};
    if (::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
#else
    Q_UNUSED(port);
#endif
    return !deviceExists(device);
}

// A port whose device went away (an adapter unplugged, a line hung up) is a sensor that dropped
// out; the station stops reading the dead port at once. The test link only closes its port.
void serialPortFailed(StationModel& model, int s, QSerialPort* port,
                      QSerialPort::SerialPortError error) {
    LinkSlot& slot = model.slot(s);
    if (slot.serialPort.get() != port)
        return;
    // ResourceError is taken as a lost device without further checks. A read or write error can
    // also be passing, so it counts only if deviceGone confirms it; other errors leave the port
    // open.
    const bool gone = error == QSerialPort::ResourceError ||
                      ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) &&
                       deviceGone(*port, serialDeviceOf(model, slot)));
    if (!gone)
        return;
    // Both branches close the port from within its own errorOccurred signal, which works because
    // discard postpones the deletion.
    if (s > 0)
        MarkSensorDisconnected(model, s);
    else
        closeSerialPort(slot);
}

// The timer is a child of the port and the port is the context of the connections, so all of it
// ends with the port. The lambdas keep references to the model and the slot, which must therefore
// stay at the same address for as long as the port lives.
void watchSerialInput(StationModel& model, int s, QSerialPort* port) {
    LinkSlot& slot = model.slot(s);
    auto* silence = new QTimer(port);
    silence->setSingleShot(true);
    silence->setTimerType(Qt::PreciseTimer);
    // The interval is computed once from the port's baud rate, so the rate has to be set before
    // this function is called, as openSerialPort does.
    silence->setInterval(station::lineSilenceMs(port->baudRate()));
    QObject::connect(port, &QSerialPort::readyRead, port,
                     [&slot, port, silence] { receiveSerialInput(slot, port, silence); });
    QObject::connect(silence, &QTimer::timeout, port,
                     [&slot, port] { lineFellSilent(slot, port); });
    QObject::connect(port, &QSerialPort::errorOccurred, port,
                     [&model, s, port](QSerialPort::SerialPortError error) {
                         serialPortFailed(model, s, port, error);
                     });
}

// Opens the slot's serial port on `device`, the one its port number is mapped to.
qint32 openSerialPort(StationModel& model, int s, const QString& device) {
    // Both callers close the slot's earlier port first. The new port reaches the slot only after
    // it has opened, so a failed open leaves the slot without one.
    LinkSlot& slot = model.slot(s);
    if (slot.comPort == 0)
        return SerialInvalidPort;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(device);
    port->setBaudRate(BaudRateOf(slot.baudIndex));
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        const qint32 result = serialResultOf(port->error());
        // A failed open must not look like success: should the port report NoError, the mapped 0
        // is replaced by SerialUnknownSystemError.
        return result < 0 ? result : SerialUnknownSystemError;
    }
    // Bytes from before the open belong to no request of this session, so they are dropped in the
    // port and in the queue before watching starts.
    port->clear(QSerialPort::AllDirections);
    slot.serialInput.clear();
    watchSerialInput(model, s, port.get());
    slot.serialPort = std::move(port);
    return 0;
}

// Zero is skipped when the counter wraps: after 4294967295 the increment gives 0 and the second
// one gives 1.
quint32 nextTcpHandle(StationModel& model) {
    if (++model.lastTcpHandle == 0)
        ++model.lastTcpHandle;
    return model.lastTcpHandle;
}

// Starts connecting the slot to serverName:tcpPort on a fresh socket whose events reach the slot's
// callback. Null when the address cannot be valid.
QTcpSocket* startSocket(StationModel& model, int s) {
    LinkSlot& slot = model.slot(s);
    if (slot.serverName.trimmed().isEmpty() || slot.tcpPort <= 0 || slot.tcpPort > 65535)
        return nullptr;

    discard(slot.tcpSocket);
    slot.tcpSocket = std::make_unique<QTcpSocket>();
    // Unread frames wait in the connection, not in memory: a sensor sending faster than the run
    // takes its frames is held back by the connection instead of filling the station's memory.
    slot.tcpSocket->setReadBufferSize(TcpReadBufferBytes);
    QTcpSocket* socket = slot.tcpSocket.get();
    // The handle is captured by value in both lambdas, so an event carries the number of the
    // conversation it came from even after the slot has moved on to another.
    const quint32 handle = nextTcpHandle(model);
    slot.tcpHandle = handle;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&model, s, handle] {
        TcpSlotCallback(model, s, handle, TcpEvent::DataReady);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [&model, s, handle] {
        TcpSlotCallback(model, s, handle, TcpEvent::Disconnect);
    });
    // Connecting starts only after the signals are attached, so no early event is missed. The slot
    // is not marked connected here; ConnectTcpLink or PollReopenedLink does that once the socket
    // has settled.
    socket->connectToHost(slot.serverName, static_cast<quint16>(slot.tcpPort));
    return socket;
}

// Blocks its caller until the connection settles, but keeps events running. Returns 0 or a
// negative TcpResult; on failure the slot's socket is discarded, unless another conversation has
// already replaced it.
qint32 connectSocket(StationModel& model, int s) {
    QTcpSocket* socket = startSocket(model, s);
    if (!socket)
        return TcpInvalidParameter;
    LinkSlot& slot = model.slot(s);
    const auto settled = [socket] {
        return socket->state() == QAbstractSocket::ConnectedState ||
               socket->state() == QAbstractSocket::UnconnectedState;
    };
    // A stop request also ends the wait. The second settled() separates that from a real outcome,
    // so a stopped wait, like an expired one, yields TcpTimeOut instead of translating an error
    // the socket has not had.
    const bool settledInTime = ui::waitUntil([&] { return settled() || model.stopRequested(); },
                                             ui::Deadline::in(TcpConnectTimeoutMs / 1000.0)) &&
                               settled();
    // Events ran meanwhile: the slot may have been given another conversation.
    if (slot.tcpSocket.get() != socket)
        return TcpConnectionClosed;
    if (socket->state() == QAbstractSocket::ConnectedState)
        return 0;
    // The error has to be read before the socket is discarded.
    const qint32 result = settledInTime ? tcpResultOf(socket->error()) : TcpTimeOut;
    discard(slot.tcpSocket);
    return result;
}

} // namespace

// An index beyond the table falls back to the default rate, so a bad setting still yields a usable
// number.
qint32 BaudRateOf(quint16 baudIndex) {
    return baudIndex < station::BaudRates.size() ? station::BaudRates[baudIndex]
                                                 : station::DefaultBaudRate;
}

void OpenSerialLink(StationModel& model) {
    if (!isSlot(model.currentSlot))
        return;
    LinkSlot& slot = model.slot(model.currentSlot);
    // The first call frees the port number in whichever slot holds it. The second still matters
    // for a slot without an open port, because it clears that slot's queue and framing.
    closeSerialPortNumber(model, slot.comPort);
    closeSerialPort(slot);
    model.linkResult = openSerialPort(model, model.currentSlot, serialDeviceOf(model, slot));
    // The error text is written only on failure, so an earlier text survives a successful open;
    // linkResult tells whether it applies.
    if (model.linkResult < 0)
        model.linkErrorText = SerialErrorText(model.linkResult);
}

void ConnectTcpLink(StationModel& model) {
    // The slot number is taken once, because events run during the wait and model.currentSlot may
    // change before the result is stored.
    const int s = model.currentSlot;
    if (!isSlot(s))
        return;
    // A test from the communication panel ends every open sensor connection.
    if (s == 0) {
        for (int other = 0; other < station::SlotCount; ++other)
            DisconnectTcpLink(model, other);
    } else {
        DisconnectTcpLink(model, s);
    }

    ui::setWaitCursor(true);
    model.linkResult = connectSocket(model, s);
    ui::setWaitCursor(false);

    LinkSlot& slot = model.slot(s);
    if (model.linkResult < 0) {
        model.linkErrorText = TcpErrorText(model.linkResult);
        slot.tcpConnected = 0;
        // Slot 0 has no sensor record, hence the test before model.sensor() is used.
        if (s > 0)
            model.sensor(s).slotActive = 0;
    } else {
        slot.tcpConnected = 1;
    }
}

// A link kind that is neither RS-232 nor TCP opens nothing and leaves linkResult as it was.
void OpenSlotLink(StationModel& model) {
    if (!isSlot(model.currentSlot))
        return;
    const quint16 kind = model.slot(model.currentSlot).linkKind;
    if (kind == station::LinkRs232)
        OpenSerialLink(model);
    else if (kind == station::LinkTcp)
        ConnectTcpLink(model);
}

int TcpSlotCallback(StationModel& model, int s, quint32 handle, TcpEvent event) {
    if (!isSlot(s))
        return 0;
    LinkSlot& slot = model.slot(s);
    switch (event) {
    case TcpEvent::DataReady: {
        // Data that arrives before the slot is marked connected stays in the socket. ArmReply
        // fetches it later, since readyRead is not repeated for bytes already announced.
        if (slot.tcpConnected != 1 || !slot.tcpSocket)
            break;
        // The receive position stays inside the reply, whatever the count says.
        const int outstanding = std::clamp(slot.bytesOutstanding, 0, station::FrameBytes);
        // The count still missing also fixes the write position. With 36-byte frames, 36 missing
        // means offset 0; if 20 bytes arrive, 16 remain and the next read goes to offset 20. At 0
        // the reply is complete and further bytes wait in the socket.
        slot.bytesOutstanding = outstanding;
        const qint64 read =
            outstanding == 0
                ? 0
                : slot.tcpSocket->read(reinterpret_cast<char*>(slot.replyBuffer.data()) +
                                           (station::FrameBytes - outstanding),
                                       outstanding);
        model.lastTcpReadCount = static_cast<qint32>(read);
        // A read that fails or finds nothing leaves the position alone, though its result is still
        // recorded in lastTcpReadCount.
        if (read > 0)
            slot.bytesOutstanding = outstanding - static_cast<int>(read);
        break;
    }
    case TcpEvent::Disconnect:
        if (s == 0) {
            // The handle check keeps a late event from an earlier test conversation from marking
            // the present one as closed.
            if (handle == slot.tcpHandle)
                slot.tcpConnected = 0;
        } else {
            MarkSensorDisconnected(model, s);
        }
        break;
    case TcpEvent::Connect:
        break;
    }
    return 0;
}

// The TCP socket object stays in the slot, flagged as not connected; it is discarded by
// DisconnectTcpLink or when startSocket begins anew.
void MarkSensorDisconnected(StationModel& model, int n) {
    if (n < 1 || n > station::SensorCount)
        return;
    LinkSlot& slot = model.slot(n);
    model.sensor(n).slotActive = 0;
    slot.tcpConnected = 0;
    // A vanished serial device is let go of, so that it can come back under the same name.
    closeSerialPort(slot);
    model.setLinkState(n, station::LinkState::Disconnected);
}

void MarkSensorConnected(StationModel& model, int n, const QString& identification) {
    if (n < 1 || n > station::SensorCount)
        return;
    model.sensor(n).slotActive = 1;
    model.setLinkState(n, station::LinkState::Connected, identification);
}

// Does not wait for a connection. For TCP, true means that connecting has begun and
// PollReopenedLink has to be asked for the outcome; for RS-232, true means the port is already
// open.
bool BeginReopenLink(StationModel& model, int n) {
    if (n < 1 || n > station::SensorCount)
        return false;
    LinkSlot& slot = model.slot(n);
    slot.tcpConnected = 0;
    // A reply that was half received when the link dropped is given up: the next one starts at the
    // front of the buffer.
    slot.bytesOutstanding = station::FrameBytes;
    if (slot.linkKind == station::LinkTcp)
        return startSocket(model, n) != nullptr;
    if (slot.linkKind != station::LinkRs232)
        return false;
    closeSerialPortNumber(model, slot.comPort);
    closeSerialPort(slot);
    // A device that is not back yet is not tried: opening it would only fail.
    const QString device = serialDeviceOf(model, slot);
    if (!deviceExists(device))
        return false;
    return openSerialPort(model, n, device) == 0;
}

// More than a query: for TCP it also updates tcpConnected. Until it has returned Open for a
// reopened socket, WriteToSlot sends nothing and arriving data is left unread.
ReopenProgress PollReopenedLink(StationModel& model, int n) {
    if (!isSlot(n))
        return ReopenProgress::Closed;
    LinkSlot& slot = model.slot(n);
    if (slot.linkKind == station::LinkRs232)
        return slot.serialPort && slot.serialPort->isOpen() ? ReopenProgress::Open
                                                            : ReopenProgress::Closed;
    if (slot.linkKind != station::LinkTcp || !slot.tcpSocket)
        return ReopenProgress::Closed;
    switch (slot.tcpSocket->state()) {
    case QAbstractSocket::ConnectedState:
        slot.tcpConnected = 1;
        return ReopenProgress::Open;
    case QAbstractSocket::UnconnectedState:
    case QAbstractSocket::ClosingState:
        slot.tcpConnected = 0;
        return ReopenProgress::Closed;
    default:
        return ReopenProgress::Opening;
    }
}

// Both kinds of channel are closed whatever the slot's current link kind, since the settings may
// have changed after the channel was opened.
void CloseSlotLink(StationModel& model, int s) {
    if (!isSlot(s))
        return;
    DisconnectTcpLink(model, s);
    closeSerialPort(model.slot(s));
}

// Does not change the sensor's link state: discard silences the socket first, so its disconnected
// signal does not reach TcpSlotCallback.
void DisconnectTcpLink(StationModel& model, int s) {
    if (!isSlot(s))
        return;
    LinkSlot& slot = model.slot(s);
    if (slot.tcpConnected > 0)
        slot.tcpConnected = 0;
    discard(slot.tcpSocket);
}

void CloseAllLinks(StationModel& model) {
    for (LinkSlot& slot : model.linkSlots) {
        slot.tcpConnected = 0;
        discard(slot.tcpSocket);
        closeSerialPort(slot);
    }
}

// Keeps bytes that have already arrived and counts them towards the reply, unlike
// ExpectFreshReply. The direct call is needed because those bytes may bring no further readyRead.
void ArmReply(StationModel& model, int s) {
    if (!isSlot(s))
        return;
    LinkSlot& slot = model.slot(s);
    slot.bytesOutstanding = station::FrameBytes;
    if (slot.tcpConnected == 1 && slot.tcpSocket && slot.tcpSocket->bytesAvailable() > 0)
        TcpSlotCallback(model, s, slot.tcpHandle, TcpEvent::DataReady);
}

// Call this before sending a request: TCP bytes received so far are dropped, so that the tail of
// an older answer is not taken for the start of the new one. Serial input is untouched;
// FlushSerialQueues clears that.
void ExpectFreshReply(StationModel& model, int s) {
    if (!isSlot(s))
        return;
    LinkSlot& slot = model.slot(s);
    slot.bytesOutstanding = station::FrameBytes;
    if (slot.tcpSocket && slot.tcpSocket->bytesAvailable() > 0)
        slot.tcpSocket->readAll();
}

// The channel must match the slot's link kind and be open; otherwise the order is dropped without
// a report.
void WriteToSlot(StationModel& model, int s, const quint8* bytes, int count) {
    if (!isSlot(s))
        return;
    LinkSlot& slot = model.slot(s);
    QIODevice* channel = nullptr;
    if (slot.linkKind == station::LinkRs232 && slot.serialPort && slot.serialPort->isOpen())
        channel = slot.serialPort.get();
    else if (slot.linkKind == station::LinkTcp && slot.tcpConnected == 1 && slot.tcpSocket)
        channel = slot.tcpSocket.get();
    if (!channel)
        return;
    channel->write(reinterpret_cast<const char*>(bytes), count);
    // QIODevice has no flush() of its own, so the concrete type is needed. Only a socket or a
    // serial port can have been chosen above, which makes the static_cast valid. Flushing starts
    // the transfer now instead of at the next turn of the event loop.
    if (auto* socket = qobject_cast<QAbstractSocket*>(channel))
        socket->flush();
    else
        static_cast<QSerialPort*>(channel)->flush();
}

// A closed port gives the negative SerialNotOpen, while 0 means open with nothing queued.
// ReadSerialInput returns 0 in both cases, so ask here to tell them apart.
qint32 SerialInputLength(const StationModel& model, int s) {
    if (!isSlot(s))
        return SerialNotOpen;
    const LinkSlot& slot = model.slot(s);
    if (!slot.serialPort || !slot.serialPort->isOpen())
        return SerialNotOpen;
    return static_cast<qint32>(slot.serialInput.size());
}

qint32 ReadSerialInput(StationModel& model, int s, int count) {
    if (!isSlot(s))
        return 0;
    LinkSlot& slot = model.slot(s);
    if (!slot.serialPort || !slot.serialPort->isOpen())
        return 0;
    // A negative count becomes 0 and takes nothing; a large one is cut to SerialQueueBytes. The
    // bytes land at the start of the reply buffer, over what was there.
    const int wanted = std::clamp(count, 0, SerialQueueBytes);
    return static_cast<qint32>(slot.serialInput.take(slot.replyBuffer.data(), wanted));
}

void FlushSerialQueues(StationModel& model, int s) {
    if (!isSlot(s))
        return;
    LinkSlot& slot = model.slot(s);
    if (!slot.serialPort || !slot.serialPort->isOpen())
        return;
    // Output still waiting in the port is dropped as well, so this belongs before an order is
    // written, not after it.
    slot.serialPort->clear(QSerialPort::AllDirections);
    slot.serialInput.clear();
}

void SetSerialFraming(StationModel& model, int s, bool on) {
    if (isSlot(s))
        model.slot(s).serialInput.setFraming(on);
}

// Changes only the stored settings. A channel that is already open keeps running with the old ones
// until the link is opened again.
void UseLinkSettings(model::LinkSlot& slot, const station::LinkSettings& settings,
                     PortText portText) {
    slot.linkKind = settings.linkKind;
    slot.comPort = settings.comPort;
    slot.baudIndex = settings.baudIndex;
    slot.serverName = settings.serverName;
    // Without Convert the slot keeps its previous tcpPort, even if the text in the settings
    // differs.
    if (portText == PortText::Convert)
        slot.tcpPort = PortNumberOf(settings.portNumber);
}

// Reads leading white space, an optional sign and then digits up to the first other character: "
// 80x" gives 80, "-5" gives -5, and text without leading digits gives 0. Values outside the valid
// port range are returned as they are; startSocket refuses them.
qint32 PortNumberOf(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' ||
                               text[i] == u'\r' || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // One above INT32_MAX, so that the smallest qint32 can be reached with a minus sign.
    constexpr qint64 Limit = qint64{INT32_MAX} + 1;
    qint64 value = 0;
    // Capping at each digit keeps the 64-bit product from overflowing however long the text is.
    // "99999999999" stops at 2147483648 and is returned as 2147483647; with a minus sign it gives
    // -2147483648. It thus cannot wrap round into a valid port number.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(value * 10 + (text[i].unicode() - u'0'), Limit);
    return static_cast<qint32>(negative ? -value : std::min<qint64>(value, INT32_MAX));
}

QString SerialErrorText(qint32 result) {
    switch (result) {
    case SerialUnknownSystemError:
        return QStringLiteral("Unknown system error");
    case SerialInvalidPort:
        return QStringLiteral("Invalid port number");
    case SerialNotOpen:
        return QStringLiteral("Port is not open");
    case SerialIoError:
        return QStringLiteral("Unknown I/0 error");
    case SerialNoPortFound:
        return QStringLiteral("No serial port found");
    case SerialCannotOpen:
        return QStringLiteral("Cannot open port");
    case SerialTimeout:
        return QStringLiteral("Timeout");
    default:
        return QStringLiteral("RS-232 error!");
    }
}

// The order of the table is the mapping, so an entry must not be moved, removed or inserted.
QString TcpErrorText(qint32 result) {
    static const char* const texts[] = {"UnableToRegisterService",
                                        "UnableToEstablishConnection",
                                        "ExistingServer",
                                        "FailedToConnect",
                                        "ServerNotRegistered",
                                        "TooManyConversations",
                                        "ReadFailed",
                                        "WriteFailed",
                                        "InvalidParameter",
                                        "OutOfMemory",
                                        "TimeOutError ",
                                        "NoConnectionEstablished ",
                                        "GeneralIOErr",
                                        "ConnectionClosed",
                                        "UnableToLoadWinsockDLL",
                                        "IncorrectWinsockDLLVersion",
                                        "NetworkSubsystemNotReady ",
                                        "ConnectionsStillOpen",
                                        "DisconnectPending",
                                        "InfoNotAvailable"};
    // Result -1 reads index 0 and -20 reads index 19. Zero, positive numbers and anything below
    // -20 fall through to the general text.
    if (result <= -1 && result >= -static_cast<qint32>(std::size(texts)))
        return QString::fromLatin1(texts[-result - 1]);
    return QStringLiteral("Connection to server failed");
}

} // namespace sensorlink
