#include "ui/panels/PasswordPanels.h"

#include "ui/controls/CheckBox.h"
#include "ui/controls/PasswordField.h"
#include "ui/panels/ConfigurationPanels.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace ui {

PasswordPanel::PasswordPanel()
    : PopupPanel("PASSWORDP", tr("Password")),
      password(named(new PasswordField(this), "PASSWORDP_PASSWORD")) {
    auto* layout = new QGridLayout(this);
    auto* caption = new QLabel(tr("Enter the password and press Enter:"), this);
    caption->setBuddy(password);
    layout->addWidget(caption, 0, 0);
    layout->addWidget(password, 1, 0);
    password->setMinimumWidth(220);
}

ChangePasswordPanel::ChangePasswordPanel()
    : PopupPanel("CHANGEPWP", tr("Change Password")),
      oldPassword(named(new PasswordField(this), "CHANGEPWP_OLD_PASSWORD")),
      newPassword(named(new PasswordField(this), "CHANGEPWP_NEW_PASSWORD")),
      confirmPassword(named(new PasswordField(this), "CHANGEPWP_CONFIRM_PASSWORD")),
      enableProtection(
          named(new CheckBox(tr("Password protection on"), this), "CHANGEPWP_ENABLE_PROTECTION")),
      save(makeButton(tr("&Save"), "CHANGEPWP_SAVE", this)) {
    auto* layout = new QGridLayout(this);
    int row = 0;
    for (auto [caption, field] :
         {std::pair<QString, PasswordField*>{tr("Current password (press Enter)"), oldPassword},
          {tr("New password"), newPassword},
          {tr("Confirm new password"), confirmPassword}}) {
        layout->addWidget(makeCaption(caption, field), row, 0);
        layout->addWidget(field, row, 1);
        field->setMinimumWidth(200);
        ++row;
    }
    layout->addWidget(enableProtection, row++, 1);
    layout->addWidget(save, row, 1, Qt::AlignRight);
}

} // namespace ui

#include "moc_PasswordPanels.cpp"
