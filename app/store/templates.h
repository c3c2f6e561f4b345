// The ten note templates as the configuration dialog edits them: template N is record N of the
// defaults table. A template gives a new note its caption font, colour, size, position code and
// starting text; its name (the row's caption) is what the template menus show, and the unset
// name "Template N - Not Set" keeps it out of them.
//
// Every write takes the record lock before it touches the row; refused, nothing is written.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include "dataset/qx_dbf.h"
#include "dialogs/note_props.h"

namespace qx::ui {
class RichEdit;
}

namespace qx::app {

// The position codes a template row keeps where a note keeps its left edge, in the order of the
// template dialog's list.
inline constexpr int kTemplatePositionCount = 5;
inline constexpr int kTemplateDefaultSize = 120;
// The light yellow of an unset template, as a Windows colour value (0x00BBGGRR).
inline constexpr std::int32_t kUnsetTemplateColor = 0x99FFFF;

struct TemplateValues {
    QString name;
    int position = 0;
    int height = kTemplateDefaultSize;
    int width = kTemplateDefaultSize;
    QColor color;
    CaptionFont captionFont;
    QByteArray text;  // the template's contents, as RTF (or plain text in an old row)
};

// One row of the template list: its record number and its name without surrounding blanks.
struct TemplateRow {
    int number = 0;
    QString name;
};

// The rows of the defaults table in record order.
QList<TemplateRow> TemplateRows(TQxDbf& defaults);

// The current row. A position code the list has no item for reads as 0 (centre of the screen).
TemplateValues ReadTemplate(TQxDbf& defaults);

// Writes the values into the current row under its record lock; the row's stay-on-top flag
// becomes "N". False when the lock was refused (the row is as it was) or the engine reports the
// record write failed. A text that cannot be written leaves the row's old text, and the rest is
// written all the same.
bool WriteTemplate(TQxDbf& defaults, const TemplateValues& values);

// Sets row `number` back to the unset template: its unset name, light yellow, "MS Sans Serif" 8
// in black, 120 by 120 in the centre, no text. False as for WriteTemplate, or when there is no
// such row.
bool ResetTemplate(TQxDbf& defaults, int number);

// Fills the placeholders of a note just made from a template: the first <TIME> becomes `now` as a
// long time, the first <DATE> its date in `shortDatePattern` (QDate's pattern letters), the first
// <LONGDATE> the date as "dddd, mmmm d, yyyy" (in German "dddd, d. mmmm yyyy"); then the first <C>
// goes, and the caret stands where it was (at the start when there is none). Each replacement takes
// the format of the placeholder's first character, and text typed at the caret that of the text
// after it (in an empty paragraph, the paragraph's own). All of it is one edit: the note's text is
// laid out once, however long it is.
void FillTemplatePlaceholders(ui::RichEdit& editor, const QDateTime& now,
                              const QString& shortDatePattern);

}  // namespace qx::app
