#pragma once

#include "station/StationState.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace recorder {

// What the recorder answers in place of an operator: section [Recorder] of the station settings
// file. Missing keys mean the cautious answer; a key that cannot be followed is a problem that
// keeps the recorder from starting.
struct RecorderSettings {
    static constexpr auto Section = "Recorder";
    static constexpr auto GoOnWithoutSensorKey = "GoOnWithoutSensor";
    static constexpr auto ParameterKeyPattern = "Parameter%1"; // Parameter6 to Parameter10

    // The answers to the questions of product parameters 6 to 10, when given.
    std::array<std::optional<QString>, station::ProductParameterCount> answers{};
    // A sensor that does not answer at the run's start: the run goes on without it (true) or
    // ends (false, the default: the service manager starts the recorder again).
    bool goOnWithoutSensor = false;

    std::optional<QString> answer(int parameter) const { return answers.at(parameter - 1); }
    static QString parameterKey(int parameter);
};

struct RecorderSettingsReading {
    RecorderSettings settings;
    QStringList problems; // each names the key, e.g. [Recorder] GoOnWithoutSensor: …
};

// Reads [Recorder] from the station settings file at `path` (a missing file or section: defaults).
RecorderSettingsReading readRecorderSettings(const QString& path);

} // namespace recorder
