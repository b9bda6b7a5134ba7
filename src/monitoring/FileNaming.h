#pragma once

#include "monitoring/RunQuestions.h"
#include "station/Configuration.h"

namespace model {
class StationModel;
class StationSettings;
} // namespace model

namespace monitoring {

// How the naming step ended.
enum class NamingOutcome {
    Proceed,   // names made (or saving is off), the operator agreed to overwrite existing files
    NotChosen, // no file chosen or overwriting refused; the caller tells the operator
    Refused,   // the names cannot be used; the operator has been told why
};

// The steps that settle, at a run's start, what the run works with. Each takes the configuration
// as it stands at Start.

// Takes the record settings, each sensor's enable flag, name, link settings and tolerance, the
// output file's save switches, and how often a sensor that drops out is tried again (station
// settings).
void ReadRunSettings(model::StationModel& model, const station::Configuration& configuration,
                     const model::StationSettings& stationSettings);

// Each step below goes on when its questions are answered and then calls its reply: at once when
// nothing is asked or the answers come at once, else from the reply of the last question.

// Refuses settings a run cannot work with, before any sensor is reached: two active sensors on one
// serial port, and, with data saving on, a sensor name that cannot be part of a file name or an
// empty output directory for automatic names. False when refused (the operator has been told).
void CheckRunSettings(const model::StationModel& model, const station::Configuration& configuration,
                      RunQuestions& questions, Reply<bool> usable);
// Takes the ten product parameters, asking for parameters 6 to 10. False when a parameter holds a
// forbidden character (the operator has been told).
void CollectProductParameters(model::StationModel& model,
                              const station::Configuration& configuration, RunQuestions& questions,
                              Reply<bool> collected);
// Makes the data-file name of every active sensor and asks before existing files are overwritten.
void BuildOutputFileNames(model::StationModel& model, const station::Configuration& configuration,
                          RunQuestions& questions, Reply<NamingOutcome> named);

} // namespace monitoring
