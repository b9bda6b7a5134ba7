#pragma once

#include "station/Measurement.h"
#include "station/RunStatistics.h"

#include <QByteArrayList>
#include <QList>

// The run statistics of a data file's rows, worked out again from the file alone: rows that
// record X s, Y i, INT M and Delta C (in that order after date and time) of a sensor with these
// set values and tolerance. Feeds `alarms` with each alarm raised.
inline station::RunStatistics statisticsOfRows(const QByteArrayList& rows, qint32 tolerance,
                                               qint16 setXs, qint16 setYi, qint16 setIntM,
                                               int alarmStreak,
                                               QList<station::RunAlarm>* alarms = nullptr) {
    station::RuleSettings settings;
    settings.alarmStreak = alarmStreak;
    station::RunStatistics statistics(settings);
    qint64 record = 0;
    for (const QByteArray& row : rows) {
        const QByteArrayList fields = row.trimmed().split('\t');
        if (fields.size() != 6)
            continue;
        station::RunSample sample;
        sample.record = ++record;
        sample.deltaC = fields[5].toInt();
        sample.tolerance = tolerance;
        sample.outOfTolerance = station::isOutOfTolerance(fields[5].toInt(), tolerance);
        sample.xsDeviation = fields[2].toInt() - setXs;
        sample.yiDeviation = fields[3].toInt() - setYi;
        sample.intMDeviation = fields[4].toInt() - setIntM;
        for (const station::RunAlarm& alarm : statistics.add(sample))
            if (alarms)
                alarms->append(alarm);
    }
    return statistics;
}
