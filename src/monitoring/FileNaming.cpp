#include "monitoring/FileNaming.h"

#include "model/StationModel.h"
#include "model/StationSettings.h"
#include "monitoring/DataFileNames.h"
#include "monitoring/RunQuestions.h"
#include "station/StationTexts.h"

#include <QFileInfo>

namespace monitoring {

using model::StationModel;
using station::Configuration;

namespace {

const QString DataSavingDisabled = QStringLiteral("Data saving is disabled");
const QString Attention = station::PopupTitle::Attention;

// Checks one active sensor's data-file name before anything is written; the message says why a
// name cannot be used, or is empty.
QString problemWithName(const StationModel& model, int n) {
    const station::SensorState& sensor = model.sensor(n);
    const QString label = station::slotLabel(n);
    if (const QString problem = problemWithSensorName(n, sensor.sensorName); !problem.isEmpty())
        return problem;
    if (sensor.dataFileName.size() > station::limits::Path)
        return QStringLiteral("The data file name of %1 is longer than %2 characters:\r\n%3\r\n"
                              "Please choose a shorter directory or fewer parameters for the "
                              "file name. Recording will not be done.")
            .arg(label)
            .arg(station::limits::Path)
            .arg(sensor.dataFileName);
    for (int other = 1; other < n; ++other)
        if (model.sensor(other).inRun && model.sensor(other).dataFileName == sensor.dataFileName)
            return QStringLiteral("%1 and %2 would write into the same data file:\r\n%3\r\n"
                                  "Please give the sensors different names. Recording will not "
                                  "be done.")
                .arg(station::slotLabel(other), label, sensor.dataFileName);
    return {};
}

// Two enabled sensors on one serial port or one TCP server and port: the link opened for the
// second would take the line over from the first. The message names both and the line.
QString problemWithSharedLines(const StationModel& model) {
    const auto title = [&model](int n) {
        return QStringLiteral("%1 (\"%2\")").arg(station::slotLabel(n), model.sensor(n).sensorName);
    };
    for (int n = 1; n <= station::SensorCount; ++n)
        for (int other = 1; other < n; ++other) {
            if (!model.sensor(n).inRun || !model.sensor(other).inRun)
                continue;
            const station::LinkSettings& link = model.sensor(n).link;
            const station::LinkSettings& otherLink = model.sensor(other).link;
            if (link.linkKind != otherLink.linkKind)
                continue;
            if (link.linkKind == station::LinkKind::Rs232 && link.comPort == otherLink.comPort)
                return QStringLiteral("%1 and %2 are both set to the serial port COM%3.\nEach "
                                      "sensor needs a port of its own. Recording will not be done.")
                    .arg(title(other), title(n))
                    .arg(link.comPort);
            const QString server = otherLink.serverName.trimmed();
            const qint32 port = station::portNumberOf(otherLink.portNumber);
            if (link.linkKind == station::LinkKind::Tcp &&
                server.compare(link.serverName.trimmed(), Qt::CaseInsensitive) == 0 &&
                port == station::portNumberOf(link.portNumber))
                return QStringLiteral("%1 and %2 are both set to the TCP/IP address %3:%4.\nEach "
                                      "sensor needs an address of its own. Recording will not be "
                                      "done.")
                    .arg(title(other), title(n), server)
                    .arg(port);
        }
    return {};
}

// With saving on, the names the data files will get.
QString problemWithDataFiles(const StationModel& model, const Configuration& configuration) {
    if (!model.runSettings().saveData)
        return {};
    for (int n = 1; n <= station::SensorCount; ++n)
        if (model.sensor(n).inRun)
            if (const QString problem = problemWithSensorName(n, model.sensor(n).sensorName);
                !problem.isEmpty())
                return problem;
    // An empty directory would put the files into the root of the file system.
    if (!configuration.output.namesManually() && configuration.output.directory.trimmed().isEmpty())
        return QStringLiteral("Data saving is on, but the field \"%1\" of the output file panel is "
                              "empty.\nPlease choose an output directory. Recording will not be "
                              "done.")
            .arg(station::OutputDirectoryCaption);
    return {};
}

} // namespace

void ReadRunSettings(StationModel& model, const Configuration& configuration,
                     const model::StationSettings& stationSettings) {
    const station::RecordModeConfiguration& record = configuration.record;
    model::RunSettings run = model.runSettings();
    run.recordMode = record.mode;
    run.recordInterval = record.interval;
    run.recordCount = record.count;
    run.reconnectSeconds = stationSettings.reconnectSeconds();
    run.quality = stationSettings.quality();
    run.saveData = configuration.output.saveToFile;
    run.saveItem = configuration.output.saveItem;
    model.setRunSettings(run);
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorConfiguration& settings = configuration.sensors.at(n - 1);
        model.setSensorSettings(n, settings);
        model.setSensorInRun(n, settings.enable);
    }
}

void CheckRunSettings(const StationModel& model, const Configuration& configuration,
                      RunQuestions& questions, Reply<bool> usable) {
    QString problem = problemWithSharedLines(model);
    if (problem.isEmpty())
        problem = problemWithDataFiles(model, configuration);
    if (problem.isEmpty()) {
        usable(true);
        return;
    }
    questions.tell({Notice::SettingsRefused, Attention, problem},
                   [usable = std::move(usable)] { usable(false); });
}

namespace {

// Asks the question of parameter p, or of the first enabled one after it, and those of the
// enabled ones after that, in order. A reply with a forbidden character is told, and the question
// asked again. The depth of replies that come at once stays small: one step per parameter and per
// refused reply.
void askParameters(StationModel& model, RunQuestions& questions, int p, Reply<bool> collected) {
    for (; p <= station::ProductParameterCount && !model.productParameter(p).enabled; ++p)
        model.setProductParameterValue(p, {});
    if (p > station::ProductParameterCount) {
        collected(true);
        return;
    }
    const ParameterQuestion question{p, model.productParameter(p).prompt,
                                     station::limits::ProductParameter};
    questions.productParameter(
        question, [&model, &questions, p, collected = std::move(collected)](const QString& answer) {
            model.setProductParameterValue(p, answer);
            if (!station::holdsForbiddenCharacter(answer)) {
                askParameters(model, questions, p + 1, collected);
                return;
            }
            questions.tell({Notice::ForbiddenParameter, Attention, forbiddenParameterMessage(p)},
                           [&model, &questions, p, collected] {
                               askParameters(model, questions, p, collected);
                           });
        });
}

// Names the data file of every sensor of the run after the run's output base path.
void nameDataFiles(StationModel& model, const QString& extension, RunQuestions& questions,
                   Reply<NamingOutcome> named) {
    OverwriteQuestion existing;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = model.sensor(n);
        if (!sensor.inRun)
            continue;
        model.setDataFileName(
            n, dataFileNameFor(model.runSettings().outputBasePath, sensor.sensorName, extension));
        if (const QString problem = problemWithName(model, n); !problem.isEmpty()) {
            questions.tell({Notice::NamesRefused, Attention, problem},
                           [named = std::move(named)] { named(NamingOutcome::Refused); });
            return;
        }
        if (QFileInfo::exists(sensor.dataFileName))
            existing.existingFiles << sensor.dataFileName;
    }
    if (existing.existingFiles.isEmpty()) {
        named(NamingOutcome::Proceed);
        return;
    }
    questions.overwriteFiles(existing, [named = std::move(named)](bool overwrite) {
        named(overwrite ? NamingOutcome::Proceed : NamingOutcome::NotChosen);
    });
}

} // namespace

void CollectProductParameters(StationModel& model, const Configuration& configuration,
                              RunQuestions& questions, Reply<bool> collected) {
    for (int p = 1; p <= station::ProductParameterCount; ++p) {
        station::ProductParameter parameter = model.productParameter(p);
        const station::ProductParameterConfiguration& setting = configuration.parameters.at(p - 1);
        parameter.enabled = setting.enable;
        (p < station::FirstPromptedParameter ? parameter.value : parameter.prompt) =
            setting.parameter;
        model.setProductParameter(p, parameter);
    }
    for (int p = 1; p < station::FirstPromptedParameter; ++p) {
        const station::ProductParameter& parameter = model.productParameter(p);
        if (!parameter.enabled) {
            model.setProductParameterValue(p, {});
        } else if (station::holdsForbiddenCharacter(parameter.value)) {
            questions.tell({Notice::ForbiddenParameter, Attention, forbiddenParameterMessage(p)},
                           [collected = std::move(collected)] { collected(false); });
            return;
        }
    }
    askParameters(model, questions, station::FirstPromptedParameter, std::move(collected));
}

void BuildOutputFileNames(StationModel& model, const Configuration& configuration,
                          RunQuestions& questions, Reply<NamingOutcome> named) {
    if (!model.runSettings().saveData) {
        for (int n = 1; n <= station::SensorCount; ++n)
            model.setDataFileName(n, DataSavingDisabled);
        named(NamingOutcome::Proceed);
        return;
    }
    const station::OutputFileConfiguration& output = configuration.output;
    const QString& extension = output.extension;
    if (const QString problem = problemWithExtension(extension); !problem.isEmpty()) {
        questions.tell({Notice::NamesRefused, Attention, problem},
                       [named = std::move(named)] { named(NamingOutcome::Refused); });
        return;
    }
    if (output.namesManually()) {
        questions.outputFile({model.programDirectory()},
                             [&model, &questions, extension,
                              named = std::move(named)](const std::optional<QString>& chosen) {
                                 if (!chosen || chosen->isEmpty()) {
                                     named(NamingOutcome::NotChosen);
                                     return;
                                 }
                                 model.setOutputBasePath(manualBasePath(*chosen));
                                 nameDataFiles(model, extension, questions, named);
                             });
        return;
    }
    QStringList values;
    for (int p = 1; p <= station::ProductParameterCount; ++p)
        if (output.useParameter.at(p - 1) && !model.productParameter(p).value.isEmpty())
            values << model.productParameter(p).value;
    model.setOutputBasePath(automaticBasePath(output.directory, values));
    nameDataFiles(model, extension, questions, std::move(named));
}

} // namespace monitoring
