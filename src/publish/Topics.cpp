#include "publish/Topics.h"

namespace publish {

Topics::Topics(const QString& prefix) : m_prefix(prefix.toUtf8()) {
    for (int n = 1; n <= station::SensorCount; ++n)
        m_measurementTopics.at(n - 1) = belowSensor(n, "measurement");
}

QByteArray Topics::status() const {
    return below("status");
}

QByteArray Topics::measurement(int sensor) const {
    return sensor >= 1 && sensor <= station::SensorCount ? m_measurementTopics.at(sensor - 1)
                                                         : belowSensor(sensor, "measurement");
}

QByteArray Topics::sensorState(int sensor) const {
    return belowSensor(sensor, "state");
}

QByteArray Topics::statistics(int sensor) const {
    return belowSensor(sensor, "statistics");
}

QByteArray Topics::alarm(int sensor) const {
    return belowSensor(sensor, "alarm");
}

QByteArray Topics::run() const {
    return below("run");
}

QByteArray Topics::below(const char* name) const {
    return m_prefix + '/' + name;
}

QByteArray Topics::belowSensor(int sensor, const char* name) const {
    return m_prefix + "/sensor/" + QByteArray::number(sensor) + '/' + name;
}

} // namespace publish
