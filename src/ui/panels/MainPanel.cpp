/*
 * Builds the frame of the main window: a menu bar, a timer and a status line that appears only
 * once something asks for it. No layout is used, so resizeEvent() places the bar at the top and
 * the status line at the bottom by hand. Closing and resizing are passed on as panelEvent()
 * signals. The menu actions and the timer are created here but neither connected nor started.
 */
#include "ui/panels/MainPanel.h"

#include "ui/panels/Panel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace ui {

MainPanel::MainPanel() : timer(named(new QTimer(this), "MAINP_TIMER")) {
    setObjectName(QStringLiteral("MAINP"));
    setMinimumSize(ClientSize);
    // A hidden widget gets its resize event only when it is about to be shown, so buildMenus() has
    // set menu.bar by the time resizeEvent() uses it.
    resize(ClientSize);
    timer->setTimerType(Qt::PreciseTimer);
    buildMenus();
}

void MainPanel::buildMenus() {
    MainMenuBar& m = menu;
    m.bar = named(new QMenuBar(this), "MENUBAR");
    // Keeps the bar inside the window also on platforms with a shared menu bar, such as macOS.
    m.bar->setNativeMenuBar(false);
    m.bar->setGeometry(0, 0, width(), MenuBarHeight);

    const auto addMenu = [&](const QString& caption, const char* name) {
        return named(m.bar->addMenu(caption), name);
    };
    const auto addItem = [](QMenu* menu, const QString& caption, const char* name) {
        return named(menu->addAction(caption), name);
    };

    m.file = addMenu(tr("&File"), "MENUBAR_FILE");
    m.fileLoad = addItem(m.file, tr("&Load Configuration..."), "MENUBAR_FILE_LOAD");
    m.fileSave = addItem(m.file, tr("&Save Configuration..."), "MENUBAR_FILE_SAVE");
    m.fileSaveStartup = addItem(m.file, tr("Save as S&tart-up File"), "MENUBAR_FILE_SAVE_STARTUP");
    m.file->addSeparator();
    m.fileOpenRecordedRun =
        addItem(m.file, tr("Open &Recorded Run..."), "MENUBAR_FILE_OPEN_RECORDED_RUN");
    m.fileRunHistory = addItem(m.file, tr("Run &History..."), "MENUBAR_FILE_RUN_HISTORY");

    m.configure = addMenu(tr("&Configure"), "MENUBAR_CONFIGURE");
    m.configureSensors = addItem(m.configure, tr("&Sensors..."), "MENUBAR_CONFIGURE_SENSORS");
    m.configureProductParameters =
        addItem(m.configure, tr("&Product Parameters..."), "MENUBAR_CONFIGURE_PRODUCT_PARAMETERS");
    m.configureOutputFile = addItem(m.configure, tr("&Output File..."), "MENUBAR_CONFIGURE_OUTPUT");
    m.configureRecordMode =
        addItem(m.configure, tr("&Record Mode..."), "MENUBAR_CONFIGURE_RECORD_MODE");

    m.password = addMenu(tr("&Password"), "MENUBAR_PASSWORD");
    m.passwordLock = addItem(m.password, tr("&Lock"), "MENUBAR_PASSWORD_LOCK");
    m.passwordUnlock = addItem(m.password, tr("&Unlock..."), "MENUBAR_PASSWORD_UNLOCK");
    m.passwordChange = addItem(m.password, tr("&Change Password..."), "MENUBAR_PASSWORD_CHANGE");

    m.run = addMenu(tr("&Run"), "MENUBAR_RUN");
    m.runStart = addItem(m.run, tr("&Start"), "MENUBAR_RUN_START");
    m.runPause = addItem(m.run, tr("&Pause"), "MENUBAR_RUN_PAUSE");
    m.runContinue = addItem(m.run, tr("&Continue"), "MENUBAR_RUN_CONTINUE");
    m.runStop = addItem(m.run, tr("S&top"), "MENUBAR_RUN_STOP");
    // Before the first run only Start can be chosen.
    for (QAction* item : {m.runPause, m.runContinue, m.runStop})
        item->setEnabled(false);

    m.print = addMenu(tr("Pr&int"), "MENUBAR_PRINT");
    m.printConfig = addItem(m.print, tr("&Configuration Report..."), "MENUBAR_PRINT_CONFIG");
    m.printMonitoring = addItem(m.print, tr("&Monitoring Report..."), "MENUBAR_PRINT_MONITORING");

    m.view = addMenu(tr("&View"), "MENUBAR_VIEW");
    m.view1 = addItem(m.view, tr("Sensors &1 to 4"), "MENUBAR_VIEW_1");
    m.view2 = addItem(m.view, tr("Sensors &5 to 8"), "MENUBAR_VIEW_2");
    m.view3 = addItem(m.view, tr("&Overview of All Sensors"), "MENUBAR_VIEW_3");
    m.view4 = addItem(m.view, tr("Run &Statistics"), "MENUBAR_VIEW_4");
    // The File menu is dimmed during a run and while the configuration is locked; a recording can
    // be reviewed at any time.
    m.view->addSeparator();
    // These are the same QAction objects as in the File menu, not copies: disabling one dims it in
    // both places, so dimming File has to act on the menu itself.
    m.view->addAction(m.fileOpenRecordedRun);
    m.view->addAction(m.fileRunHistory);
}

QStatusBar* MainPanel::statusLine() {
    if (!m_statusLine) {
        m_statusLine = named(new QStatusBar(this), "MAINP_STATUSLINE");
        m_statusLine->setSizeGripEnabled(false);
        // The minimum grows by the line's height, so the line does not cover the ClientSize area.
        // expandedTo() leaves a window that is already larger at its size.
        const QSize grown = ClientSize + QSize(0, m_statusLine->sizeHint().height());
        setMinimumSize(grown);
        resize(size().expandedTo(grown));
        // Needed because resize() sends no event at once when the size stays the same or the
        // window is still hidden.
        placeStatusLine();
        // A child created after its parent was shown stays hidden until it is shown itself.
        m_statusLine->show();
    }
    return m_statusLine;
}

QLabel* MainPanel::statusText(const char* objectName) {
    // The object name is the key: a second call with it returns the existing label, so it must
    // differ from that of any other QLabel in the window.
    if (auto* text = findChild<QLabel*>(QLatin1String(objectName)))
        return text;
    auto* text = named(new QLabel(statusLine()), objectName);
    statusLine()->addPermanentWidget(text, 1);
    return text;
}

void MainPanel::placeStatusLine() {
    if (!m_statusLine)
        return;
    const int height = m_statusLine->sizeHint().height();
    // The local height hides the method of that name, hence this->height().
    m_statusLine->setGeometry(0, this->height() - height, width(), height);
}

void MainPanel::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open; what a close request leads to is left to the
    // receivers of the signal.
    event->ignore();
    Q_EMIT panelEvent(PanelEvent::Close);
}

void MainPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    menu.bar->setGeometry(0, 0, width(), MenuBarHeight);
    placeStatusLine();
    // Sent last, so that receivers find the bar and the status line already in place.
    Q_EMIT panelEvent(PanelEvent::Size);
}

} // namespace ui

#include "moc_MainPanel.cpp"
