#pragma once

namespace ui {

// The operator's actions on a control that the station reacts to. Setting a value from code
// never produces one of these.
enum class ControlEvent {
    Commit,     // the operator confirmed a value: a click, Enter, leaving a changed field
    LeftClick,  // the left mouse button went down on the control
    RightClick, // the right mouse button went down on the control (help texts)
};

// What happens to a panel as a whole.
enum class PanelEvent {
    Close, // the operator used the window's close box (or Escape on a popup)
    Size,  // the panel was resized
};

} // namespace ui
