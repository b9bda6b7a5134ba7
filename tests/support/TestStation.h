#pragma once

#include "app/MainWindow.h"
#include "ui/popups/ScriptedPopupService.h"
#include "window/StationWindow.h"

#include <QTemporaryDir>

// A whole station for a test: every panel built, started in a fresh program directory, popups
// answered from a script. A popup the test did not expect fails the test.
class TestStation {
public:
    TestStation();
    ~TestStation();

    // Runs the start-up steps; false when the panels could not be built.
    bool start();
    // Runs the start-up steps in the program directory of another station, as a restart would.
    bool startIn(const QString& programDirectory);

    QString programDirectory() const { return m_directory.path(); }
    ui::PanelTree& panels() { return window.panels; }
    // The started station's run and presentation.
    app::Workstation& workstation() { return *m_workstation; }
    monitoring::RunController& run() { return m_workstation->run; }

    ui::ScriptedPopupService popups;
    model::StationModel model;
    window::StationWindow window{model, popups};

private:
    QTemporaryDir m_directory;
    std::unique_ptr<app::Workstation> m_workstation;
};

// Makes every unanswered popup of a scripted service fail the running test.
void failTestOnUnansweredPopup(ui::ScriptedPopupService& popups);
