#pragma once

#include <QString>
#include <QStringList>

// The rules that name the data files of a run, and what makes a name unusable.
namespace monitoring {

// Why the extension would lead the data files into another folder (it holds / \ or :), or
// nothing.
QString problemWithExtension(const QString& extension);
// Why sensor n's name cannot be part of a file name, or nothing.
QString problemWithSensorName(int n, const QString& name);
// The message naming the product parameter that holds a forbidden character.
QString forbiddenParameterMessage(int parameter);

// The common first part of the data-file names when the operator picked a file: the chosen path
// cut before the first "." of its file name.
QString manualBasePath(const QString& chosenPath);
// The common first part in automatic naming: the directory with a separator, then every chosen
// parameter value followed by "_".
QString automaticBasePath(const QString& directory, const QStringList& parameterValues);
// The data file of one sensor: the base, "_" unless the base ends with one, the sensor name, a
// dot and the extension.
QString dataFileNameFor(const QString& basePath, const QString& sensorName,
                        const QString& extension);

} // namespace monitoring
