/*
 * Sorts text changes by origin: setText() runs under byProgram(), event handling under byInput(),
 * and changed() acts only on what m_origin then reports as external.
 */
#include "ui/controls/TextField.h"

namespace ui {

TextField::TextField(int maxLength, CommitOn commitOn, QWidget* parent) : QLineEdit(parent) {
    setMaxLength(maxLength);
    if (commitOn == CommitOn::Enter)
        connect(this, &QLineEdit::returnPressed, this, &TextField::committed);
    else
        connect(this, &QLineEdit::editingFinished, this, &TextField::committed);
    connect(this, &QLineEdit::textChanged, this, &TextField::changed);
}

void TextField::setText(const QString& text) {
    m_origin.byProgram([&] {
        QLineEdit::setText(text);
        // Read back, not copied from the argument, because the maximum length may have cut the
        // text.
        m_programText = QLineEdit::text();
    });
}

bool TextField::event(QEvent* event) {
    return m_origin.byInput([&] { return QLineEdit::event(event); });
}

void TextField::changed() {
    if (!m_origin.external())
        return;
    if (isReadOnly())
        m_origin.byProgram([&] { QLineEdit::setText(m_programText); });
    else
        Q_EMIT committed();
}

} // namespace ui

#include "moc_TextField.cpp"
