#pragma once

#include "ui/toolkit/Events.h"

#include <QDialog>
#include <QFrame>

class QLabel;

namespace ui {

// Gives a control or panel its station name (its objectName) and returns it, so that panels can
// be built in one expression per control.
template <typename Widget> Widget* named(Widget* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}
template <typename Widget> Widget* named(Widget* widget, const char* name) {
    return named(widget, QString::fromLatin1(name));
}

// The name of one of a numbered set of controls, such as PRODPARAP_ENABLE_3.
inline QString numberedName(const char* prefix, int number) {
    return QString::fromLatin1(prefix) + QString::number(number);
}

// A caption label for a control that shows, hides, dims and undims together with it.
QLabel* makeCaption(const QString& text, QWidget* control);

// Gives every control of a panel that has no accessible name yet its caption (the label whose
// buddy it is, or its own text) or else its station name, so that a screen reader can say what
// it is. Text displays are left alone: what they show is what a screen reader reads.
void giveAccessibleNames(QWidget* panel);

// A panel that lives inside another panel (a view, a sensor display, a sub-panel, a tab page).
// Placed panels have a fixed size, as the station places them at fixed pixel positions; a tab
// page takes the size its tab control gives it (an invalid size).
class ChildPanel : public QFrame {
    Q_OBJECT
public:
    ChildPanel(const char* panelName, QSize size, QWidget* parent);
};

// A top-level panel shown as a modal popup over the others. Its close box does not close it: it
// reports PanelEvent::Close, and the panel's callback decides (and calls removePopup()).
class PopupPanel : public QDialog {
    Q_OBJECT
public:
    PopupPanel(const char* panelName, const QString& title);

    // Shows the panel modally over everything else; popups stack.
    void installPopup();
    // Closes the popup and gives input back to the panel below.
    void removePopup();

Q_SIGNALS:
    void panelEvent(ui::PanelEvent event);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

} // namespace ui
