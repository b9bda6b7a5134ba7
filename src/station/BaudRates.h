#pragma once

#include <QtGlobal>
#include <array>

namespace station {

// The line rates a serial sensor can be set to, by their index in the settings.
inline constexpr std::array<qint32, 5> BaudRates{9600, 19200, 38400, 57600, 115200};
// What an index outside the table means.
inline constexpr qint32 DefaultBaudRate = 19200;

// The baud rate of an index; indexes outside the table mean 19200.
constexpr qint32 baudRateOf(quint16 baudIndex) {
    return baudIndex < BaudRates.size() ? BaudRates[baudIndex] : DefaultBaudRate;
}

} // namespace station
