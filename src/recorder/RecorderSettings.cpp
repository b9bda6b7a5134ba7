#include "recorder/RecorderSettings.h"

#include "station/TextLimits.h"

#include <QSettings>

namespace recorder {

namespace {

QString problem(const QString& key, const QString& what) {
    return QStringLiteral("[%1] %2: %3").arg(QLatin1String(RecorderSettings::Section), key, what);
}

std::optional<bool> parseFlag(const QString& text) {
    const QString value = text.trimmed().toLower();
    if (value == u"1" || value == u"true" || value == u"yes")
        return true;
    if (value == u"0" || value == u"false" || value == u"no")
        return false;
    return std::nullopt;
}

} // namespace

QString RecorderSettings::parameterKey(int parameter) {
    return QString::fromLatin1(ParameterKeyPattern).arg(parameter);
}

RecorderSettingsReading readRecorderSettings(const QString& path) {
    RecorderSettingsReading reading;
    RecorderSettings& settings = reading.settings;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(QLatin1String(RecorderSettings::Section));
    QStringList known{QLatin1String(RecorderSettings::GoOnWithoutSensorKey)};
    for (int p = station::FirstPromptedParameter; p <= station::ProductParameterCount; ++p)
        known << RecorderSettings::parameterKey(p);
    for (const QString& key : file.childKeys()) {
        if (!known.contains(key)) {
            reading.problems << problem(
                key,
                QStringLiteral("unknown key (known: %1)").arg(known.join(QStringLiteral(", "))));
            continue;
        }
        const QString value = file.value(key).toString();
        if (key == QLatin1String(RecorderSettings::GoOnWithoutSensorKey)) {
            const std::optional<bool> flag = parseFlag(value);
            if (flag)
                settings.goOnWithoutSensor = *flag;
            else
                reading.problems << problem(
                    key, QStringLiteral("\"%1\" is neither yes nor no").arg(value));
            continue;
        }
        const int parameter = key.mid(QStringLiteral("Parameter").size()).toInt();
        if (value.size() > station::limits::ProductParameter)
            reading.problems << problem(
                key,
                QStringLiteral("longer than %1 characters").arg(station::limits::ProductParameter));
        else if (station::holdsForbiddenCharacter(value))
            reading.problems << problem(key, QStringLiteral("holds one of / \\ : . * ? \" < > |, "
                                                            "which cannot be part of a file name"));
        else
            settings.answers.at(parameter - 1) = value;
    }
    return reading;
}

} // namespace recorder
