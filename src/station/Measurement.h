#pragma once

#include "station/StationState.h"

#include <array>

namespace station {

// The 16 values of one measurement, in the fixed order of the data items.
struct MeasurementValues {
    std::array<qint16, DataItemCount> items{};
    qint16 operator[](DataItem item) const { return items.at(static_cast<int>(item) - 1); }
    qint16& operator[](DataItem item) { return items.at(static_cast<int>(item) - 1); }
};

// Out of tolerance: Delta C above the tolerance or below zero; equal to the tolerance is fine.
bool isOutOfTolerance(qint32 deltaC, qint32 tolerance);

// The 16 values of a measurement frame: words 2 to 17, each a signed 16-bit number sent high byte
// first. Words 0 and 1 are not examined: any 36 bytes are a measurement.
MeasurementValues measurementValuesOf(const std::array<quint8, FrameBytes>& frame);

// One measurement of one sensor, made once from its frame and handed to whoever listens: the
// display, the data file, publishing.
struct Measurement {
    int sensor = 0;     // 1 to 8
    qint64 takenMs = 0; // when its frame had come, milliseconds since the epoch (UTC)
    qint64 record = 0;  // the sensor's count of measurements in this run, from 1
    MeasurementValues values;
    qint16 setXs = 0; // the set values and tolerance the sensor had when it was taken
    qint16 setYi = 0;
    qint16 setIntM = 0;
    qint32 tolerance = 0;
    bool outOfTolerance = false;

    qint16 operator[](DataItem item) const { return values[item]; }
};

// The measurement sensor n takes with these values at `takenMs`: it counts as the sensor's next
// record and carries the set values and the tolerance the sensor has now.
Measurement takeMeasurement(int n, SensorState& sensor, const MeasurementValues& values,
                            qint64 takenMs);

} // namespace station
