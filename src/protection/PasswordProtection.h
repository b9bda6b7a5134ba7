#pragma once

#include "ui/toolkit/Events.h"

#include <QString>

class QAction;

namespace model {
class StationModel;
}

namespace protection {

// Operator messages of the password panels.
inline const QString WrongPasswordText = QStringLiteral("Wrong password. \nPlease try again.");
inline const QString ConfirmFailedText =
    QStringLiteral("Confirm password failed. \nPlease try again.");

// The password file's path in the program directory.
QString passwordFilePath(const model::StationModel& model);

// Reads the password file once at start-up: the password in force and whether protection is on,
// which locks the configuration. Without a readable file of ours protection is off and the
// default password of the station settings is in force; a file that is there but unreadable is
// reported.
void LoadPasswordState(model::StationModel& model);

// Sets the File, Configure and Password menus from the station's password state: File and
// Configure dimmed while the configuration is locked, the Password menu available, its lock and
// unlock items only while protection is on.
void ApplyPasswordMenuState(model::StationModel& model);

// Connects the Password menu and the two password panels.
void ConnectPasswordCallbacks(model::StationModel& model);

// Callbacks of the Password menu and the password panels.
void CBF_MenuBarPassword(model::StationModel& model, QAction* item);
int CBF_PASSWORDP(model::StationModel& model, ui::PanelEvent event);
int CBF_CHANGEPWP(model::StationModel& model, ui::PanelEvent event);
int CBF_StringEnterPW(model::StationModel& model, ui::ControlEvent event);
int CBF_StringEnterChgPW(model::StationModel& model, ui::ControlEvent event);
int CBF_CheckBoxEnaPwProtecion(model::StationModel& model, ui::ControlEvent event);
int CBF_ButtonSavePwChange(model::StationModel& model, ui::ControlEvent event);

// Enables the rest of CHANGEPWP when the current password is right; clears and dims it otherwise.
void VerifyCurrentPassword(model::StationModel& model);
// Stores the new password (or the current one again) and the protection state in the password
// file. Returns 1 when the file was written and the panel closed, 0 when it stopped.
int SavePasswordChange(model::StationModel& model);

} // namespace protection
