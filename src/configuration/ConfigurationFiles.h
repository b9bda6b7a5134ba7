#pragma once

#include "configuration/ConfigurationData.h"

#include <QString>

class QAction;

namespace window {
class StationWindow;
}
namespace ui {
class PanelTree;
}

namespace configuration {

// "StartupFile.cfg" in the program directory.
QString startupFilePath(const window::StationWindow& window);
QString startupFilePathIn(const QString& programDirectory);

// Reads a configuration file into every configuration control and the station's copies; keys
// that are missing or unreadable take their defaults, and a file that does not exist gives every
// default. A file that exists but cannot be read is reported to the operator and changes nothing
// (false). Visibility and dimming are left to RefreshConfigurationState().
bool LoadConfiguration(window::StationWindow& window, const QString& path);
// Writes every configuration control into a complete file and leaves the station's copies equal
// to the panels. A failure is reported to the operator, leaves any earlier file as it was and
// gives false.
bool SaveConfiguration(window::StationWindow& window, const QString& path);
// Loads the start-up configuration file when there is one; without it, or when it cannot be read,
// the panels take the defaults. Then brings every configuration panel's dependent state up to
// date.
void LoadStartupConfiguration(window::StationWindow& window);

// The File menu: load a configuration, save it, save it as the start-up file.
void fileMenuTriggered(window::StationWindow& window, QAction* item);

// The configuration as the panels hold it, and the panels set from a configuration.
Configuration readConfigurationPanels(const ui::PanelTree& panels);
void showConfiguration(ui::PanelTree& panels, const Configuration& configuration);

} // namespace configuration
