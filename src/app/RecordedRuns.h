#pragma once

#include "review/ReviewWindow.h"
#include "station/Configuration.h"

#include <QString>
#include <QStringList>

namespace window {
class StationWindow;
}
namespace ui {
class PopupService;
}

namespace app {

// The tolerance of the configuration's sensor of that name (an enabled one first).
review::ToleranceLookup toleranceLookupOf(const station::Configuration& configuration);

// File > Open Recorded Run...: asks for data files and opens them in a review window of their own,
// at any time, during a run as well.
void OpenRecordedRun(window::StationWindow& window);

// --review FILE... [--screenshot PNG]: the review window alone, the tolerances taken from the
// configuration file `configurationPath` (the start-up file, or --config). With a screenshot path
// it saves the window's picture and returns 0, or 1 when no file could be read or the picture not
// saved; without one it runs until the window is closed. What could not be read, and each row
// left out of a file ("<path>: " and the line the window shows), go to `tell`. `rules` judge the
// files, as the station's settings say.
int ReviewRecordedRuns(const QStringList& files, const QString& screenshot,
                       const QString& configurationPath, const station::RuleSettings& rules,
                       ui::PopupService& popups, const std::function<void(const QString&)>& tell);

} // namespace app
