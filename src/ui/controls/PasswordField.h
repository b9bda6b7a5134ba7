#pragma once

#include "ui/controls/TextField.h"

namespace ui {

// A masked entry for a password: at most 20 characters, every character shown as "*".
// Commits when the operator presses Enter (or assistive technology sets the text).
class PasswordField : public TextField {
    Q_OBJECT
public:
    static constexpr int MaxLength = 20;
    explicit PasswordField(QWidget* parent = nullptr);
};

} // namespace ui
