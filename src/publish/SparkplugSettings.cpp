#include "publish/SparkplugSettings.h"

#include <QSettings>
#include <algorithm>
#include <array>

namespace publish {

namespace {

constexpr auto SparkplugSection = "Sparkplug";

namespace key {
constexpr auto GroupId = "GroupId";
constexpr auto EdgeNodeId = "EdgeNodeId";
constexpr auto PrimaryHostId = "PrimaryHostId";
} // namespace key

constexpr std::array SparkplugKeys = {key::GroupId, key::EdgeNodeId, key::PrimaryHostId};

QString problemText(const QString& key, const QString& what) {
    return QStringLiteral("[%1] %2: %3").arg(QLatin1String(SparkplugSection), key, what);
}

bool isTopicLevelCharacter(QChar c) {
    return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'/' && c != u'+' && c != u'#';
}

// A given id must already be one topic level: it is told rather than changed behind one's back.
QString idProblem(const QString& id) {
    for (const QChar c : id) {
        if (!isTopicLevelCharacter(c))
            return QStringLiteral("\"%1\" may hold printable ASCII only, without /, + or #")
                .arg(id);
    }
    return {};
}

} // namespace

QString asTopicLevel(const QString& text) {
    QString level = text.trimmed();
    for (QChar& c : level) {
        if (!isTopicLevelCharacter(c))
            c = u'_';
    }
    return level.isEmpty() ? QStringLiteral("station") : level;
}

QMap<QString, QString> sectionKeys(QSettings& file, const QString& section) {
    QMap<QString, QString> keys;
    file.beginGroup(section);
    for (const QString& name : file.childKeys()) {
        const QVariant value = file.value(name);
        // QSettings reads a value with commas as a list; the comma belongs to the value.
        keys.insert(name, value.typeId() == QMetaType::QStringList
                              ? value.toStringList().join(QLatin1Char(','))
                              : value.toString());
    }
    file.endGroup();
    return keys;
}

QMap<QString, QString> sparkplugKeys(QSettings& file) {
    return sectionKeys(file, QLatin1String(SparkplugSection));
}

SparkplugSettings readSparkplugSettings(const QMap<QString, QString>& keys, const QString& hostName,
                                        QStringList* problems) {
    const auto text = [&keys](const char* name) {
        return keys.value(QLatin1String(name)).trimmed();
    };
    SparkplugSettings settings;
    if (text(key::GroupId).isEmpty())
        return settings; // off; the other keys do not matter
    for (const QString& name : keys.keys()) {
        if (std::none_of(SparkplugKeys.begin(), SparkplugKeys.end(),
                         [&](const char* known) { return name == QLatin1String(known); }))
            problems->append(problemText(name, QStringLiteral("unknown key")));
    }
    settings.groupId = text(key::GroupId);
    settings.edgeNodeId = text(key::EdgeNodeId);
    if (settings.edgeNodeId.isEmpty())
        settings.edgeNodeId = asTopicLevel(hostName);
    settings.primaryHostId = text(key::PrimaryHostId);
    for (const auto& [name, value] : {std::pair{key::GroupId, settings.groupId},
                                      std::pair{key::EdgeNodeId, settings.edgeNodeId},
                                      std::pair{key::PrimaryHostId, settings.primaryHostId}}) {
        const QString what = idProblem(value);
        if (!what.isEmpty())
            problems->append(problemText(QLatin1String(name), what));
    }
    return settings;
}

} // namespace publish
