#include "app/note_store.h"

#include <cmath>

#include "engine/error.h"

namespace qx::app {

namespace {

// name, type, width, decimals of the 37 fields; the two dates marked wide are declared 10 wide
// in notes and trash and 8 in defaults (the engine makes every date 8 wide anyway).
struct FieldSpec {
    const char* name;
    char type;
    int width;
    int decimals;
    bool wideDate;
};

constexpr FieldSpec kFields[] = {
    {"desc", 'C', 50, 0, false},       {"memo", 'M', 10, 0, false},
    {"color", 'N', 10, 0, false},      {"left", 'N', 10, 0, false},
    {"top", 'N', 10, 0, false},        {"width", 'N', 10, 0, false},
    {"height", 'N', 10, 0, false},     {"minimized", 'C', 1, 0, false},
    {"showing", 'C', 1, 0, false},     {"datecreate", 'D', 10, 0, false},
    {"noteboard", 'C', 50, 0, false},  {"alarmact", 'C', 1, 0, false},
    {"alarmtype", 'N', 1, 0, false},   {"alarmdate", 'D', 10, 0, false},
    {"alarmtime", 'C', 12, 0, false},  {"stayontop", 'C', 1, 0, false},
    {"handle", 'N', 10, 0, false},     {"read", 'C', 1, 0, false},
    {"char1", 'C', 40, 0, false},      {"char2", 'C', 40, 0, false},
    {"char3", 'C', 20, 0, false},      {"char4", 'C', 10, 0, false},
    {"num1", 'N', 10, 0, false},       {"num2", 'N', 10, 0, false},
    {"num3", 'N', 15, 2, false},       {"num4", 'N', 15, 2, false},
    {"expires", 'C', 1, 0, false},     {"expiredate", 'D', 10, 0, false},
    {"expiretime", 'C', 12, 0, false}, {"expiretype", 'N', 1, 0, false},
    {"expiretrsh", 'C', 1, 0, false},  {"capfontnam", 'C', 50, 0, false},
    {"capfontsiz", 'N', 5, 2, false},  {"capfontcol", 'N', 10, 0, false},
    {"datealmact", 'D', 10, 0, true},  {"date1", 'D', 10, 0, true},
    {"timealmact", 'C', 12, 0, false},
};

// Each group is copied with the getter and setter of its type, in the order the note store has
// always copied them.
enum class Kind { Text, Long, Real, Date };
struct CopyStep {
    Kind kind;
    const char* field;
};
constexpr CopyStep kCopyOrder[] = {
    {Kind::Text, "SHOWING"},    {Kind::Long, "LEFT"},       {Kind::Long, "TOP"},
    {Kind::Long, "WIDTH"},      {Kind::Long, "HEIGHT"},     {Kind::Text, "STAYONTOP"},
    {Kind::Text, "MINIMIZED"},  {Kind::Text, "READ"},       {Kind::Text, "ALARMACT"},
    {Kind::Date, "DATECREATE"}, {Kind::Text, "NOTEBOARD"},  {Kind::Long, "HANDLE"},
    {Kind::Long, "COLOR"},      {Kind::Text, "DESC"},       {Kind::Text, "CAPFONTNAM"},
    {Kind::Real, "CAPFONTSIZ"}, {Kind::Long, "CAPFONTCOL"}, {Kind::Text, "CHAR1"},
    {Kind::Text, "CHAR2"},      {Kind::Text, "CHAR3"},      {Kind::Text, "CHAR4"},
    {Kind::Long, "NUM1"},       {Kind::Long, "NUM2"},       {Kind::Real, "NUM3"},
    {Kind::Real, "NUM4"},       {Kind::Text, "EXPIRES"},    {Kind::Date, "EXPIREDATE"},
    {Kind::Long, "EXPIRETYPE"}, {Kind::Text, "EXPIRETRSH"}, {Kind::Text, "EXPIRETIME"},
    {Kind::Long, "ALARMTYPE"},  {Kind::Date, "ALARMDATE"},  {Kind::Date, "DATEALMACT"},
    {Kind::Date, "DATE1"},
};

void copyField(TQxDbf& from, TQxDbf& to, const CopyStep& step) {
    switch (step.kind) {
        case Kind::Text:
            to.SetCField(step.field, from.GetCField(step.field));
            break;
        case Kind::Long:
            to.SetLongField(step.field, from.GetLongField(step.field));
            break;
        case Kind::Real:
            to.SetRealField(step.field, from.GetRealField(step.field));
            break;
        case Kind::Date:
            to.SetDField(step.field, from.GetDField(step.field));
            break;
    }
}

}  // namespace

const char* DataFileName(NoteTable table) {
    switch (table) {
        case NoteTable::Notes: return "notes.dbf";
        case NoteTable::Trash: return "Trash.dbf";
        case NoteTable::Defaults: return "defaults.dbf";
    }
    return "";
}

const char* IndexFileName(NoteTable table) {
    switch (table) {
        case NoteTable::Notes: return "notes.mdx";
        case NoteTable::Trash: return "Trash.mdx";
        case NoteTable::Defaults: return "defaults.mdx";
    }
    return "";
}

std::vector<std::string> NoteFieldList(NoteTable table) {
    const bool defaults = table == NoteTable::Defaults;
    const char* separator = defaults ? "," : ", ";
    std::vector<std::string> list;
    for (const FieldSpec& f : kFields) {
        const int width = f.wideDate && defaults ? 8 : f.width;
        list.push_back(std::string(f.name) + separator + f.type + separator +
                       std::to_string(width) + separator + std::to_string(f.decimals));
    }
    return list;
}

std::vector<std::string> NoteIndexList() {
    return {"BOARD,F,F,upper(Noteboard)", "",   "HANDLE,F,F,handle",
            "",                           "SHOWING,F,F,showing", "",
            "ALARMACT,F,F,upper(alarmact)", "", "EXPIREACT,F,F,upper(expires)",
            ""};
}

void ConfigureNoteTable(TQxDbf& component, NoteTable table, const std::string& folder) {
    switch (table) {
        case NoteTable::Notes: component.name = "QxNotes"; break;
        case NoteTable::Trash: component.name = "QxTrash"; break;
        case NoteTable::Defaults: component.name = "QxDefaults"; break;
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

bool Flag(TQxDbf& table, const char* field) {
    return table.GetField(field) == "Y";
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

std::string ReadMemo(TQxDbf& table, const char* field, bool* ok) {
    ClearEngineError();
    std::string text;
    {
        const std::unique_ptr<TQxBlobStream> stream =
            table.CreateBlobStreamByName(field, TQxBlobStream::bmRead);
        if (stream) text = stream->ReadAll();
    }
    const bool read = EngineErrorCode() == 0;
    if (ok) *ok = read;
    return read ? text : std::string();
}

bool WriteMemo(TQxDbf& table, const std::string& bytes, const char* field) {
    ClearEngineError();
    const std::unique_ptr<TQxBlobStream> stream =
        table.CreateBlobStreamByName(field, TQxBlobStream::bmReadWrite);
    if (!stream) return false;
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // A failed write leaves the record buffer on the old memo (and the engine error set).
    return stream->Finish();
}

void DropPendingEdit(TQxDbf& table) {
    const ds::DataSetState state = table.state();
    if (state == ds::DataSetState::Edit || state == ds::DataSetState::Insert) table.cancel();
}

void CopyNoteRecord(TQxDbf& source, TQxDbf& destination) {
    destination.ClearRecord();
    destination.KeepBytesOf(source);
    for (const CopyStep& step : kCopyOrder) copyField(source, destination, step);
    WriteMemo(destination, ReadMemo(source));
    destination.SetCField("ALARMTIME", source.GetCField("ALARMTIME"));
    destination.SetCField("TIMEALMACT", source.GetCField("TIMEALMACT"));
}

bool MoveNoteToTrash(TQxDbf& notes, TQxDbf& trash) {
    CopyNoteRecord(notes, trash);
    if (!AppendLocked(trash)) {
        // The copy stands in the trash component's record buffer as an edit of its current
        // record; left there, the component's next move would post it over that record.
        DropPendingEdit(trash);
        return false;
    }
    if (notes.RLock()) notes.DeleteRec();
    notes.UnLock();
    return true;
}

std::string UnsetTemplateDesc(int number) {
    return "Template " + std::to_string(number) + " - Not Set";
}

}  // namespace qx::app
