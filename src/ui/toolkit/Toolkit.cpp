#include "ui/toolkit/Toolkit.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QWidget>
#include <vector>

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

QImage panelDisplay(QWidget* panel) {
    // Some controls lay themselves out only once they are shown (a tab control's tabs and pages).
    std::vector<QWidget*> shown;
    for (QWidget* widget = panel; widget && !widget->isWindow(); widget = widget->parentWidget())
        if (widget->isHidden()) {
            widget->show();
            shown.push_back(widget);
        }
    const QImage image = panel->grab().toImage();
    for (auto widget = shown.rbegin(); widget != shown.rend(); ++widget)
        (*widget)->hide();
    return image;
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
