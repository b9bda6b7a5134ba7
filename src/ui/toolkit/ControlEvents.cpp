/*
 * Reports what happens on a control through one callback, using a hidden relay object that is a
 * child of the control. Mouse presses reach the relay through an event filter, commits through the
 * signal that fits the control's type. The relay is deleted with its control, or when a new
 * callback replaces it.
 */
#include "ui/toolkit/ControlEvents.h"

#include "ui/controls/CheckBox.h"
#include "ui/controls/ComboTextField.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/Ring.h"
#include "ui/controls/TextField.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

namespace ui {
namespace {

// The relay is found again by this object name when a callback is replaced.
constexpr const char* RelayName = "ui_control_event_relay";

class ControlEventRelay : public QObject {
public:
    ControlEventRelay(QWidget* control, ControlCallback callback)
        : QObject(control), m_callback(std::move(callback)) {
        setObjectName(QLatin1String(RelayName));
        watch(control);
        // A press goes to the innermost widget first, so all descendants are watched too. Those
        // added later are not.
        for (QWidget* child : control->findChildren<QWidget*>())
            watch(child);
    }

    void deliver(ControlEvent event) {
        if (m_callback)
            m_callback(event);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The second press of a double click arrives as another event type, so a double click
        // gives one click event.
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A press that a child (a caption) leaves unhandled reaches the control again as a
            // copy with the same time stamp: one click, one event.
            if (mouse->timestamp() != m_lastPress) {
                m_lastPress = mouse->timestamp();
                if (mouse->button() == Qt::LeftButton)
                    deliver(ControlEvent::LeftClick);
                else if (mouse->button() == Qt::RightButton)
                    deliver(ControlEvent::RightClick);
            }
        }
        // The base class returns false, so the press still goes on to the widget.
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        // A right click belongs to the station (help texts), not to a built-in context menu.
        widget->setContextMenuPolicy(Qt::PreventContextMenu);
    }

    ControlCallback m_callback;
    quint64 m_lastPress = 0;
};

// The first matching type wins. The ui controls are therefore tried before QLineEdit and
// QAbstractButton, whose signals would otherwise be picked for any control derived from them. A
// control of no listed type reports clicks but no commits. With the relay as context, the
// connections end when it is deleted.
void connectCommit(QWidget* control, ControlEventRelay* relay) {
    const auto commit = [relay] {
        relay->deliver(ControlEvent::Commit);
    };
    if (auto* box = qobject_cast<CheckBox*>(control))
        QObject::connect(box, &CheckBox::committed, relay, commit);
    else if (auto* field = qobject_cast<NumericField*>(control))
        QObject::connect(field, &NumericField::committed, relay, commit);
    else if (auto* combo = qobject_cast<ComboTextField*>(control))
        QObject::connect(combo, &ComboTextField::committed, relay, commit);
    else if (auto* ring = qobject_cast<Ring*>(control))
        QObject::connect(ring, &Ring::activated, relay, commit);
    else if (auto* text = qobject_cast<TextField*>(control))
        QObject::connect(text, &TextField::committed, relay, commit);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        QObject::connect(edit, &QLineEdit::editingFinished, relay, commit);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        QObject::connect(button, &QAbstractButton::clicked, relay, commit);
}

// Only direct children count, since a control nested inside this one may have a relay of the same
// name. Null when no callback was set yet.
ControlEventRelay* relayOf(QWidget* control) {
    return dynamic_cast<ControlEventRelay*>(
        control->findChild<QObject*>(QLatin1String(RelayName), Qt::FindDirectChildrenOnly));
}

} // namespace

void onControlEvent(QWidget* control, ControlCallback callback) {
    Q_ASSERT(control);
    // Deleting the old relay first removes its filters and connections; with both alive, each
    // event would be reported twice.
    delete relayOf(control);
    auto* relay = new ControlEventRelay(control, std::move(callback));
    connectCommit(control, relay);
}

} // namespace ui
