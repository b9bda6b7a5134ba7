#pragma once

#include "sensorlink/PolledLink.h"
#include "station/SerialFrameQueue.h"

namespace sensorlink {

// A sensor on a serial line: 8N1, no handshake, at one of the station's baud rates. The device
// is opened directly and read by the link's reader thread, which frames a stream by line
// silence: bytes still short of a whole frame when the line has been silent for
// station::lineSilenceMs are a frame broken on the line, and dropped. Whole frames the link's
// thread has not taken wait up to FramesWaitingLimitBytes; beyond that the oldest are dropped.
// Both are counted (brokenFrames, overrunFrames).
class SerialLink final : public PolledLink {
    Q_OBJECT
public:
    // Almost 3 s of a full line at 115200 baud: a thread held up for a moment loses nothing.
    static constexpr qsizetype FramesWaitingLimitBytes = 32 * 1024;

    // `device` is the device that port number `portNumber` is mapped to; empty when there is none.
    SerialLink(quint16 portNumber, QString device, qint32 baudRate, QObject* parent = nullptr);
    ~SerialLink() override;

    QString describe() const override;
    void open() override;
    void close() override;

private:
    void discardInput(int descriptor) override;
    void clearInput() override;
    void receptionChanged(Reception reception, qint64 nowMs) override;
    bool flushesBeforeEverySend() const override { return true; }
    LinkError lostError() const override { return LinkError::SerialIo; }
    LinkError stuckError() const override { return LinkError::SerialTimeout; }
    ssize_t writeSome(int descriptor, const char* bytes, qsizetype count) override;
    void takeIn(const char* bytes, qsizetype count, qint64 nowMs) override;
    bool lineStillThere(int descriptor, Clock::time_point now) override;
    Clock::time_point nextLook() const override;

    // Cuts what the queue holds as the reception says.
    void cut(qint64 nowMs);

    quint16 m_portNumber;
    QString m_device;
    QByteArray m_devicePath; // the device's path as the system takes it, for the reader
    qint32 m_baudRate;
    Clock::duration m_silence;

    // Reader's, under the lock.
    station::SerialFrameQueue m_input;
    Clock::time_point m_lastInput{};
    Clock::time_point m_nextDeviceCheck{};
};

} // namespace sensorlink
