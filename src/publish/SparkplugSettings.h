#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QSettings;

// The Sparkplug B settings: section [Sparkplug] of the station settings file. The broker, TLS and
// login are those of [Mqtt]; a missing or empty GroupId leaves Sparkplug B off.
namespace publish {

struct SparkplugSettings {
    QString groupId;       // empty: off
    QString edgeNodeId;    // default: the host name as one topic level
    QString primaryHostId; // empty: births go out at once, no host is waited for
    bool enabled() const { return !groupId.isEmpty(); }
};

// The keys of a section of an open settings file, key → value (a value with commas whole).
QMap<QString, QString> sectionKeys(QSettings& file, const QString& section);
// The keys of section [Sparkplug].
QMap<QString, QString> sparkplugKeys(QSettings& file);
// Checks and reads the keys; each problem names its key, e.g. [Sparkplug] GroupId: …
SparkplugSettings readSparkplugSettings(const QMap<QString, QString>& keys, const QString& hostName,
                                        QStringList* problems);

// A text as one topic level: '/', '+', '#' and everything outside printable ASCII become '_'.
QString asTopicLevel(const QString& text);

} // namespace publish
