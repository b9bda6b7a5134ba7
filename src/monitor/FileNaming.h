#pragma once

#include <QString>
#include <QStringList>

namespace station {
class StationModel;
}

namespace monitoring {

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

// How the naming step ended.
enum class NamingOutcome {
    Proceed,   // names made (or saving is off), the operator agreed to overwrite existing files
    NotChosen, // no file chosen or overwriting refused; the caller tells the operator
    Refused,   // the names cannot be used; the operator has been told why
};

// Takes the record settings and each slot's enable flag and link settings from the panels.
void ReadRunSettings(station::StationModel& model);
// Refuses settings a run cannot work with, before any sensor is reached: two active sensors on one
// serial port, and, with data saving on, a sensor name that cannot be part of a file name or an
// empty output directory for automatic names. 1 to go on, 0 when refused (the operator has been
// told). Needs the settings that ReadRunSettings and the live display's reset take.
int CheckRunSettings(station::StationModel& model);
// Takes the ten product parameters, asking the operator for parameters 6 to 10. 1 to go on, 0 when
// a parameter holds a forbidden character (the operator has been told).
int CollectProductParameters(station::StationModel& model);
// Makes the data-file name of every active sensor and asks before existing files are overwritten.
NamingOutcome BuildOutputFileNames(station::StationModel& model);

} // namespace monitoring
