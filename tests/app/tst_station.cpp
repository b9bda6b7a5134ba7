// Start-up, the main window and its views, on the real panels.

#include "SimulatedRun.h"
#include "TestStation.h"
#include "app/MainWindow.h"
#include "app/StationRunHistory.h"
#include "configuration/ConfigurationPanelActions.h"
#include "history/HistorySettings.h"
#include "history/HistoryStore.h"
#include "model/StationSettings.h"
#include "ui/controls/AlarmMarker.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QStringList numbered(const QString& prefix, int count) {
    QStringList names;
    for (int n = 1; n <= count; ++n)
        names << prefix + QString::number(n);
    return names;
}

// Records the order in which the three views are shown and hidden.
class ViewWatcher : public QObject {
public:
    explicit ViewWatcher(ui::PanelTree& panels) {
        for (int view = 1; view <= ui::ViewCount; ++view) {
            panels.view(view)->installEventFilter(this);
            m_number[panels.view(view)] = view;
        }
    }
    QStringList changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent)
            changes << QStringLiteral("show %1").arg(m_number.value(watched));
        else if (event->type() == QEvent::HideToParent)
            changes << QStringLiteral("hide %1").arg(m_number.value(watched));
        return false;
    }

private:
    QHash<QObject*, int> m_number;
};

// The station settings that this text in the settings file gives.
model::StationSettings settingsOf(const QByteArray& text) {
    QTemporaryDir directory;
    QFile file(model::StationSettings::filePath(directory.path()));
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    file.close();
    return model::StationSettings::load(directory.path());
}

} // namespace

class StationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void startsOnViewOneWithItsTitle();
    void panelsArePlacedAtTheirPositions_data();
    void panelsArePlacedAtTheirPositions();
    void placedPanelsHoldTheirContent();
    void sensorsFiveToEightAreMarkedYellow();
    void everyControlNameExistsOncePerPanel_data();
    void everyControlNameExistsOncePerPanel();
    void everyMenuItemIsThere();
    void everyControlHasAnAccessibleName_data();
    void everyControlHasAnAccessibleName();
    void viewMenuShowsBeforeItHides_data();
    void viewMenuShowsBeforeItHides();
    void choosingTheShownViewChangesNothing();
    void statusFieldExplainsItselfOnRightClick();
    void runIsPacedByTheMainWindowsTimer();
    void closingTheWindowEndsTheEventLoopWithZero();
    void closingTheWindowDuringARunIsEnteredAsClosed();
    void stationSettingsMapPortsAndKeepDefaults();
    void reconnectSecondsAreReadSafely_data();
    void reconnectSecondsAreReadSafely();
    void alarmStreakIsReadSafely_data();
    void alarmStreakIsReadSafely();
    void qualityRulesAreReadAndTold_data();
    void qualityRulesAreReadAndTold();
    void alarmMarkerCoversNoControl();

private:
    std::unique_ptr<TestStation> m_station;
};

void StationTest::init() {
    m_station = std::make_unique<TestStation>();
    QVERIFY(m_station->start());
}

void StationTest::cleanup() {
    m_station.reset();
}

void StationTest::startsOnViewOneWithItsTitle() {
    ui::PanelTree& panels = m_station->panels();
    QCOMPARE(panels.mainWindow()->windowTitle(), QStringLiteral("TINTAVO5-Monitoring V1.0"));
    QVERIFY(panels.mainWindow()->isVisible());
    QVERIFY(panels.view(1)->isVisible());
    QVERIFY(panels.view(2)->isHidden());
    QVERIFY(panels.view(3)->isHidden());
    for (int sensor = 1; sensor <= ui::SensorCount; ++sensor) {
        QVERIFY(!panels.sensorDisplay(sensor)->isHidden());
        QVERIFY(!panels.overview(sensor)->isHidden());
        QVERIFY(!panels.sensorSub(sensor)->isHidden());
        QCOMPARE(panels.sensorSub(sensor)->label->text(), QStringLiteral("Sensor %1").arg(sensor));
    }
    for (ui::PopupPanel* popup : panels.popups())
        QVERIFY(popup->isHidden());
    QCOMPARE(m_station->model.programDirectory(), m_station->programDirectory());
}

void StationTest::panelsArePlacedAtTheirPositions_data() {
    QTest::addColumn<QString>("panel");
    QTest::addColumn<int>("number");
    QTest::addColumn<QPoint>("topLeft"); // (top, left) as x = left, y = top

    for (int view = 1; view <= 3; ++view)
        QTest::addRow("VIEWP %d", view) << "VIEWP" << view << QPoint(0, 22);
    const int displayTops[] = {2, 2, 264, 264};
    const int lefts[] = {2, 396};
    for (int sensor = 1; sensor <= 8; ++sensor) {
        const int left = lefts[(sensor - 1) % 2];
        QTest::addRow("SENSDISPP %d", sensor)
            << "SENSDISPP" << sensor << QPoint(left, displayTops[(sensor - 1) % 4]);
        QTest::addRow("OVERVIEWP %d", sensor)
            << "OVERVIEWP" << sensor << QPoint(left, 2 + 131 * ((sensor - 1) / 2));
        QTest::addRow("SENSSUBP %d", sensor)
            << "SENSSUBP" << sensor << QPoint(left, 2 + 136 * ((sensor - 1) / 2));
    }
}

void StationTest::panelsArePlacedAtTheirPositions() {
    QFETCH(QString, panel);
    QFETCH(int, number);
    QFETCH(QPoint, topLeft);
    ui::PanelTree& panels = m_station->panels();
    QWidget* widget = nullptr;
    if (panel == QLatin1String("VIEWP"))
        widget = panels.view(number);
    else if (panel == QLatin1String("SENSDISPP"))
        widget = panels.sensorDisplay(number);
    else if (panel == QLatin1String("OVERVIEWP"))
        widget = panels.overview(number);
    else
        widget = panels.sensorSub(number);
    QCOMPARE(widget->pos(), topLeft);

    // Placed panels stay inside their parent and, views aside (one is shown at a time), never
    // overlap a sibling.
    const QRect area = widget->geometry();
    QVERIFY(widget->parentWidget()->rect().contains(area));
    if (panel == QLatin1String("VIEWP"))
        return;
    for (QWidget* sibling : widget->parentWidget()->findChildren<QWidget*>(
             widget->objectName(), Qt::FindDirectChildrenOnly))
        if (sibling != widget)
            QVERIFY2(!sibling->geometry().intersects(area), qPrintable(sibling->objectName()));
}

void StationTest::placedPanelsHoldTheirContent() {
    // Each placed panel's content fits the fixed size its placement leaves it.
    ui::PanelTree& panels = m_station->panels();
    QList<QWidget*> placed;
    for (int sensor = 1; sensor <= ui::SensorCount; ++sensor)
        placed << panels.sensorDisplay(sensor) << panels.overview(sensor)
               << panels.sensorSub(sensor);
    for (QWidget* panel : placed) {
        const QSize needed = panel->layout()->minimumSize();
        QVERIFY2(needed.width() <= panel->width() && needed.height() <= panel->height(),
                 qPrintable(QStringLiteral("%1 needs %2x%3")
                                .arg(panel->objectName())
                                .arg(needed.width())
                                .arg(needed.height())));
    }
    const QRect menuBar = panels.mainWindow()->menu.bar->geometry();
    QVERIFY(menuBar.bottom() < panels.view(1)->geometry().top());
}

void StationTest::sensorsFiveToEightAreMarkedYellow() {
    ui::PanelTree& panels = m_station->panels();
    for (int sensor = 1; sensor <= ui::SensorCount; ++sensor) {
        const bool marked = sensor >= 5;
        for (ui::TextIndicator* name :
             {panels.sensorSub(sensor)->label, panels.sensorDisplay(sensor)->name,
              panels.overview(sensor)->name}) {
            QCOMPARE(name->textBackground() == QColor(0xFF, 0xFF, 0x80), marked);
            QVERIFY(name->autoFillBackground());
        }
    }
}

void StationTest::everyControlNameExistsOncePerPanel_data() {
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QStringList>("controls");
    QTest::newRow("SENSDISPP") << "SENSDISPP"
                               << QStringList{
                                      "SENSDISPP_NAME",     "SENSDISPP_SET_XS", "SENSDISPP_SET_YI",
                                      "SENSDISPP_SET_INTM", "SENSDISPP_COUNT",  "SENSDISPP_XS",
                                      "SENSDISPP_YI",       "SENSDISPP_INTM",   "SENSDISPP_DELTAC",
                                      "SENSDISPP_NO_DATA",  "SENSDISPP_TAB",    "SENSDISPP_SERVER",
                                      "SENSDISPP_COMPORT",  "SENSDISPP_STATUS", "CHARTPAGEP",
                                      "XYPAGE1P",           "XYPAGE2P",         "CHARTPAGEP_CHART",
                                      "CHARTPAGEP_RESET",   "XYPAGE1P_XS_YI",   "XYPAGE1P_XS_INTM",
                                      "XYPAGE2P_YI_INTM",   "XYPAGE2P_XS_YI"};
    QTest::newRow("OVERVIEWP") << "OVERVIEWP"
                               << QStringList{"OVERVIEWP_NAME", "OVERVIEWP_DELTAC",
                                              "OVERVIEWP_COLOR", "OVERVIEWP_NO_DATA"};
    QTest::newRow("SENSSUBP") << "SENSSUBP"
                              << QStringList{"SENSSUBP_LABEL",     "SENSSUBP_ENABLE",
                                             "SENSSUBP_NAME",      "SENSSUBP_DELTAC_TOL",
                                             "SENSSUBP_COMM",      "SENSSUBP_PROTOCOL",
                                             "SENSSUBP_COMPORT",   "SENSSUBP_BAUDRATE",
                                             "SENSSUBP_IPADDRESS", "SENSSUBP_PORTNUMBER"};
    QTest::newRow("PRODPARAP") << "PRODPARAP"
                               << numbered("PRODPARAP_ENABLE_", 10) +
                                      numbered("PRODPARAP_PARAM_", 10);
    QTest::newRow("OUTPUTP") << "OUTPUTP"
                             << QStringList{"OUTPUTP_SAVE_TO_FILE", "OUTPUTP_SELECT_DIR",
                                            "OUTPUTP_DIRECTORY",    "OUTPUTP_EXTENSION",
                                            "OUTPUTP_NAME_MANUAL",  "OUTPUTP_NAME_AUTO",
                                            "OUTPUTP_DATA_CAPTION"} +
                                    numbered("OUTPUTP_USE_PARAM_", 10) +
                                    numbered("OUTPUTP_SAVE_DATA_", 16);
    QTest::newRow("RECCONFP") << "RECCONFP"
                              << QStringList{"RECCONFP_MODE", "RECCONFP_INTERVAL",
                                             "RECCONFP_COUNT"};
    QTest::newRow("COMCONFP") << "COMCONFP"
                              << QStringList{"COMCONFP_SENSOR",  "COMCONFP_PROTOCOL",
                                             "COMCONFP_COMPORT", "COMCONFP_BAUDRATE",
                                             "COMCONFP_SERVER",  "COMCONFP_PORTNUMBER",
                                             "COMCONFP_TRY",     "COMCONFP_STATUS",
                                             "COMCONFP_ASSIGN"};
    QTest::newRow("PASSWORDP") << "PASSWORDP" << QStringList{"PASSWORDP_PASSWORD"};
    QTest::newRow("CHANGEPWP") << "CHANGEPWP"
                               << QStringList{"CHANGEPWP_OLD_PASSWORD", "CHANGEPWP_NEW_PASSWORD",
                                              "CHANGEPWP_CONFIRM_PASSWORD",
                                              "CHANGEPWP_ENABLE_PROTECTION", "CHANGEPWP_SAVE"};
    QTest::newRow("MAINP") << "MAINP" << QStringList{"MAINP_TIMER"};
}

void StationTest::everyControlNameExistsOncePerPanel() {
    QFETCH(QString, panel);
    QFETCH(QStringList, controls);
    ui::PanelTree& panels = m_station->panels();

    QList<QObject*> instances;
    if (panel == QLatin1String("MAINP")) {
        instances << panels.mainWindow();
    } else {
        QList<QObject*> roots{panels.mainWindow()};
        for (ui::PopupPanel* popup : panels.popups())
            roots << popup;
        for (QObject* root : roots) {
            if (root->objectName() == panel)
                instances << root;
            for (QObject* child : root->findChildren<QObject*>(panel))
                instances << child;
        }
    }
    const int expectedInstances =
        (panel == QLatin1String("SENSDISPP") || panel == QLatin1String("OVERVIEWP") ||
         panel == QLatin1String("SENSSUBP"))
            ? 8
            : 1;
    QCOMPARE(instances.size(), expectedInstances);
    for (QObject* instance : instances)
        for (const QString& control : controls)
            QVERIFY2(instance->findChildren<QObject*>(control).size() == 1,
                     qPrintable(QStringLiteral("%1 in %2").arg(control, panel)));
}

void StationTest::everyMenuItemIsThere() {
    const QStringList names = {
        "MENUBAR_FILE",          "MENUBAR_CONFIGURE",        "MENUBAR_PASSWORD",
        "MENUBAR_PASSWORD_LOCK", "MENUBAR_PASSWORD_UNLOCK",  "MENUBAR_PASSWORD_CHANGE",
        "MENUBAR_RUN",           "MENUBAR_RUN_START",        "MENUBAR_RUN_PAUSE",
        "MENUBAR_RUN_CONTINUE",  "MENUBAR_RUN_STOP",         "MENUBAR_PRINT",
        "MENUBAR_PRINT_CONFIG",  "MENUBAR_PRINT_MONITORING", "MENUBAR_VIEW",
        "MENUBAR_VIEW_1",        "MENUBAR_VIEW_2",           "MENUBAR_VIEW_3",
        "MENUBAR_VIEW_4"};
    ui::MainPanel* mainp = m_station->panels().mainWindow();
    for (const QString& name : names)
        QVERIFY2(mainp->findChildren<QObject*>(name).size() == 1, qPrintable(name));

    // Menus in their order, every caption with a keyboard mnemonic.
    const QList<QAction*> menus = mainp->menu.bar->actions();
    QStringList order;
    for (QAction* menu : menus) {
        order << menu->menu()->objectName();
        QVERIFY(menu->text().contains(QLatin1Char('&')));
        for (QAction* item : menu->menu()->actions())
            QVERIFY2(item->isSeparator() || item->text().contains(QLatin1Char('&')),
                     qPrintable(item->text()));
    }
    QCOMPARE(order, (QStringList{"MENUBAR_FILE", "MENUBAR_CONFIGURE", "MENUBAR_PASSWORD",
                                 "MENUBAR_RUN", "MENUBAR_PRINT", "MENUBAR_VIEW"}));
    // Before the first run only Start can be chosen.
    const ui::MainMenuBar& menu = mainp->menu;
    QVERIFY(!ui::isDimmed(menu.runStart));
    QVERIFY(ui::isDimmed(menu.runPause));
    QVERIFY(ui::isDimmed(menu.runContinue));
    QVERIFY(ui::isDimmed(menu.runStop));
}

void StationTest::viewMenuShowsBeforeItHides_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("1 to 2") << 1 << 2 << QStringList{"show 2", "hide 1"};
    QTest::newRow("1 to 3") << 1 << 3 << QStringList{"show 3", "hide 1"};
    QTest::newRow("3 to 1") << 3 << 1 << QStringList{"show 1", "hide 3"};
    QTest::newRow("2 to 3") << 2 << 3 << QStringList{"show 3", "hide 2"};
    QTest::newRow("3 to 2") << 3 << 2 << QStringList{"show 2", "hide 3"};
    QTest::newRow("2 to run statistics") << 2 << 4 << QStringList{"hide 2"};
    QTest::newRow("run statistics to 3") << 4 << 3 << QStringList{"show 3"};
}

void StationTest::viewMenuShowsBeforeItHides() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, changes);
    ui::PanelTree& panels = m_station->panels();
    QAction* items[] = {panels.menuBar().view1, panels.menuBar().view2, panels.menuBar().view3,
                        panels.menuBar().view4};
    items[from - 1]->trigger();
    ViewWatcher watcher(panels);
    items[to - 1]->trigger();
    QCOMPARE(watcher.changes, changes);
    for (int view = 1; view <= ui::AllViewCount; ++view)
        QCOMPARE(panels.anyView(view)->isVisible(), view == to);
}

void StationTest::choosingTheShownViewChangesNothing() {
    ui::PanelTree& panels = m_station->panels();
    for (QAction* item : {panels.menuBar().view1, panels.menuBar().view2, panels.menuBar().view3}) {
        item->trigger();
        ViewWatcher watcher(panels);
        item->trigger();
        QCOMPARE(watcher.changes, QStringList());
    }
}

void StationTest::statusFieldExplainsItselfOnRightClick() {
    ui::TextIndicator* status = m_station->panels().sensorDisplay(3)->status;
    m_station->popups.acknowledgeMessage();
    QTest::mouseClick(status, Qt::RightButton);
    QTest::mouseClick(status, Qt::LeftButton); // no help for a left click
    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records()[0].title, QStringLiteral("INFO!"));
    QCOMPARE(m_station->popups.records()[0].text,
             QStringLiteral(" Displays serial interface status messages."));
}

void StationTest::runIsPacedByTheMainWindowsTimer() {
    QTimer* timer = m_station->panels().mainWindow()->timer;
    QCOMPARE(timer->objectName(), QStringLiteral("MAINP_TIMER"));
    // Between runs it is still; the run tests follow its ticks.
    QVERIFY(!timer->isActive());
}

void StationTest::closingTheWindowEndsTheEventLoopWithZero() {
    QTimer::singleShot(0, m_station->panels().mainWindow(),
                       [&] { m_station->panels().mainWindow()->close(); });
    QCOMPARE(ui::runUserInterface(), 0);
    // The close box itself does not take the window down: teardown does.
    QVERIFY(m_station->panels().mainWindow()->isVisible());
}

// The close box during a run: the run ends first, and the run history enters it as closed.
void StationTest::closingTheWindowDuringARunIsEnteredAsClosed() {
    m_station.reset();
    SimulatedRun run;
    QVERIFY(run.start());
    run.addSensor(1, simulator::SensorConfig::Transport::Tcp);
    run.setRecordMode(RecordMode::Continuous, 0, 0);
    app::StationRunHistory history(run.window, false);
    history.start({});
    QTimer look; // closes the window once the run has taken a few measurements
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        if (run.model.runState() == station::RunState::Running &&
            run.model.sensor(1).measurementCount >= 3) {
            look.stop();
            run.window.panels.mainWindow()->close();
        }
    });
    look.start(10);
    run.menu().runStart->trigger();
    QCOMPARE(ui::runUserInterface(), 0);
    QCOMPARE(run.model.runState(), station::RunState::Idle);
    history.end();

    const history::DatabaseTarget target =
        history::readHistorySettings(run.model.settingsDirectory(), run.model.programDirectory())
            .target;
    history::HistoryConnection connection;
    const station::Done opened = connection.open(target);
    QVERIFY2(opened, qPrintable(opened.failure().text()));
    const auto rows = history::queryHistory(connection.database(), {});
    QVERIFY2(rows, qPrintable(rows.failure().text()));
    QCOMPARE(rows->size(), std::size_t(1));
    QCOMPARE(rows->front().ended, QStringLiteral("closed"));
    QCOMPARE(rows->front().sensor, QStringLiteral("Line 1"));
}

void StationTest::stationSettingsMapPortsAndKeepDefaults() {
    QTemporaryDir directory;
    const auto defaults = model::StationSettings::load(directory.path());
    QCOMPARE(defaults.serialDevice(3), model::StationSettings::platformSerialDevice(3));
    QCOMPARE(defaults.defaultPassword(), QStringLiteral("7315962848"));

    QFile file(model::StationSettings::filePath(directory.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[SerialPorts]\r\nCOM5=/tmp/sensor-five\r\n[Password]\r\nDefaultPassword=42\r\n");
    file.close();
    const auto settings = model::StationSettings::load(directory.path());
    QCOMPARE(settings.serialDevice(5), QStringLiteral("/tmp/sensor-five"));
    QCOMPARE(settings.serialDevice(6), model::StationSettings::platformSerialDevice(6));
    QCOMPARE(settings.defaultPassword(), QStringLiteral("42"));
}

void StationTest::reconnectSecondsAreReadSafely_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("seconds");
    QTest::newRow("absent") << QByteArray() << 0;
    QTest::newRow("off") << QByteArray("[Run]\r\nReconnectSeconds=0\r\n") << 0;
    QTest::newRow("ten seconds") << QByteArray("[Run]\r\nReconnectSeconds = 10\r\n") << 10;
    QTest::newRow("negative") << QByteArray("[Run]\r\nReconnectSeconds=-5\r\n") << 0;
    QTest::newRow("not a number") << QByteArray("[Run]\r\nReconnectSeconds=soon\r\n") << 0;
    QTest::newRow("beyond a day") << QByteArray("[Run]\r\nReconnectSeconds=999999999\r\n")
                                  << model::StationSettings::MaxReconnectSeconds;
}

void StationTest::reconnectSecondsAreReadSafely() {
    QFETCH(QByteArray, text);
    QFETCH(int, seconds);
    QCOMPARE(settingsOf(text).reconnectSeconds(), seconds);
}

void StationTest::alarmStreakIsReadSafely_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("streak");
    QTest::newRow("absent") << QByteArray() << 3;
    QTest::newRow("five") << QByteArray("[Quality]\r\nAlarmStreak = 5\r\n") << 5;
    QTest::newRow("one") << QByteArray("[Quality]\r\nAlarmStreak=1\r\n") << 1;
    QTest::newRow("zero") << QByteArray("[Quality]\r\nAlarmStreak=0\r\n") << 3;
    QTest::newRow("negative") << QByteArray("[Quality]\r\nAlarmStreak=-2\r\n") << 3;
    QTest::newRow("not a number") << QByteArray("[Quality]\r\nAlarmStreak=many\r\n") << 3;
}

void StationTest::alarmStreakIsReadSafely() {
    QFETCH(QByteArray, text);
    QFETCH(int, streak);
    QCOMPARE(settingsOf(text).alarmStreak(), streak);
}

void StationTest::qualityRulesAreReadAndTold_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<int>("baseline");
    QTest::addColumn<double>("lambda");
    QTest::addColumn<double>("l");
    QTest::addColumn<QString>("problem"); // the start of the one problem, or none
    QTest::newRow("absent") << QByteArray() << "streak,trend,shift,beyondLimit" << 25 << 0.2 << 3.0
                            << QString();
    QTest::newRow("chosen") << QByteArray("[Quality]\r\nRules = nelson1, nelson5,ewma\r\n"
                                          "BaselineCount=30\r\nEwmaLambda=0.1\r\nEwmaL=2.7\r\n")
                            << "nelson1,nelson5,ewma" << 30 << 0.1 << 2.7 << QString();
    QTest::newRow("unknown rule") << QByteArray("[Quality]\r\nRules=nelson1,nelson9\r\n")
                                  << "nelson1" << 25 << 0.2 << 3.0
                                  << "[Quality] Rules: unknown rule \"nelson9\"";
    QTest::newRow("lambda above 1")
        << QByteArray("[Quality]\r\nEwmaLambda=1.5\r\n") << "streak,trend,shift,beyondLimit" << 25
        << 0.2 << 3.0 << "[Quality] EwmaLambda: \"1.5\"";
    QTest::newRow("L not a number")
        << QByteArray("[Quality]\r\nEwmaL=wide\r\n") << "streak,trend,shift,beyondLimit" << 25
        << 0.2 << 3.0 << "[Quality] EwmaL: \"wide\"";
    QTest::newRow("baseline of one")
        << QByteArray("[Quality]\r\nBaselineCount=1\r\n") << "streak,trend,shift,beyondLimit" << 25
        << 0.2 << 3.0 << "[Quality] BaselineCount: \"1\"";
}

void StationTest::qualityRulesAreReadAndTold() {
    QFETCH(QByteArray, text);
    QFETCH(QString, rules);
    QFETCH(int, baseline);
    QFETCH(double, lambda);
    QFETCH(double, l);
    QFETCH(QString, problem);
    const model::StationSettings settings = settingsOf(text);
    QCOMPARE(station::ruleListText(settings.quality().rules), rules);
    QCOMPARE(settings.quality().baselineCount, baseline);
    QCOMPARE(settings.quality().ewmaLambda, lambda);
    QCOMPARE(settings.quality().ewmaL, l);
    if (problem.isEmpty()) {
        QCOMPARE(settings.problems(), QStringList());
    } else {
        QCOMPARE(settings.problems().size(), 1);
        QVERIFY2(settings.problems().front().startsWith(problem),
                 qPrintable(settings.problems().front()));
    }
}

// The marker of an unseen alarm stands beside the tabs of every sensor's display, inside it, on
// no control of it.
void StationTest::alarmMarkerCoversNoControl() {
    for (int n = 1; n <= station::SensorCount; ++n) {
        m_station->panels().sensorSub(n)->enable->setValue(1);
        configuration::ApplySensorEnable(m_station->window, n);
        app::ShowView(m_station->window, n <= 4 ? 1 : 2);
        ui::SensorDisplayPanel* display = m_station->panels().sensorDisplay(n);
        display->setAlarmMarked(true);
        QVERIFY(QTest::qWaitForWindowExposed(m_station->panels().mainWindow()));
        QVERIFY(display->alarm->isVisible());
        const QRect marker = display->alarm->geometry();
        QVERIFY(display->rect().contains(marker));
        const QTabBar* bar = display->tab->tabBar();
        for (int tab = 0; tab < bar->count(); ++tab)
            QVERIFY(
                !QRect(bar->mapTo(display, bar->tabRect(tab).topLeft()), bar->tabRect(tab).size())
                     .intersects(marker));
        for (QWidget* control : display->findChildren<QWidget*>()) {
            // The tab control holds the row the marker stands in; its tabs and pages are looked at.
            if (control == display->alarm || control == display->tab ||
                control->objectName().isEmpty() || control->objectName().startsWith("qt_") ||
                !control->isVisible())
                continue;
            const QRect area(control->mapTo(display, QPoint(0, 0)), control->size());
            QVERIFY2(!area.intersects(marker), qPrintable(control->objectName()));
        }
        // A sensor taken out of use shows only its name: the marker waits for its tabs.
        m_station->panels().sensorSub(n)->enable->setValue(0);
        configuration::ApplySensorEnable(m_station->window, n);
        QVERIFY(!display->alarm->isVisible());
        QVERIFY(display->isAlarmMarked());
    }
}

void StationTest::everyControlHasAnAccessibleName_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("check box") << "SENSSUBP_ENABLE"
                               << "In use";
    QTest::newRow("captioned text") << "SENSSUBP_NAME"
                                    << "Name";
    QTest::newRow("link field") << "SENSSUBP_IPADDRESS"
                                << "Server";
    QTest::newRow("question") << "PRODPARAP_PARAM_7"
                              << "Question 7";
    QTest::newRow("directory") << "OUTPUTP_DIRECTORY"
                               << "Directory";
    QTest::newRow("ring") << "RECCONFP_MODE"
                          << "Recording mode";
    QTest::newRow("combo") << "COMCONFP_SERVER"
                           << "Server";
    QTest::newRow("button") << "COMCONFP_TRY"
                            << "Try to Connect";
    QTest::newRow("password") << "PASSWORDP_PASSWORD"
                              << "Enter the password and press Enter:";
    QTest::newRow("value display") << "SENSDISPP_DELTAC"
                                   << "Delta C";
    QTest::newRow("without a caption") << "SENSDISPP_TAB"
                                       << "SENSDISPP_TAB";
}

void StationTest::everyControlHasAnAccessibleName() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    ui::PanelTree& panels = m_station->panels();
    QList<QWidget*> panelWindows{panels.mainWindow()};
    for (ui::PopupPanel* popup : panels.popups())
        panelWindows << popup;
    const QRegularExpression controlName(QStringLiteral("^[A-Z][A-Z0-9]*P_[A-Z0-9_]+$"));
    QWidget* found = nullptr;
    for (QWidget* window : panelWindows)
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!controlName.match(widget->objectName()).hasMatch())
                continue;
            // A text display is read by what it shows.
            if (qobject_cast<QLabel*>(widget))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(widget->objectName()));
            if (!found && widget->objectName() == control)
                found = widget;
        }
    QVERIFY(found);
    // On Linux a selector reports its choice as its name (its caption comes by a relation); the
    // name the station gives it is its own.
    QCOMPARE(found->accessibleName(), name);
}

QTEST_MAIN(StationTest)
#include "tst_station.moc"
