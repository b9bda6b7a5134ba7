#pragma once

class QAction;
class QPrinter;

namespace window {
class StationWindow;
}

namespace protection {

class ReportDocument;

// The Print menu: the configuration report or the monitoring report.
void printMenuTriggered(window::StationWindow& window, QAction* item);
// A configuration file chosen by the operator, printed whole.
void PrintConfigurationReport(window::StationWindow& window);
// The product parameters and, per recorded sensor, its name, data file and display.
void PrintMonitoringReport(window::StationWindow& window);
// The system print dialog; false when the operator cancelled it.
bool ChoosePrinter(window::StationWindow& window, QPrinter& printer);

// Connects the Print menu.
void ConnectReportCallbacks(window::StationWindow& window);

} // namespace protection
