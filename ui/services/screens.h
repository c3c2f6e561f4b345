// Where windows may stand: the screens as they are now, not as they were when a position was
// saved.
#pragma once

class QWidget;

namespace qx::ui {

// Moves a window whose rectangle lies outside every screen (a monitor was unplugged since it was
// saved) onto the screen nearest to it; a window that touches a screen stays where it is.
void KeepOnScreen(QWidget& window);

}  // namespace qx::ui
