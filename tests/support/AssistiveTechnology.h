#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

// What assistive technology (a screen reader, voice control, a test driver) does to a control:
// everything through the control's accessible interface, never through its events. Each returns
// false when the control does not offer that.
namespace assistive {

// The interface a screen reader uses for a control; a combo box's text is that of its field.
inline QAccessibleInterface* interfaceOf(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        control = combo->lineEdit();
    return QAccessible::queryAccessibleInterface(control);
}

inline bool doAction(QWidget* control, const QString& action) {
    QAccessibleInterface* accessible = interfaceOf(control);
    if (!accessible || !accessible->actionInterface() ||
        !accessible->actionInterface()->actionNames().contains(action))
        return false;
    accessible->actionInterface()->doAction(action);
    return true;
}

inline bool toggle(QWidget* control) {
    return doAction(control, QAccessibleActionInterface::toggleAction());
}

// A pressed button answers once its press has been shown, a moment later.
inline bool press(QWidget* control) {
    return doAction(control, QAccessibleActionInterface::pressAction());
}

inline bool setValue(QWidget* control, double value) {
    QAccessibleInterface* accessible = interfaceOf(control);
    if (!accessible || !accessible->valueInterface())
        return false;
    accessible->valueInterface()->setCurrentValue(value);
    return true;
}

inline bool setText(QWidget* control, const QString& text) {
    QAccessibleInterface* accessible = interfaceOf(control);
    if (!accessible || !accessible->editableTextInterface())
        return false;
    accessible->setText(QAccessible::Value, text);
    return true;
}

inline bool insertText(QWidget* control, int offset, const QString& text) {
    QAccessibleInterface* accessible = interfaceOf(control);
    if (!accessible || !accessible->editableTextInterface())
        return false;
    accessible->editableTextInterface()->insertText(offset, text);
    return true;
}

} // namespace assistive
