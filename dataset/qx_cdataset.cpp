/*
 * Runs record, filter and field operations straight on the engine's work area and keeps the
 * dataset's buffers in step with it. Engine calls act on whichever area is current, so a method
 * selects its own area first and gives up if that fails. Those that may move the engine's cursor
 * finish with SyncToCursor. Field setters instead check the field, enter Edit state through
 * BeginDirectEdit, change bytes in the engine's record, and load the record back in EndDirectEdit.
 * Record tests for filters sit in one map shared by all datasets and keyed by work area number.
 */
#include "dataset/qx_cdataset.h"

#include <algorithm>
#include <map>

#include "engine/codec.h"
#include "engine/error.h"
#include "engine/pack.h"
#include "engine/workarea.h"
#include "platform/wait.h"

namespace qx {
namespace {

constexpr std::size_t kFieldNameLength = 10;

// The engine's filter procedure takes no argument and runs with the filtered area current: the
// record tests are kept by work area, and one procedure looks up the current area's.
std::map<int, TQxCDataSet::RecordTest>& recordTests() {
    static std::map<int, TQxCDataSet::RecordTest> tests;
    return tests;
}

// An area without an entry lets every record through. The lookup relies on the filtered area being
// current, since both SelectedArea and RecNo refer to it.
bool passesRecordTest() {
    const auto& tests = recordTests();
    const auto test = tests.find(SelectedArea());
    return test == tests.end() || test->second(RecNo());
}

// Forgets the area's record test and takes the engine's procedure off the area.
void dropRecordTest(int area) {
    // Area 0 stands for no area, so there is nothing to drop.
    if (area == 0) return;
    recordTests().erase(area);
    // The pointer is compared first so that a different filter procedure on the area stays in
    // place.
    if (WorkArea* a = AreaAt(area); a && a->filterProc == passesRecordTest) a->filterProc = nullptr;
}

const char* expectedText(char expected) {
    switch (expected) {
        case 'C': return "character";
        case 'D': return "date";
        case 'L': return "logical";
        case 'M': return "memo";
        case 'N': return "numeric, without decimals";
        // CheckField passes 'R' for this case; 'X' never gets here because it skips the type
        // check.
        default: return "numeric, with decimals";
    }
}

std::string actualText(char type, int length, int decimals) {
    switch (type) {
        case 'C': return "Character";
        case 'D': return "Date";
        case 'L': return "Logical";
        case 'M': return "Memo";
        default: {
            std::string t = "Numeric, width: " + std::to_string(length) +
                            " decimals: " + std::to_string(decimals);
            return t.substr(0, 50);
        }
    }
}

}  // namespace

// --- record operations ----------------------------------------------------------------------

void TQxCDataSet::AppendRec() {
    if (!SelectWorkArea("AppendRec")) return;
    Append();
    SyncToCursor();
}

void TQxCDataSet::ReplaceRec() {
    if (!SelectWorkArea("ReplaceRec")) return;
    Replace();
    SyncToCursor();
}

void TQxCDataSet::DeleteRec() {
    if (!SelectWorkArea("DeleteRec")) return;
    // The qualifier picks the engine's function; a bare DeleteRec() would find this member and
    // recurse.
    qx::DeleteRec();
    // The record disappears from view: its lock goes before the dataset moves away from it.
    if (HideDeletedRecs && !controlsDisabled()) Unlock();
    SyncToCursor();
}

// False means either that the area could not be selected or that the engine did not pack; the
// buffers are resynchronised in the second case too.
bool TQxCDataSet::Pack() {
    if (!SelectWorkArea("Pack")) return false;
    const bool packed = qx::Pack();
    SyncToCursor();
    return packed;
}

void TQxCDataSet::ClearRecord() {
    BeginDirectEdit();
    if (SelectWorkArea("ClearRecord")) qx::ClearRecord();
    EndDirectEdit();
}

void TQxCDataSet::KeepBytesOf(const TQxCDataSet& source) {
    if (SelectWorkArea("KeepBytesOf")) KeepBytesOfRecordIn(source.workArea());
}

bool TQxCDataSet::Deleted() { return SelectWorkArea("Deleted") && qx::Deleted(); }

void TQxCDataSet::Go(std::int32_t recno) {
    if (!SelectWorkArea("Go")) return;
    GO(recno);
    SyncToCursor();
}

TQxCDataSet::~TQxCDataSet() {
    // The base class closes the table after this part is gone, past internalClose here.
    dropRecordTest(workArea_);
}

void TQxCDataSet::internalClose() {
    // Must go while workArea_ still names this table's area; a test left in the map would apply to
    // whatever used that area number next.
    dropRecordTest(workArea_);
    TQxDataSet::internalClose();
}

void TQxCDataSet::SetFilterTo(const std::string& expression) {
    SetFilterTo(expression, {});
}

// Replaces both parts of the filter: the expression and the per-record test. An empty test leaves
// the expression alone in force. The new test is installed only after Set_Filter_To, which would
// otherwise remove the procedure again, and only if the engine reported no error for the
// expression.
void TQxCDataSet::SetFilterTo(const std::string& expression, RecordTest test) {
    if (!SelectWorkArea("SetFilterTo")) return;
    dropRecordTest(workArea_);
    Set_Filter_To(expression);  // drops the engine's filter procedure too
    if (test && EngineErrorCode() == 0) {
        recordTests()[workArea_] = std::move(test);
        CurrentArea()->filterProc = passesRecordTest;
    }
    SyncToCursor();
}

bool TQxCDataSet::Locate(const std::string& fields, const std::vector<std::string>& values,
                         bool caseInsensitive, bool partialKey) {
    if (!SelectWorkArea("Locate")) return false;
    // The engine takes an "exact" flag, the opposite of partialKey, hence the negation.
    const bool found = qx::Locate(fields, values, caseInsensitive, !partialKey);
    SyncToCursor();
    return found;
}

// Moves through the dataset rather than the engine, so scroll events and links are served and no
// SyncToCursor is needed.
void TQxCDataSet::GoTop() { first(); }

int TQxCDataSet::Skip(int n) { return moveBy(n); }

// --- fields ---------------------------------------------------------------------------------

int TQxCDataSet::CheckField(const char* operation, const std::string& fieldName, char expected) {
    // Longer names match on their first ten characters: "CUSTOMER_NAME" is looked up as
    // "CUSTOMER_N".
    const std::string name = fieldName.substr(0, kFieldNameLength);
    if (!SelectWorkArea(operation)) return 0;
    const int n = FieldNo(name);
    if (n == 0) {
        SetEngineError(220, "Field '" + name + "' not in '" + CurrentArea()->dbf.fileName +
                                "' [" + operation + "]");
        return 0;
    }
    const char t = FieldType(n);
    const int decimals = FieldDec(n);
    bool ok = true;
    switch (expected) {
        case 'C':
        case 'D':
        case 'L':
        case 'M': ok = t == expected; break;
        case 'N': ok = (t == 'N' || t == 'F') && decimals == 0; break;
        case 'R': ok = (t == 'N' || t == 'F') && decimals > 0; break;
        // Any other letter, such as GetField's 'X', accepts every type.
        default: break;
    }
    if (!ok) {
        SetEngineError(220, std::string("'") + operation + "()' expects field '" + name +
                                "' to be of type:\r\n'" + expectedText(expected) + "'.'" + name +
                                "' actually is: '" + actualText(t, FieldLen(n), decimals) + "'");
        return 0;
    }
    return n;
}

// Throws before anything is touched if the dataset is read-only. The active buffer is stored into
// the engine's record after edit(), so edits pending in the buffer are not lost when EndDirectEdit
// loads the record back.
void TQxCDataSet::BeginDirectEdit() {
    if (!canModify()) throw ds::DatabaseError("Cannot modify a read-only dataset");
    edit();
    storeRecord(activeBuffer(), -1);
}

void TQxCDataSet::EndDirectEdit() {
    loadRecord(activeBuffer());
    if (!controlsDisabled()) {
        // The bytes changed without setFieldData, so no FieldChange went out for them; this event
        // makes the links read the whole row again.
        dataEvent(ds::DataEvent::LayoutChange);
        setModified();
    }
}

std::string TQxCDataSet::GetField(const std::string& name) {
    const int n = CheckField("GetField", name, 'X');
    return n ? FieldText(n) : std::string();
}

std::string TQxCDataSet::GetCField(const std::string& name) {
    const int n = CheckField("GetCField", name, 'C');
    if (!n) return {};
    const std::uint8_t* slot = FieldAddress(n);
    // A character slot is a length byte followed by the text, so the length comes from slot[0] and
    // not from a terminator.
    return std::string(reinterpret_cast<const char*>(slot + 1), slot[0]);
}

std::string TQxCDataSet::GetDField(const std::string& name) {
    const int n = CheckField("GetDField", name, 'D');
    if (!n) return {};
    const std::uint8_t* slot = FieldAddress(n);
    return std::string(reinterpret_cast<const char*>(slot + 1), std::min<int>(slot[0], 10));
}

std::int32_t TQxCDataSet::GetLongField(const std::string& name) {
    const int n = CheckField("GetLongField", name, 'N');
    // A failed check also gives 0, so only the engine error tells it from a stored zero.
    return n ? codec::loadUnaligned<std::int32_t>(FieldAddress(n)) : 0;
}

double TQxCDataSet::GetRealField(const std::string& name) {
    const int n = CheckField("GetRealField", name, 'R');
    return n ? codec::loadUnaligned<double>(FieldAddress(n)) : 0.0;
}

void TQxCDataSet::SetCField(const std::string& name, const std::string& text) {
    const int n = CheckField("SetCField", name, 'C');
    if (!n) return;
    BeginDirectEdit();
    // Selected again because edit() runs event handlers, which may have made another area current
    // since CheckField.
    SelectWorkArea("SetCField");
    // Text beyond the field's width is cut: "ABCDE" in a field of width 3 stores length 3 and
    // "ABC". Bytes after a shorter text keep their old content; the length byte hides them.
    const std::size_t len = std::min<std::size_t>(text.size(), static_cast<std::size_t>(FieldLen(n)));
    std::uint8_t* slot = FieldAddress(n);
    slot[0] = static_cast<std::uint8_t>(len);
    std::memcpy(slot + 1, text.data(), len);
    EndDirectEdit();
}

void TQxCDataSet::SetDField(const std::string& name, const std::string& date) {
    const int n = CheckField("SetDField", name, 'D');
    if (!n) return;
    BeginDirectEdit();
    SelectWorkArea("SetDField");
    // Ten characters is the most a date slot holds, the same limit GetDField applies when reading.
    const std::size_t len = std::min<std::size_t>(date.size(), 10);
    std::uint8_t* slot = FieldAddress(n);
    slot[0] = static_cast<std::uint8_t>(len);
    std::memcpy(slot + 1, date.data(), len);
    EndDirectEdit();
}

void TQxCDataSet::SetLongField(const std::string& name, std::int32_t value) {
    const int n = CheckField("SetLongField", name, 'N');
    if (!n) return;
    BeginDirectEdit();
    SelectWorkArea("SetLongField");
    codec::storeUnaligned(FieldAddress(n), value);
    EndDirectEdit();
}

void TQxCDataSet::SetRealField(const std::string& name, double value) {
    const int n = CheckField("SetRealField", name, 'R');
    if (!n) return;
    BeginDirectEdit();
    SelectWorkArea("SetRealField");
    codec::storeUnaligned(FieldAddress(n), value);
    EndDirectEdit();
}

// --- process-wide ---------------------------------------------------------------------------

bool DisableErrorReporting() { return SetErrorReporting(false); }

void Delay(int milliseconds) {
    // Negative delays become 0 before the cast; -1 would otherwise turn into an enormous unsigned
    // wait.
    platform::waitProcessingMessages(static_cast<std::uint64_t>(std::max(milliseconds, 0)), 1,
                                     platform::OnTerminate::Stop);
}

}  // namespace qx
