// Starting the program with the desktop: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/tackvelle.desktop (~/.config when the variable is unset, empty or
// not an absolute path), that runs the program's executable. The entry is written or removed
// when the user changes the setting and never read: the setting in config.cfg is what the
// configuration dialog shows.
#pragma once

#include <QString>

namespace qx::ui {

inline constexpr char kAutostartFileName[] = "tackvelle.desktop";

// Where the entry lives.
QString AutostartEntryPath();

// The value of an Exec key that runs `program` without arguments. The program is quoted when it
// holds a character the Exec rules reserve (a blank, a quote, '$', '\\' ...), '%' is doubled,
// and the result is escaped once more as a desktop-file string value: a backslash inside the
// quotes ends up as four in the file.
QString DesktopExecValue(const QString& program);

// The whole entry that starts `program`.
QByteArray AutostartEntry(const QString& program);

// Writes the entry for `program` (creating its folder) or removes it; an entry that is not
// there is removed already. On failure false, with a sentence for the user in `error`.
bool SetAutostart(bool enabled, const QString& program, QString* error = nullptr);

}  // namespace qx::ui
