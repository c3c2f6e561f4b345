#include "app/store/note_store.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include "engine/error.h"

namespace qx::app {

namespace {

// The 37 fields in the order of the table, with the NoteRecord member each is read into: text
// and dates as text, numbers without decimals as whole numbers, the others as reals. Two dates
// are declared 8 wide in the defaults table and 10 in the others (the engine makes every date 8
// wide anyway).
struct FieldSpec {
    const char* name;
    char type;
    int width;
    int decimals;
    int defaultsWidth;
    std::string NoteRecord::*text;
    std::int32_t NoteRecord::*whole;
    double NoteRecord::*real;
};

constexpr FieldSpec text(const char* name, int width, std::string NoteRecord::*member) {
    return {name, 'C', width, 0, width, member, nullptr, nullptr};
}
constexpr FieldSpec date(const char* name, std::string NoteRecord::*member,
                         int defaultsWidth = 10) {
    return {name, 'D', 10, 0, defaultsWidth, member, nullptr, nullptr};
}
constexpr FieldSpec whole(const char* name, int width, std::int32_t NoteRecord::*member) {
    return {name, 'N', width, 0, width, nullptr, member, nullptr};
}
constexpr FieldSpec real(const char* name, int width, int decimals, double NoteRecord::*member) {
    return {name, 'N', width, decimals, width, nullptr, nullptr, member};
}
constexpr FieldSpec memo(const char* name) {
    return {name, 'M', 10, 0, 10, nullptr, nullptr, nullptr};
}

constexpr char kMemo[] = "MEMO";

constexpr FieldSpec kFields[] = {
    text("DESC", 50, &NoteRecord::caption),
    memo(kMemo),
    whole("COLOR", 10, &NoteRecord::color),
    whole("LEFT", 10, &NoteRecord::left),
    whole("TOP", 10, &NoteRecord::top),
    whole("WIDTH", 10, &NoteRecord::width),
    whole("HEIGHT", 10, &NoteRecord::height),
    text("MINIMIZED", 1, &NoteRecord::minimized),
    text("SHOWING", 1, &NoteRecord::showing),
    date("DATECREATE", &NoteRecord::created),
    text("NOTEBOARD", 50, &NoteRecord::board),
    text("ALARMACT", 1, &NoteRecord::alarmActive),
    whole("ALARMTYPE", 1, &NoteRecord::alarmType),
    date("ALARMDATE", &NoteRecord::alarmDate),
    text("ALARMTIME", 12, &NoteRecord::alarmTime),
    text("STAYONTOP", 1, &NoteRecord::stayOnTop),
    whole("HANDLE", 10, &NoteRecord::handle),
    text("READ", 1, &NoteRecord::read),
    text("CHAR1", 40, &NoteRecord::char1),
    text("CHAR2", 40, &NoteRecord::char2),
    text("CHAR3", 20, &NoteRecord::char3),
    text("CHAR4", 10, &NoteRecord::char4),
    whole("NUM1", 10, &NoteRecord::num1),
    whole("NUM2", 10, &NoteRecord::num2),
    real("NUM3", 15, 2, &NoteRecord::num3),
    real("NUM4", 15, 2, &NoteRecord::num4),
    text("EXPIRES", 1, &NoteRecord::expires),
    date("EXPIREDATE", &NoteRecord::expireDate),
    text("EXPIRETIME", 12, &NoteRecord::expireTime),
    whole("EXPIRETYPE", 1, &NoteRecord::expireType),
    text("EXPIRETRSH", 1, &NoteRecord::expireToTrash),
    text("CAPFONTNAM", 50, &NoteRecord::captionFontName),
    real("CAPFONTSIZ", 5, 2, &NoteRecord::captionFontSize),
    whole("CAPFONTCOL", 10, &NoteRecord::captionFontColor),
    date("DATEALMACT", &NoteRecord::alarmFiredDate, 8),
    date("DATE1", &NoteRecord::date1, 8),
    text("TIMEALMACT", 12, &NoteRecord::alarmFiredTime),
};

// The tags: name, key expression; none descending, unique or filtered.
struct TagSpec {
    NoteTag tag;
    const char* name;
    const char* key;
};
constexpr TagSpec kTags[] = {
    {NoteTag::Board, "BOARD", "upper(Noteboard)"},
    {NoteTag::Handle, "HANDLE", "handle"},
    {NoteTag::Showing, "SHOWING", "showing"},
    {NoteTag::AlarmActive, "ALARMACT", "upper(alarmact)"},
    {NoteTag::ExpireActive, "EXPIREACT", "upper(expires)"},
};

// Every field of the record buffer from `note`; a field set to the value it holds keeps its
// stored bytes when the record is written.
void putNote(TQxDbf& table, const NoteRecord& note) {
    for (const FieldSpec& f : kFields) {
        if (f.type == 'C') table.SetCField(f.name, note.*f.text);
        if (f.type == 'D') table.SetDField(f.name, note.*f.text);
        if (f.whole) table.SetLongField(f.name, note.*f.whole);
        if (f.real) table.SetRealField(f.name, note.*f.real);
    }
}

// Every locked write: `granted` is the lock just asked for, and refused, nothing else happens.
// Granted, `write` runs under it and says how it ended; with `dropUnwritten`, what a failed or
// throwing `write` set goes (DropPendingEdit). The lock is given back however it ends.
template <class Write>
NoteWrite underLock(TQxDbf& table, bool granted, bool dropUnwritten, Write&& write) {
    if (!granted) {
        table.UnLock();
        return NoteWrite::LockRefused;
    }
    NoteWrite result = NoteWrite::Failed;
    try {
        result = write();
    } catch (...) {
        if (dropUnwritten) DropPendingEdit(table);
        table.UnLock();
        throw;
    }
    if (result == NoteWrite::Failed && dropUnwritten) DropPendingEdit(table);
    table.UnLock();
    return result;
}

// Reads the current record again once its lock is held: what the buffer held was read before,
// and another copy of the program or another program may have written the record since. False
// when it cannot be read, or when it was deleted meanwhile: with deleted records hidden, the
// table then moves on to another record, which is not the one locked.
bool rereadLocked(TQxDbf& table) {
    const std::int32_t record = table.recNo();
    ClearEngineError();
    try {
        table.Go(record);
    } catch (const std::exception&) {
        // The index's semaphore file could not be written (a full disk): the engine says why.
        return false;
    }
    return EngineErrorCode() == 0 && table.recNo() == record;
}

// Whether one field holds the same value in two records: texts and dates without the blanks that
// pad them, reals to their two decimals.
bool sameField(const FieldSpec& f, const NoteRecord& a, const NoteRecord& b) {
    if (f.text) {
        std::string_view x = a.*f.text;
        std::string_view y = b.*f.text;
        const auto trim = [](std::string_view v) {
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            return v;
        };
        return trim(x) == trim(y);
    }
    if (f.whole) return a.*f.whole == b.*f.whole;
    if (f.real) return std::fabs(a.*f.real - b.*f.real) < 0.005;
    return true;
}

}  // namespace

namespace {

void copyField(const FieldSpec& f, NoteRecord& to, const NoteRecord& from) {
    if (f.text) to.*f.text = from.*f.text;
    if (f.whole) to.*f.whole = from.*f.whole;
    if (f.real) to.*f.real = from.*f.real;
}

}  // namespace

NoteRecord MergeNote(const NoteRecord& base, const NoteRecord& mineBase, const NoteRecord& mine,
                     const NoteRecord& theirs) {
    NoteRecord merged = mine;
    for (const FieldSpec& f : kFields)
        if (!sameField(f, theirs, base) && sameField(f, mine, mineBase))
            copyField(f, merged, theirs);
    merged.handle = mine.handle;
    return merged;
}

NoteRecord RebaseNote(const NoteRecord& base, const NoteRecord& changed,
                      const NoteRecord& current) {
    NoteRecord rebased = current;
    for (const FieldSpec& f : kFields)
        if (!sameField(f, changed, base)) copyField(f, rebased, base);
    return rebased;
}

bool SameNote(const NoteRecord& a, const NoteRecord& b) {
    for (const FieldSpec& f : kFields)
        if (f.whole != &NoteRecord::handle && !sameField(f, a, b)) return false;
    return true;
}

const char* DataFileName(NoteTable table) {
    switch (table) {
        case NoteTable::Notes:
            return "notes.dbf";
        case NoteTable::Trash:
            return "Trash.dbf";
        case NoteTable::Defaults:
            return "defaults.dbf";
    }
    return "";
}

const char* IndexFileName(NoteTable table) {
    switch (table) {
        case NoteTable::Notes:
            return "notes.mdx";
        case NoteTable::Trash:
            return "Trash.mdx";
        case NoteTable::Defaults:
            return "defaults.mdx";
    }
    return "";
}

std::vector<std::string> NoteFieldList(NoteTable table) {
    const bool defaults = table == NoteTable::Defaults;
    const char* separator = defaults ? "," : ", ";
    std::vector<std::string> list;
    for (const FieldSpec& f : kFields) {
        // The tables have always been created from lower-case names.
        std::string name = f.name;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const int width = defaults ? f.defaultsWidth : f.width;
        list.push_back(name + separator + f.type + separator + std::to_string(width) + separator +
                       std::to_string(f.decimals));
    }
    return list;
}

std::vector<std::string> NoteIndexList() {
    std::vector<std::string> list;
    for (const TagSpec& t : kTags) {
        list.push_back(std::string(t.name) + ",F,F," + t.key);
        list.emplace_back();
    }
    return list;
}

const char* TagName(NoteTag tag) {
    for (const TagSpec& t : kTags)
        if (t.tag == tag) return t.name;
    return "";
}

const char* FieldName(NoteField field) {
    switch (field) {
        case NoteField::Caption:
            return "DESC";
        case NoteField::Text:
            return kMemo;
        case NoteField::Showing:
            return "SHOWING";
        case NoteField::Created:
            return "DATECREATE";
        case NoteField::AlarmActive:
            return "ALARMACT";
        case NoteField::Expires:
            return "EXPIRES";
        case NoteField::ExpireDate:
            return "EXPIREDATE";
        case NoteField::CaptionFontName:
            return "CAPFONTNAM";
    }
    return "";
}

int FieldWidth(NoteField field) {
    const std::string_view name = FieldName(field);
    for (const FieldSpec& f : kFields)
        if (name == f.name) return f.width;
    return 0;
}

std::string ActiveReminderFilter() {
    return "ALARMACT == \"Y\"";
}

std::string TemplateNotesFilter(int number) {
    return "NOTEBOARD = \"" + std::to_string(number) + "\"";
}

void ConfigureNoteTable(TQxDbf& component, NoteTable table, const std::string& folder) {
    switch (table) {
        case NoteTable::Notes:
            component.name = "QxNotes";
            break;
        case NoteTable::Trash:
            component.name = "QxTrash";
            break;
        case NoteTable::Defaults:
            component.name = "QxDefaults";
            break;
    }
    component.DbfFields = NoteFieldList(table);
    component.IndexList = NoteIndexList();
    component.HideDeletedRecs = true;
    component.ShowProgress = false;
    component.tableLanguage = TableLanguage::tlOem;
    component.ReadOnly = false;
    component.CreateIndex = TCreateIndex::ciNotFound;
    component.SetExclusive(false);
    component.CreateIfNotFound = true;
    component.loading = true;
    component.SetDbfFileName(folder + DataFileName(table));
    component.loading = false;
}

NoteRecord ReadNote(TQxDbf& table) {
    NoteRecord note;
    for (const FieldSpec& f : kFields) {
        if (f.type == 'C') note.*f.text = table.GetCField(f.name);
        if (f.type == 'D') note.*f.text = table.GetDField(f.name);
        if (f.whole) note.*f.whole = table.GetLongField(f.name);
        if (f.real) note.*f.real = table.GetRealField(f.name);
    }
    return note;
}

NoteWrite ChangeNote(TQxDbf& table, const std::function<void(NoteRecord&)>& change) {
    return underLock(table, table.RLock(), false, [&] {
        if (!rereadLocked(table)) return NoteWrite::Failed;
        NoteRecord note = ReadNote(table);
        change(note);
        putNote(table, note);
        ClearEngineError();
        table.ReplaceRec();
        return EngineErrorCode() == 0 ? NoteWrite::Written : NoteWrite::Failed;
    });
}

NoteWrite SaveNote(TQxDbf& table, const std::function<bool(NoteRecord&)>& change,
                   const std::string* memo) {
    return SaveNoteAs(table, [&](NoteRecord& note) -> NoteSave {
        if (!change(note)) return {};
        return {true, memo};
    });
}

NoteWrite SaveNoteAs(TQxDbf& table, const std::function<NoteSave(NoteRecord&)>& decide) {
    return underLock(table, table.RLock(), true, [&] {
        // A record that is gone is left alone, and nobody is asked about it.
        const std::int32_t record = table.recNo();
        if (!rereadLocked(table))
            return table.recNo() != record ? NoteWrite::LeftAlone : NoteWrite::Failed;
        NoteRecord note = ReadNote(table);
        const NoteSave save = decide(note);
        if (!save.write) return NoteWrite::LeftAlone;
        putNote(table, note);
        if (save.text && !WriteMemo(table, *save.text)) return NoteWrite::Failed;
        ClearEngineError();
        table.ReplaceRec();
        return EngineErrorCode() == 0 ? NoteWrite::Written : NoteWrite::Failed;
    });
}

NoteWrite AddNote(TQxDbf& table, TQxDbf* copyOf, const std::function<void(NoteRecord&)>& change,
                  const std::string* memo) {
    return underLock(table, table.ALock(), true, [&] {
        if (copyOf)
            CopyNoteRecord(*copyOf, table);
        else
            table.ClearRecord();
        NoteRecord note = ReadNote(table);
        if (change) change(note);
        putNote(table, note);
        if (memo && !WriteMemo(table, *memo)) return NoteWrite::Failed;
        table.AppendRec();
        return NoteWrite::Written;
    });
}

bool ReplaceLocked(TQxDbf& table) {
    const bool locked = table.RLock();
    if (locked) table.ReplaceRec();
    table.UnLock();
    return locked;
}

bool AppendLocked(TQxDbf& table) {
    const bool locked = table.ALock();
    if (locked) table.AppendRec();
    table.UnLock();
    return locked;
}

std::string ReadMemo(TQxDbf& table, bool* ok) {
    ClearEngineError();
    std::string text;
    {
        const std::unique_ptr<TQxBlobStream> stream =
            table.CreateBlobStreamByName(kMemo, TQxBlobStream::bmRead);
        if (stream) text = stream->ReadAll();
    }
    const bool read = EngineErrorCode() == 0;
    if (ok) *ok = read;
    return read ? text : std::string();
}

bool WriteMemo(TQxDbf& table, const std::string& bytes) {
    ClearEngineError();
    const std::unique_ptr<TQxBlobStream> stream =
        table.CreateBlobStreamByName(kMemo, TQxBlobStream::bmReadWrite);
    if (!stream) return false;
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // A failed write leaves the record buffer on the old memo (and the engine error set).
    return stream->Finish();
}

void ClearMemo(TQxDbf& table) {
    table.SetMField(kMemo, {});
}

void DropPendingEdit(TQxDbf& table) {
    const ds::DataSetState state = table.state();
    if (state == ds::DataSetState::Edit || state == ds::DataSetState::Insert) table.cancel();
}

void CopyNoteRecord(TQxDbf& source, TQxDbf& destination) {
    destination.ClearRecord();
    destination.KeepBytesOf(source);
    WriteMemo(destination, ReadMemo(source));
    putNote(destination, ReadNote(source));
}

bool MoveNoteToTrash(TQxDbf& notes, TQxDbf& trash) {
    if (AddNote(trash, &notes, {}) == NoteWrite::LockRefused) return false;
    if (notes.RLock()) notes.DeleteRec();
    notes.UnLock();
    return true;
}

std::string UnsetTemplateDesc(int number) {
    return "Template " + std::to_string(number) + " - Not Set";
}

}  // namespace qx::app
