// The rules of the configuration panels, on the real panels.

#include "AssistiveTechnology.h"
#include "TestStation.h"
#include "configuration/ConfigurationFiles.h"
#include "configuration/ConfigurationPanelActions.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TextIndicator.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <functional>

// What the operator does through assistive technology, and what the station must make of it.
using AssistiveAct = std::function<bool(ui::PanelTree&)>;
using StationCheck = std::function<bool(TestStation&)>;
Q_DECLARE_METATYPE(AssistiveAct)
Q_DECLARE_METATYPE(StationCheck)

namespace {

// The operator types a text into a field and presses Enter.
void commitText(ui::TextField* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The operator picks the option of a ring that stands for `value`, with the keyboard.
void choose(ui::Ring* ring, int value) {
    const int index = ring->findData(value);
    QVERIFY(index >= 0);
    const bool fromAbove = index > 0;
    ring->setValue(ring->itemData(fromAbove ? index - 1 : index + 1).toInt());
    QTest::keyClick(ring, fromAbove ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(ring->value(), value);
}

// Sets a check box from code, then lets the operator click it into the wanted state.
void clickTo(ui::CheckBox* box, bool ticked) {
    box->setValue(ticked ? 0 : 1);
    box->click();
    QCOMPARE(box->value(), ticked ? 1 : 0);
}

QList<QWidget*> sensorDisplays(ui::PanelTree& panels, int sensor) {
    ui::SensorDisplayPanel* d = panels.sensorDisplay(sensor);
    ui::OverviewPanel* o = panels.overview(sensor);
    return {d->count, d->setXs,  d->setYi, d->setIntM, d->xs,     d->yi,
            d->intM,  d->deltaC, d->tab,   d->status,  o->deltaC, o->color};
}

} // namespace

class ConfigurationPanelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void enablingASlotShowsItsLinkFields_data();
    void enablingASlotShowsItsLinkFields();
    void disablingASlotHidesItsFieldsAndDisplays();
    void linkAddressesArePublished();
    void sensorNamesAreValidatedAndPublished();
    void productParameterWithForbiddenSignWarns();
    void toleranceCommitReachesTheStation();
    void productParameterSwitchDimsAndClears();
    void savingSwitchShowsTheOutputControls_data();
    void savingSwitchShowsTheOutputControls();
    void namingBoxesStayOpposite_data();
    void namingBoxesStayOpposite();
    void recordModeShowsItsFields_data();
    void recordModeShowsItsFields();
    void unknownRecordModeChangesNothing();
    void refreshAfterLoadLeavesConsistentNaming();
    void configureMenuOpensEachPanel_data();
    void configureMenuOpensEachPanel();
    void directoryDialogFillsTheDirectory_data();
    void directoryDialogFillsTheDirectory();
    void rightClickDoesNothing();
    void assistiveChangesReachTheirCallbacks_data();
    void assistiveChangesReachTheirCallbacks();

private:
    ui::PanelTree& panels() { return m_station->panels(); }
    window::StationWindow& window() { return m_station->window; }
    model::StationModel& model() { return m_station->model; }
    std::unique_ptr<TestStation> m_station;
};

void ConfigurationPanelsTest::init() {
    m_station = std::make_unique<TestStation>();
    QVERIFY(m_station->start());
}

void ConfigurationPanelsTest::cleanup() {
    QCOMPARE(m_station->popups.pendingAnswers(), 0);
    m_station.reset();
}

void ConfigurationPanelsTest::enablingASlotShowsItsLinkFields_data() {
    QTest::addColumn<int>("protocol");
    QTest::newRow("RS-232") << 0;
    QTest::newRow("TCP/IP") << 1;
    QTest::newRow("unknown kind counts as TCP/IP") << 7;
}

void ConfigurationPanelsTest::enablingASlotShowsItsLinkFields() {
    QFETCH(int, protocol);
    ui::SensorSubPanel* sub = panels().sensorSub(3);
    ui::SensorDisplayPanel* display = panels().sensorDisplay(3);
    sub->protocol->setValue(protocol);
    clickTo(sub->enable, true);

    const bool serial = protocol == 0;
    for (QWidget* shown : {static_cast<QWidget*>(sub->name), static_cast<QWidget*>(sub->deltaCTol),
                           static_cast<QWidget*>(sub->comm)})
        QVERIFY(!shown->isHidden());
    QCOMPARE(sub->comPort->isHidden(), !serial);
    QCOMPARE(sub->baudRate->isHidden(), !serial);
    QCOMPARE(sub->ipAddress->isHidden(), serial);
    QCOMPARE(sub->portNumber->isHidden(), serial);
    QCOMPARE(display->comPort->isHidden(), !serial);
    QCOMPARE(display->server->isHidden(), serial);
    for (QWidget* widget : sensorDisplays(panels(), 3))
        QVERIFY2(!widget->isHidden(), qPrintable(widget->objectName()));
    QVERIFY(model().sensor(3).inUse);
    QCOMPARE(model().sensor(3).link.linkKind, static_cast<station::LinkKind>(protocol));
    // Only slot 3 changed.
    QVERIFY(panels().sensorSub(4)->name->isHidden());
    QVERIFY(!model().sensor(4).inUse);
}

void ConfigurationPanelsTest::disablingASlotHidesItsFieldsAndDisplays() {
    ui::SensorSubPanel* sub = panels().sensorSub(5);
    sub->protocol->setValue(1);
    clickTo(sub->enable, true);
    panels().sensorDisplay(5)->noData->show();
    panels().overview(5)->noData->show();
    clickTo(sub->enable, false);

    for (QWidget* hidden :
         QList<QWidget*>{sub->name, sub->deltaCTol, sub->comm, sub->comPort, sub->baudRate,
                         sub->ipAddress, sub->portNumber, panels().sensorDisplay(5)->comPort,
                         panels().sensorDisplay(5)->server, panels().sensorDisplay(5)->noData,
                         panels().overview(5)->noData} +
             sensorDisplays(panels(), 5))
        QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
    for (QWidget* shown : {static_cast<QWidget*>(sub->label), static_cast<QWidget*>(sub->enable),
                           static_cast<QWidget*>(sub->protocol),
                           static_cast<QWidget*>(panels().sensorDisplay(5)->name)})
        QVERIFY2(!shown->isHidden(), qPrintable(shown->objectName()));
    QVERIFY(!model().sensor(5).inUse);
}

void ConfigurationPanelsTest::linkAddressesArePublished() {
    for (int sensor = 1; sensor <= 8; ++sensor) {
        panels().sensorSub(sensor)->comPort->setValue(sensor + 10);
        panels().sensorSub(sensor)->ipAddress->setText(QStringLiteral("host-%1").arg(sensor));
    }
    configuration::PublishLinkAddresses(window());
    for (int sensor = 1; sensor <= 8; ++sensor) {
        QCOMPARE(model().sensor(sensor).link.comPort, sensor + 10);
        QCOMPARE(model().sensor(sensor).link.serverName, QStringLiteral("host-%1").arg(sensor));
        QCOMPARE(panels().sensorDisplay(sensor)->comPort->value(), sensor + 10);
        QCOMPARE(panels().sensorDisplay(sensor)->server->text(),
                 QStringLiteral("host-%1").arg(sensor));
    }
}

void ConfigurationPanelsTest::sensorNamesAreValidatedAndPublished() {
    ui::PanelTree& tree = panels();
    commitText(tree.sensorSub(2)->name, QStringLiteral("Belt B"));
    QCOMPARE(tree.sensorDisplay(2)->name->text(), QStringLiteral("Belt B"));
    QCOMPARE(tree.overview(2)->name->text(), QStringLiteral("Belt B"));

    // A rejected name stays in its field; the displays keep the name they had.
    m_station->popups.acknowledgeMessage();
    commitText(tree.sensorSub(2)->name, QStringLiteral("Belt:C"));
    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records()[0].title, QStringLiteral("ATTENTION!"));
    QCOMPARE(m_station->popups.records()[0].text,
             QStringLiteral("Don't use the signs / \\ : . * ? \" < > |"));
    QCOMPARE(tree.sensorSub(2)->name->text(), QStringLiteral("Belt:C"));
    QCOMPARE(tree.sensorDisplay(2)->name->text(), QStringLiteral("Belt B"));

    // A clean name in any slot publishes all eight, the rejected one included.
    commitText(tree.sensorSub(7)->name, QStringLiteral("Seven"));
    QCOMPARE(tree.sensorDisplay(7)->name->text(), QStringLiteral("Seven"));
    QCOMPARE(tree.sensorDisplay(2)->name->text(), QStringLiteral("Belt:C"));
    QCOMPARE(tree.overview(2)->name->text(), QStringLiteral("Belt:C"));
}

void ConfigurationPanelsTest::productParameterWithForbiddenSignWarns() {
    const QString signs = QStringLiteral("/\\:.*?\"<>|");
    ui::TextField* field = panels().productParameterPanel()->paramOf(4);
    field->setEnabled(true);
    for (QChar sign : signs) {
        m_station->popups.acknowledgeMessage();
        commitText(field, QStringLiteral("A") + sign + QStringLiteral("B"));
        QCOMPARE(field->text(), QStringLiteral("A") + sign + QStringLiteral("B"));
    }
    commitText(field, QStringLiteral("Clean value 12"));
    QCOMPARE(m_station->popups.records().size(), signs.size());
    for (const auto& record : m_station->popups.records())
        QCOMPARE(record.text, configuration::forbiddenSignsWarning());
}

void ConfigurationPanelsTest::toleranceCommitReachesTheStation() {
    ui::NumericField* field = panels().sensorSub(6)->deltaCTol;
    field->setValue(-17);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(model().sensor(6).deltaCTolerance, -17);
}

void ConfigurationPanelsTest::productParameterSwitchDimsAndClears() {
    ui::ProductParameterPanel* prodparap = panels().productParameterPanel();
    ui::OutputFilePanel* outputp = panels().outputFilePanel();
    clickTo(prodparap->enableOf(4), true);
    QVERIFY(prodparap->paramOf(4)->isEnabled());
    QVERIFY(outputp->useParamOf(4)->isEnabled());
    QCOMPARE(model().productParameter(4).enabled, 1);
    outputp->useParamOf(4)->setValue(1);

    clickTo(prodparap->enableOf(4), false);
    QVERIFY(!prodparap->paramOf(4)->isEnabled());
    QVERIFY(!outputp->useParamOf(4)->isEnabled());
    QCOMPARE(outputp->useParamOf(4)->value(), 0);
    QCOMPARE(model().productParameter(4).enabled, 0);

    clickTo(prodparap->enableOf(4), true);
    QVERIFY(prodparap->paramOf(4)->isEnabled());
    QVERIFY(outputp->useParamOf(4)->isEnabled());
    QCOMPARE(outputp->useParamOf(4)->value(), 0); // not brought back
    // The other parameters are as they were: off and dimmed.
    QVERIFY(!prodparap->paramOf(5)->isEnabled());
}

void ConfigurationPanelsTest::savingSwitchShowsTheOutputControls_data() {
    QTest::addColumn<bool>("saving");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("off, automatic") << false << true;
    QTest::newRow("off, manual") << false << false;
    QTest::newRow("on, automatic") << true << true;
    QTest::newRow("on, manual") << true << false;
}

void ConfigurationPanelsTest::savingSwitchShowsTheOutputControls() {
    QFETCH(bool, saving);
    QFETCH(bool, automatic);
    ui::OutputFilePanel* outputp = panels().outputFilePanel();
    outputp->nameAuto->setValue(automatic);
    outputp->nameManual->setValue(!automatic);
    clickTo(outputp->saveToFile, !saving);
    clickTo(outputp->saveToFile, saving);

    QList<QWidget*> controls{outputp->selectDir,  outputp->directory, outputp->extension,
                             outputp->nameManual, outputp->nameAuto,  outputp->dataCaption};
    for (ui::CheckBox* box : outputp->saveData)
        controls << box;
    for (QWidget* control : controls)
        QCOMPARE(control->isHidden(), !saving);
    for (ui::CheckBox* box : outputp->useParam)
        QCOMPARE(box->isHidden(), !(saving && automatic));
    QVERIFY(!outputp->saveToFile->isHidden());
    QCOMPARE(model().runSettings().saveData, saving ? 1 : 0);
}

void ConfigurationPanelsTest::namingBoxesStayOpposite_data() {
    QTest::addColumn<bool>("clickManual"); // which box the operator clicks
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("automaticAfter");
    QTest::newRow("tick manual") << true << true << false;
    QTest::newRow("untick manual") << true << false << true;
    QTest::newRow("tick automatic") << false << true << true;
    QTest::newRow("untick automatic") << false << false << false;
}

void ConfigurationPanelsTest::namingBoxesStayOpposite() {
    QFETCH(bool, clickManual);
    QFETCH(bool, ticked);
    QFETCH(bool, automaticAfter);
    ui::OutputFilePanel* outputp = panels().outputFilePanel();
    clickTo(outputp->saveToFile, true);
    clickTo(clickManual ? outputp->nameManual : outputp->nameAuto, ticked);
    QCOMPARE(outputp->nameAuto->value(), automaticAfter ? 1 : 0);
    QCOMPARE(outputp->nameManual->value(), automaticAfter ? 0 : 1);
    for (ui::CheckBox* box : outputp->useParam)
        QCOMPARE(box->isHidden(), !automaticAfter);

    // With saving off the parameter boxes stay hidden whatever the naming.
    clickTo(outputp->saveToFile, false);
    clickTo(outputp->nameAuto, true);
    for (ui::CheckBox* box : outputp->useParam)
        QVERIFY(box->isHidden());
}

void ConfigurationPanelsTest::recordModeShowsItsFields_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("interval");
    QTest::addColumn<bool>("count");
    QTest::newRow("fixed number") << 0 << true << true;
    QTest::newRow("until stopped") << 1 << true << false;
    QTest::newRow("continuous") << 2 << false << false;
}

void ConfigurationPanelsTest::recordModeShowsItsFields() {
    QFETCH(int, mode);
    QFETCH(bool, interval);
    QFETCH(bool, count);
    ui::RecordModePanel* recconfp = panels().recordModePanel();
    for (int before : {2, 0, 1}) {
        if (before == mode)
            continue;
        choose(recconfp->mode, before);
        choose(recconfp->mode, mode);
        QCOMPARE(recconfp->interval->isHidden(), !interval);
        QCOMPARE(recconfp->count->isHidden(), !count);
    }
}

void ConfigurationPanelsTest::unknownRecordModeChangesNothing() {
    ui::RecordModePanel* recconfp = panels().recordModePanel();
    choose(recconfp->mode, 1);
    recconfp->mode->setValue(65539); // as a file may set it; its low 16 bits make 3
    configuration::ApplyRecordMode(window());
    QVERIFY(!recconfp->interval->isHidden());
    QVERIFY(recconfp->count->isHidden());
    recconfp->mode->setValue(65538); // 2 in its low 16 bits
    configuration::ApplyRecordMode(window());
    QVERIFY(recconfp->interval->isHidden());
}

void ConfigurationPanelsTest::refreshAfterLoadLeavesConsistentNaming() {
    // Both naming boxes 0 in a file gives manual naming; boxes of parameters off are cleared.
    configuration::Configuration loaded = configuration::defaultConfiguration();
    loaded.output.saveToFile = true;
    loaded.output.useParameter.fill(true);
    loaded.parameters[2].enable = true;
    configuration::showConfiguration(panels(), loaded);
    configuration::RefreshConfigurationState(window());
    ui::OutputFilePanel* outputp = panels().outputFilePanel();
    QCOMPARE(outputp->nameManual->value(), 1);
    QCOMPARE(outputp->nameAuto->value(), 0);
    for (int n = 1; n <= 10; ++n) {
        QCOMPARE(outputp->useParamOf(n)->value(), n == 3 ? 1 : 0);
        QCOMPARE(outputp->useParamOf(n)->isEnabled(), n == 3);
        QVERIFY(outputp->useParamOf(n)->isHidden());
    }
    QVERIFY(!outputp->directory->isHidden());
}

void ConfigurationPanelsTest::configureMenuOpensEachPanel_data() {
    QTest::addColumn<int>("item");
    QTest::newRow("sensors") << 0;
    QTest::newRow("product parameters") << 1;
    QTest::newRow("output file") << 2;
    QTest::newRow("record mode") << 3;
}

void ConfigurationPanelsTest::configureMenuOpensEachPanel() {
    QFETCH(int, item);
    const ui::MainMenuBar& menu = panels().menuBar();
    QAction* items[] = {menu.configureSensors, menu.configureProductParameters,
                        menu.configureOutputFile, menu.configureRecordMode};
    ui::PopupPanel* popups[] = {panels().sensorConfigPanel(), panels().productParameterPanel(),
                                panels().outputFilePanel(), panels().recordModePanel()};
    ui::PopupPanel* panel = popups[item];
    items[item]->trigger();
    QVERIFY(panel->isVisible());
    for (ui::PopupPanel* other : popups)
        QCOMPARE(other->isVisible(), other == panel);

    // Closing reminds the operator to save, changes nothing and takes the panel down.
    const configuration::Configuration before = configuration::readConfigurationPanels(panels());
    m_station->popups.acknowledgeMessage();
    panel->close();
    QVERIFY(!panel->isVisible());
    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records()[0].title, QStringLiteral("INFO!"));
    QCOMPARE(m_station->popups.records()[0].text,
             QStringLiteral("Configuration datas have been recognised. \n"
                            "Do not forget to save the configurations to file."));
    QVERIFY(configuration::readConfigurationPanels(panels()) == before);
}

void ConfigurationPanelsTest::directoryDialogFillsTheDirectory_data() {
    QTest::addColumn<std::optional<QString>>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("warned");
    QTest::newRow("chosen") << std::optional<QString>(QStringLiteral("/data/runs")) << "/data/runs"
                            << false;
    QTest::newRow("cancelled") << std::optional<QString>() << "D:" << false;
    QTest::newRow("255 characters")
        << std::optional<QString>("/" + QString(254, 'd')) << "/" + QString(254, 'd') << false;
    QTest::newRow("longer than the field")
        << std::optional<QString>("/" + QString(255, 'd')) << "D:" << true;
}

void ConfigurationPanelsTest::directoryDialogFillsTheDirectory() {
    QFETCH(std::optional<QString>, chosen);
    QFETCH(QString, expected);
    QFETCH(bool, warned);
    ui::OutputFilePanel* outputp = panels().outputFilePanel();
    clickTo(outputp->saveToFile, true);
    m_station->popups.answerDirectorySelect(chosen);
    if (warned)
        m_station->popups.acknowledgeMessage();
    outputp->selectDir->click();
    QCOMPARE(outputp->directory->text(), expected);
    const auto& records = m_station->popups.records();
    QCOMPARE(records.first().kind, ui::PopupKind::DirectorySelect);
    QCOMPARE(records.first().title, QStringLiteral("Select Directory"));
    QCOMPARE(records.size(), warned ? 2 : 1);
    if (warned)
        QCOMPARE(records.last().title, QStringLiteral("ATTENTION!"));
}

void ConfigurationPanelsTest::rightClickDoesNothing() {
    // Only commits count: a right click on a box neither changes it nor runs its rule.
    ui::SensorSubPanel* sub = panels().sensorSub(1);
    sub->enable->setValue(1);
    QTest::mouseClick(sub->enable, Qt::RightButton);
    QVERIFY(sub->name->isHidden());
    QTest::mouseClick(panels().productParameterPanel()->paramOf(1), Qt::RightButton);
    QCOMPARE(m_station->popups.records().size(), 0);
}

void ConfigurationPanelsTest::assistiveChangesReachTheirCallbacks_data() {
    QTest::addColumn<AssistiveAct>("act");
    QTest::addColumn<StationCheck>("check");
    QTest::newRow("sensor enabled")
        << AssistiveAct([](ui::PanelTree& p) { return assistive::toggle(p.sensorSub(3)->enable); })
        << StationCheck([](TestStation& s) {
               return !s.panels().sensorSub(3)->name->isHidden() &&
                      !s.panels().sensorDisplay(3)->tab->isHidden() && s.model.sensor(3).inUse;
           });
    QTest::newRow("sensor named") << AssistiveAct([](ui::PanelTree& p) {
        return assistive::setText(p.sensorSub(2)->name, QStringLiteral("Belt B"));
    }) << StationCheck([](TestStation& s) {
        return s.panels().sensorDisplay(2)->name->text() == QStringLiteral("Belt B") &&
               s.panels().overview(2)->name->text() == QStringLiteral("Belt B");
    });
    QTest::newRow("tolerance set") << AssistiveAct([](ui::PanelTree& p) {
        return assistive::setValue(p.sensorSub(1)->deltaCTol, 25);
    }) << StationCheck([](TestStation& s) { return s.model.sensor(1).deltaCTolerance == 25; });
    QTest::newRow("product parameter switched on") << AssistiveAct([](ui::PanelTree& p) {
        return assistive::toggle(p.productParameterPanel()->enableOf(4));
    }) << StationCheck([](TestStation& s) {
        return !ui::isDimmed(s.panels().productParameterPanel()->paramOf(4)) &&
               s.model.productParameter(4).enabled == 1;
    });
    QTest::newRow("saving switched on") << AssistiveAct([](ui::PanelTree& p) {
        return assistive::toggle(p.outputFilePanel()->saveToFile);
    }) << StationCheck([](TestStation& s) {
        return !s.panels().outputFilePanel()->directory->isHidden() &&
               s.model.runSettings().saveData == 1;
    });
    QTest::newRow("manual naming cleared") << AssistiveAct([](ui::PanelTree& p) {
        return assistive::toggle(p.outputFilePanel()->nameManual);
    }) << StationCheck([](TestStation& s) {
        return s.panels().outputFilePanel()->nameAuto->value() == 1;
    });
    QTest::newRow("communication button pressed")
        << AssistiveAct([](ui::PanelTree& p) { return assistive::press(p.sensorSub(1)->comm); })
        << StationCheck([](TestStation& s) {
               return ui::waitUntil([&s] { return s.panels().communicationPanel()->isVisible(); },
                                    ui::Deadline::in(5.0));
           });
    QTest::newRow("server typed") << AssistiveAct([](ui::PanelTree& p) {
        return assistive::setText(p.communicationPanel()->server, QStringLiteral("10.0.0.9"));
    }) << StationCheck([](TestStation& s) {
        return s.panels().communicationPanel()->server->itemText(0) == QStringLiteral("10.0.0.9");
    });
}

void ConfigurationPanelsTest::assistiveChangesReachTheirCallbacks() {
    QFETCH(AssistiveAct, act);
    QFETCH(StationCheck, check);
    QVERIFY(act(panels()));
    QVERIFY(check(*m_station));
}

QTEST_MAIN(ConfigurationPanelsTest)
#include "tst_configurationpanels.moc"
