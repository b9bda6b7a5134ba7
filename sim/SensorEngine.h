#pragma once

#include "SensorConfig.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <array>

namespace simulator {

// What a sensor makes of the bytes it receives: it cuts them into 36-byte requests and answers
// each one. No channel here; the caller sends the replies.
class SensorEngine {
public:
    static constexpr int FrameBytes = 36;
    static constexpr quint16 RequestHeader = 0x0055;
    static constexpr quint16 TableHeader = 0x00AA;
    static constexpr quint16 WrongTableHeader = 0x00AB;

    explicit SensorEngine(SensorConfig& config);

    // Takes received bytes; returns the replies to the complete requests among them. A stray
    // byte before a request header is skipped.
    QList<QByteArray> receive(const QByteArray& bytes);
    // Forgets a half-received request (a new connection starts afresh).
    void reset();

    bool continuousOutput() const { return m_continuous; }
    void setContinuousOutput(bool on) { m_continuous = on; }
    int requestsReceived() const { return m_requests; }
    // How often continuous output has been turned on.
    int outputStarts() const { return m_outputStarts; }
    quint16 lastOrder() const { return m_lastOrder; }

    // A measurement frame. Its last two values let a reader tell a whole frame from one stitched
    // from two: Free 1 counts the frames (wrapping at 16 bits), Free 2 is the check word over
    // the fifteen values before it.
    QByteArray measurementFrame();
    QByteArray identificationFrame() const;
    QByteArray tableFrame(quint16 order, quint16 number) const;

    // The sixteen values of a measurement frame, Red to Free 2, as a data row records them.
    using MeasurementValues = std::array<qint16, 16>;
    static qint16 checkWordOf(const MeasurementValues& values);
    // True when Free 2 is the check word of the other values: the values came from one frame.
    static bool isWholeMeasurement(const MeasurementValues& values);
    // The frame counter (Free 1) of a measurement.
    static quint16 sequenceOf(const MeasurementValues& values) { return quint16(values[14]); }

private:
    QList<QByteArray> answer(quint16 order, quint16 parameter);

    SensorConfig& m_config;
    QByteArray m_pending;
    bool m_continuous = false;
    int m_requests = 0;
    int m_outputStarts = 0;
    quint16 m_lastOrder = 0;
    QRandomGenerator m_random;
    // Slowly wandering parts of the measurement.
    double m_xs = 0, m_yi = 0, m_intM = 0, m_deltaC = 0, m_temp = 0;
    int m_excursion = 0; // frames left in which Delta C stays out of tolerance
    quint16 m_trigger = 0;
    quint16 m_sequence = 0;
};

} // namespace simulator
