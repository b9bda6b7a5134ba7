#pragma once

#include "station/StationState.h"

#include <QString>

namespace station {

// How a sensor is reached, as publishing and the recorder's lines say it: "COM5" or "host:port"
// (empty for a link kind that reaches nothing).
QString linkText(const LinkSettings& link);

} // namespace station
