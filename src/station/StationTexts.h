#pragma once

#include <QString>

// Texts the station shows in more than one place.
namespace station {

inline const QString ProgramTitle = QStringLiteral("TINTAVO5-Monitoring V1.0");

// Titles of the station's popups.
namespace PopupTitle {
inline const QString Attention = QStringLiteral("ATTENTION!");
inline const QString Info = QStringLiteral("INFO!");
} // namespace PopupTitle

// What a status field says while a connection is being tried: a sensor's during a run's start,
// the communication panel's during its test.
inline const QString TryingStatus = QStringLiteral("TRY");
inline const QString TimedOutStatus = QStringLiteral("TIMEOUT");

// The caption of the output file panel's directory field, which messages about it name.
inline const QString OutputDirectoryCaption = QStringLiteral("Directory");

} // namespace station
