// The program's icon: a yellow note with a folded corner, drawn at the sizes a tray and a window
// list ask for.
#pragma once

#include <QIcon>

namespace qx::app {

QIcon AppIcon();

}  // namespace qx::app
