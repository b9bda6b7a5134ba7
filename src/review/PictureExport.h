#pragma once

#include "station/Failure.h"

#include <QString>

class QWidget;

namespace review {

// Saves what `widget` shows as a picture: PNG, PDF or SVG by the name's suffix.
station::Done exportPicture(QWidget& widget, const QString& path, const QString& title);

} // namespace review
