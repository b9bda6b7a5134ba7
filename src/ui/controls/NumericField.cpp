#include "ui/controls/NumericField.h"

namespace ui {

NumericField::NumericField(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(minimum, maximum);
    setAccelerated(true);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QSpinBox::editingFinished, this, &NumericField::committed);
}

void NumericField::setIndicator(bool indicator) {
    setReadOnly(indicator);
    setButtonSymbols(indicator ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
}

void NumericField::stepBy(int steps) {
    const int before = value();
    QSpinBox::stepBy(steps);
    if (value() != before)
        Q_EMIT committed();
}

} // namespace ui
