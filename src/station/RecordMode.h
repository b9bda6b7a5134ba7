#pragma once

#include <QtGlobal>

namespace station {

// How a run gathers its measurements, as the record mode panel and a configuration file number the
// modes. A number the panel does not offer is kept as it came, as the panel's ring keeps it, and
// runs as Continuous does: polling until Stop.
enum class RecordMode : quint16 {
    Counted = 0,    // one record per interval until the number of records is reached
    Continuous = 1, // one record per interval until Stop
    Streaming = 2,  // the sensors send by themselves and every frame is taken, until Stop
};

} // namespace station
