#include "station/Measurement.h"

namespace station {

namespace {
constexpr int FirstValueWord = 2;
} // namespace

bool isOutOfTolerance(qint32 deltaC, qint32 tolerance) {
    return deltaC > tolerance || deltaC < 0;
}

MeasurementValues measurementValuesOf(const std::array<quint8, FrameBytes>& frame) {
    MeasurementValues values;
    for (int i = 0; i < DataItemCount; ++i) {
        const int word = FirstValueWord + i;
        values.items.at(i) = static_cast<qint16>(frame.at(2 * word) << 8 | frame.at(2 * word + 1));
    }
    return values;
}

Measurement takeMeasurement(int n, SensorState& sensor, const MeasurementValues& values,
                            qint64 takenMs) {
    Measurement measurement;
    measurement.sensor = n;
    measurement.takenMs = takenMs;
    measurement.record = ++sensor.measurementCount;
    measurement.values = values;
    measurement.setXs = sensor.setXs;
    measurement.setYi = sensor.setYi;
    measurement.setIntM = sensor.setIntM;
    measurement.tolerance = sensor.deltaCTolerance;
    measurement.outOfTolerance = isOutOfTolerance(values[DataItem::DeltaC], sensor.deltaCTolerance);
    return measurement;
}

} // namespace station
