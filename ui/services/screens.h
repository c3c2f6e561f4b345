// Where windows may stand: the screens as they are now, not as they were when a position was
// saved.
#pragma once

#include <QRect>

class QWidget;

namespace qx::ui {

// Moves a window whose rectangle lies outside every screen (a monitor was unplugged since it was
// saved) onto the screen nearest to it; a window that touches a screen stays where it is.
void KeepOnScreen(QWidget& window);

// The part of the screen a window may use — without the panels, docks and tray the desktop keeps
// to itself — of the screen under the window's centre, or of the primary screen (a window not yet
// placed, or null). 1024 by 768 when there is no screen at all.
QRect AvailableGeometry(const QWidget* window = nullptr);

}  // namespace qx::ui
