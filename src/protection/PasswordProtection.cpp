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

void setConfigurationLocked(StationWindow& window, bool locked) {
    window.model().setConfigurationLocked(locked);
    ApplyPasswordMenuState(window);
}

// Protection on locks the configuration at once; off opens it.
void setProtection(StationWindow& window, ProtectionState state) {
    window.model().setProtectionState(state);
    setConfigurationLocked(window, state == ProtectionState::On);
}

// Entered passwords do not linger in a hidden panel.
void closePasswordPanel(StationWindow& window) {
    window.panels.passwordPanel()->password->clear();
    window.panels.passwordPanel()->removePopup();
}

void closeChangePasswordPanel(StationWindow& window) {
    clearPasswordFields(window.panels.changePasswordPanel());
    window.panels.changePasswordPanel()->removePopup();
}

// The default password stands in clear in the station settings, so stretching its digest in
// memory would protect nothing and only slow every start; a saved password gets the full count.
void useDefaultPassword(StationWindow& window) {
    window.model().setStoredPassword(newPasswordDigest(
        model::StationSettings::load(window.model().settingsDirectory()).defaultPassword(),
        MinDigestIterations));
    setProtection(window, ProtectionState::Off);
}

void reportUnusablePasswordFile(StationWindow& window, const QString& path, const QString& reason) {
    window.popups().message(
        station::PopupTitle::Attention,
        QStringLiteral("The password file\n%1\ncannot be used: %2.\nPassword protection is off "
                       "and the default password is in force until a new password is saved.")
            .arg(QDir::toNativeSeparators(path), reason));
}

// The file's content; nothing when it is missing or unusable (the latter reported).
std::optional<PasswordFileContent> readPasswordFile(StationWindow& window) {
    const QString path = passwordFilePath(window);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        reportUnusablePasswordFile(window, path, file.errorString());
        return std::nullopt;
    }
    auto content = decodePasswordFile(file.read(MaxPasswordFileBytes + 1));
    if (!content)
        reportUnusablePasswordFile(
            window, path, QStringLiteral("it is damaged or does not belong to this station"));
    return content;
}

// Replaces the password file in one step; on failure the old file stays.
station::Done writePasswordFile(const QString& path, const PasswordFileContent& content) {
    return station::replaceFileWhole(path,
                                     encodePasswordFile(content, *QRandomGenerator::system()));
}

} // namespace

QString passwordFilePath(const StationWindow& window) {
    return QDir(window.model().programDirectory()).filePath(QString::fromLatin1(PasswordFileName));
}

void LoadPasswordState(StationWindow& window) {
    const auto content = readPasswordFile(window);
    if (!content) {
        useDefaultPassword(window);
        return;
    }
    window.model().setStoredPassword(content->password);
    window.panels.changePasswordPanel()->enableProtection->setValue(content->state ==
                                                                    ProtectionState::On);
    setProtection(window, content->state);
}

void ApplyPasswordMenuState(StationWindow& window) {
    const ui::MainMenuBar& menu = window.panels.menuBar();
    ui::setDimmed(menu.file, window.model().protection().configurationLocked);
    ui::setDimmed(menu.configure, window.model().protection().configurationLocked);
    ui::setDimmed(menu.password, false);
    const bool protectionOff = window.model().protection().state == ProtectionState::Off;
    ui::setDimmed(menu.passwordLock, protectionOff);
    ui::setDimmed(menu.passwordUnlock, protectionOff);
}

void passwordMenuTriggered(StationWindow& window, QAction* item) {
    const ui::MainMenuBar& menu = window.panels.menuBar();
    if (item == menu.passwordLock) {
        setConfigurationLocked(window, true);
    } else if (item == menu.passwordUnlock) {
        window.panels.passwordPanel()->password->clear();
        window.panels.passwordPanel()->installPopup();
    } else if (item == menu.passwordChange) {
        ui::ChangePasswordPanel* panel = window.panels.changePasswordPanel();
        clearPasswordFields(panel);
        setDependentControlsDimmed(panel, true);
        panel->installPopup();
    }
}

void passwordPanelEvent(StationWindow& window, ui::PanelEvent event) {
    if (event == ui::PanelEvent::Close)
        closePasswordPanel(window);
}

void changePasswordPanelEvent(StationWindow& window, ui::PanelEvent event) {
    if (event == ui::PanelEvent::Close)
        closeChangePasswordPanel(window);
}

void unlockPasswordEvent(StationWindow& window, ui::ControlEvent event) {
    if (event != ui::ControlEvent::Commit)
        return;
    if (passwordMatches(window.model().protection().storedPassword,
                        window.panels.passwordPanel()->password->text())) {
        setConfigurationLocked(window, false);
        closePasswordPanel(window);
    } else {
        window.popups().message(station::PopupTitle::Attention, WrongPasswordText);
    }
}

void VerifyCurrentPassword(StationWindow& window) {
    ui::ChangePasswordPanel* panel = window.panels.changePasswordPanel();
    if (passwordMatches(window.model().protection().storedPassword, panel->oldPassword->text())) {
        setDependentControlsDimmed(panel, false);
        return;
    }
    clearPasswordFields(panel);
    setDependentControlsDimmed(panel, true);
    window.popups().message(station::PopupTitle::Attention, WrongPasswordText);
}

void currentPasswordEvent(StationWindow& window, ui::ControlEvent event) {
    if (event == ui::ControlEvent::Commit)
        VerifyCurrentPassword(window);
}

void protectionBoxEvent(StationWindow& window, ui::ControlEvent event) {
    if (event == ui::ControlEvent::Commit)
        setProtection(window, window.panels.changePasswordPanel()->enableProtection->value() != 0
                                  ? ProtectionState::On
                                  : ProtectionState::Off);
}

bool SavePasswordChange(StationWindow& window) {
    ui::ChangePasswordPanel* panel = window.panels.changePasswordPanel();
    const QString current = panel->oldPassword->text();
    const QString newPassword = panel->newPassword->text();
    const QString confirmation = panel->confirmPassword->text();
    window.model().setProtectionState(panel->enableProtection->value() != 0 ? ProtectionState::On
                                                                            : ProtectionState::Off);

    if (!passwordMatches(window.model().protection().storedPassword, current))
        return false;
    if (newPassword != confirmation) {
        panel->newPassword->clear();
        panel->confirmPassword->clear();
        window.popups().message(station::PopupTitle::Attention, ConfirmFailedText);
        return false;
    }

    // An empty new password keeps the current one, under a fresh salt.
    const PasswordFileContent content{
        newPasswordDigest(newPassword.isEmpty() ? current : newPassword),
        window.model().protection().state};
    const QString path = passwordFilePath(window);
    if (const station::Done written = writePasswordFile(path, content); !written) {
        window.popups().message(station::PopupTitle::Attention,
                                QStringLiteral("The password file\n%1\ncould not be written: "
                                               "%2.\nThe password has not been changed.")
                                    .arg(QDir::toNativeSeparators(path), written.failure().reason));
        return false;
    }
    window.model().setStoredPassword(content.password);
    closeChangePasswordPanel(window);
    return true;
}

void savePasswordChangeEvent(StationWindow& window, ui::ControlEvent event) {
    if (event == ui::ControlEvent::Commit)
        (void)SavePasswordChange(window); // a failure has been told on the panel or by a popup
}

void ConnectPasswordCallbacks(StationWindow& window) {
    ui::PanelTree& panels = window.panels;
    QObject* context = panels.mainWindow();
    QObject::connect(panels.menuBar().password, &QMenu::triggered, context,
                     [&window](QAction* item) { passwordMenuTriggered(window, item); });
    QObject::connect(panels.passwordPanel(), &ui::PopupPanel::panelEvent, context,
                     [&window](ui::PanelEvent event) { passwordPanelEvent(window, event); });
    QObject::connect(panels.changePasswordPanel(), &ui::PopupPanel::panelEvent, context,
                     [&window](ui::PanelEvent event) { changePasswordPanelEvent(window, event); });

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
        ui::onControlEvent(control, [&window, callback = callback](ui::ControlEvent event) {
            callback(window, event);
        });
}

} // namespace protection
