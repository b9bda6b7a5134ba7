#pragma once

#include "ui/toolkit/Events.h"

#include <QString>

class QAction;

namespace window {
class StationWindow;
}

namespace protection {

// Operator messages of the password panels.
inline const QString WrongPasswordText = QStringLiteral("Wrong password. \nPlease try again.");
inline const QString ConfirmFailedText =
    QStringLiteral("Confirm password failed. \nPlease try again.");

// The password file's path in the program directory.
QString passwordFilePath(const window::StationWindow& window);

// Reads the password file once at start-up: the password in force and whether protection is on,
// which locks the configuration. Without a readable file of ours protection is off and the
// default password of the station settings is in force; a file that is there but unreadable is
// reported.
void LoadPasswordState(window::StationWindow& window);

// Sets the File, Configure and Password menus from the station's password state: File and
// Configure dimmed while the configuration is locked, the Password menu available, its lock and
// unlock items only while protection is on.
void ApplyPasswordMenuState(window::StationWindow& window);

// Connects the Password menu and the two password panels.
void ConnectPasswordCallbacks(window::StationWindow& window);

// Callbacks of the Password menu and the password panels.
void passwordMenuTriggered(window::StationWindow& window, QAction* item);
void passwordPanelEvent(window::StationWindow& window, ui::PanelEvent event);
void changePasswordPanelEvent(window::StationWindow& window, ui::PanelEvent event);
void unlockPasswordEvent(window::StationWindow& window, ui::ControlEvent event);
void currentPasswordEvent(window::StationWindow& window, ui::ControlEvent event);
void protectionBoxEvent(window::StationWindow& window, ui::ControlEvent event);
void savePasswordChangeEvent(window::StationWindow& window, ui::ControlEvent event);

// Enables the rest of CHANGEPWP when the current password is right; clears and dims it otherwise.
void VerifyCurrentPassword(window::StationWindow& window);
// Stores the new password (or the current one again) and the protection state in the password
// file. True when the file was written and the panel closed, false when it stopped.
[[nodiscard]] bool SavePasswordChange(window::StationWindow& window);

} // namespace protection
