#pragma once

#include <QString>

namespace station {

// Reads a number the way the station reads port-number texts: leading blanks skipped, an optional
// sign, then the digits up to the first other character. No digits give 0; values beyond the
// range of a 32-bit integer stop at its limit.
qint32 decimalTextValue(const QString& text);

} // namespace station
