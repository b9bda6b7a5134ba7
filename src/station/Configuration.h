#pragma once

#include "station/RecordMode.h"
#include "station/StationState.h"

#include <QString>
#include <array>

namespace station {

// Everything a configuration file holds, typed as the panels take it (the defaults of a missing key
// are those of configuration::fromDocument(), and configuration::defaultConfiguration() has them
// all). The panels edit it and a run takes it as it stands at Start. Integers the file keeps as
// unsigned 16-bit numbers are quint16 here, or an enumeration on quint16: reading keeps their low
// 16 bits.
struct SensorConfiguration {
    QString sensorName;
    bool enable = false;
    station::LinkSettings link;
    qint32 deltaCTolerance = 0;

    bool operator==(const SensorConfiguration&) const = default;
};

struct ProductParameterConfiguration {
    bool enable = false;
    QString parameter; // parameters 1 to 5 the value, 6 to 10 the question put at each start

    bool operator==(const ProductParameterConfiguration&) const = default;
};

struct OutputFileConfiguration {
    bool saveToFile = false;
    QString directory;
    QString extension;
    bool nameManual = false;
    bool nameAuto = false;
    std::array<bool, station::ProductParameterCount> useParameter{};
    std::array<bool, station::DataItemCount> saveItem{};

    // Whether the operator chooses the data-file name at each start. "Filename Automatically"
    // decides, as it does on the panels after loading, whatever "Filename Manually" holds.
    bool namesManually() const { return !nameAuto; }

    bool operator==(const OutputFileConfiguration&) const = default;
};

struct RecordModeConfiguration {
    station::RecordMode mode = station::RecordMode::Counted;
    quint16 interval = 0;
    quint16 count = 0;

    bool operator==(const RecordModeConfiguration&) const = default;
};

struct Configuration {
    std::array<SensorConfiguration, station::SensorCount> sensors; // slots 1 to 8 at index 0 to 7
    std::array<ProductParameterConfiguration, station::ProductParameterCount> parameters;
    OutputFileConfiguration output;
    RecordModeConfiguration record;

    bool operator==(const Configuration&) const = default;
};

} // namespace station
