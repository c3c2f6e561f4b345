// The program's icon: a yellow note with a folded corner, drawn at the sizes a tray and a window
// list ask for.
#pragma once

#include <QIcon>

namespace qx::app {

QIcon AppIcon();
// The same at 16 and 32 pixels only: the icon of every window. The window system is sent every
// size of a window's icon when the window is made, which for two hundred notes at every size of
// AppIcon would be some 20 MB; a window list or switcher that wants more takes the desktop
// entry's scalable icon.
QIcon WindowIcon();

}  // namespace qx::app
