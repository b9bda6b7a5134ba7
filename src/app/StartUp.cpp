#include "app/MainWindow.h"
#include "configuration/ConfigurationFiles.h"
#include "presentation/AddressHistory.h"
#include "protection/PasswordProtection.h"
#include "station/StationTexts.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"

#include <QCoreApplication>
#include <QDir>

namespace app {

using window::StationWindow;

namespace {

constexpr int ColumnLeft[2] = {2, 396}; // odd sensors left, even sensors right

int columnOf(int sensor) {
    return ColumnLeft[(sensor - 1) % 2];
}
int rowOf(int sensor) {
    return (sensor - 1) / 2;
}
bool inSecondGroup(int sensor) {
    return sensor >= 5;
}

} // namespace

void InitialiseStation(StationWindow& window, const QString& programDirectory,
                       const QString& settingsDirectory) {
    const QString program = QDir::toNativeSeparators(
        programDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : programDirectory);
    window.model().setDirectories(program, settingsDirectory.isEmpty()
                                               ? program
                                               : QDir::toNativeSeparators(settingsDirectory));

    presentation::LoadAddressHistory(window);
    protection::LoadPasswordState(window);
    configuration::LoadStartupConfiguration(window);
}

void ArrangePanels(StationWindow& window) {
    ui::PanelTree& panels = window.panels;
    panels.mainWindow()->setWindowTitle(station::ProgramTitle);

    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::SensorSubPanel* sub = panels.sensorSub(sensor);
        ui::setPanelPos(sub, 2 + 136 * rowOf(sensor), columnOf(sensor));
        sub->label->setText(station::slotLabel(sensor));
        if (inSecondGroup(sensor))
            sub->label->setTextBackground(ui::SensorGroupTwoColour);
        sub->show();
    }

    for (int view = 1; view <= ui::AllViewCount; ++view)
        ui::setPanelPos(panels.anyView(view), 22, 0);

    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        // Sensors 1 to 4 fill view 1 and sensors 5 to 8 view 2, each in two rows of two.
        const int row = rowOf(sensor) % 2;
        ui::SensorDisplayPanel* display = panels.sensorDisplay(sensor);
        ui::setPanelPos(display, 2 + 262 * row, columnOf(sensor));
        if (inSecondGroup(sensor))
            display->name->setTextBackground(ui::SensorGroupTwoColour);
    }

    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        ui::OverviewPanel* overview = panels.overview(sensor);
        ui::setPanelPos(overview, 2 + 131 * rowOf(sensor), columnOf(sensor));
        if (inSecondGroup(sensor))
            overview->name->setTextBackground(ui::SensorGroupTwoColour);
    }

    for (int sensor = 1; sensor <= station::SensorCount; ++sensor) {
        panels.sensorDisplay(sensor)->show();
        panels.overview(sensor)->show();
    }

    panels.view(1)->show();
    panels.mainWindow()->show();
    panels.view(1)->show();
}

} // namespace app
