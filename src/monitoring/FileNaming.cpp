#include "monitoring/FileNaming.h"

#include "model/StationModel.h"
#include "model/StationSettings.h"
#include "monitoring/DataFileNames.h"
#include "sensorlink/com232.h"
#include "station/StationTexts.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"

#include <QFileInfo>

namespace monitoring {

using model::StationModel;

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
        if (model.sensor(other).slotActive == 1 &&
            model.sensor(other).dataFileName == sensor.dataFileName)
            return QStringLiteral("%1 and %2 would write into the same data file:\r\n%3\r\n"
                                  "Please give the sensors different names. Recording will not "
                                  "be done.")
                .arg(station::slotLabel(other), label, sensor.dataFileName);
    return {};
}

bool onSerialLink(const StationModel& model, int n) {
    return model.sensor(n).slotActive == 1 && model.slot(n).linkKind == station::LinkRs232;
}

// A serial port opened for one sensor would be taken over by the next one set to it.
QString problemWithSerialPorts(const StationModel& model) {
    const auto title = [&model](int n) {
        return QStringLiteral("%1 (\"%2\")")
            .arg(station::slotLabel(n), model.panels.sensorDisplay(n)->name->text());
    };
    for (int n = 1; n <= station::SensorCount; ++n)
        for (int other = 1; other < n; ++other)
            if (onSerialLink(model, n) && onSerialLink(model, other) &&
                model.slot(n).comPort == model.slot(other).comPort)
                return QStringLiteral("%1 and %2 are both set to the serial port COM%3.\nEach "
                                      "sensor needs a port of its own. Recording will not be done.")
                    .arg(title(other), title(n))
                    .arg(model.slot(n).comPort);
    return {};
}

// With saving on, the names the data files will get.
QString problemWithDataFiles(const StationModel& model) {
    if (model.saveData == 0)
        return {};
    for (int n = 1; n <= station::SensorCount; ++n)
        if (model.sensor(n).slotActive == 1)
            if (const QString problem =
                    problemWithSensorName(n, model.panels.sensorDisplay(n)->name->text());
                !problem.isEmpty())
                return problem;
    const ui::OutputFilePanel* output = model.panels.outputp();
    // An empty directory would put the files into the root of the file system.
    if (output->nameManual->value() != 1 && output->directory->text().trimmed().isEmpty())
        return QStringLiteral("Data saving is on, but the field \"%1\" of the output file panel is "
                              "empty.\nPlease choose an output directory. Recording will not be "
                              "done.")
            .arg(ui::OutputFilePanel::directoryCaption());
    return {};
}

} // namespace

void ReadRunSettings(StationModel& model) {
    const ui::RecordModePanel* record = model.panels.recconfp();
    model.recordMode = static_cast<station::RecordMode>(record->mode->value());
    model.recordInterval = quint16(record->interval->value());
    model.recordCount = quint16(record->count->value());
    model.reconnectSeconds =
        model::StationSettings::load(model.settingsDirectory).reconnectSeconds();
    for (int n = 1; n <= station::SensorCount; ++n) {
        const ui::SensorSubPanel* sub = model.panels.sensorSub(n);
        model.sensor(n).slotActive = sub->enable->value();
        sensorlink::UseLinkSettings(model.slot(n), ui::readLinkSettings(sub->linkControls()));
    }
}

int CheckRunSettings(StationModel& model) {
    QString problem = problemWithSerialPorts(model);
    if (problem.isEmpty())
        problem = problemWithDataFiles(model);
    if (problem.isEmpty())
        return 1;
    model.popups().message(Attention, problem);
    return 0;
}

int CollectProductParameters(StationModel& model) {
    const ui::ProductParameterPanel* panel = model.panels.prodparap();
    for (int p = 1; p <= station::ProductParameterCount; ++p) {
        station::ProductParameter& parameter = model.productParameter(p);
        parameter.enabled = panel->enableOf(p)->value();
        (p < station::FirstPromptedParameter ? parameter.value : parameter.prompt) =
            panel->paramOf(p)->text();
    }
    for (int p = 1; p < station::FirstPromptedParameter; ++p) {
        station::ProductParameter& parameter = model.productParameter(p);
        if (parameter.enabled != 1) {
            parameter.value.clear();
        } else if (station::holdsForbiddenCharacter(parameter.value)) {
            model.popups().message(Attention, forbiddenParameterMessage(p));
            return 0;
        }
    }
    for (int p = station::FirstPromptedParameter; p <= station::ProductParameterCount; ++p) {
        station::ProductParameter& parameter = model.productParameter(p);
        if (parameter.enabled != 1) {
            parameter.value.clear();
            continue;
        }
        for (;;) {
            parameter.value =
                model.popups().prompt(QStringLiteral("Insert Product Parameter"), parameter.prompt,
                                      station::limits::ProductParameter);
            if (!station::holdsForbiddenCharacter(parameter.value))
                break;
            model.popups().message(Attention, forbiddenParameterMessage(p));
        }
    }
    return 1;
}

NamingOutcome BuildOutputFileNames(StationModel& model) {
    if (model.saveData == 0) {
        for (station::SensorState& sensor : model.sensors)
            sensor.dataFileName = DataSavingDisabled;
        return NamingOutcome::Proceed;
    }
    const ui::OutputFilePanel* output = model.panels.outputp();
    const QString extension = output->extension->text();
    if (const QString problem = problemWithExtension(extension); !problem.isEmpty()) {
        model.popups().message(Attention, problem);
        return NamingOutcome::Refused;
    }
    if (output->nameManual->value() == 1) {
        ui::FileSelectRequest request;
        request.startDirectory = model.programDirectory;
        request.title = QStringLiteral("OUTPUT FILE NAME");
        request.allowMakeDirectory = true;
        const std::optional<QString> chosen = model.popups().selectFile(request);
        if (!chosen || chosen->isEmpty())
            return NamingOutcome::NotChosen;
        model.outputBasePath = manualBasePath(*chosen);
    } else {
        QStringList values;
        for (int p = 1; p <= station::ProductParameterCount; ++p)
            if (output->useParamOf(p)->value() == 1 && !model.productParameter(p).value.isEmpty())
                values << model.productParameter(p).value;
        model.outputBasePath = automaticBasePath(output->directory->text(), values);
    }

    QString existing = QStringLiteral("Attention! The following file(s) already exist(s):\r\n");
    bool anyExists = false;
    for (int n = 1; n <= station::SensorCount; ++n) {
        station::SensorState& sensor = model.sensor(n);
        if (sensor.slotActive != 1)
            continue;
        sensor.sensorName = model.panels.sensorDisplay(n)->name->text();
        sensor.dataFileName = dataFileNameFor(model.outputBasePath, sensor.sensorName, extension);
        if (const QString problem = problemWithName(model, n); !problem.isEmpty()) {
            model.popups().message(Attention, problem);
            return NamingOutcome::Refused;
        }
        if (QFileInfo::exists(sensor.dataFileName)) {
            existing += sensor.dataFileName + QStringLiteral("\r\n");
            anyExists = true;
        }
    }
    if (!anyExists)
        return NamingOutcome::Proceed;
    existing += QStringLiteral(
        "\r\nDo you want to delete the existing file(s) and run the data recording?");
    return model.popups().confirm(Attention, existing) ? NamingOutcome::Proceed
                                                       : NamingOutcome::NotChosen;
}

} // namespace monitoring
