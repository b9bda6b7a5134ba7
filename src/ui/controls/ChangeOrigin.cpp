/*
 * A line edit that marks every event it handles as operator input in its control's shared origin.
 */
#include "ui/controls/ChangeOrigin.h"

namespace ui {

InputLineEdit::InputLineEdit(std::shared_ptr<ChangeOrigin> origin, QWidget* control)
    : QLineEdit(control), m_origin(std::move(origin)) {}

bool InputLineEdit::event(QEvent* event) {
    return m_origin->byInput([&] { return QLineEdit::event(event); });
}

} // namespace ui
