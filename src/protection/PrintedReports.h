#pragma once

class QAction;
class QPrinter;

namespace model {
class StationModel;
}

namespace protection {

class ReportDocument;

// The Print menu: the configuration report or the monitoring report.
void CBF_MenuBarPrintData(model::StationModel& model, QAction* item);
// A configuration file chosen by the operator, printed whole.
void PrintConfigurationReport(model::StationModel& model);
// The product parameters and, per recorded sensor, its name, data file and display.
void PrintMonitoringReport(model::StationModel& model);
// The system print dialog; false when the operator cancelled it.
bool ChoosePrinter(model::StationModel& model, QPrinter& printer);

// Connects the Print menu.
void ConnectReportCallbacks(model::StationModel& model);

} // namespace protection
