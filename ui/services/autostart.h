// Starting the program with the desktop: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/tackvelle.desktop (~/.config when the variable is unset, empty or
// not an absolute path), that runs the program's executable on its data folder. A copy that runs
// on a data folder of its own ($TACKVELLE_HOME) has an entry of its own,
// tackvelle-<folder key>.desktop, that starts it on that folder again. The entry names the
// program in TryExec as well, so that a desktop passes over it once the program is gone. It is
// written or removed when the user accepts the configuration with the box ticked or cleared; the
// box shows the setting of config.cfg only while the entry is there.
#pragma once

#include <QString>
#include <QStringList>

namespace qx::ui {

inline constexpr char kAutostartFileName[] = "tackvelle.desktop";

// In each of these, `dataFolder` is the data folder the entry starts the program on: empty for the
// default one, which the program finds by itself.

// Where the entry lives.
QString AutostartEntryPath(const QString& dataFolder = {});
bool AutostartEntryExists(const QString& dataFolder = {});

// The value of an Exec key that runs `arguments` (the program first). An argument is quoted when
// it holds a character the Exec rules reserve (a blank, a quote, '$', '\\' ...), '%' is doubled,
// and the result is escaped once more as a desktop-file string value: a backslash inside the
// quotes ends up as four in the file.
QString DesktopExecValue(const QStringList& arguments);
inline QString DesktopExecValue(const QString& program) {
    return DesktopExecValue(QStringList{program});
}

// The whole entry that starts `program` on `dataFolder`.
QByteArray AutostartEntry(const QString& program, const QString& dataFolder = {});

// Writes the entry for `program` on `dataFolder` (creating its folder) or removes it; an entry
// that is not there is removed already. On failure false, with a sentence for the user in `error`.
bool SetAutostart(bool enabled, const QString& program, const QString& dataFolder = {},
                  QString* error = nullptr);

}  // namespace qx::ui
