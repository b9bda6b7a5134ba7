#pragma once

#include "station/StationState.h"

#include <QString>
#include <array>

namespace station {

// Everything a configuration file holds, as the file holds it (the defaults of a missing key are
// those of configuration::fromDocument(), and configuration::defaultConfiguration() has them all).
// The panels edit it and a run takes it as it stands at Start. Integers the file keeps as
// unsigned 16-bit numbers are quint16 here: reading keeps their low 16 bits.
struct SensorConfiguration {
    QString sensorName;
    qint32 enable = 0;
    station::LinkSettings link;
    qint32 deltaCTolerance = 0;

    bool operator==(const SensorConfiguration&) const = default;
};

struct ProductParameterConfiguration {
    qint32 enable = 0;
    QString parameter; // parameters 1 to 5 the value, 6 to 10 the question put at each start

    bool operator==(const ProductParameterConfiguration&) const = default;
};

struct OutputFileConfiguration {
    qint32 saveToFile = 0;
    QString directory;
    QString extension;
    qint32 nameManual = 0;
    qint32 nameAuto = 0;
    std::array<qint32, station::ProductParameterCount> useParameter{};
    std::array<qint32, station::DataItemCount> saveItem{};

    bool operator==(const OutputFileConfiguration&) const = default;
};

struct RecordModeConfiguration {
    quint16 mode = 0;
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
