#pragma once

#include "monitoring/RunQuestions.h"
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

// A run's questions, answered by the station's modal popups.
class PopupRunQuestions : public monitoring::RunQuestions {
public:
    explicit PopupRunQuestions(ui::PopupService& popups) : m_popups(popups) {}

    void tell(const QString& title, const QString& text) override;
    bool confirm(const QString& title, const QString& text) override;
    QString askParameter(const QString& title, const QString& question, int maxLength) override;
    std::optional<QString> chooseOutputFile(const QString& title,
                                            const QString& startDirectory) override;

private:
    ui::PopupService& m_popups;
};

// The Run menu and what a run shows besides its measurements: the menus it dims and restores,
// the no-data indicators, the set values, the communication panel's status of each connection
// test, and the display reset at its start.
class RunPresentation : public QObject {
    Q_OBJECT
public:
    RunPresentation(window::StationWindow& model, monitoring::RunController& run);

    // Start, Pause, Continue, Stop.
    void runMenuTriggered(QAction* item);

private:
    void start();
    void setPaused(bool pause);
    void runStateChanged(station::RunState state);
    void setRunItems(bool start, bool pause, bool resume, bool stop);

    window::StationWindow& m_model;
    monitoring::RunController& m_run;
    // The menus a run dims, with the dimmed state they had when it started.
    std::array<QMenu*, 4> m_dimmedMenus{};
    std::array<bool, 4> m_wereDimmed{};
};

} // namespace presentation
