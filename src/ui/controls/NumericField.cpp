/*
 * Sorts value changes by origin and acts on those that arrive outside both program and input
 * scopes. In an editable field such a change commits; in a read-only one it is undone by restoring
 * m_programValue, the last value set by the program.
 */
#include "ui/controls/NumericField.h"

namespace ui {

NumericField::NumericField(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
    setLineEdit(new InputLineEdit(m_origin, this));
    setRange(minimum, maximum);
    m_programValue = value();
    setAccelerated(true);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QSpinBox::editingFinished, this, &NumericField::committed);
    connect(this, &QSpinBox::valueChanged, this, &NumericField::changed);
}

void NumericField::setValue(int value) {
    m_origin->byProgram([&] {
        QSpinBox::setValue(value);
        // Read back because the spin box clamps: with a range of 0 to 10, setting 15 records 10.
        m_programValue = QSpinBox::value();
    });
}

void NumericField::setIndicator(bool indicator) {
    setReadOnly(indicator);
    setButtonSymbols(indicator ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
}

void NumericField::stepBy(int steps) {
    const int before = value();
    m_origin->byInput([&] { QSpinBox::stepBy(steps); });
    // A step that leaves the value unchanged, as at a range limit, commits nothing.
    if (value() != before)
        Q_EMIT committed();
}

bool NumericField::event(QEvent* event) {
    return m_origin->byInput([&] { return QSpinBox::event(event); });
}

void NumericField::changed() {
    if (!m_origin->external())
        return;
    if (isReadOnly())
        m_origin->byProgram([&] { QSpinBox::setValue(m_programValue); });
    else
        Q_EMIT committed();
}

} // namespace ui

#include "moc_NumericField.cpp"
