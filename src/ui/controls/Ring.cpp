/*
 * Keeps the value apart from the combo box's selection: operator choices and setValue() both write
 * m_value, while changes from code look the selection up with findData(), which gives -1, an empty
 * selection, for a value without an option.
 */
#include "ui/controls/Ring.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace ui {

Ring::Ring(QWidget* parent) : QComboBox(parent) {
    // Operator choices update the value before the commit reaches any callback.
    connect(this, &QComboBox::activated, this,
            [this](int index) { m_value = itemData(index).toInt(); });
}

void Ring::addOption(const QString& caption, int value) {
    addItem(caption, value);
    // Qt selects the first item added to an empty box; looking the value up again undoes that, or
    // selects an option added after its value was set.
    setCurrentIndex(findData(m_value));
}

int Ring::value() const {
    return m_value;
}

void Ring::setValue(int value) {
    m_value = value;
    setCurrentIndex(findData(value));
}

void Ring::setIndicator(bool indicator) {
    m_indicator = indicator;
    setFocusPolicy(indicator ? Qt::NoFocus : Qt::StrongFocus);
}

void Ring::showPopup() {
    if (!m_indicator)
        QComboBox::showPopup();
}

void Ring::keyPressEvent(QKeyEvent* event) {
    if (m_indicator)
        event->ignore();
    else
        QComboBox::keyPressEvent(event);
}

void Ring::wheelEvent(QWheelEvent* event) {
    if (m_indicator)
        event->ignore();
    else
        QComboBox::wheelEvent(event);
}

} // namespace ui

#include "moc_Ring.cpp"
