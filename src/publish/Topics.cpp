#include "publish/Topics.h"

namespace publish {

Topics::Topics(const QString& prefix) : m_prefix(prefix.toUtf8()) {
    for (std::size_t topic = 0; topic < m_sensorTopics.size(); ++topic)
        for (int n = 1; n <= station::SensorCount; ++n)
            m_sensorTopics.at(topic).at(std::size_t(n - 1)) = made(n, SensorTopic(topic));
}

QByteArray Topics::made(int sensor, SensorTopic topic) const {
    static constexpr std::array<const char*, std::size_t(SensorTopic::Count)> Names = {
        "measurement", "state", "statistics", "alarm"};
    return m_prefix + "/sensor/" + QByteArray::number(sensor) + '/' + Names.at(std::size_t(topic));
}

QByteArray Topics::status() const {
    return below("status");
}

QByteArray Topics::measurement(int sensor) const {
    return belowSensor(sensor, SensorTopic::Measurement);
}

QByteArray Topics::sensorState(int sensor) const {
    return belowSensor(sensor, SensorTopic::State);
}

QByteArray Topics::statistics(int sensor) const {
    return belowSensor(sensor, SensorTopic::Statistics);
}

QByteArray Topics::alarm(int sensor) const {
    return belowSensor(sensor, SensorTopic::Alarm);
}

QByteArray Topics::run() const {
    return below("run");
}

QByteArray Topics::below(const char* name) const {
    return m_prefix + '/' + name;
}

QByteArray Topics::belowSensor(int sensor, SensorTopic topic) const {
    return sensor >= 1 && sensor <= station::SensorCount
               ? m_sensorTopics.at(std::size_t(topic)).at(std::size_t(sensor - 1))
               : made(sensor, topic);
}

} // namespace publish
