// The note store: three tables of one record layout in the data folder — notes.dbf (every note,
// shown or hidden), Trash.dbf (notes sent to the trash bin) and defaults.dbf (the ten templates,
// template N at record N) — each with its memo file and a production index of five tags.
//
// The store is the one place that knows the layout: it moves a record between a table and a
// NoteRecord (note_record.h), and the rest of the program names no field.
//
// The program writes its notes through ChangeNote, SaveNote, AddNote and MoveNoteToTrash, and each
// takes its lock first — the record lock to change the current record, the append lock for a new
// one — and touches nothing when the lock is refused: the record buffer stays as it was and the
// caller goes on (a later write tries again). Granted, the record is read as it stands, changed,
// put into the record buffer whole and written; the lock is given back however the write ends.
// Once the record lock is held the record is read again, so that what was written meanwhile by
// another copy of the program or another program is what the change sees. (ReplaceLocked and
// AppendLocked, for a buffer filled field by field beforehand, lock after the fields are set.)
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/store/note_record.h"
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

// The tags of the production index: the template a note was made from, the window handle, and
// the three flags that say a note is showing, has an active reminder, expires.
enum class NoteTag { Board, Handle, Showing, AlarmActive, ExpireActive };
const char* TagName(NoteTag tag);

// The fields a control binds to by name: the columns of the Notes & Reminders grids and the memo
// its editors show; and the text fields the dialogs edit (the caption, the caption font's name).
enum class NoteField {
    Caption,
    Text,
    Showing,
    Created,
    AlarmActive,
    Expires,
    ExpireDate,
    CaptionFontName
};
const char* FieldName(NoteField field);
// The width of a field in every one of the three tables: the most characters a text field holds.
int FieldWidth(NoteField field);

// The filters of the Notes & Reminders pages: the notes whose reminder is active, and the notes
// made from template `number` (a prefix comparison: the filter of template 1 takes the notes of
// template 10 too).
std::string ActiveReminderFilter();
std::string TemplateNotesFilter(int number);

// Sets up a component for one of the tables in `folder` (which ends in '/'): shared, deleted
// records hidden, no progress box, OEM text, indexes built when missing. Does not open it.
void ConfigureNoteTable(TQxDbf& component, NoteTable table, const std::string& folder);

// The note in the table's current record buffer: every field but the memo.
NoteRecord ReadNote(TQxDbf& table);

// How a write of a note ended. Failed: the memo or the record could not be written, and the
// engine's last error (ErrorMessage) says why.
enum class NoteWrite {
    Written,      // the record was written (see each function for what it checks)
    LockRefused,  // another program holds the lock: nothing was touched
    LeftAlone,    // the change declined the record: nothing was written
    Failed,
};

// Changes the current record: the record lock first; the note as it stands goes through
// `change` and is written back whole. Failed when the engine reports the record write failed;
// what was set then stays in the record buffer as the component's edit.
NoteWrite ChangeNote(TQxDbf& table, const std::function<void(NoteRecord&)>& change);

// Saves a note into the current record: the record lock first; `change` sees the note as it
// stands and makes it the note to save, or returns false to leave the record alone (LeftAlone).
// With `memo`, that text replaces the note's text, written before the record; without it the
// stored text stays as it is (another window may have changed it since). A memo that cannot be
// written whole, or a record write the engine reports failed, leaves the record as it was on disk
// and drops what was set (Failed).
NoteWrite SaveNote(TQxDbf& table, const std::function<bool(NoteRecord&)>& change,
                   const std::string* memo);

// What a save makes of the record it found: nothing (`write` false), or the note written, with
// `text` as its new text when set.
struct NoteSave {
    bool write = false;
    const std::string* text = nullptr;
};
// As SaveNote, with `decide` choosing also whether the text is written. A record that was deleted
// since the table was positioned on it (and is hidden now) is left alone without a call of
// `decide`, and the table stands on another record afterwards.
NoteWrite SaveNoteAs(TQxDbf& table, const std::function<NoteSave(NoteRecord&)>& decide);

// A three-way merge of a note that two parties changed from the same record `base`: `theirs` is
// what the record holds now (another copy of the program or another program wrote it since),
// `mine` what this party would write, and `mineBase` what it would have written of `base` itself
// (its own form of the same values). A field the others changed and this party did not comes
// from `theirs`; every other from `mine`, the window handle too.
NoteRecord MergeNote(const NoteRecord& base, const NoteRecord& mineBase, const NoteRecord& mine,
                     const NoteRecord& theirs);
// `current`, but with `base`'s value in every field that `changed` holds otherwise than `base`:
// a party's view of a record moved on to `current`, its own changes still standing out.
NoteRecord RebaseNote(const NoteRecord& base, const NoteRecord& changed, const NoteRecord& current);
// Whether two records hold the same note: every field alike but the window handle, texts and
// dates without their padding blanks.
bool SameNote(const NoteRecord& a, const NoteRecord& b);

// Appends a note: the append lock first; the new record starts blank, or as a copy of
// `copyOf`'s current record (see CopyNoteRecord), and `change` (when given) makes it the note to
// add. With `memo`, that text replaces the memo, and a memo that cannot be written whole drops
// the new record (Failed). The append itself is not checked: Written means the lock was had and
// the memo written.
NoteWrite AddNote(TQxDbf& table, TQxDbf* copyOf, const std::function<void(NoteRecord&)>& change,
                  const std::string* memo = nullptr);

// Writes the component's record buffer, filled field by field beforehand, into its current
// record under a record lock, taken after the fields were set; false when the lock was refused:
// nothing is written, and the fields stay set as the component's edit (DropPendingEdit drops
// it). The record write itself is not checked.
bool ReplaceLocked(TQxDbf& table);
// Appends the component's record buffer the same way, under the append lock.
bool AppendLocked(TQxDbf& table);

// Drops field changes the component holds but never wrote (a failed memo, fields set before a
// refused lock), so that no later move of the component posts them.
void DropPendingEdit(TQxDbf& table);

// Fills the destination's record buffer from the source's current record — all 37 fields and
// the memo, the stored bytes of each field kept — and writes nothing.
void CopyNoteRecord(TQxDbf& source, TQxDbf& destination);

// Moves the notes table's current record to the trash: a copy appended to the trash (every field
// kept, the showing flag and the handle too), then the note deleted under its record lock. When
// the trash's append lock is refused nothing happens and the result is false.
bool MoveNoteToTrash(TQxDbf& notes, TQxDbf& trash);

// The memo of the current record as bytes (RTF, or plain text of an old note); `ok` (when given)
// is false when the memo could not be read whole (a damaged memo file or pointer), and the text
// is then empty.
std::string ReadMemo(TQxDbf& table, bool* ok = nullptr);
// A new memo for the record buffer (an empty text empties it). False when the memo could not be
// written (a full disk, the memo file locked elsewhere): the record buffer then keeps the old
// memo, so that writing the record changes nothing of it, and the engine error says why.
bool WriteMemo(TQxDbf& table, const std::string& bytes);
// Empties the record buffer's memo through the memo file's text writer, as a template reset does.
void ClearMemo(TQxDbf& table);

// The caption of an unset template, "Template N - Not Set".
std::string UnsetTemplateDesc(int number);

}  // namespace qx::app
