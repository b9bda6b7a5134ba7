#pragma once

#include "publish/SparkplugSettings.h"
#include "station/Failure.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class QSettings;

// The publishing settings: section [Mqtt] of the station settings file. A missing section or an
// empty Broker means publishing is off. Secrets are referred to by file, never written in it.
namespace publish {

// Where the broker is: mqtt://host:port, or mqtts://host:port for TLS.
struct BrokerAddress {
    static constexpr quint16 DefaultPort = 1883;
    static constexpr quint16 DefaultTlsPort = 8883;

    bool tls = false;
    QString host; // a host name or an IP address (IPv6 without brackets)
    quint16 port = DefaultPort;

    // "host:port", with an IPv6 address in brackets.
    QString hostAndPort() const;
    bool operator==(const BrokerAddress&) const = default;
};

struct MqttSettings {
    static constexpr int DefaultQos = 1;
    static constexpr int DefaultQueueLimit = 10000;
    static constexpr int MaximumQueueLimit = 1000000;

    bool enabled = false; // a broker is given
    BrokerAddress broker;
    QString topicPrefix;  // default tintavo5/<host name>
    QString clientId;     // default tintavo5-<host name>
    QString username;     // empty: none
    QString passwordFile; // a file whose first line is the password; empty: none
    QString caFile;       // TLS: the CA certificates; empty: the system's
    QString certFile;     // TLS client certificate, with keyFile
    QString keyFile;
    int qos = DefaultQos;               // 0 or 1, for every message and the last will
    int queueLimit = DefaultQueueLimit; // measurements waiting at most; beyond, the oldest go
    bool json = true;                   // the station's own JSON topics ([Mqtt] Json)
    SparkplugSettings sparkplug;        // Sparkplug B beside them, or instead ([Sparkplug])
};

// The settings read, and what is wrong with them. With any problem, publishing stays off.
struct MqttSettingsReading {
    MqttSettings settings;
    QStringList problems; // each names the key and what is wrong, e.g. [Mqtt] Qos: …
    bool ok() const { return problems.isEmpty(); }
};

// The keys of section [Mqtt], key → value.
using SettingKeys = QMap<QString, QString>;

// Reads the keys of section [Mqtt] of an open settings file.
SettingKeys mqttKeys(QSettings& file);
// Puts a broker given on the command line (--mqtt URL) in place of the file's.
void overrideBroker(SettingKeys& keys, const QString& url);
// Checks and reads the keys. hostName makes the default topic prefix and client id.
MqttSettingsReading readMqttSettings(const SettingKeys& keys, const QString& hostName);
// The same from a settings file, with the broker given on the command line if any, and section
// [Sparkplug].
MqttSettingsReading readMqttSettings(QSettings& file, const QString& hostName,
                                     const std::optional<QString>& brokerOverride = {});

// Parses mqtt://host:port or mqtts://host:port; a failure (BadValue) says what is wrong with it.
station::Result<BrokerAddress> parseBrokerAddress(const QString& url);

// A file's first line, as the password. A failure (CannotRead) names the file and the system's
// reason, never any of its content.
station::Result<QByteArray> readPasswordFile(const QString& path);
// The message for the [Mqtt] PasswordFile that could not be read.
QString passwordFileProblem(const station::Failure& failure);
// Problems with the files the settings name: each must be a readable file.
QStringList checkSettingFiles(const MqttSettings& settings);

// The message for a problem with a key of [Mqtt].
QString settingProblem(const char* key, const QString& what);

} // namespace publish
