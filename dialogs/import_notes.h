// Importing notes from Xpad: from the tray menu, where the user picks the folder, and from the
// command line, which names it (see app/store/xpad_import.h for what is imported and how).
#pragma once

#include <QString>

#include "app/store/xpad_import.h"

class QWidget;

namespace qx::app {

class TFrmNotesMain;

struct ImportResult {
    bool cancelled = false;  // the user closed the folder dialog: nothing was done
    QString folder;          // the folder imported from
    XpadImport counts;
    // What the user is told: "3 notes imported from Xpad. 2 were imported before. 1 could not be
    // read.", then a line for each file that could not be read or stored, and why.
    QString message;
};

// Imports the notes of the Xpad folder `folder` (empty: DefaultXpadFolder()) into the notes
// table of `main`, which must have its tables open, and opens a window for every imported note
// that is showing. Interactive, a folder dialog starting at that folder asks first (closing it
// does nothing) and the message is shown to the user; otherwise nothing is shown, and the caller
// reports the message as it sees fit.
ImportResult RunXpadImport(TFrmNotesMain& main, const QString& folder, bool interactive,
                           QWidget* parent);

// The message for an import from `folder`.
QString XpadImportMessage(const QString& folder, const XpadImport& counts);

}  // namespace qx::app
