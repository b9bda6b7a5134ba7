#pragma once

#include "model/StationModel.h"

#include <QString>

// Sensor n set up as a run's start leaves it: in use and taking part, with its name and (when
// given) its data file; its link and tolerance stay as they are.
inline void putSensorInRun(model::StationModel& model, int n, const QString& name,
                           const QString& dataFile = {}) {
    station::SensorConfiguration settings;
    settings.enable = true;
    settings.sensorName = name;
    settings.link = model.sensor(n).link;
    settings.deltaCTolerance = model.sensor(n).deltaCTolerance;
    model.setSensorSettings(n, settings);
    model.setSensorInRun(n, true);
    if (!dataFile.isEmpty())
        model.setDataFileName(n, dataFile);
}

// Data saved, with these columns.
inline void saveColumns(model::StationModel& model,
                        const std::array<bool, station::DataItemCount>& columns) {
    model::RunSettings run = model.runSettings();
    run.saveData = true;
    run.saveItem = columns;
    model.setRunSettings(run);
}
