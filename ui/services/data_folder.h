// Where the program keeps its files. The data folder is the user's: the notes, the trash, the
// templates, the settings and the sounds live there, and the program writes nothing elsewhere.
// The installed data folder holds the files a new user starts with; on each start those that
// the data folder lacks are copied over, and the user's own are never replaced.
#pragma once

#include <QString>
#include <QStringList>

namespace qx::ui {

// $TACKVELLE_HOME when set and not empty, else $XDG_DATA_HOME/Tackvelle, else
// ~/.local/share/Tackvelle; absolute, with a trailing '/', and made when missing (a folder that
// cannot be made is still returned: opening its files then reports the error).
QString DataFolder();

// A short name for the data folder `folder` that every copy of the program gives it however the
// folder was named: twelve hexadecimal digits of a hash of its path with every link resolved.
// One copy runs per user and data folder; this keeps the copies of different folders apart.
QString DataFolderKey(const QString& folder);

// $TACKVELLE_DATA when set and not empty; else the first folder that exists of
// <program folder>/../share/tackvelle (installed), <program folder>/../data (the build tree)
// and <program folder>/data. With a trailing '/'; empty when none exists.
QString InstalledDataFolder();

// Copies the data files at the top of `from` (the templates defaults.dbf, .dbt and .mdx, the
// sounds *.wav and the help pages *.html) into `to` unless `to` already has an entry of that
// name in any case ("Defaults.DBF" stands for defaults.dbf; a link of the name counts too). Each
// copy is written under a temporary name and renamed into place, so a copy cut short never leaves
// a partial file under the real name; both are made by their own names, never through a link
// (see platform/folder.h), and in a folder its group shares they get the group's access. Returns
// the names copied, in order; a file that could not be copied is left out and leaves nothing
// behind.
QStringList InstallDataFiles(const QString& from, const QString& to);

}  // namespace qx::ui
