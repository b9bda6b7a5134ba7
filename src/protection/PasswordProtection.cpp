#include "protection/PasswordProtection.h"

#include "model/StationSettings.h"
#include "protection/PasswordDigest.h"
#include "protection/PasswordFile.h"
#include "station/StationTexts.h"
#include "station/WholeFile.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/PasswordField.h"
#include "ui/panels/MainPanel.h"
#include "ui/panels/PasswordPanels.h"
#include "ui/toolkit/ControlEvents.h"
#include "ui/toolkit/Toolkit.h"
#include "window/StationWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>

namespace protection {

using station::ProtectionState;
using window::StationWindow;

namespace {

// The controls of CHANGEPWP that stay dimmed until the current password is accepted.
QList<QWidget*> dependentControls(ui::ChangePasswordPanel* panel) {
    return {panel->newPassword, panel->confirmPassword, panel->enableProtection, panel->save};
}

QList<ui::PasswordField*> passwordFields(ui::ChangePasswordPanel* panel) {
    return {panel->oldPassword, panel->newPassword, panel->confirmPassword};
}

void setDependentControlsDimmed(ui::ChangePasswordPanel* panel, bool dimmed) {
    for (QWidget* control : dependentControls(panel))
        ui::setDimmed(control, dimmed);
}

void clearPasswordFields(ui::ChangePasswordPanel* panel) {
    for (ui::PasswordField* field : passwordFields(panel))
        field->clear();
}

void setConfigurationLocked(StationWindow& model, bool locked) {
    model.configurationLocked = locked;
    ApplyPasswordMenuState(model);
}

// Protection on locks the configuration at once; off opens it.
void setProtection(StationWindow& model, ProtectionState state) {
    model.protectionState = state;
    setConfigurationLocked(model, state == ProtectionState::On);
}

// Entered passwords do not linger in a hidden panel.
void closePasswordPanel(StationWindow& model) {
    model.panels.passwordPanel()->password->clear();
    model.panels.passwordPanel()->removePopup();
}

void closeChangePasswordPanel(StationWindow& model) {
    clearPasswordFields(model.panels.changePasswordPanel());
    model.panels.changePasswordPanel()->removePopup();
}

// The default password stands in clear in the station settings, so stretching its digest in
// memory would protect nothing and only slow every start; a saved password gets the full count.
void useDefaultPassword(StationWindow& model) {
    model.storedPassword =
        newPasswordDigest(model::StationSettings::load(model.settingsDirectory).defaultPassword(),
                          MinDigestIterations);
    setProtection(model, ProtectionState::Off);
}

void reportUnusablePasswordFile(StationWindow& model, const QString& path, const QString& reason) {
    model.popups().message(
        station::PopupTitle::Attention,
        QStringLiteral("The password file\n%1\ncannot be used: %2.\nPassword protection is off "
                       "and the default password is in force until a new password is saved.")
            .arg(QDir::toNativeSeparators(path), reason));
}

// The file's content; nothing when it is missing or unusable (the latter reported).
std::optional<PasswordFileContent> readPasswordFile(StationWindow& model) {
    const QString path = passwordFilePath(model);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        reportUnusablePasswordFile(model, path, file.errorString());
        return std::nullopt;
    }
    auto content = decodePasswordFile(file.read(MaxPasswordFileBytes + 1));
    if (!content)
        reportUnusablePasswordFile(
            model, path, QStringLiteral("it is damaged or does not belong to this station"));
    return content;
}

// Replaces the password file in one step; on failure the old file stays and the reason is given.
std::optional<QString> writePasswordFile(const QString& path, const PasswordFileContent& content) {
    return station::replaceFileWhole(path,
                                     encodePasswordFile(content, *QRandomGenerator::system()));
}

} // namespace

QString passwordFilePath(const StationWindow& model) {
    return QDir(model.programDirectory).filePath(QString::fromLatin1(PasswordFileName));
}

void LoadPasswordState(StationWindow& model) {
    const auto content = readPasswordFile(model);
    if (!content) {
        useDefaultPassword(model);
        return;
    }
    model.storedPassword = content->password;
    model.panels.changePasswordPanel()->enableProtection->setValue(content->state ==
                                                                   ProtectionState::On);
    setProtection(model, content->state);
}

void ApplyPasswordMenuState(StationWindow& model) {
    const ui::MainMenuBar& menu = model.panels.menuBar();
    ui::setDimmed(menu.file, model.configurationLocked);
    ui::setDimmed(menu.configure, model.configurationLocked);
    ui::setDimmed(menu.password, false);
    const bool protectionOff = model.protectionState == ProtectionState::Off;
    ui::setDimmed(menu.passwordLock, protectionOff);
    ui::setDimmed(menu.passwordUnlock, protectionOff);
}

void passwordMenuTriggered(StationWindow& model, QAction* item) {
    const ui::MainMenuBar& menu = model.panels.menuBar();
    if (item == menu.passwordLock) {
        setConfigurationLocked(model, true);
    } else if (item == menu.passwordUnlock) {
        model.panels.passwordPanel()->password->clear();
        model.panels.passwordPanel()->installPopup();
    } else if (item == menu.passwordChange) {
        ui::ChangePasswordPanel* panel = model.panels.changePasswordPanel();
        clearPasswordFields(panel);
        setDependentControlsDimmed(panel, true);
        panel->installPopup();
    }
}

void passwordPanelEvent(StationWindow& model, ui::PanelEvent event) {
    if (event == ui::PanelEvent::Close)
        closePasswordPanel(model);
}

void changePasswordPanelEvent(StationWindow& model, ui::PanelEvent event) {
    if (event == ui::PanelEvent::Close)
        closeChangePasswordPanel(model);
}

void unlockPasswordEvent(StationWindow& model, ui::ControlEvent event) {
    if (event != ui::ControlEvent::Commit)
        return;
    if (passwordMatches(model.storedPassword, model.panels.passwordPanel()->password->text())) {
        setConfigurationLocked(model, false);
        closePasswordPanel(model);
    } else {
        model.popups().message(station::PopupTitle::Attention, WrongPasswordText);
    }
}

void VerifyCurrentPassword(StationWindow& model) {
    ui::ChangePasswordPanel* panel = model.panels.changePasswordPanel();
    if (passwordMatches(model.storedPassword, panel->oldPassword->text())) {
        setDependentControlsDimmed(panel, false);
        return;
    }
    clearPasswordFields(panel);
    setDependentControlsDimmed(panel, true);
    model.popups().message(station::PopupTitle::Attention, WrongPasswordText);
}

void currentPasswordEvent(StationWindow& model, ui::ControlEvent event) {
    if (event == ui::ControlEvent::Commit)
        VerifyCurrentPassword(model);
}

void protectionBoxEvent(StationWindow& model, ui::ControlEvent event) {
    if (event == ui::ControlEvent::Commit)
        setProtection(model, model.panels.changePasswordPanel()->enableProtection->value() != 0
                                 ? ProtectionState::On
                                 : ProtectionState::Off);
}

bool SavePasswordChange(StationWindow& model) {
    ui::ChangePasswordPanel* panel = model.panels.changePasswordPanel();
    const QString current = panel->oldPassword->text();
    const QString newPassword = panel->newPassword->text();
    const QString confirmation = panel->confirmPassword->text();
    model.protectionState =
        panel->enableProtection->value() != 0 ? ProtectionState::On : ProtectionState::Off;

    if (!passwordMatches(model.storedPassword, current))
        return false;
    if (newPassword != confirmation) {
        panel->newPassword->clear();
        panel->confirmPassword->clear();
        model.popups().message(station::PopupTitle::Attention, ConfirmFailedText);
        return false;
    }

    // An empty new password keeps the current one, under a fresh salt.
    const PasswordFileContent content{
        newPasswordDigest(newPassword.isEmpty() ? current : newPassword), model.protectionState};
    const QString path = passwordFilePath(model);
    if (const auto failure = writePasswordFile(path, content)) {
        model.popups().message(station::PopupTitle::Attention,
                               QStringLiteral("The password file\n%1\ncould not be written: "
                                              "%2.\nThe password has not been changed.")
                                   .arg(QDir::toNativeSeparators(path), *failure));
        return false;
    }
    model.storedPassword = content.password;
    closeChangePasswordPanel(model);
    return true;
}

void savePasswordChangeEvent(StationWindow& model, ui::ControlEvent event) {
    if (event == ui::ControlEvent::Commit)
        (void)SavePasswordChange(model); // a failure has been told on the panel or by a popup
}

void ConnectPasswordCallbacks(StationWindow& model) {
    ui::PanelTree& panels = model.panels;
    QObject* context = panels.mainWindow();
    QObject::connect(panels.menuBar().password, &QMenu::triggered, context,
                     [&model](QAction* item) { passwordMenuTriggered(model, item); });
    QObject::connect(panels.passwordPanel(), &ui::PopupPanel::panelEvent, context,
                     [&model](ui::PanelEvent event) { passwordPanelEvent(model, event); });
    QObject::connect(panels.changePasswordPanel(), &ui::PopupPanel::panelEvent, context,
                     [&model](ui::PanelEvent event) { changePasswordPanelEvent(model, event); });

    const struct {
        QWidget* control;
        void (*callback)(StationWindow&, ui::ControlEvent);
    } controls[] = {
        {panels.passwordPanel()->password, unlockPasswordEvent},
        {panels.changePasswordPanel()->oldPassword, currentPasswordEvent},
        {panels.changePasswordPanel()->enableProtection, protectionBoxEvent},
        {panels.changePasswordPanel()->save, savePasswordChangeEvent},
    };
    for (const auto& [control, callback] : controls)
        ui::onControlEvent(control, [&model, callback = callback](ui::ControlEvent event) {
            callback(model, event);
        });
}

} // namespace protection
