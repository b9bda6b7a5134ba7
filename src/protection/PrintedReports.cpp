#include "protection/PrintedReports.h"

#include "protection/ReportDocument.h"
#include "station/StationTexts.h"
#include "ui/charts/ControlChart.h"
#include "ui/charts/Histogram.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"
#include "window/StatisticsCharts.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPrinter>

namespace protection {

using window::StationWindow;

namespace {

constexpr int SensorsPerLaterPage = 3;

// Asks for a printer and prints; a cancelled dialog prints nothing and says nothing.
void PrintAndDiscard(StationWindow& window, const ReportDocument& report) {
    QPrinter printer(QPrinter::HighResolution);
    if (!ChoosePrinter(window, printer))
        return;
    window.popups().message(QStringLiteral("Info!"), report.print(printer)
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

// The control charts beside the histogram of a sensor's run, drawn at twice the size the
// report's image scale assumes, so that they print sharp.
QImage statisticsChartsImage(const model::SensorStatistics& sensor) {
    constexpr QSize ChartSize(420, 270);
    constexpr QSize HistogramSize(420, 150);
    constexpr int Sharpness = 2;
    ui::ControlChart chart;
    ui::Histogram histogram;
    chart.setAxisName(QStringLiteral("Delta C"));
    histogram.setAxisName(QStringLiteral("Delta C"));
    window::showStatisticsCharts(sensor, chart, histogram);
    chart.resize(ChartSize);
    histogram.resize(HistogramSize);
    QImage image(QSize(ChartSize.width(), ChartSize.height() + HistogramSize.height()) * Sharpness,
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(Sharpness);
    image.fill(Qt::white);
    QPainter painter(&image);
    chart.render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    histogram.render(&painter, QPoint(0, ChartSize.height()), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

// After the sensors' pictures, when the run took measurements: a block per sensor, kept on one
// page, of its figures in words beside its control charts and histogram.
void appendRunStatistics(StationWindow& window, ReportDocument& report) {
    bool measured = false;
    for (int n = 1; n <= station::SensorCount; ++n)
        measured = measured || (window.model().sensor(n).inUse &&
                                window.model().statistics().figures(n).count > 0);
    if (!measured)
        return;
    report.newPage();
    report.setTextFont(reportTitleFont());
    report.appendLine(QStringLiteral("Run Statistics"));
    report.setTextFont(reportBodyFont(8));
    for (int n = 1; n <= station::SensorCount; ++n) {
        if (!window.model().sensor(n).inUse)
            continue;
        const model::SensorStatistics& sensor = window.model().statistics().sensor(n);
        const station::RunFigures figures = sensor.statistics.figures();
        std::vector<ReportDocument::Figure> rows;
        for (station::SummaryKey key : station::summaryKeys())
            rows.push_back({station::summaryKeyLabel(key), station::summaryText(figures, key)});
        const QString title = window.model().sensor(n).sensorName +
                              (figures.preliminary && figures.count > 0
                                   ? QStringLiteral(" (preliminary: fewer than %1 measurements)")
                                         .arg(figures.baselineCount)
                                   : QString());
        report.appendFigures(title, std::move(rows),
                             figures.count > 0 ? statisticsChartsImage(sensor) : QImage());
    }
}

} // namespace

void printMenuTriggered(StationWindow& window, QAction* item) {
    const ui::MainMenuBar& bar = window.panels.menuBar();
    if (item == bar.printConfig)
        PrintConfigurationReport(window);
    else if (item == bar.printMonitoring)
        PrintMonitoringReport(window);
}

void PrintConfigurationReport(StationWindow& window) {
    ui::FileSelectRequest request;
    request.startDirectory = window.model().programDirectory();
    request.defaultName = QStringLiteral("StartupFile.cfg");
    request.typeList = QStringLiteral("*.cfg");
    request.title = QStringLiteral("StartupFile.cfg");
    request.allowMakeDirectory = true;
    const std::optional<QString> path = window.popups().selectFile(request);
    if (!path || path->isEmpty()) {
        window.popups().message(station::PopupTitle::Attention,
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
    PrintAndDiscard(window, report);
}

void PrintMonitoringReport(StationWindow& window) {
    ReportDocument report;
    report.setTextFont(reportTitleFont());
    report.appendLine(QStringLiteral("Monitoring Data"));
    report.setTextFont(reportBodyFont(9));
    report.appendLine(QStringLiteral("Scope Version: ") + station::ProgramTitle);
    report.newLine();
    for (int p = 1; p <= station::ProductParameterCount; ++p)
        if (window.model().productParameter(p).enabled)
            report.appendLine(parameterLine(p, window.model().productParameter(p)));
    // The pictures show the latest values, also those the display has not refreshed yet.
    ui::flushPendingDisplay();
    int printed = 0;
    for (int n = 1; n <= station::SensorCount; ++n) {
        const station::SensorState& sensor = window.model().sensor(n);
        if (!sensor.inUse)
            continue;
        ++printed;
        if (printed == 3 || printed == 6)
            report.newPage();
        for (int line = 0; line < 3; ++line)
            report.newLine();
        report.appendLine(sensor.sensorName);
        report.appendLine(QStringLiteral("File Path: ") + sensor.dataFileName);
        report.appendImage(ui::panelDisplay(window.panels.sensorDisplay(n)), SensorsPerLaterPage);
    }
    appendRunStatistics(window, report);
    PrintAndDiscard(window, report);
}

bool ChoosePrinter(StationWindow& window, QPrinter& printer) {
    return window.popups().selectPrinter(printer);
}

void ConnectReportCallbacks(StationWindow& window) {
    QObject::connect(window.panels.menuBar().print, &QMenu::triggered, window.panels.mainWindow(),
                     [&window](QAction* item) { printMenuTriggered(window, item); });
}

} // namespace protection
