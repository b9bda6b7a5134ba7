#pragma once

#include "ui/controls/IndicatorField.h"
#include "ui/controls/NumericIndicator.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QStringList>
#include <functional>
#include <utility>

// What the widgets of a numeric indicator show, as opposed to the value it holds.
inline ui::IndicatorField* shownField(const ui::NumericIndicator* indicator) {
    return indicator->findChild<ui::IndicatorField*>();
}
inline QLabel* shownCaption(const ui::NumericIndicator* indicator) {
    return indicator->findChild<QLabel*>();
}
inline QString shownText(const ui::NumericIndicator* indicator) {
    return shownField(indicator)->text();
}
inline QColor shownMarking(const ui::NumericIndicator* indicator) {
    return shownCaption(indicator)->palette().color(QPalette::Window);
}

// Reads a widget each time it is painted: what a grab, a print or the screen showed.
class PaintProbe : public QObject {
public:
    PaintProbe(QWidget* widget, std::function<QString()> read)
        : m_widget(widget), m_read(std::move(read)) {
        widget->installEventFilter(this);
    }
    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::Paint)
            seen << m_read();
        return false;
    }

private:
    QWidget* m_widget;
    std::function<QString()> m_read;
};
