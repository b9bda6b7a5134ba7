#pragma once

class QAction;
class QPrinter;

namespace station {
class StationModel;
}

namespace protection {

class ReportDocument;

// The Print menu: the configuration report or the monitoring report.
void CBF_MenuBarPrintData(station::StationModel& model, QAction* item);
// A configuration file chosen by the operator, printed whole.
void PrintConfigurationReport(station::StationModel& model);
// The product parameters and, per recorded sensor, its name, data file and display.
void PrintMonitoringReport(station::StationModel& model);
// The system print dialog; false when the operator cancelled it.
bool ChoosePrinter(station::StationModel& model, QPrinter& printer);

// Connects the Print menu.
void ConnectReportCallbacks(station::StationModel& model);

} // namespace protection
