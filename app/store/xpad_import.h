// Notes from Xpad, the sticky-notes program of GTK desktops: read from the folder it keeps them in
// and added to the note store as notes of the first template.
//
// Xpad keeps its folder in $XDG_CONFIG_HOME/xpad (~/.config/xpad). Each of its notes ("pads") is
// two files there:
//   info-XXXXXX     one "key value" per line, the value being the rest of the line:
//     width, height   the window's size in pixels
//     x, y            the window's place on the screen
//     follow_font     1: the pad shows the font of default-style instead of its own
//     follow_color    1: the same for its two colours
//     sticky          1: on every workspace (nothing of ours matches it; not carried over)
//     hidden          1: closed, off the desktop
//     back, text      the background and text colours, "rgb(R,G,B)"
//     fontname        a Pango font description: family, style words, size ("Serif 14")
//     content         the name of the pad's content file, in the same folder
//   content-XXXXXX  the text in UTF-8, without a line break added at the end
// and the folder's default-style holds the preferences: "back", "text" and "fontname" as above,
// and "use_back"/"use_text" (0: the desktop theme's colour instead). Keys we do not know are
// passed over, as a later Xpad may add some; a key we know with a value that makes no sense
// makes the whole pad unreadable rather than half imported.
//
// What was imported is remembered in the data folder (kXpadImportedFile), one line for each info
// file, so that a second run imports nothing twice, even a note deleted since.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/qx_dbf.h"

namespace qx::app {

// A pad as the import takes it: the colours and font it shows, default-style applied.
struct XpadNote {
    QString infoName;  // "info-6TZM03"
    QString text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    QColor back;
    QColor textColor;
    bool hidden = false;
    QString fontFamily;   // empty when the pad names none
    double fontSize = 0;  // points; 0 when the pad gives none
    bool bold = false;
    bool italic = false;
};

// A file of the folder the import passed over, and why, in words for the user.
struct XpadProblem {
    QString file;
    QString reason;
};

struct XpadFolder {
    bool found = false;                // the folder exists and could be listed
    std::vector<XpadNote> notes;       // in the order of their info files' names
    std::vector<XpadProblem> skipped;  // info files that could not be read or made no sense
};

// The folder Xpad uses: $XDG_CONFIG_HOME/xpad, or ~/.config/xpad when that is unset or relative.
QString DefaultXpadFolder();

// Every pad of `folder`. Never throws: a file that cannot be read or makes no sense is in
// `skipped`, with the reason.
XpadFolder ReadXpadFolder(const QString& folder);

// A Pango font description: the first family of its list, the size (points; pixels taken at
// 96 dpi), and whether its style words make it bold or italic.
struct XpadFont {
    QString family;
    double size = 0;
    bool bold = false;
    bool italic = false;
};
XpadFont ParseXpadFont(const QString& description);

// The file in the data folder that lists the imported pads: one line each, the info file's
// absolute path (folder links resolved), percent-encoded.
inline constexpr char kXpadImportedFile[] = "xpad-imported.txt";

struct XpadImport {
    bool folderFound = false;
    int imported = 0;
    int before = 0;      // imported by an earlier run: left alone
    int unreadable = 0;  // info files that could not be read or made no sense
    int failed = 0;      // read, but the note store would not take them; tried again next time
    std::vector<XpadProblem> problems;  // the unreadable and the failed ones, each with why
    // The new notes' record numbers in the notes table, and which of them are showing.
    std::vector<std::int32_t> records;
    std::vector<std::int32_t> showingRecords;
};

// Adds every pad of `xpadFolder` not imported before to `notes` as a copy of template 1's row of
// `defaults` (a note of the first template, created today) with the pad's text, place, size,
// background and showing state; the memo is RTF in the pad's font and text colour, the caption
// the text's first line, cut to what the caption field can store. `dataFolder` ends in '/'. Each
// note is remembered as soon as it is stored, so that a run broken off imports the rest later and
// nothing twice. A missing folder touches nothing.
XpadImport ImportXpadNotes(TQxDbf& notes, TQxDbf& defaults, const std::string& dataFolder,
                           const QString& xpadFolder);

// The caption a note of `text` gets: its first line that holds more than blanks, without the
// characters the tables cannot store, at most `width` characters.
QString XpadCaption(const QString& text, int width);

}  // namespace qx::app
