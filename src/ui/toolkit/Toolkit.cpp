#include "ui/toolkit/Toolkit.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

namespace ui {

void setPanelPos(QWidget* panel, int top, int left) {
    panel->move(left, top);
}

void setDimmed(QAction* item, bool dimmed) {
    item->setEnabled(!dimmed);
}

bool isDimmed(const QAction* item) {
    return !item->isEnabled();
}

void setDimmed(QMenu* menu, bool dimmed) {
    setDimmed(menu->menuAction(), dimmed);
}

bool isDimmed(const QMenu* menu) {
    return isDimmed(menu->menuAction());
}

void setDimmed(QWidget* control, bool dimmed) {
    control->setEnabled(!dimmed);
}

bool isDimmed(const QWidget* control) {
    return !control->isEnabled();
}

void setWaitCursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

int runUserInterface() {
    return QApplication::exec();
}

void quitUserInterface(int code) {
    QCoreApplication::exit(code);
}

void closeModalDialogs() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isModal() && window->isVisible())
            window->close();
}

} // namespace ui
