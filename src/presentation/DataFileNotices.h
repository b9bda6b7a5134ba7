#pragma once

#include "station/StationState.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>

namespace window {
class StationWindow;
}
namespace monitoring {
class RunController;
}

namespace presentation {

// What the operator hears of the data files during a run: every file that does not take rows is
// shown in the main window's status line with its path and the system's reason while it fails,
// and told with a popup that does not hold the run, once in a run for each file (without an
// operator, that is a line on stderr); the rows lost are counted there as they go. At the run's
// end the rows each sensor lost, and when, are told the same way. With nothing to tell it adds
// nothing to the window.
class DataFileNotices : public QObject {
    Q_OBJECT
public:
    DataFileNotices(window::StationWindow& window, monitoring::RunController& run);

    // What the status line shows; empty while there is nothing to tell.
    QString statusText() const { return m_statusText; }

private:
    void runStarted();
    void problem(int sensor, const QString& path, const QString& reason);
    void recovered(int sensor);
    void runFinished(bool reachedLoop);
    qint64 rowsLost() const;
    void showStatus();

    window::StationWindow& m_window;
    monitoring::RunController& m_run;
    struct Problem {
        QString path;
        QString reason;
    };
    QMap<int, Problem> m_problems; // sensor → where and why its rows are not being written
    std::array<bool, station::SensorCount> m_told{}; // its file has been named in this run
    QTimer m_refresh; // the count of lost rows moves on while a problem lasts
    QString m_statusText;
};

} // namespace presentation
