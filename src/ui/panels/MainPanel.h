#pragma once

#include "ui/toolkit/Events.h"

#include <QWidget>

class QAction;
class QMenu;
class QMenuBar;
class QLabel;
class QStatusBar;
class QTimer;

namespace ui {

// The menu bar of the main window, menus in order, with the items the station addresses.
struct MainMenuBar {
    QMenuBar* bar = nullptr;

    QMenu* file = nullptr;
    QAction* fileLoad = nullptr;
    QAction* fileSave = nullptr;
    QAction* fileSaveStartup = nullptr;
    QAction* fileOpenRecordedRun = nullptr; // also in the View menu
    QAction* fileRunHistory = nullptr;      // also in the View menu

    QMenu* configure = nullptr;
    QAction* configureSensors = nullptr;
    QAction* configureProductParameters = nullptr;
    QAction* configureOutputFile = nullptr;
    QAction* configureRecordMode = nullptr;

    QMenu* password = nullptr;
    QAction* passwordLock = nullptr;
    QAction* passwordUnlock = nullptr;
    QAction* passwordChange = nullptr;

    QMenu* run = nullptr;
    QAction* runStart = nullptr;
    QAction* runPause = nullptr;
    QAction* runContinue = nullptr;
    QAction* runStop = nullptr;

    QMenu* print = nullptr;
    QAction* printConfig = nullptr;
    QAction* printMonitoring = nullptr;

    QMenu* view = nullptr;
    QAction* view1 = nullptr;
    QAction* view2 = nullptr;
    QAction* view3 = nullptr;
    QAction* view4 = nullptr; // the run statistics
};

// MAINP: the station's main window. Its close box does not close it: it reports PanelEvent::Close
// and the main window's callback decides.
class MainPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int MenuBarHeight = 22;
    static constexpr QSize ClientSize{790, 22 + 526};

    MainPanel();

    MainMenuBar menu;
    QTimer* timer; // MAINP_TIMER: paces the polling loop

    // A line along the window's foot for what the station reports beside its views. Made on the
    // first call; the window then grows by its height, so it never covers a panel.
    QStatusBar* statusLine();
    // A text of the status line named `objectName`, made (with the status line) the first time
    // it is asked for; the texts share the line's width.
    QLabel* statusText(const char* objectName);

Q_SIGNALS:
    void panelEvent(ui::PanelEvent event);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void placeStatusLine();

    QStatusBar* m_statusLine = nullptr;
};

} // namespace ui
