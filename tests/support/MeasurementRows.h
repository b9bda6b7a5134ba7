#pragma once

#include "SensorEngine.h"
#include "station/StationState.h"

#include <QByteArray>
#include <QByteArrayList>
#include <optional>

// The sixteen values of a data-file row that records every value (date, time, then Red to
// Free 2), or nothing when the row holds another number of columns.
inline std::optional<simulator::SensorEngine::MeasurementValues>
measurementOfRow(const QByteArray& row) {
    const QByteArrayList fields = row.trimmed().split('\t');
    if (fields.size() != 2 + station::DataItemCount)
        return std::nullopt;
    simulator::SensorEngine::MeasurementValues values{};
    for (int i = 0; i < station::DataItemCount; ++i)
        values[i] = static_cast<qint16>(fields[2 + i].toInt());
    return values;
}
