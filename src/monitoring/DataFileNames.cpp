/*
 * Composes data-file paths and words the refusals for unusable names. A path takes two steps:
 * manualBasePath or automaticBasePath gives the part common to all sensors, then dataFileNameFor
 * adds the sensor's name and the extension without checking them, so the problem functions, which
 * return an empty string for a usable name, belong before it.
 */
#include "monitoring/DataFileNames.h"

#include "station/StationState.h"

#include <QDir>

namespace monitoring {
namespace {

// Outside Windows a backslash is an ordinary character in a file name.
bool isSeparator(QChar c) {
#ifdef Q_OS_WIN
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}

} // namespace

// Dots are allowed, so "tar.gz" passes.
QString problemWithExtension(const QString& extension) {
    if (!extension.contains(u'/') && !extension.contains(u'\\') && !extension.contains(u':'))
        return {};
    return QStringLiteral("The file extension \"%1\" holds one of the signs / \\ :.\nPlease "
                          "change the extension. Recording will not be done.")
        .arg(extension);
}

QString problemWithSensorName(int n, const QString& name) {
    if (!station::holdsForbiddenCharacter(name))
        return {};
    return QStringLiteral("The name of %1, \"%2\", holds one of the signs / \\ : . * ? \" < > "
                          "|.\nPlease rename the sensor. Recording will not be done.")
        .arg(station::slotLabel(n), name);
}

QString forbiddenParameterMessage(int parameter) {
    return QStringLiteral("Don't use the signs / \\ : . * ? \" < > | for Parameter %1")
        .arg(parameter);
}

QString manualBasePath(const QString& chosenPath) {
    // Dots in folder names must not cut the path: "/runs.v2/lot.7.txt" gives "/runs.v2/lot".
    qsizetype nameStart = chosenPath.size();
    while (nameStart > 0 && !isSeparator(chosenPath[nameStart - 1]))
        --nameStart;
    const qsizetype dot = chosenPath.indexOf(u'.', nameStart);
    return dot < 0 ? chosenPath : chosenPath.left(dot);
}

QString automaticBasePath(const QString& directory, const QStringList& parameterValues) {
    QString base = directory;
    if (base.isEmpty() || !isSeparator(base.back()))
        base += QDir::separator();
    // "/data" with values A and 7 gives "/data/A_7_", to which dataFileNameFor adds no second
    // underscore.
    for (const QString& value : parameterValues)
        base += value + u'_';
    return base;
}

QString dataFileNameFor(const QString& basePath, const QString& sensorName,
                        const QString& extension) {
    QString name = basePath;
    if (!name.endsWith(u'_'))
        name += u'_';
    return name + sensorName + u'.' + extension;
}

} // namespace monitoring
