#include "ui/controls/PasswordField.h"

namespace ui {

PasswordField::PasswordField(QWidget* parent) : TextField(MaxLength, CommitOn::Enter, parent) {
    setEchoMode(QLineEdit::Password);
    // The mask character is fixed, whatever the platform style would use.
    setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

} // namespace ui

#include "moc_PasswordField.cpp"
