#include "protection/PrintedReports.h"

#include "protection/ReportDocument.h"
#include "station/StationTexts.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPrinter>

namespace protection {

using window::StationWindow;

namespace {

constexpr int SensorsPerLaterPage = 3;

// Asks for a printer and prints; a cancelled dialog prints nothing and says nothing.
void PrintAndDiscard(StationWindow& model, const ReportDocument& report) {
    QPrinter printer(QPrinter::HighResolution);
    if (!ChoosePrinter(model, printer))
        return;
    model.popups().message(QStringLiteral("Info!"), report.print(printer)
                                                        ? QStringLiteral("Print successful!")
                                                        : QStringLiteral("Print error "));
}

QString parameterLine(int p, const station::ProductParameter& parameter) {
    QString line = QStringLiteral("Parameter %1:\t").arg(p);
    if (p >= station::FirstPromptedParameter)
        line += parameter.prompt + QStringLiteral(" = ");
    return line + parameter.value;
}

// The text of a configuration file as it is printed, one report line per file line.
QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return lines;
}

// After the sensors' pictures, when the run took measurements: a block of figures per sensor,
// under the summary file's keys.
void appendRunStatistics(StationWindow& model, ReportDocument& report) {
    bool measured = false;
    for (int n = 1; n <= station::SensorCount; ++n)
        measured = measured || (model.sensor(n).active && model.statistics.figures(n).count > 0);
    if (!measured)
        return;
    report.newPage();
    report.setTextFont(reportTitleFont());
    report.appendLine(QStringLiteral("Run Statistics"));
    report.setTextFont(reportBodyFont(9));
    for (int n = 1; n <= station::SensorCount; ++n) {
        if (!model.sensor(n).active)
            continue;
        const station::RunFigures figures = model.statistics.figures(n);
        report.newLine();
        report.appendLine(
            model.sensor(n).sensorName +
            (figures.preliminary && figures.count > 0
                 ? QStringLiteral("		(preliminary: fewer than %1 measurements)")
                       .arg(figures.baselineCount)
                 : QString()));
        for (station::SummaryKey key : station::summaryKeys())
            report.appendLine(station::summaryKeyName(key) + QStringLiteral("\t\t") +
                              station::summaryText(figures, key));
    }
}

} // namespace

void printMenuTriggered(StationWindow& model, QAction* item) {
    const ui::MainMenuBar& bar = model.panels.menuBar();
    if (item == bar.printConfig)
        PrintConfigurationReport(model);
    else if (item == bar.printMonitoring)
        PrintMonitoringReport(model);
}

void PrintConfigurationReport(StationWindow& model) {
    ui::FileSelectRequest request;
    request.startDirectory = model.programDirectory;
    request.defaultName = QStringLiteral("StartupFile.cfg");
    request.typeList = QStringLiteral("*.cfg");
    request.title = QStringLiteral("StartupFile.cfg");
    request.allowMakeDirectory = true;
    const std::optional<QString> path = model.popups().selectFile(request);
    if (!path || path->isEmpty()) {
        model.popups().message(station::PopupTitle::Attention,
                               QStringLiteral("No file was selected. \nprint will not be done!"));
        return;
    }
    ReportDocument report;
    report.setPageTexts({true, false, true});
    report.setTextFont(reportTitleFont());
    report.appendLine(QStringLiteral("Configuration Data"));
    report.newLine();
    report.setTextFont(reportBodyFont(10));
    report.appendLine(QStringLiteral("Configuration Data of the file:"));
    report.appendLine(*path);
    report.newLine();
    for (const QString& line : fileLines(*path))
        report.appendLine(line);
    PrintAndDiscard(model, report);
}

void PrintMonitoringReport(StationWindow& model) {
    ReportDocument report;
    report.setTextFont(reportTitleFont());
    report.appendLine(QStringLiteral("Monitoring Data"));
    report.setTextFont(reportBodyFont(9));
    report.appendLine(QStringLiteral("Scope Version: ") + station::ProgramTitle);
    report.newLine();
    for (int p = 1; p <= station::ProductParameterCount; ++p)
        if (model.productParameter(p).enabled)
            report.appendLine(parameterLine(p, model.productParameter(p)));
    // The pictures show the latest values, also those the display has not refreshed yet.
    ui::flushPendingDisplay();
    int printed = 0;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = model.sensor(n);
        if (!sensor.active)
            continue;
        ++printed;
        if (printed == 3 || printed == 6)
            report.newPage();
        for (int line = 0; line < 3; ++line)
            report.newLine();
        report.appendLine(sensor.sensorName);
        report.appendLine(QStringLiteral("File Path: ") + sensor.dataFileName);
        report.appendImage(ui::panelDisplay(model.panels.sensorDisplay(n)), SensorsPerLaterPage);
    }
    appendRunStatistics(model, report);
    PrintAndDiscard(model, report);
}

bool ChoosePrinter(StationWindow& model, QPrinter& printer) {
    return model.popups().selectPrinter(printer);
}

void ConnectReportCallbacks(StationWindow& model) {
    QObject::connect(model.panels.menuBar().print, &QMenu::triggered, model.panels.mainWindow(),
                     [&model](QAction* item) { printMenuTriggered(model, item); });
}

} // namespace protection
