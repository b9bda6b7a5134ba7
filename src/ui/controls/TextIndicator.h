#pragma once

#include <QColor>
#include <QLabel>

namespace ui {

// A text shown to the operator, with a settable background colour.
class TextIndicator : public QLabel {
    Q_OBJECT
public:
    explicit TextIndicator(QWidget* parent = nullptr);

    void setTextBackground(const QColor& colour);
    QColor textBackground() const;
};

} // namespace ui
