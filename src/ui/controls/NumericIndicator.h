#pragma once

#include "ui/toolkit/DisplayRefresh.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace ui {

class IndicatorField;

// A numeric display with its caption above it. The caption's background can be marked (the
// station marks an out-of-tolerance value red); transparent shows the panel behind it.
//
// The value and the marking are taken at once and read back at once; the field and the caption
// show them at the next display refresh, or when a hidden indicator is shown or grabbed
// (flushPendingDisplay() shows them now).
class NumericIndicator : public QWidget {
    Q_OBJECT
public:
    explicit NumericIndicator(const QString& caption, QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    // The text the field shows for the value.
    QString text() const { return textOf(m_value); }
    static QString textOf(double value);

    void setCaptionBackground(const QColor& colour);
    QColor captionBackground() const { return m_marking; }

private:
    void showPending();

    double m_value = 0;
    QColor m_marking = Qt::transparent;
    QLabel* m_caption;
    IndicatorField* m_display;
    DisplayRefresh m_refresh;
};

} // namespace ui
