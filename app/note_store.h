// The note store: three tables of one record layout in the data folder — notes.dbf (every note,
// shown or hidden), Trash.dbf (notes sent to the trash bin) and defaults.dbf (the ten templates,
// template N at record N) — each with its memo file and a production index of five tags.
//
// Conventions every part of the program keeps:
//   - a changed record: setters, then RLock; ReplaceRec when the lock was had; UnLock always;
//   - a new record: ClearRecord, setters, then ALock; AppendRec when had; UnLock always;
//   - a refused lock skips the write and the caller goes on;
//   - flag fields hold "Y" or "N", and only "Y" counts as yes.
#pragma once

#include <string>
#include <vector>

#include "dataset/qx_dbf.h"

namespace qx::app {

enum class NoteTable { Notes, Trash, Defaults };

// The data file's name in the data folder: "notes.dbf", "Trash.dbf", "defaults.dbf".
const char* DataFileName(NoteTable table);
// The index file the table's production index lives in: "notes.mdx", "Trash.mdx", "defaults.mdx".
const char* IndexFileName(NoteTable table);

// The field list a table is created from (the defaults table's is written without blanks and
// declares its last two dates 8 wide; the files come out the same) and the five tag definitions.
std::vector<std::string> NoteFieldList(NoteTable table);
std::vector<std::string> NoteIndexList();

// Sets up a component for one of the tables in `folder` (which ends in '/'): shared, deleted
// records hidden, no progress box, OEM text, indexes built when missing. Does not open it.
void ConfigureNoteTable(TQxDbf& component, NoteTable table, const std::string& folder);

// True when a flag field holds "Y".
bool Flag(TQxDbf& table, const char* field);
inline const char* YesNo(bool on) {
    return on ? "Y" : "N";
}

// Writes the component's record buffer back into its current record under a record lock; false
// when the lock was refused (nothing written).
bool ReplaceLocked(TQxDbf& table);
// Appends the component's record buffer under the append lock; false when it was refused.
bool AppendLocked(TQxDbf& table);

// Drops field changes the component holds but never wrote (a refused lock, a failed memo), so
// that no later move of the component posts them.
void DropPendingEdit(TQxDbf& table);

// Fills the destination's record buffer from the source's current record — all 37 fields and
// the memo — and writes nothing.
void CopyNoteRecord(TQxDbf& source, TQxDbf& destination);

// Moves the notes table's current record to the trash: a copy appended to the trash (every field
// kept, SHOWING and HANDLE too), then the note deleted under its record lock. When the trash's
// append lock is refused nothing happens and the result is false.
bool MoveNoteToTrash(TQxDbf& notes, TQxDbf& trash);

// The memo of the current record as bytes (RTF, or plain text of an old note); `ok` (when given)
// is false when the memo could not be read whole (a damaged memo file or pointer), and the text
// is then empty.
std::string ReadMemo(TQxDbf& table, const char* field = "MEMO", bool* ok = nullptr);
// A new memo for the record buffer (an empty text empties it). False when the memo could not be
// written (a full disk, the memo file locked elsewhere): the record buffer then keeps the old
// memo, so that writing the record changes nothing of it, and the engine error says why.
bool WriteMemo(TQxDbf& table, const std::string& bytes, const char* field = "MEMO");

// The unset form of template N's DESC, "Template N - Not Set".
std::string UnsetTemplateDesc(int number);

}  // namespace qx::app
