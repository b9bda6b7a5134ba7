#include "recorder/RecorderPlan.h"

#include "configuration/ConfigurationData.h"
#include "configuration/IniDocument.h"
#include "model/StationModel.h"
#include "model/StationSettings.h"
#include "monitoring/FileNaming.h"
#include "publish/ModelPublishing.h"
#include "recorder/RecorderJournal.h"
#include "recorder/RecorderQuestions.h"
#include "station/LinkText.h"

#include <QDir>
#include <QFileInfo>

namespace recorder {

namespace {

QString sensorsText(const model::StationModel& model, const model::StationSettings& settings) {
    QStringList sensors;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = model.sensor(n);
        if (!sensor.inUse)
            continue;
        QString text = QStringLiteral("%1 \"%2\" at %3")
                           .arg(n)
                           .arg(sensor.sensorName, station::linkText(sensor.link));
        if (sensor.link.linkKind == station::LinkKind::Rs232)
            text += QStringLiteral(" (%1)").arg(settings.serialDevice(sensor.link.comPort));
        sensors << text;
    }
    return sensors.join(QStringLiteral(", "));
}

// The run's own checks and naming, on a model of their own, answered as the run will be. The
// recorder's questions are answered at once, so each step has ended when its call returns.
void tryTheRun(RecorderPlan& plan, const RecorderOptions& options, const QDateTime& startTime) {
    model::StationModel model;
    model.setDirectories(options.programDirectory, options.settingsDirectory);
    const model::StationSettings stationSettings =
        model::StationSettings::load(options.settingsDirectory);
    plan.problems << stationSettings.problems();
    RecorderQuestions questions(plan.settings, plan.outputDirectory, startTime,
                                [&plan](const QString& line) { plan.problems << line; });
    monitoring::ReadRunSettings(model, plan.configuration, stationSettings);
    const bool anySensor = std::any_of(model.sensors().begin(), model.sensors().end(),
                                       [](const station::SensorState& s) { return s.inUse; });
    if (!anySensor) {
        plan.problems << QStringLiteral("no sensor is enabled in the configuration");
        return;
    }
    bool usable = false;
    monitoring::CheckRunSettings(model, plan.configuration, questions,
                                 [&usable](bool answer) { usable = answer; });
    if (!usable)
        return;
    for (int p = station::FirstPromptedParameter; p <= station::ProductParameterCount; ++p) {
        const station::ProductParameterConfiguration& parameter =
            plan.configuration.parameters.at(p - 1);
        if (parameter.enable && !plan.settings.answer(p))
            plan.problems << QStringLiteral("product parameter %1 asks \"%2\" at every start and "
                                            "nobody answers a recorder: give the answer as [%3] "
                                            "%4 in the station settings, or disable it")
                                 .arg(p)
                                 .arg(parameter.parameter, QLatin1String(RecorderSettings::Section),
                                      RecorderSettings::parameterKey(p));
    }
    if (!plan.problems.isEmpty())
        return;
    bool collected = false;
    monitoring::CollectProductParameters(model, plan.configuration, questions,
                                         [&collected](bool answer) { collected = answer; });
    if (!collected)
        return;
    std::optional<monitoring::NamingOutcome> named;
    monitoring::BuildOutputFileNames(
        model, plan.configuration, questions,
        [&named](monitoring::NamingOutcome outcome) { named = outcome; });
    if (named != monitoring::NamingOutcome::Proceed)
        return;

    plan.summary << QStringLiteral("sensors: %1").arg(sensorsText(model, stationSettings));
    plan.summary << QStringLiteral("record %1")
                        .arg(recordModeText(model.runSettings().recordMode,
                                            model.runSettings().recordInterval,
                                            model.runSettings().recordCount));
    if (!model.runSettings().saveData) {
        plan.summary << QStringLiteral("data saving is off");
        return;
    }
    for (int n = 1; n <= station::SensorCount; ++n) {
        if (!model.sensor(n).inRun)
            continue;
        const QString file = QDir::toNativeSeparators(model.sensor(n).dataFileName);
        const QFileInfo directory(QFileInfo(file).absolutePath());
        if (!directory.isDir() || !directory.isWritable()) {
            plan.problems << QStringLiteral("the data file %1 cannot be made: its directory does "
                                            "not exist or cannot be written")
                                 .arg(file);
            return;
        }
        plan.summary << QStringLiteral("sensor %1 data file: %2").arg(n).arg(file);
    }
}

void readPublishing(RecorderPlan& plan, const RecorderOptions& options) {
    publish::MqttSettingsReading reading =
        publish::readStationMqttSettings(options.settingsDirectory, options.mqttBroker);
    plan.problems << reading.problems;
    if (!reading.ok() || !reading.settings.enabled) {
        plan.summary << QStringLiteral("publishing: off");
        return;
    }
    plan.problems << publish::checkSettingFiles(reading.settings);
    // Every recorder of a machine publishes below a prefix of its own, as a client of its own.
    publish::MqttSettings& settings = reading.settings;
    settings.topicPrefix += u'/' + plan.lineName;
    settings.clientId += u'-' + plan.lineName;
    publish::SparkplugSettings& sparkplug = settings.sparkplug;
    if (sparkplug.enabled())
        sparkplug.edgeNodeId = publish::asTopicLevel(sparkplug.edgeNodeId + u'-' + plan.lineName);
    plan.publishing = settings;
    if (settings.json)
        plan.summary << QStringLiteral("publishing to %1 below %2 as %3")
                            .arg(settings.broker.hostAndPort(), settings.topicPrefix,
                                 settings.clientId);
    if (sparkplug.enabled())
        plan.summary << QStringLiteral("Sparkplug B to %1: group %2, node %3%4")
                            .arg(settings.broker.hostAndPort(), sparkplug.groupId,
                                 sparkplug.edgeNodeId,
                                 sparkplug.primaryHostId.isEmpty()
                                     ? QString()
                                     : QStringLiteral(", primary host ") + sparkplug.primaryHostId);
}

} // namespace

RecorderPlan planRecording(const RecorderOptions& options, const QDateTime& startTime) {
    RecorderPlan plan;
    plan.lineName = QFileInfo(options.configurationFile).completeBaseName();
    const QString settingsFile = model::StationSettings::filePath(options.settingsDirectory);
    plan.summary << QStringLiteral("configuration: %1")
                        .arg(QDir::toNativeSeparators(options.configurationFile));
    plan.summary << QStringLiteral("station settings: %1%2")
                        .arg(QDir::toNativeSeparators(settingsFile),
                             QFileInfo::exists(settingsFile) ? QString()
                                                             : QStringLiteral(" (none: defaults)"));

    const configuration::IniDocument::ReadResult read =
        configuration::IniDocument::readFromFile(options.configurationFile);
    if (read.status != configuration::IniDocument::ReadStatus::Read) {
        plan.problems << QStringLiteral("the configuration file %1 cannot be read (%2)")
                             .arg(QDir::toNativeSeparators(options.configurationFile),
                                  read.failure.reason);
        return plan;
    }
    plan.configuration = configuration::fromDocument(read.document);
    plan.outputDirectory = plan.configuration.output.directory;

    const RecorderSettingsReading recorderSettings = readRecorderSettings(settingsFile);
    plan.settings = recorderSettings.settings;
    plan.problems << recorderSettings.problems;
    readPublishing(plan, options);
    if (plan.configuration.output.saveToFile && plan.configuration.output.namesManually() &&
        plan.outputDirectory.trimmed().isEmpty())
        plan.problems << QStringLiteral("data saving is on with manual names, which a recorder "
                                        "makes from the start time in the output directory: the "
                                        "configuration gives none");
    if (plan.problems.isEmpty())
        tryTheRun(plan, options, startTime);
    return plan;
}

} // namespace recorder
