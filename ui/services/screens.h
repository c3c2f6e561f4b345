// Where windows may stand: the screens as they are now, not as they were when a position was
// saved.
#pragma once

#include <QRect>
#include <optional>

class QWidget;

namespace qx::ui {

// Whether the platform tells where a window stands on the desktop and lets a program put it
// there. Not on Wayland: a client never learns its window's global position (Qt reports 0,0, or
// whatever place it was asked for) and the compositor places and moves the window. There a
// window's place is nothing to store: the one stored earlier is kept for the next run on X11.
bool WindowPlacesKnown();
// Replaces the platform's answer, so that tests can play a platform without global places;
// nullopt gives the platform's own answer back.
void SetWindowPlacesKnown(std::optional<bool> known);

// Moves a window whose rectangle lies outside every screen (a monitor was unplugged since it was
// saved) onto the screen nearest to it; a window that touches a screen stays where it is. Nothing
// happens where window places are not known: the compositor places windows there.
void KeepOnScreen(QWidget& window);

// The part of the screen a window may use — without the panels, docks and tray the desktop keeps
// to itself — of the screen under the window's centre, or of the primary screen (a window not yet
// placed, or null). 1024 by 768 when there is no screen at all.
QRect AvailableGeometry(const QWidget* window = nullptr);

}  // namespace qx::ui
