#pragma once

#include "model/StationModel.h"
#include "ui/panels/PanelTree.h"
#include "ui/popups/PopupService.h"

namespace window {

// The station as its window shows it: the panels that show and edit the state of the station
// (the model, which knows no widgets and is created before the window and ends after it), and
// the popups through which the station speaks to the operator. The panels' actions, the
// configuration and password commands, the reports and the live display work on it; the run, the
// links, the data files and publishing see only the model.
class StationWindow {
public:
    StationWindow(model::StationModel& model, ui::PopupService& popups)
        : m_model(&model), m_popups(&popups) {}
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;

    model::StationModel& model() const { return *m_model; }
    ui::PopupService& popups() const { return *m_popups; }

    ui::PanelTree panels;

private:
    model::StationModel* m_model;
    ui::PopupService* m_popups;
};

} // namespace window
