#pragma once

#include <QString>

class QWidget;

namespace review {

// Saves what `widget` shows as a picture: PNG, PDF or SVG by the name's suffix. False with the
// reason in `error`.
bool exportPicture(QWidget& widget, const QString& path, const QString& title, QString& error);

} // namespace review
