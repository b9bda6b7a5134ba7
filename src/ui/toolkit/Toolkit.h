#pragma once

#include <QColor>

class QAction;
class QImage;
class QMenu;
class QWidget;

namespace ui {

// Colours the station uses by meaning.
inline const QColor SensorGroupTwoColour{0xFF, 0xFF, 0x80}; // light yellow: sensors 5 to 8
inline const QColor OutOfToleranceColour{0xFF, 0x00, 0x00}; // red marking
inline const QColor NoMarkingColour{Qt::transparent};
inline const QColor NoDataColour{0xC0, 0x00, 0x00}; // background of the no-data indicators

// Places a panel inside its parent, in pixels from the parent's top left corner.
void setPanelPos(QWidget* panel, int top, int left);

// A dimmed menu, menu item or control cannot be chosen.
void setDimmed(QAction* item, bool dimmed);
bool isDimmed(const QAction* item);
void setDimmed(QMenu* menu, bool dimmed);
bool isDimmed(const QMenu* menu);
void setDimmed(QWidget* control, bool dimmed);
bool isDimmed(const QWidget* control);

// An image of a panel's whole area as the operator would see it on screen, also while the panel
// is not shown: hidden panels that hold it are shown for the moment of the picture, so that all of
// it is laid out as on screen, and hidden again before anything is painted.
QImage panelDisplay(QWidget* panel);

// Shows or hides the busy cursor over the whole application while a connect is under way.
void setWaitCursor(bool on);

// Runs the event loop until quitUserInterface() is called; returns its code.
int runUserInterface();
// Ends the event loop with this code once the callback that asks for it has returned.
void quitUserInterface(int code);
// Closes every modal dialog that is open, as its close box would: each returns its cancelling
// answer to whoever opened it.
void closeModalDialogs();

} // namespace ui
