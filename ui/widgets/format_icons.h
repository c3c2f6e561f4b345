// Pictures for the text-format commands where the desktop's icon theme has none (a bare window
// manager often ships no theme). Without them a toolbar shows the commands' names, and a toolbar
// of names is wider than many screens.
#pragma once

#include <QColor>
#include <QIcon>

namespace qx::ui {

enum class EditAction;

// The theme's icon named `themeName` when the theme has one; else, for Bold, Italic, Underline,
// Strikeout, TextColor, the four alignments and Bullets, a picture drawn here in `ink` (the
// letters B, I, U, S and A, lines of text, a list), and for any other command no icon.
QIcon FormatIcon(EditAction action, const char* themeName, const QColor& ink);

}  // namespace qx::ui
