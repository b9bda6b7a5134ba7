#pragma once

#include <QtGlobal>
#include <vector>

namespace station {

// What a serial port has received and the station has not taken yet. Bytes are kept in the order
// they came; reads take them from the front.
//
// While framing is on (a sensor streams measurement frames), the queue also keeps the stream in
// step with the frames: a frame starts where the previous one ended, and a sensor never pauses
// in the middle of a frame. Bytes that are still short of a whole frame when the line falls
// silent are therefore the remains of a frame broken on the line (bytes lost or noise); they are
// dropped, and the next byte starts a frame again. A queue that falls more than its capacity
// behind drops whole frames, oldest first, so it stays in step.
//
// Without framing (request and reply), bytes beyond the capacity are lost as on a full input
// queue; the exchanges flush the queue before every request.
class SerialFrameQueue {
public:
    SerialFrameQueue(int frameBytes, int capacityBytes)
        : m_frameBytes(frameBytes), m_capacityBytes(capacityBytes) {}

    void setFraming(bool on) { m_framing = on; }
    bool framing() const { return m_framing; }

    void append(const char* bytes, qsizetype count);
    // Moves up to `count` bytes from the front into `to`; returns how many.
    qsizetype take(quint8* to, qsizetype count);
    void clear() { m_bytes.clear(); }
    qsizetype size() const { return static_cast<qsizetype>(m_bytes.size()); }

    // Framing: bytes of a frame that has begun but not ended wait at the back.
    bool holdsIncompleteFrame() const { return m_framing && size() % m_frameBytes != 0; }
    // Framing, once the line has been silent: drops the incomplete frame at the back.
    void dropIncompleteFrame();

    // Frames dropped because the queue fell too far behind, and broken frames dropped.
    quint64 overrunFrames() const { return m_overrunFrames; }
    quint64 brokenFrames() const { return m_brokenFrames; }

private:
    std::vector<quint8> m_bytes;
    int m_frameBytes;
    int m_capacityBytes;
    bool m_framing = false;
    quint64 m_overrunFrames = 0;
    quint64 m_brokenFrames = 0;
};

// How long a serial line must stay silent before an incomplete frame counts as broken. A UART
// hands bytes over a receive FIFO at a time and a USB adapter in packets up to 16 ms apart, so
// silence shorter than two FIFOs' worth of characters, or than 20 ms, is not a pause of the
// sensor.
int lineSilenceMs(qint32 baudRate);

} // namespace station
