#pragma once

#include "station/RunStatistics.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace model {

// Settings of this installation that belong to no configuration: the device behind each serial
// port number, the password that unlocks a station nobody has set one for, how a run recovers
// sensors that drop out and how often it syncs its data files. They live in one small INI file in
// the program directory; a missing file or key means the default.
class StationSettings {
public:
    static constexpr auto FileName = "Tintavo5Station.ini";
    static constexpr auto BuiltInDefaultPassword = "7315962848";
    static constexpr auto ReconnectSecondsKey = "Run/ReconnectSeconds";
    static constexpr int MaxReconnectSeconds = 24 * 60 * 60; // larger values are taken as a day
    static constexpr auto AlarmStreakKey = "Quality/AlarmStreak";
    static constexpr auto BaselineCountKey = "Quality/BaselineCount";
    static constexpr auto RulesKey = "Quality/Rules";
    static constexpr auto EwmaLambdaKey = "Quality/EwmaLambda";
    static constexpr auto EwmaLKey = "Quality/EwmaL";
    static constexpr int MaxBaselineCount = 1000000;
    static constexpr double MaxEwmaL = 10.0;
    static constexpr auto SyncSecondsKey = "Run/SyncSeconds";
    static constexpr int DefaultSyncSeconds = 1;
    static constexpr int MaxSyncSeconds = 60 * 60; // larger values are taken as an hour

    // Reads the settings file of programDirectory, once.
    static StationSettings load(const QString& programDirectory);

    // The device that serial port number n (1 = the first port) opens: the [SerialPorts] key
    // COM<n>, else the platform's own name for that port.
    QString serialDevice(int portNumber) const;
    // [Password] DefaultPassword.
    QString defaultPassword() const { return m_defaultPassword; }
    // [Run] ReconnectSeconds: a sensor that drops out of a run is tried again this often; 0 (the
    // default, and what an unreadable or negative value means) leaves it out until the run ends.
    int reconnectSeconds() const { return m_reconnectSeconds; }
    // [Quality] AlarmStreak: out of tolerance this many times in a row raises the streak alarm;
    // 3 by default, and for what is not a whole number from 1 up.
    int alarmStreak() const { return m_quality.alarmStreak; }
    // [Quality]: AlarmStreak, BaselineCount (25), Rules (a comma list of rule names; the four of
    // DefaultRules), EwmaLambda (0.2, above 0 up to 1) and EwmaL (3, above 0 up to 10). Unknown
    // rules and values out of range are left out for their defaults and told in problems().
    const station::RuleSettings& quality() const { return m_quality; }
    // What is wrong with the file's keys, one line each naming the key: "[Quality] Rules: ...".
    const QStringList& problems() const { return m_problems; }
    // [Run] SyncSeconds: data files are synced to the disk at most this often while rows are
    // written, and at a run's end; 0 never syncs. No key, or an unreadable or negative value,
    // means the default.
    int syncSeconds() const { return m_syncSeconds; }

    static QString filePath(const QString& programDirectory);
    static QString platformSerialDevice(int portNumber);

private:
    QHash<int, QString> m_serialDevices; // [SerialPorts] COM<n>
    QString m_defaultPassword;
    int m_reconnectSeconds = 0;
    station::RuleSettings m_quality;
    QStringList m_problems;
    int m_syncSeconds = DefaultSyncSeconds;
};

} // namespace model
