#pragma once

#include <QtGlobal>
#include <array>

namespace station {

// The line rates a serial sensor can be set to, numbered as the baud-rate ring and a configuration
// file number them. A number outside the table is kept as it came, as the ring keeps it, and opens
// the port at 19200.
enum class BaudRate : quint16 {
    Baud9600 = 0,
    Baud19200 = 1,
    Baud38400 = 2,
    Baud57600 = 3,
    Baud115200 = 4,
};

// Bits per second of each rate, in the order of its number.
inline constexpr std::array<qint32, 5> BaudRates{9600, 19200, 38400, 57600, 115200};
// What a number outside the table means.
inline constexpr qint32 DefaultBaudRate = 19200;

// Bits per second of a rate; numbers outside the table mean 19200.
constexpr qint32 baudRateOf(BaudRate rate) {
    const auto index = static_cast<quint16>(rate);
    return index < BaudRates.size() ? BaudRates[index] : DefaultBaudRate;
}

} // namespace station
