/*
 * Plays the sensor's side of the protocol on plain byte arrays: received bytes collect in a
 * buffer, complete 36-byte requests are cut from it, and each is turned into a reply frame or a
 * change of the continuous-output state. Measurements come from a seeded random walk around the
 * configured set values, so each measurement frame built, asked for or streamed, moves the same
 * state on. The config is held by reference: it must outlive the engine, and later changes to it
 * show in the next frames.
 */
#include "SensorEngine.h"

#include <algorithm>
#include <cmath>

namespace simulator {
namespace {

// Words go out high byte first. Values outside 16 bits are clamped, not wrapped: 40000 is sent as
// 7F FF, -2 as FF FE.
void putWord(QByteArray& frame, int word, qint32 value) {
    const auto bits = static_cast<quint16>(static_cast<qint16>(std::clamp(value, -32768, 32767)));
    frame[2 * word] = static_cast<char>(bits >> 8);
    frame[2 * word + 1] = static_cast<char>(bits & 0xFF);
}

// The casts to quint8 keep bytes from 0x80 up from counting as negative where char is signed. The
// caller makes sure both bytes exist.
quint16 wordAt(const QByteArray& bytes, int word) {
    return static_cast<quint16>(static_cast<quint8>(bytes[2 * word]) * 256 +
                                static_cast<quint8>(bytes[2 * word + 1]));
}

// A step of a value that wanders around zero and is pulled back towards it.
double wander(QRandomGenerator& random, double value, double pull, double step) {
    // The random part lies within one step either way, so a value starting at zero stays within
    // step / (1 - pull): a pull of 0.9 and a step of 3 keep it within 30.
    return value * pull + (random.generateDouble() * 2.0 - 1.0) * step;
}

constexpr quint16 OrderPage = 3;
constexpr quint16 OrderRow = 4;
constexpr quint16 OrderMeasure = 5;
constexpr quint16 OrderIdentify = 7;
constexpr quint16 OrderContinuous = 50;

} // namespace

SensorEngine::SensorEngine(SensorConfig& config)
    : m_config(config), m_random(config.seed), m_temp(31.0) {
    // Starts at the centre its drift is pulled to, 4 for a tolerance of 10.
    m_deltaC = config.tolerance * 0.4;
}

void SensorEngine::reset() {
    // The request counters, the frame counter and the random walk carry on across connections.
    m_pending.clear();
    m_continuous = false;
}

QList<QByteArray> SensorEngine::receive(const QByteArray& bytes) {
    m_pending += bytes;
    QList<QByteArray> replies;
    while (m_pending.size() >= 2) {
        if (wordAt(m_pending, 0) != RequestHeader) {
            // Moves on by a single byte to find the header again: 7F 00 55 reads as 0x7F00 first,
            // then as 0x0055.
            m_pending.remove(0, 1);
            continue;
        }
        // The incomplete request stays in the buffer until a later call brings the rest.
        if (m_pending.size() < FrameBytes)
            break;
        const quint16 order = wordAt(m_pending, 1);
        const quint16 parameter = wordAt(m_pending, 2);
        m_pending.remove(0, FrameBytes);
        ++m_requests;
        m_lastOrder = order;
        replies += answer(order, parameter);
    }
    return replies;
}

QList<QByteArray> SensorEngine::answer(quint16 order, quint16 parameter) {
    switch (order) {
    case OrderIdentify:
        return {identificationFrame()};
    case OrderPage:
    case OrderRow:
        return {tableFrame(order, parameter)};
    case OrderMeasure:
        return {measurementFrame()};
    case OrderContinuous:
        m_continuous = parameter != 0;
        // A start order counts even when output was on already. The order itself gets no reply;
        // the caller looks at continuousOutput() afterwards.
        m_outputStarts += m_continuous ? 1 : 0;
        return {};
    default:
        return {};
    }
}

QByteArray SensorEngine::identificationFrame() const {
    // This frame has no header: text fills it from the first byte, cut at 36 bytes or padded with
    // zeros.
    QByteArray frame = m_config.identification.toLatin1().left(FrameBytes);
    frame.append(FrameBytes - frame.size(), '\0');
    return frame;
}

QByteArray SensorEngine::tableFrame(quint16 order, quint16 number) const {
    QByteArray frame(FrameBytes, '\0');
    putWord(frame, 0, m_config.faults.wrongHeader ? WrongTableHeader : TableHeader);
    putWord(frame, 1, order);
    putWord(frame, 2, number);
    // Three leading words and fifteen values make up the 18 words of a frame. Page or row numbers
    // other than 1 get a reply with zeros for values.
    if (order == OrderPage && number == 1) {
        for (int i = 0; i < 15; ++i)
            putWord(frame, 3 + i, m_config.page1.at(i));
    } else if (order == OrderRow && number == 1) {
        // INT M sits in both places the station may read it from.
        const qint32 row[] = {
            m_config.setXs, m_config.setYi, m_config.setIntM, m_config.setIntM, 0, 0, 0};
        for (int i = 0; i < 7; ++i)
            putWord(frame, 3 + i, row[i]);
    }
    return frame;
}

QByteArray SensorEngine::measurementFrame() {
    const double tolerance = m_config.tolerance;
    m_xs = wander(m_random, m_xs, 0.9, 3.0);
    m_yi = wander(m_random, m_yi, 0.9, 3.0);
    m_intM = wander(m_random, m_intM, 0.9, 5.0);
    m_temp = 31.0 + wander(m_random, m_temp - 31.0, 0.99, 0.1);
    // Delta C drifts inside the tolerance; now and then it leaves it for a few frames.
    m_deltaC = std::clamp(tolerance * 0.4 +
                              wander(m_random, m_deltaC - tolerance * 0.4, 0.95, tolerance * 0.08),
                          0.0, tolerance * 0.95);
    // An excursion lasts 2 to 5 frames, counting the one it starts in, and has a 3 in 100 chance
    // to start in a frame. With a tolerance of 10 it shows 12 to 17, while the ordinary drift
    // stays at or below 9.5 and continues unseen underneath.
    if (m_excursion > 0)
        --m_excursion;
    else if (m_random.bounded(100) < 3)
        m_excursion = 2 + static_cast<int>(m_random.bounded(4));
    const double deltaC =
        m_excursion > 0 ? tolerance * (1.2 + 0.5 * m_random.generateDouble()) : m_deltaC;
    m_trigger ^= 1;

    const qint32 xs = m_config.setXs + static_cast<qint32>(std::lround(m_xs));
    const qint32 yi = m_config.setYi + static_cast<qint32>(std::lround(m_yi));
    const qint32 intM = m_config.setIntM + static_cast<qint32>(std::lround(m_intM));
    // The colours are built so that their mean is INT M: X s 320, Y i 340 and INT M 560 give 540,
    // 580 and 560.
    const qint32 red = intM + (xs - 330) * 2;
    const qint32 green = intM + (yi - 330) * 2;
    const qint32 blue = 3 * intM - red - green;
    const qint32 values[] = {red,
                             green,
                             blue,
                             xs,
                             yi,
                             intM,
                             1, // colour number the sensor recognised
                             red * 8,
                             green * 8,
                             blue * 8,
                             static_cast<qint32>(std::lround(m_temp)),
                             1, // group
                             m_trigger,
                             static_cast<qint32>(std::lround(deltaC)),
                             static_cast<qint16>(m_sequence++)};
    // The frame counter was cast to qint16 beforehand, so that 40000 passes the clamp as -25536
    // and keeps its bits; sequenceOf() turns it back.
    MeasurementValues measurement{};
    for (std::size_t i = 0; i < std::size(values); ++i)
        measurement[i] = static_cast<qint16>(std::clamp(values[i], -32768, 32767));
    // Has to come after the other fifteen values are in place, since it is computed from them.
    measurement.back() = checkWordOf(measurement);

    QByteArray frame(FrameBytes, '\0');
    putWord(frame, 0, TableHeader);
    putWord(frame, 1, OrderMeasure);
    for (std::size_t i = 0; i < measurement.size(); ++i)
        putWord(frame, 2 + static_cast<int>(i), measurement[i]);
    return frame;
}

// Each value weighted by its place, so that values shifted by a byte or a word, or taken from
// two frames, give another sum.
qint16 SensorEngine::checkWordOf(const MeasurementValues& values) {
    // Unsigned arithmetic makes the overflow a well-defined wrap. The last value is left out,
    // because it is where the result is stored, and the upper half is folded into the lower so
    // that it counts too.
    quint32 sum = 0x5A5A;
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
        sum = sum * 31 + static_cast<quint16>(values[i]) * static_cast<quint32>(i + 1);
    return static_cast<qint16>(static_cast<quint16>(sum ^ (sum >> 16)));
}

bool SensorEngine::isWholeMeasurement(const MeasurementValues& values) {
    return values.back() == checkWordOf(values);
}

} // namespace simulator
