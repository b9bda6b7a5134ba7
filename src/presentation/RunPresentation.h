#pragma once

#include "monitoring/RunQuestions.h"
#include "presentation/RunMenus.h"
#include "station/StationState.h"

#include <QObject>
#include <array>

class QAction;
class QMenu;

namespace window {
class StationWindow;
}
namespace monitoring {
class RunController;
}
namespace ui {
class PopupService;
}

namespace presentation {

// A run's questions, answered by the station's modal popups. A question may come inside a
// link's signal: its popup is shown once control is back in the event loop, never inside the
// signal, and the reply is called when the popup has been answered.
class PopupRunQuestions : public monitoring::RunQuestions {
public:
    explicit PopupRunQuestions(ui::PopupService& popups) : m_popups(popups) {}

    void tell(const monitoring::RunNotice& notice, monitoring::Reply<> read) override;
    void goOnWithoutSensor(const monitoring::SilentSensorQuestion& question,
                           monitoring::Reply<bool> goOn) override;
    void overwriteFiles(const monitoring::OverwriteQuestion& question,
                        monitoring::Reply<bool> overwrite) override;
    void productParameter(const monitoring::ParameterQuestion& question,
                          monitoring::Reply<QString> answer) override;
    void outputFile(const monitoring::OutputFileQuestion& question,
                    monitoring::Reply<std::optional<QString>> chosen) override;

    // Popups asked for and not answered yet.
    int open() const { return m_open; }

private:
    // Runs `popup` (which shows the popup and calls the reply) from the event loop.
    void post(std::function<void()> popup);

    ui::PopupService& m_popups;
    QObject m_context; // popups not shown yet go with it
    int m_open = 0;
};

// The Run menu and what a run shows besides its measurements: the menus it dims and restores,
// the no-data indicators, the set values, the communication panel's status of each connection
// test, and the display reset at its start.
class RunPresentation : public QObject {
    Q_OBJECT
public:
    RunPresentation(window::StationWindow& window, monitoring::RunController& run);

    // Start, Pause, Continue, Stop.
    void runMenuTriggered(QAction* item);

private:
    void start();
    void setPaused(bool pause);
    void runStateChanged(station::RunState state);
    // Shows the menus of the run as it stands now: the one place that sets them.
    void showRunMenus();

    window::StationWindow& m_window;
    monitoring::RunController& m_run;
    RunMenuStates m_shown;
    // The menus a run dims, with the dimmed state they had when it started.
    std::array<QMenu*, 4> m_dimmedMenus{};
    std::array<bool, 4> m_wereDimmed{};
};

} // namespace presentation
