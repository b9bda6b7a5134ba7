#pragma once

#include "publish/MqttSettings.h"
#include "recorder/RecorderOptions.h"
#include "recorder/RecorderSettings.h"
#include "station/Configuration.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace recorder {

// What a recorder is about to do, settled before any sensor is reached: the configuration and
// the settings read and checked, and the run's own checks and naming tried on a model of its own
// with the recorder's answers. Every problem that would keep the run from its measurements, or
// have it ask for an answer that nobody gives, is found here.
struct RecorderPlan {
    QString lineName; // the configuration file's name without its extension
    station::Configuration configuration;
    RecorderSettings settings;
    publish::MqttSettings publishing; // below <TopicPrefix>/<lineName>, as <ClientId>-<lineName>
    QString outputDirectory;          // the configuration's, where the data files go
    QStringList problems;             // each says what is wrong and where
    QStringList summary;              // what the run will do, one line each
};

RecorderPlan planRecording(const RecorderOptions& options, const QDateTime& startTime);

} // namespace recorder
