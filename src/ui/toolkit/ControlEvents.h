#pragma once

#include "ui/toolkit/Events.h"

#include <QObject>
#include <functional>

class QWidget;

namespace ui {

using ControlCallback = std::function<void(ControlEvent)>;

// Routes the operator's commits and mouse clicks on one control to its callback, whatever kind
// of control it is. One callback per control, as each control has one callback function.
void onControlEvent(QWidget* control, ControlCallback callback);

} // namespace ui
