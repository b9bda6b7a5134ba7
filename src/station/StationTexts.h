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

} // namespace station
