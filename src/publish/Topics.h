#pragma once

#include "station/StationState.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace publish {

// The topics the station publishes to, all below one prefix (e.g. "tintavo5/line3"). Every topic
// name is made here and nowhere else.
class Topics {
public:
    explicit Topics(const QString& prefix = {});

    // <prefix>/status: "online" while connected, "offline" after a clean end or as last will.
    QByteArray status() const;
    // <prefix>/sensor/<n>/measurement: one message per measurement of sensor n.
    QByteArray measurement(int sensor) const;
    // <prefix>/sensor/<n>/state: the link state of sensor n.
    QByteArray sensorState(int sensor) const;
    // <prefix>/sensor/<n>/statistics: the figures of sensor n's run (retained).
    QByteArray statistics(int sensor) const;
    // <prefix>/sensor/<n>/alarm: one message per alarm of a run rule on sensor n.
    QByteArray alarm(int sensor) const;
    // <prefix>/run: the state of the measurement run.
    QByteArray run() const;

private:
    // What is published below a sensor; a run publishes to these often, so they are made once.
    enum class SensorTopic { Measurement, State, Statistics, Alarm, Count };

    QByteArray below(const char* name) const;
    QByteArray belowSensor(int sensor, SensorTopic topic) const;
    QByteArray made(int sensor, SensorTopic topic) const;

    QByteArray m_prefix;
    std::array<std::array<QByteArray, station::SensorCount>, std::size_t(SensorTopic::Count)>
        m_sensorTopics;
};

} // namespace publish
