#pragma once

namespace model {
class StationModel;
}

namespace monitoring {

// How the naming step ended.
enum class NamingOutcome {
    Proceed,   // names made (or saving is off), the operator agreed to overwrite existing files
    NotChosen, // no file chosen or overwriting refused; the caller tells the operator
    Refused,   // the names cannot be used; the operator has been told why
};

// Takes the record settings and each slot's enable flag and link settings from the panels, and
// how often a sensor that drops out is tried again from the station settings.
void ReadRunSettings(model::StationModel& model);
// Refuses settings a run cannot work with, before any sensor is reached: two active sensors on one
// serial port, and, with data saving on, a sensor name that cannot be part of a file name or an
// empty output directory for automatic names. 1 to go on, 0 when refused (the operator has been
// told). Needs the settings that ReadRunSettings and the live display's reset take.
int CheckRunSettings(model::StationModel& model);
// Takes the ten product parameters, asking the operator for parameters 6 to 10. 1 to go on, 0 when
// a parameter holds a forbidden character (the operator has been told).
int CollectProductParameters(model::StationModel& model);
// Makes the data-file name of every active sensor and asks before existing files are overwritten.
NamingOutcome BuildOutputFileNames(model::StationModel& model);

} // namespace monitoring
