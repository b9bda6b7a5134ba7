// The toolkit layer: scripted popups, waiting, control events, the typed controls and the
// display refresh.

#include "AssistiveTechnology.h"
#include "ShownDisplay.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/NumericIndicator.h"
#include "ui/controls/PasswordField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"
#include "ui/panels/Panel.h"
#include "ui/popups/ScriptedPopupService.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/DisplayRefresh.h"
#include "ui/toolkit/Toolkit.h"
#include "ui/toolkit/Waiting.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using ui::ControlEvent;
using ui::PopupKind;

// Makes the enum storable in a QVariant, which is how Qt Test carries the values of a data column.
// The lists of expected events in controlEvents_data build on it.
Q_DECLARE_METATYPE(ui::ControlEvent)

class ToolkitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scriptedPopupsAnswerInOrderAndRecord();
    void scriptedPopupsReportWhatNothingAnswers();
    void scriptedPrinterSelectWritesPdf();

    void waitEndsWhenAnEventSatisfiesTheCondition();
    void waitEndsAtItsDeadline();
    void waitSleepsBetweenEvents();
    void pauseProcessesEvents();

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row, so both names must change together.
    void controlEvents_data();
    void controlEvents();
    void valuesSetFromCodeNeverCommit();
    void assistiveTechnologyCommits_data();
    void assistiveTechnologyCommits();
    void indicatorsTakeNoAssistiveChanges();

    void ringKeepsAValueOutsideItsOptions();
    void passwordFieldMasksAndLimits();
    void captionFollowsItsControl();

    void onePassRefreshesEveryWaitingDisplayOnce();
    void aDisplayGoneBeforeItsPassIsLeftOut();
    void indicatorShowsTheLastOfABurst_data();
    void indicatorShowsTheLastOfABurst();
    void hiddenIndicatorCatchesUpWhenLookedAt_data();
    void hiddenIndicatorCatchesUpWhenLookedAt();
    void indicatorFieldLooksLikeAReadOnlyLineEdit_data();
    void indicatorFieldLooksLikeAReadOnlyLineEdit();
    void indicatorFieldReadsAsItsCaptionAndValue();
};

Q_DECLARE_METATYPE(QList<double>)

namespace {

// How a hidden display is brought up to date.
enum class LookedAt { Shown, Grabbed, Flushed };

} // namespace

// Has to stand outside the unnamed namespace, because the macro specialises a template that lives
// at global scope.
Q_DECLARE_METATYPE(LookedAt)

void ToolkitTest::scriptedPopupsAnswerInOrderAndRecord() {
    // The answers are queued first, and each call below takes the next one. The order of the
    // script must therefore match the order of the calls.
    ui::ScriptedPopupService popups;
    popups.acknowledgeMessage();
    popups.answerConfirm(true);
    // Longer than the prompt below allows: with a limit of 3, "Kim and more" comes back as "Kim".
    popups.answerPrompt(QStringLiteral("Kim and more"));
    popups.answerFileSelect(QStringLiteral("/tmp/run.txt"));
    // An empty optional scripts a selection that ends without a path, and selectDirectory hands it
    // back as it is.
    popups.answerDirectorySelect(std::nullopt);

    popups.message(QStringLiteral("INFO!"), QStringLiteral("Recording aborted."));
    QVERIFY(popups.confirm(QStringLiteral("ATTENTION!"), QStringLiteral("Go on?")));
    QCOMPARE(
        popups.prompt(QStringLiteral("Insert Product Parameter"), QStringLiteral("Operator"), 3),
        QStringLiteral("Kim"));
    ui::FileSelectRequest request;
    request.title = QStringLiteral("config");
    request.defaultName = QStringLiteral("config.cfg");
    QCOMPARE(popups.selectFile(request), std::optional<QString>(QStringLiteral("/tmp/run.txt")));
    QCOMPARE(popups.selectDirectory(QStringLiteral("Select Directory"), QString()), std::nullopt);

    // Five answers met five calls of the matching kinds, so nothing is left in the queue and
    // nothing was counted as a failure.
    QCOMPARE(popups.pendingAnswers(), 0);
    QCOMPARE(popups.failures(), 0);
    const auto records = popups.records();
    // QCOMPARE leaves the test when it fails, so this check also keeps the indexing below within
    // the list.
    QCOMPARE(records.size(), 5);
    const QList<PopupKind> kinds = {PopupKind::Message, PopupKind::Confirm, PopupKind::Prompt,
                                    PopupKind::FileSelect, PopupKind::DirectorySelect};
    for (int i = 0; i < records.size(); ++i)
        QCOMPARE(records[i].kind, kinds[i]);
    QCOMPARE(records[0].title, QStringLiteral("INFO!"));
    QCOMPARE(records[0].text, QStringLiteral("Recording aborted."));
    QCOMPARE(records[2].text, QStringLiteral("Operator"));
    // A file selection is recorded with its request, so a test can check what was proposed to the
    // user as well as the title.
    QCOMPARE(records[3].fileRequest.defaultName, QStringLiteral("config.cfg"));
}

void ToolkitTest::scriptedPopupsReportWhatNothingAnswers() {
    ui::ScriptedPopupService popups;
    QStringList reports;
    // The handler fills a list owned by the test, and is set before the first popup so that both
    // failures reach it.
    popups.setFailureHandler([&](const QString& description) { reports << description; });

    // The script is still empty here, so this message is the first failure.
    popups.message(QStringLiteral("ATTENTION!"), QStringLiteral("Can not create Output File."));
    popups.answerPrompt(QStringLiteral("yes"));
    // A question answered with the wrong kind of answer is refused: the cautious "no".
    QVERIFY(!popups.confirm(QStringLiteral("ATTENTION!"), QStringLiteral("Delete?")));

    // One failure is the message that found no answer, the other the confirmation that found a
    // prompt answer at the front of the queue.
    QCOMPARE(popups.failures(), 2);
    QCOMPARE(reports.size(), 2);
    QVERIFY(reports[0].contains(QStringLiteral("Can not create Output File.")));
    // The second report mentions the kind of the waiting answer, which tells the reader of a
    // failed test where script and calls went apart.
    QVERIFY(reports[1].contains(QStringLiteral("prompt")));
    // The answer of the wrong kind is not used up. It stays queued for a later prompt.
    QCOMPARE(popups.pendingAnswers(), 1);
    // A popup that nothing answers is still recorded, but marked as unanswered.
    QVERIFY(!popups.records()[0].answered);
}

void ToolkitTest::scriptedPrinterSelectWritesPdf() {
    ui::ScriptedPopupService popups;
    // The path becomes the output file of the printer, and the empty optional after it makes the
    // second selection return false. Nothing is painted in this test, so only the setup of the
    // printer is checked.
    popups.answerPrinterSelect(QStringLiteral("/tmp/report.pdf"));
    popups.answerPrinterSelect(std::nullopt);
    QPrinter printer;
    QVERIFY(popups.selectPrinter(printer));
    QCOMPARE(printer.outputFormat(), QPrinter::PdfFormat);
    QCOMPARE(printer.outputFileName(), QStringLiteral("/tmp/report.pdf"));
    QVERIFY(!popups.selectPrinter(printer));
}

void ToolkitTest::waitEndsWhenAnEventSatisfiesTheCondition() {
    bool ticked = false;
    // The timer can fire only while events are processed, so the flag turns true only if the wait
    // runs them. The deadline of 30 seconds is far beyond the 20 milliseconds needed, and the true
    // result means the condition ended the wait.
    QTimer::singleShot(20, [&] { ticked = true; });
    QVERIFY(ui::waitUntil([&] { return ticked; }, ui::Deadline::in(30.0)));

    ticked = false;
    QTimer::singleShot(20, [&] { ticked = true; });
    // Without a deadline only the condition can end the wait. The flag has to be cleared before
    // this second timer is started, or the wait would end at once on the old value.
    ui::waitUntil([&] { return ticked; });
    QVERIFY(ticked);
}

void ToolkitTest::waitEndsAtItsDeadline() {
    const ui::Deadline deadline = ui::Deadline::in(0.05);
    // False tells the caller that time ran out before the condition held. The deadline is kept in
    // a variable so that the next line can ask the same one whether it has passed.
    QVERIFY(!ui::waitUntil([] { return false; }, deadline));
    QVERIFY(deadline.passed());

    // A deadline counted from an earlier start that has already passed still allows one pass of
    // event processing, which may satisfy the condition.
    bool delivered = false;
    // A queued call is only posted here and runs when events are next processed, so the flag is
    // surely still false when the wait begins.
    QMetaObject::invokeMethod(
        this, [&] { delivered = true; }, Qt::QueuedConnection);
    // Counted from ten seconds ago with three seconds allowed, this deadline passed seven seconds
    // before the call.
    QVERIFY(ui::waitUntil([&] { return delivered; },
                          ui::Deadline::after(ui::monotonicSeconds() - 10, 3.0)));
}

void ToolkitTest::waitSleepsBetweenEvents() {
    // With nothing happening, a spinning wait would check its condition many thousand times.
    int checks = 0;
    // The condition never holds, so the wait lasts its full 0.2 seconds and the counter shows how
    // often it woke up.
    ui::waitUntil(
        [&] {
            ++checks;
            return false;
        },
        ui::Deadline::in(0.2));
    // Fewer than 100 checks in 0.2 seconds means more than 2 milliseconds between them on average.
    // The bound is loose so that a few unrelated events may wake the wait without failing the
    // test.
    QVERIFY2(checks < 100, qPrintable(QStringLiteral("condition checked %1 times").arg(checks)));
}

void ToolkitTest::pauseProcessesEvents() {
    bool delivered = false;
    QMetaObject::invokeMethod(
        this, [&] { delivered = true; }, Qt::QueuedConnection);
    // Even a pause of no length has to process the events already posted, or code that pauses in a
    // loop with zero would starve the interface.
    ui::pauseFor(0.0);
    QVERIFY(delivered);
}

enum class Control { CheckBox, Button, LineEdit, Text, Numeric, Ring, Combo, Password, Indicator };

// A control of the given kind on a panel.
QWidget* makeControl(Control control, QWidget* panel) {
    // The panel becomes the parent and so deletes the control. Callers keep a plain pointer that
    // is valid as long as the panel is.
    switch (control) {
    case Control::CheckBox:
        return new ui::CheckBox(QStringLiteral("In use"), panel);
    case Control::Button:
        return new QPushButton(QStringLiteral("Try"), panel);
    case Control::LineEdit:
        return new QLineEdit(panel);
    case Control::Text:
        return new ui::TextField(99, ui::TextField::CommitOn::EnterOrLeaving, panel);
    case Control::Numeric:
        return new ui::NumericField(0, 100, panel);
    case Control::Ring: {
        // Two options, so that the Down key in the "ring key" row has an entry to move to.
        auto* ring = new ui::Ring(panel);
        ring->addOption(QStringLiteral("RS-232"), 0);
        ring->addOption(QStringLiteral("TCP/IP"), 1);
        return ring;
    }
    case Control::Combo:
        return new ui::ComboTextField(255, panel);
    case Control::Password:
        return new ui::PasswordField(panel);
    case Control::Indicator:
        return new ui::NumericIndicator(QStringLiteral("Delta C"), panel);
    }
    return nullptr;
}
enum class Action { LeftClick, RightClick, Enter, StepUp, KeyDown };

// Each row lists the exact events in order, so an extra event fails as surely as a missing one. A
// left click on a check box or button gives LeftClick before Commit, while a right click gives no
// Commit.
void ToolkitTest::controlEvents_data() {
    QTest::addColumn<Control>("control");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QList<ControlEvent>>("expected");
    using E = ControlEvent;
    QTest::newRow("check box click")
        << Control::CheckBox << Action::LeftClick << QList<E>{E::LeftClick, E::Commit};
    QTest::newRow("button click") << Control::Button << Action::LeftClick
                                  << QList<E>{E::LeftClick, E::Commit};
    QTest::newRow("button right click")
        << Control::Button << Action::RightClick << QList<E>{E::RightClick};
    QTest::newRow("text Enter") << Control::LineEdit << Action::Enter << QList<E>{E::Commit};
    QTest::newRow("text field Enter") << Control::Text << Action::Enter << QList<E>{E::Commit};
    QTest::newRow("text right click")
        << Control::LineEdit << Action::RightClick << QList<E>{E::RightClick};
    QTest::newRow("numeric arrow") << Control::Numeric << Action::StepUp << QList<E>{E::Commit};
    QTest::newRow("numeric Enter") << Control::Numeric << Action::Enter << QList<E>{E::Commit};
    // The click lands on the line edit inside the field, yet must be reported as an event of the
    // field itself.
    QTest::newRow("numeric right click on its text")
        << Control::Numeric << Action::RightClick << QList<E>{E::RightClick};
    QTest::newRow("ring key") << Control::Ring << Action::KeyDown << QList<E>{E::Commit};
    QTest::newRow("combo Enter") << Control::Combo << Action::Enter << QList<E>{E::Commit};
    QTest::newRow("password Enter") << Control::Password << Action::Enter << QList<E>{E::Commit};
    QTest::newRow("indicator caption right click")
        << Control::Indicator << Action::RightClick << QList<E>{E::RightClick};
}

void ToolkitTest::controlEvents() {
    QFETCH(Control, control);
    QFETCH(Action, action);
    QFETCH(QList<ControlEvent>, expected);

    // Outlives the panel: closing it moves the focus, and a field that loses it still commits.
    QList<ControlEvent> events;
    QWidget panel;
    QWidget* widget = makeControl(control, &panel);
    QWidget* input = widget; // where keys and clicks land
    // QTest delivers input straight to the widget it is given and does not look for the child
    // under the pointer. For controls built from several widgets, the inner one has to be found
    // first.
    if (control == Control::Numeric || control == Control::Combo)
        input = widget->findChild<QLineEdit*>();
    else if (control == Control::Indicator)
        input = widget->findChild<QLabel*>();
    // The handler is attached to the whole control and not to the inner widget, so the rows also
    // check that events of inner parts reach it.
    ui::onControlEvent(widget, [&](ControlEvent event) { events << event; });
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    widget->setFocus();

    switch (action) {
    case Action::LeftClick:
        QTest::mouseClick(input, Qt::LeftButton);
        break;
    case Action::RightClick:
        QTest::mouseClick(input, Qt::RightButton);
        break;
    case Action::Enter:
        // The two typed characters must not be reported by themselves: the Enter rows expect a
        // single Commit, from the Return key. For the numeric field 12 also lies inside its range
        // of 0 to 100.
        QTest::keyClicks(input, QStringLiteral("12"));
        QTest::keyClick(input, Qt::Key_Return);
        break;
    case Action::StepUp:
        // Sent to the control itself and not to its inner line edit, unlike the typing and
        // clicking above.
        QTest::keyClick(widget, Qt::Key_Up);
        break;
    case Action::KeyDown:
        QTest::keyClick(widget, Qt::Key_Down);
        break;
    }
    // Compared while the panel is still open, so a commit caused by closing it comes too late to
    // count.
    QCOMPARE(events, expected);
}

void ToolkitTest::valuesSetFromCodeNeverCommit() {
    QWidget panel;
    auto* box = new ui::CheckBox(QStringLiteral("In use"), &panel);
    auto* number = new ui::NumericField(0, 100, &panel);
    auto* ring = new ui::Ring(&panel);
    ring->addOption(QStringLiteral("a"), 0);
    ring->addOption(QStringLiteral("b"), 1);
    auto* text = new QLineEdit(&panel);
    auto* combo = new ui::ComboTextField(255, &panel);
    int events = 0;
    // The casts give the braced list a single element type. Without them the differing pointer
    // types could not be deduced.
    for (QWidget* control :
         {static_cast<QWidget*>(box), static_cast<QWidget*>(number), static_cast<QWidget*>(ring),
          static_cast<QWidget*>(text), static_cast<QWidget*>(combo)})
        ui::onControlEvent(control, [&](ControlEvent) { ++events; });
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // Each setter is one that a program would use to show a value, and none of them may look like
    // an action of the user.
    box->setValue(1);
    number->setValue(42);
    ring->setValue(1);
    text->setText(QStringLiteral("Belt A"));
    combo->setText(QStringLiteral("10.0.0.7"));
    combo->addItem(QStringLiteral("10.0.0.8"));
    // Lets any notification that was queued rather than called directly arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(events, 0);
    // Shows that the values did arrive, so the silence above is not merely the result of setters
    // that did nothing.
    QCOMPARE(box->value(), 1);
    QCOMPARE(number->value(), 42);
    QCOMPARE(ring->value(), 1);
}

// How assistive technology acts on a control: through its accessible interface only.
enum class Assist { Toggle, Press, SetValue, InsertText, SetText };

// The result does not tell whether the control accepted the change:
// indicatorsTakeNoAssistiveChanges expects true although the value stays as it was. Callers that
// care have to check the control afterwards.
bool assist(QWidget* control, Assist how) {
    switch (how) {
    case Assist::Toggle:
        return assistive::toggle(control);
    case Assist::Press:
        return assistive::press(control);
    case Assist::SetValue:
        // Inside the range of 0 to 100 that makeControl gives the numeric field, and different
        // from the 5 used for the indicator, so a change would be noticed.
        return assistive::setValue(control, 42);
    case Assist::InsertText:
        return assistive::insertText(control, 0, QStringLiteral("7"));
    case Assist::SetText:
        return assistive::setText(control, QStringLiteral("10.0.0.9"));
    }
    return false;
}

// No column for the expected events is needed, because each row must end in exactly one Commit.
// That holds for the button too: pressed this way, it reports no LeftClick, unlike a press with
// the mouse.
void ToolkitTest::assistiveTechnologyCommits_data() {
    QTest::addColumn<Control>("control");
    QTest::addColumn<Assist>("how");
    QTest::newRow("check box toggled") << Control::CheckBox << Assist::Toggle;
    QTest::newRow("button pressed") << Control::Button << Assist::Press;
    QTest::newRow("numeric value set") << Control::Numeric << Assist::SetValue;
    QTest::newRow("numeric text inserted") << Control::Numeric << Assist::InsertText;
    QTest::newRow("text set") << Control::Text << Assist::SetText;
    QTest::newRow("text inserted") << Control::Text << Assist::InsertText;
    QTest::newRow("password set") << Control::Password << Assist::SetText;
    QTest::newRow("combo text set") << Control::Combo << Assist::SetText;
}

void ToolkitTest::assistiveTechnologyCommits() {
    QFETCH(Control, control);
    QFETCH(Assist, how);
    QList<ControlEvent> events;
    QWidget panel;
    QWidget* widget = makeControl(control, &panel);
    ui::onControlEvent(widget, [&](ControlEvent event) { events << event; });
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(assist(widget, how));
    // A pressed button answers after its press has been shown.
    QTRY_COMPARE_WITH_TIMEOUT(events, QList<ControlEvent>{ControlEvent::Commit}, 5000);
    // The wait above ends as soon as the first Commit is there. One more round of events and a
    // second comparison catch a duplicate that arrives just after it.
    QCoreApplication::processEvents();
    QCOMPARE(events, QList<ControlEvent>{ControlEvent::Commit});
}

void ToolkitTest::indicatorsTakeNoAssistiveChanges() {
    QWidget panel;
    auto* number = new ui::NumericField(0, 100, &panel);
    // The two controls are made read-only in different ways, the numeric field as an indicator and
    // the text field by its read-only property. Their values are then set from code, which must
    // still work.
    number->setIndicator(true);
    number->setValue(5);
    auto* text = new ui::TextField(99, ui::TextField::CommitOn::EnterOrLeaving, &panel);
    text->setReadOnly(true);
    text->setText(QStringLiteral("host-1"));
    int events = 0;
    for (QWidget* control : {static_cast<QWidget*>(number), static_cast<QWidget*>(text)})
        ui::onControlEvent(control, [&](ControlEvent) { ++events; });
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The request itself goes through and returns true. What matters is that the value, the text
    // and the event count below are unchanged.
    QVERIFY(assist(number, Assist::SetValue));
    QVERIFY(assist(text, Assist::SetText));
    QVERIFY(assist(text, Assist::InsertText));
    QCOMPARE(number->value(), 5);
    QCOMPARE(text->text(), QStringLiteral("host-1"));
    QCOMPARE(events, 0);
}

void ToolkitTest::ringKeepsAValueOutsideItsOptions() {
    ui::Ring ring;
    ring.addOption(QStringLiteral("9600"), 0);
    ring.addOption(QStringLiteral("19200"), 1);
    // No option has the value 7, so no entry is current and the index is -1, but the value itself
    // is kept and can be read back.
    ring.setValue(7);
    QCOMPARE(ring.value(), 7);
    QCOMPARE(ring.currentIndex(), -1);
    ring.setValue(1);
    QCOMPARE(ring.currentText(), QStringLiteral("19200"));

    // An option added after the value was set shows it.
    ui::Ring late;
    // Set while the ring has no options at all. Adding value 1 does not match, and adding value 2
    // then selects "two".
    late.setValue(2);
    late.addOption(QStringLiteral("one"), 1);
    late.addOption(QStringLiteral("two"), 2);
    QCOMPARE(late.currentText(), QStringLiteral("two"));
}

void ToolkitTest::passwordFieldMasksAndLimits() {
    ui::PasswordField field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    // Of the 26 letters typed, the first 20, a to t, are kept and the rest are dropped.
    QTest::keyClicks(&field, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    QCOMPARE(field.text(), QStringLiteral("abcdefghijklmnopqrst"));
    // What is displayed has one asterisk for each character kept, so its length follows the limit
    // as well.
    QCOMPARE(field.displayText(), QString(20, QLatin1Char('*')));
}

void ToolkitTest::captionFollowsItsControl() {
    QWidget panel;
    auto* field = new QLineEdit(&panel);
    QLabel* caption = ui::makeCaption(QStringLiteral("Name"), field);
    panel.show();
    QVERIFY(caption->isVisible());
    // No events are processed between a change and its check in this test, so the caption has to
    // follow at once. The enabled state must follow even while the field is hidden.
    field->hide();
    QVERIFY(caption->isHidden());
    field->setEnabled(false);
    QVERIFY(!caption->isEnabled());
    field->show();
    QVERIFY(caption->isVisible());
}

void ToolkitTest::onePassRefreshesEveryWaitingDisplayOnce() {
    // Requests are collected across all displays, so anything left by an earlier test is applied
    // first. Otherwise it could disturb the pending state and the pass count below.
    ui::flushPendingDisplay();
    int firstApplied = 0;
    int secondApplied = 0;
    ui::DisplayRefresh first(nullptr, [&] { ++firstApplied; });
    ui::DisplayRefresh second(nullptr, [&] { ++secondApplied; });
    // The counter runs on for the whole program, so only the difference from this starting value
    // means anything.
    const quint64 passes = ui::displayRefreshPasses();
    // Two hundred requests in all, which must collapse into one pass that applies each display
    // once.
    for (int i = 0; i < 100; ++i) {
        first.request();
        second.request();
    }
    QVERIFY(ui::displayRefreshPending());
    QCOMPARE(firstApplied + secondApplied, 0); // nothing is applied inside the caller
    // Waiting runs the event loop, and that is where the pass takes place.
    QTRY_VERIFY(!ui::displayRefreshPending());
    QCOMPARE(ui::displayRefreshPasses(), passes + 1);
    QCOMPARE(firstApplied, 1);
    QCOMPARE(secondApplied, 1);
}

void ToolkitTest::aDisplayGoneBeforeItsPassIsLeftOut() {
    ui::flushPendingDisplay();
    int applied = 0;
    {
        ui::DisplayRefresh gone(nullptr, [&] { ++applied; });
        gone.request();
        QVERIFY(ui::displayRefreshPending());
    }
    // The only waiting request belonged to the destroyed object, so its destructor must have
    // withdrawn it.
    QVERIFY(!ui::displayRefreshPending());
    // A forgotten request would be carried out here, after its object is gone, and would raise the
    // count.
    ui::flushPendingDisplay();
    QCOMPARE(applied, 0);
}

void ToolkitTest::indicatorShowsTheLastOfABurst_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<bool>("marked");
    QTest::newRow("one value") << QList<double>{17} << true;
    QTest::newRow("a burst") << QList<double>{1, 2, 3, 4, 5, -6, 700, 8} << false;
    // A new indicator already shows 0, so a burst that ends at 0 leaves the text as it was and no
    // change may be signalled.
    QTest::newRow("back to the shown value") << QList<double>{5, 9, 0} << false;
}

void ToolkitTest::indicatorShowsTheLastOfABurst() {
    QFETCH(QList<double>, values);
    QFETCH(bool, marked);
    QWidget panel;
    auto* indicator = new ui::NumericIndicator(QStringLiteral("Delta C"), &panel);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Connected once the panel is on screen, so only changes caused by the values below are
    // counted.
    QSignalSpy fieldChanges(shownField(indicator), &ui::IndicatorField::textChanged);

    for (const double value : values) {
        // The marking is switched on and off again with each value, so the burst covers the
        // caption as well as the number. Only the state set after the loop may be shown.
        indicator->setValue(value);
        indicator->setCaptionBackground(ui::OutOfToleranceColour);
        indicator->setCaptionBackground(ui::NoMarkingColour);
    }
    const QColor marking = marked ? ui::OutOfToleranceColour : ui::NoMarkingColour;
    indicator->setCaptionBackground(marking);
    // Read back at once; shown at the next refresh.
    QCOMPARE(indicator->value(), values.last());
    QCOMPARE(indicator->text(), QString::number(values.last()));
    QCOMPARE(indicator->captionBackground(), marking);
    // No events have been processed since the first value, so the field must not have changed yet.
    QCOMPARE(fieldChanges.count(), 0);

    QTRY_VERIFY(!ui::displayRefreshPending());
    QCOMPARE(shownText(indicator), QString::number(values.last()));
    QCOMPARE(shownMarking(indicator), marking);
    // Eight values in the burst row give one change of text, from 0 to 8, with none of the values
    // between ever shown.
    QCOMPARE(fieldChanges.count(), values.last() == 0 ? 0 : 1);
}

void ToolkitTest::hiddenIndicatorCatchesUpWhenLookedAt_data() {
    QTest::addColumn<LookedAt>("lookedAt");
    QTest::newRow("shown") << LookedAt::Shown;
    QTest::newRow("grabbed") << LookedAt::Grabbed;
    QTest::newRow("flushed") << LookedAt::Flushed;
}

void ToolkitTest::hiddenIndicatorCatchesUpWhenLookedAt() {
    QFETCH(LookedAt, lookedAt);
    QWidget window;
    auto* page = new QWidget(&window);
    auto* indicator = new ui::NumericIndicator(QStringLiteral("Color"), page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Hides the page and not the window, as when a tab is switched: the indicator is out of sight
    // while its window stays on screen.
    page->hide();
    ui::IndicatorField* field = shownField(indicator);
    PaintProbe painted(field, [field] { return field->text(); });

    indicator->setValue(42);
    indicator->setCaptionBackground(ui::OutOfToleranceColour);
    // The passes leave a hidden display alone.
    QTRY_VERIFY(!ui::displayRefreshPending());
    // No refresh is pending any more, yet the field still shows its first value. The new one waits
    // in the indicator until something looks at the field.
    QCOMPARE(field->text(), QStringLiteral("0"));

    switch (lookedAt) {
    case LookedAt::Shown:
        page->show();
        break;
    case LookedAt::Grabbed:
        page->grab();
        // The probe notes the text at the moment of painting. A single entry of 42 proves that the
        // field was updated before it was painted, and not painted with 0 first.
        QCOMPARE(painted.seen, QStringList{QStringLiteral("42")});
        break;
    case LookedAt::Flushed:
        // Unlike an ordinary pass, a flush also updates displays that are hidden.
        ui::flushPendingDisplay();
        break;
    }
    // Checked without processing events, so each way of looking has to bring the field up to date
    // before it returns.
    QCOMPARE(field->text(), QStringLiteral("42"));
    QCOMPARE(shownMarking(indicator), ui::OutOfToleranceColour);
}

void ToolkitTest::indicatorFieldLooksLikeAReadOnlyLineEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("digits") << QStringLiteral("1234") << true;
    QTest::newRow("negative") << QStringLiteral("-56") << true;
    QTest::newRow("zero, disabled") << QStringLiteral("0") << false;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("not a number") << QStringLiteral("n/a (%)") << true;
    // At 60 pixels wide, 23 digits do not fit, so both widgets must also cut the text off in the
    // same way.
    QTest::newRow("wider than the field") << QStringLiteral("12345678901234567890123") << true;
}

void ToolkitTest::indicatorFieldLooksLikeAReadOnlyLineEdit() {
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    // The line edit is the reference. It is read-only, right-aligned and takes no focus, so
    // neither a cursor nor a focus frame can make its image differ.
    auto* edit = new QLineEdit(&panel);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* field = new ui::IndicatorField(&panel);
    edit->setFixedWidth(60);
    field->setFixedWidth(60);
    layout->addWidget(edit);
    layout->addWidget(field);
    panel.setEnabled(enabled);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    edit->setText(text);
    field->setText(text);

    // Sizes are compared before the images, so a difference in layout is reported as such and not
    // as a mismatch of pixels.
    QCOMPARE(field->sizeHint(), edit->sizeHint());
    QCOMPARE(field->minimumSizeHint(), edit->minimumSizeHint());
    QCOMPARE(field->size(), edit->size());
    const QImage shown = field->grab().toImage();
    // Images of different formats never compare equal, so the reference is converted to the format
    // of the other before the pixels are compared.
    QCOMPARE(shown, edit->grab().toImage().convertToFormat(shown.format()));
}

void ToolkitTest::indicatorFieldReadsAsItsCaptionAndValue() {
    QWidget panel;
    auto* indicator = new ui::NumericIndicator(QStringLiteral("Delta C"), &panel);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    indicator->setValue(-12);
    // Puts the value into the field now. Without it the field would still hold its old text, since
    // setValue only asks for a refresh.
    ui::flushPendingDisplay();
    QAccessibleInterface* accessible = assistive::interfaceOf(shownField(indicator));
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Delta C"));
    QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("-12"));
    QVERIFY(accessible->state().readOnly);
    // As a read-only line edit reads: its text, character by character where it is shown.
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("-12"));
    // Accessible character rectangles are in screen coordinates, so the rectangle of the field has
    // to be mapped to the screen before they can be compared.
    const QRect field(shownField(indicator)->mapToGlobal(QPoint(0, 0)),
                      shownField(indicator)->size());
    const QRect first = text->characterRect(0);
    // The text "-12" has offsets 0 to 2, so this is the digit 2.
    const QRect last = text->characterRect(2);
    QVERIFY(field.contains(first) && field.contains(last));
    // The minus sign must end before the last digit begins, which fails if the same rectangle is
    // returned for every character.
    QVERIFY(first.right() < last.left());
    // The way back from a point to a character must agree with the way out: the middle of the last
    // digit gives offset 2 again.
    QCOMPARE(text->offsetAtPoint(last.center()), 2);
}

// Supplies main with the application object that widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(ToolkitTest)
#include "tst_toolkit.moc"
