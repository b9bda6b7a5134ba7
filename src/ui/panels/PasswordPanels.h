#pragma once

#include "ui/panels/Panel.h"

class QPushButton;

namespace ui {

class CheckBox;
class PasswordField;

// PASSWORDP: unlocks the configuration.
class PasswordPanel : public PopupPanel {
    Q_OBJECT
public:
    PasswordPanel();
    PasswordField* password; // PASSWORDP_PASSWORD
};

// CHANGEPWP: changes the password and switches protection on or off.
class ChangePasswordPanel : public PopupPanel {
    Q_OBJECT
public:
    ChangePasswordPanel();
    PasswordField* oldPassword;     // CHANGEPWP_OLD_PASSWORD
    PasswordField* newPassword;     // CHANGEPWP_NEW_PASSWORD
    PasswordField* confirmPassword; // CHANGEPWP_CONFIRM_PASSWORD
    CheckBox* enableProtection;     // CHANGEPWP_ENABLE_PROTECTION
    QPushButton* save;              // CHANGEPWP_SAVE
};

} // namespace ui
