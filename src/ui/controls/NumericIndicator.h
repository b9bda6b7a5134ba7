#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace ui {

// A numeric display with its caption above it. The caption's background can be marked (the
// station marks an out-of-tolerance value red); transparent shows the panel behind it.
class NumericIndicator : public QWidget {
    Q_OBJECT
public:
    explicit NumericIndicator(const QString& caption, QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);

    void setCaptionBackground(const QColor& colour);
    QColor captionBackground() const;

private:
    double m_value = 0;
    QLabel* m_caption;
    QLineEdit* m_display;
};

} // namespace ui
