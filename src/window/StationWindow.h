#pragma once

#include "model/StationModel.h"
#include "ui/panels/PanelTree.h"
#include "ui/popups/PopupService.h"

namespace window {

// The station as its window shows it: the state of the station (the model, which knows no
// widgets), the panels that show and edit that state, and the popups through which the station
// speaks to the operator. The panels' actions, the configuration and password commands, the
// reports and the live display work on it; the run, the links, the data files and publishing see
// only the model.
class StationWindow : public model::StationModel {
public:
    explicit StationWindow(ui::PopupService& popups) : m_popups(&popups) {}

    ui::PopupService& popups() const { return *m_popups; }

    ui::PanelTree panels;

private:
    ui::PopupService* m_popups;
};

} // namespace window
