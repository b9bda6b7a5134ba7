#pragma once

#include "sensorlink/SensorFrames.h"
#include "station/StationState.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace sensorlink {

constexpr int TcpConnectTimeoutMs = 3000; // a TCP connect that takes longer has failed
constexpr int ReplyTimeoutMs = 3000;      // a reply that takes longer has not come
constexpr int QuietPauseMs = 100; // between the stop of continuous output and the identification

// A frame as it came off the line, stamped (milliseconds since the epoch, UTC) when its last
// byte was taken in by the link.
struct ReceivedFrame {
    Frame bytes{};
    qint64 receivedMs = 0;
};
using ReceivedFrames = QList<ReceivedFrame>;

// Why a link could not be opened, or went away.
enum class LinkError {
    None,
    // serial
    InvalidPort,   // "Invalid port number" (port number 0, no device)
    PortNotOpen,   // "Port is not open"
    SerialIo,      // "Unknown I/0 error"
    NoSerialPort,  // "No serial port found"
    CannotOpen,    // "Cannot open port" (busy, no permission)
    SerialTimeout, // "Timeout" (also: orders did not leave within ReplyTimeoutMs)
    SerialOther,   // "Unknown system error"
    // TCP
    ConnectionRefused,  // "UnableToEstablishConnection"
    HostNotFound,       // "FailedToConnect"
    TooManyConnections, // "TooManyConversations"
    InvalidAddress,     // "InvalidParameter" (empty server, port outside 1..65535)
    ConnectTimeout,     // "TimeOutError " (3000 ms passed)
    NetworkAccess,      // "GeneralIOErr"
    ConnectionClosed,   // "ConnectionClosed"
    WriteFailed,        // "WriteFailed" (orders did not leave within ReplyTimeoutMs)
    NetworkNotReady,    // "NetworkSubsystemNotReady "
    TcpOther,           // "Connection to server failed"
};
// The station's text of an error, exactly as listed above.
QString errorText(LinkError error);

// One sensor's byte channel: a serial port or a TCP connection. It owns its port or socket, cuts
// what arrives into replies or frames, and tells what happens by signals. No call waits for the
// line or spins an event loop: orders are queued and leave when the line takes them, and a line
// that does not take them within ReplyTimeoutMs is lost. Lives on the GUI thread; reading and
// writing happen on a thread of their own.
class SensorLink : public QObject {
    Q_OBJECT
public:
    enum class State {
        Closed,  // not opened yet, or closed
        Opening, // a TCP connect under way
        Open,
        Failed, // could not be opened: error() says why
        Lost,   // was open and went away (connection closed, device hung up or gone); error() too
    };
    Q_ENUM(State)

    // How arriving bytes are cut.
    enum class Reception {
        Replies, // after request(): the reply, once 36 bytes have come
        Stream,  // the sensor sends by itself: consecutive whole frames
    };
    Q_ENUM(Reception)

    using QObject::QObject;

    State state() const { return m_state; }
    LinkError error() const { return m_error; }
    // How the sensor is reached, for messages: "COM5" or "host:port".
    virtual QString describe() const = 0;

    // Opening → Open, or Failed with error(). Serial opens at once (no Opening); TCP connects
    // within 3000 ms. A link that is open is closed first.
    virtual void open() = 0;
    // → Closed, quietly: no signal comes from this call or after it. What was sent before leaves
    // first.
    virtual void close() = 0;
    // Sends a request whose reply is awaited: what waited unread is dropped first (serial: both
    // queues flushed; TCP: bytes waiting in the connection). replyReceived follows once 36 bytes
    // have come after it. Reception becomes Replies. Ignored unless Open.
    virtual void request(const Frame& frame) = 0;
    // Sends an order that has no reply (continuous output on or off); serial flushes both queues
    // first, as every serial send does. Ignored unless Open.
    virtual void send(const Frame& frame) = 0;
    // Ends a stream: sends `stopOrder` without dropping anything that has arrived (no flush, on
    // serial either); from then on every whole frame read is handed over at once, and drained()
    // follows once the line has been silent for three frame times. Ignored unless Open.
    virtual void endStream(const Frame& stopOrder) = 0;
    // Hands over now, by framesReceived from inside this call, every whole frame read so far and
    // what the line holds unread: nothing that reached the station is lost by a close that
    // follows.
    virtual void takeWhatArrived() = 0;
    // Stream: whole frames, cut as the link kind does it (serial: line-silence framing, an
    // overrun drops whole frames, oldest first), delivered in order by framesReceived, in batches.
    virtual void setReception(Reception reception) = 0;

    // Whole frames a stream dropped because they were not taken in time (oldest first), and
    // remains of frames broken on the line (serial), since the link was made.
    virtual quint64 overrunFrames() const { return 0; }
    virtual quint64 brokenFrames() const { return 0; }

Q_SIGNALS:
    void stateChanged(sensorlink::SensorLink::State state);
    // Replies: the bytes gathered since the request, once there are at least 36. TCP hands exactly
    // 36 (more stay in the connection); serial hands everything its queue held at that moment, so
    // more than 36 means bytes behind the reply (an exchange then fails, a poll takes the first
    // 36).
    void replyReceived(const QByteArray& bytes, qint64 receivedMs);
    // Stream: whole frames in the order they came.
    void framesReceived(const sensorlink::ReceivedFrames& frames);
    // After endStream(): the line has been silent for three frame times, and every frame read
    // before that silence has been handed over.
    void drained();

protected:
    // Tells stateChanged when the state changes.
    void setState(State state, LinkError error = LinkError::None);
    // Back to Closed without a signal, as close() promises.
    void resetState();

private:
    State m_state = State::Closed;
    LinkError m_error = LinkError::None;
};

// The one place that knows the link kinds: a serial link to `serialDevice` (the device the port
// number is mapped to) at the settings' baud rate, or a TCP link to server:port. Null for a link
// kind that opens nothing.
std::unique_ptr<SensorLink> makeSensorLink(const station::LinkSettings& settings,
                                           const QString& serialDevice);

} // namespace sensorlink

Q_DECLARE_METATYPE(sensorlink::ReceivedFrames)
