/*
 * Puts an engine work area behind the generic dataset protocol, so that bound controls can browse
 * and edit a table. A record travels from the engine's buffer through loadRecord into a row
 * buffer, where getFieldData reads it; setFieldData changes the row and copies the field straight
 * back with storeRecord, and a post then appends or replaces from the engine's buffer. Engine
 * settings and the selected area are shared by all datasets, so cursor work goes through
 * SelectWorkArea first. The engine and the row buffers each have a position, and the flags
 * resyncing_, positioning_ and resyncPending_ keep one from moving the other at the wrong moment.
 */
#include "dataset/qx_dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/index.h"
#include "platform/codepage.h"
#include "platform/ui_hooks.h"

namespace qx {
namespace {

// A bookmark is the record number itself, stored as a 32-bit integer.
constexpr int kBookmarkSize = 4;
constexpr int kRecordInfoSize = 8;  // record number, bookmark flag and three reserved bytes

// Day counts of the date-time scale (day 0 is 1899-12-30) to and from civil dates.
constexpr std::int64_t kScaleEpoch = -25569;  // 1899-12-30 counted from 1970-01-01

// Empty text counts as not numeric. dayCountOf relies on this test before std::stoi, which throws
// on text without digits.
bool digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Engine date text to a day count; 0 for the blank date and for text that is no date.
double dayCountOf(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    if (text.empty() || !CheckDate(text)) return 0;
    std::string blank = DatePicture(dateSettings().dateFormat);
    // The blank picture still holds its separators, so a blank date is not empty text. Both sides
    // are trimmed before they are compared.
    if (codec::trimBlanks(text) == codec::trimBlanks(blank)) return 0;
    const std::string ymd = DateToYmd(text);
    if (ymd.size() != 8 || !digits(ymd)) return 0;
    const int y = std::stoi(ymd.substr(0, 4));
    const int m = std::stoi(ymd.substr(4, 2));
    const int d = std::stoi(ymd.substr(6, 2));
    // Subtracting the negative epoch adds 25569: 1970-01-01 is civil day 0 and becomes 25569, and
    // 1899-12-31 is civil day -25568 and becomes 1. Day 0 is reserved for the blank date
    // throughout this code.
    return static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) -
                               kScaleEpoch);
}

// A day count as engine date text; the blank picture for 0.
std::string dateTextOf(double days) {
    if (days == 0) return DatePicture(dateSettings().dateFormat);
    int y = 0, m = 0, d = 0;
    // floor drops the time of day towards the earlier day, also before the epoch: 25569.75 gives
    // 25569 and so 1970-01-01, while -1.25 gives -2.
    CivilFromDays(static_cast<std::int64_t>(std::floor(days)) + kScaleEpoch, y, m, d);
    return DateFrom(y, m, d);
}

// The engine keeps the date text in a length-prefixed slot.
std::string slotText(const std::uint8_t* slot) {
    // The first byte is the length and the text has no terminator, so the length must be passed
    // along.
    return std::string(reinterpret_cast<const char*>(slot + 1), slot[0]);
}

// Text beyond the capacity is cut silently: 12 characters into a capacity of 10 store 10 and a
// length byte of 10. The slot must have capacity + 1 bytes, and bytes after the text keep their
// old content.
void putSlotText(std::uint8_t* slot, std::string_view text, std::size_t capacity) {
    const std::size_t n = std::min(text.size(), capacity);
    slot[0] = static_cast<std::uint8_t>(n);
    std::memcpy(slot + 1, text.data(), n);
}

// Sizes of the slots in the dataset's row buffer, which differ from the engine's: a date is a
// double here but length-prefixed text there. A C field of length 20 takes 21 bytes, because of
// its length byte.
int slotSize(char type, int length, int decimals) {
    switch (type) {
        case 'C': return length + 1;
        case 'D': return 8;
        case 'N':
        case 'F': return decimals > 0 ? 8 : 4;
        case 'L': return 2;
        default: return 4;
    }
}

// Has to agree with slotSize, since field values are copied by their data size: a number without
// decimals is a 4-byte integer, one with decimals an 8-byte double.
ds::FieldType exposedType(char type, int decimals) {
    switch (type) {
        case 'C': return ds::FieldType::String;
        case 'D': return ds::FieldType::Date;
        case 'N':
        case 'F': return decimals > 0 ? ds::FieldType::Float : ds::FieldType::Integer;
        case 'L': return ds::FieldType::Boolean;
        default: return ds::FieldType::Memo;
    }
}

}  // namespace

// --- TDbfFieldProps -------------------------------------------------------------------------

void TDbfFieldProps::load() {
    // Describes the table of the selected work area. The slot addresses point into the engine's
    // own buffer, so the list may not outlive the open table; internalClose drops it.
    fields_.clear();
    const int count = FieldCount();
    for (int n = 1; n <= count; ++n) {
        Props p;
        p.name = Field(n);
        p.type = FieldType(n);
        p.length = FieldLen(n);
        p.decimals = FieldDec(n);
        p.slot = FieldAddress(n);
        fields_.push_back(p);
    }
    // The first byte of this buffer is the deletion mark. Without a current area it stays null,
    // and loadRecord and storeRecord then do nothing.
    buffer_ = CurrentArea() ? CurrentArea()->buffer : nullptr;
}

// Returns the engine's field number, counted from 1, or 0 when no field has the name. Case is
// ignored under the ANSI code page.
int TDbfFieldProps::indexOf(const std::string& name) const {
    const std::string wanted = platform::ansiUpper(name);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (platform::ansiUpper(fields_[i].name) == wanted) return static_cast<int>(i) + 1;
    }
    return 0;
}

// --- TQxDateField ---------------------------------------------------------------------------

std::string TQxDateField::text() const {
    double days = 0;
    if (!getData(&days)) return {};
    std::string t = dateTextOf(days);
    // CheckDate gets a copy, so that text it refuses is shown as it was.
    std::string checked = t;
    if (CheckDate(checked)) t = checked.substr(0, 10);
    return t;
}

void TQxDateField::setAsString(const std::string& value) {
    // Characters after the tenth are ignored, which drops a time of day behind a full-width date.
    std::string t = value.substr(0, std::min<std::size_t>(value.size(), 10));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::string blank = DatePicture(dateSettings().dateFormat);
    while (!blank.empty() && blank.back() == ' ') blank.pop_back();
    // Separators without digits are what an edit mask leaves in an emptied control; they clear the
    // field and are not treated as a bad date.
    if (t == blank || t.empty()) {
        clear();
        return;
    }
    std::string checked = t;
    if (!CheckDate(checked)) throw ds::DatabaseError("'" + value + "' is not a valid date");
    const double days = dayCountOf(checked);
    // A day count of 0 would be stored as a blank date, so text that passes the check but yields
    // no day is refused as well.
    if (days == 0) throw ds::DatabaseError("'" + value + "' is not a valid date");
    setData(&days);
}

// --- TQxDataSet -----------------------------------------------------------------------------

TQxDataSet::TQxDataSet() = default;

TQxDataSet::~TQxDataSet() {
    // Makes s_UpdateCursorPos return at once, so that nothing repositions the engine while the
    // table closes. Virtual calls made from this destructor reach this class's versions; a derived
    // class that needs its own internalClose to run has to close in its own destructor.
    destroying_ = true;
    try {
        close();
    } catch (...) {
        // A destructor may not raise; closing a table records its own failures.
    }
}

void TQxDataSet::SetDbfFileName(const std::string& name) {
    std::string n(codec::trimBlanks(name));
    // A name without an extension gets .DBF. A dot before the last slash belongs to a directory,
    // so "data.v2/ORDERS" becomes "data.v2/ORDERS.DBF", while a trailing dot, as in "ORDERS.",
    // keeps the name as given.
    if (!n.empty() && n.back() != '.') {
        const std::size_t slash = n.find_last_of('/');
        const std::size_t dot = n.find_last_of('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) n += ".DBF";
    }
    // While properties are being loaded the name is just stored; nothing is closed or opened.
    if (loading) {
        dbfFileName_ = n;
        return;
    }
    // Renaming an open dataset closes the old table before the name changes and opens the new one
    // afterwards. An empty name leaves the dataset closed.
    const bool wasActive = active();
    close();
    dbfFileName_ = n;
    if (wasActive && !n.empty()) open();
}

bool TQxDataSet::SelectWorkArea(const char* operation) {
    // Area 0 means that no table is open. The call records engine error 1103, asks the program to
    // end and returns false; callers then fall back to a harmless answer.
    if (workArea_ == 0) {
        SetEngineError(1103, std::string("Database is not open [") + name + "." + operation + "]");
        platform::uiHooks().requestTerminate();
        return false;
    }
    if (SelectedArea() != workArea_) Select(workArea_);
    // These settings are global to the engine, so they are set again on each call, even when the
    // area was already selected: another dataset may have left its own values there.
    engineSettings().hideDeleted = HideDeletedRecs;
    engineSettings().ansiTables = tableLanguage == TableLanguage::tlAnsi;
    return true;
}

void TQxDataSet::DoBeforeRestore() {
    if (BeforeRestore) BeforeRestore(*this);
}

void TQxDataSet::DoAfterRestore() {
    if (AfterRestore) AfterRestore(*this);
}

// --- cursor operations ------------------------------------------------------------------------

std::int32_t TQxDataSet::s_RecNo() { return SelectWorkArea("s_RecNo") ? RecNo() : 0; }
std::int32_t TQxDataSet::s_RecCount() { return SelectWorkArea("s_RecCount") ? RecCount() : 0; }
// Without a work area both ends report true, so loops that walk towards an end stop.
bool TQxDataSet::s_dBOF() { return !SelectWorkArea("s_dBOF") || dBOF(); }
bool TQxDataSet::s_dEOF() { return !SelectWorkArea("s_dEOF") || dEOF(); }
// Records are never taken away while other programs share the table, so a table known to hold
// records still does: only an empty one needs its count read again from the file.
bool TQxDataSet::s_IsEmpty() {
    if (!SelectWorkArea("s_IsEmpty")) return true;
    return CurrentArea()->dbf.recordCount == 0 && RecCount() == 0;
}

void TQxDataSet::s_ClearRecord() {
    if (SelectWorkArea("s_ClearRecord")) ClearRecord();
}

void TQxDataSet::s_ClearActive() {
    if (!SelectWorkArea("s_ClearActive")) return;
    // The engine's buffer must be blanked first, because loadRecord then copies it into row 0. The
    // other rows are dropped by clearBuffers.
    ClearRecord();
    clearBuffers();
    if (ds::RecordBuffer b = buffer(0)) loadRecord(b);
}

void TQxDataSet::s_Skip(std::int32_t n) {
    if (s_IsEmpty()) return;
    SelectWorkArea("s_Skip");
    SKIP(n);
}

void TQxDataSet::s_Go(std::int32_t r) {
    if (s_IsEmpty()) return;
    SelectWorkArea("s_Go");
    // A move to the record the engine already stands on is skipped, except while positioning_ is
    // set: s_UpdateCursorPos then wants the GO to be carried out.
    if (RecNo() == r && !positioning_) return;
    GO(r);
    // A target outside the while condition is not kept; the engine goes to the last record in
    // range.
    if (!s_InWhileRange()) s_GoBottomWhile();
}

bool TQxDataSet::s_InWhileRange() {
    // A row being edited counts as in range whatever its fields hold, since half-entered values
    // may fail the condition and would otherwise move the engine off the row.
    const ds::DataSetState s = state();
    if (s == ds::DataSetState::Edit || s == ds::DataSetState::Insert ||
        s == ds::DataSetState::SetKey)
        return true;
    return !SelectWorkArea("s_InWhileRange") || WhileTest();
}

// The first (top) or last in-range record; a blank active row when the range is empty. Within
// a while condition the walk goes from the current record towards that end, remembering the
// last record a user could see.
void TQxDataSet::goWhileEnd(bool top, const char* operation) {
    if (s_IsEmpty()) return;
    SelectWorkArea(operation);
    if (IsWhileOn()) {
        const ds::DataSetState s = state();
        const bool editing = s == ds::DataSetState::Edit || s == ds::DataSetState::Insert ||
                             s == ds::DataSetState::SetKey;
        // The walk needs a starting point inside the range. Otherwise the engine is parked behind
        // the last record and a blank row is shown.
        if (WhileTest() || editing) {
            std::int32_t remembered = 0;
            while (!(top ? dBOF() : dEOF())) {
                // Records hidden as deleted are passed over but not remembered. Walking up from 12
                // in record number order, with 11 visible and 10 deleted as the first in range,
                // leaves 11 remembered, and the engine returns there.
                if (!(HideDeletedRecs && Deleted())) remembered = RecNo();
                SKIP(top ? -1 : 1);
                if (EngineErrorCode() != 0) break;
            }
            // Zero means that the walk met no visible record; the engine then stays where the walk
            // ended.
            if (remembered > 0) GO(remembered);
            return;
        }
        GoBottom();
        SKIP(1);
    } else {
        if (top) {
            GoTop();
            // Still being at the beginning after GoTop means that there is no record to show, so
            // control falls through to the blank row.
            if (!dBOF()) return;
        } else {
            GoBottom();
            if (!dEOF()) return;
        }
    }
    s_ClearActive();
}

void TQxDataSet::s_GoTopWhile() { goWhileEnd(true, "s_GoTopWhile"); }
void TQxDataSet::s_GoBottomWhile() { goWhileEnd(false, "s_GoBottomWhile"); }

void TQxDataSet::s_UpdateCursorPos(bool fromScroll) {
    // Scroll events also arise while the dataset is resynchronising, positioning or being
    // destroyed. Acting on them would move the engine in the middle of that work or recurse into
    // this method.
    if (resyncing_ || positioning_ || destroying_) return;
    if (isEmpty()) lastInRange_ = 0;
    if (!SelectWorkArea("s_UpdateCursorPos")) return;
    if (dEOF() && dBOF()) return;
    cursorPosChanged();
    if (fromScroll) {
        const ds::RecordBuffer b = activeBuffer();
        // After a scroll the active row decides: the engine follows the record number kept in that
        // row, and does not move if it is already there.
        if (b && recordNumberOf(b) != RecNo()) GO(recordNumberOf(b));
    } else {
        // updateCursorPos can come back through s_Go. The flag stops nested calls of this method
        // and makes s_Go carry out the GO even for the current record number. It is cleared on
        // both the normal and the failing path.
        positioning_ = true;
        try {
            updateCursorPos();
        } catch (...) {
            positioning_ = false;
            throw;
        }
        positioning_ = false;
    }
    SelectWorkArea("s_UpdateCursorPos");
    // Remembered so that s_HandleWhileAfterInsert can return here when a new record falls outside
    // the condition.
    if (WhileTest()) lastInRange_ = RecNo();
}

void TQxDataSet::s_HandleWhileAfterInsert() {
    if (!SelectWorkArea("s_HandleWhileAfterInsert")) return;
    // A new record that fails the while condition would leave the engine out of range, so it
    // returns to the last record seen in range, provided that number still exists in the table.
    if (!WhileTest() && lastInRange_ > 0 && lastInRange_ <= RecCount()) GO(lastInRange_);
}

void TQxDataSet::s_HandleWhileAfterPost() {
    if (!SelectWorkArea("s_HandleWhileAfterPost")) return;
    if (WhileTest()) return;
    // An edit can push the record out of the while range. The neighbour before it is tried first,
    // then one step forward from there, and at last the end of the range.
    if (!dBOF()) SKIP(-1);
    if (!WhileTest() && !dEOF()) SKIP(1);
    if (!WhileTest()) s_GoBottomWhile();
}

// --- buffers --------------------------------------------------------------------------------

std::int32_t TQxDataSet::recordNumberOf(ds::RecordBuffer buffer) const {
    // The offset follows slots of arbitrary length, so the number may lie at an odd address and
    // cannot be read through a plain pointer.
    return codec::loadUnaligned<std::int32_t>(buffer + recordInfoOffset_);
}

void TQxDataSet::setRecordNumberOf(ds::RecordBuffer buffer, std::int32_t r) const {
    codec::storeUnaligned(buffer + recordInfoOffset_, r);
}

bool TQxDataSet::rowHidden(ds::RecordBuffer buffer) const {
    return HideDeletedRecs && buffer[0] != 0;
}

ds::RecordBuffer TQxDataSet::allocRecordBuffer() {
    // Allocated as an array and released with delete[] in freeRecordBuffer. It is zeroed, so a
    // fresh row carries no deletion mark, and has at least 16 bytes even when the layout is
    // smaller.
    auto* b = new std::uint8_t[static_cast<std::size_t>(std::max(bufferSize_, 16))];
    std::memset(b, 0, static_cast<std::size_t>(std::max(bufferSize_, 16)));
    return b;
}

void TQxDataSet::freeRecordBuffer(ds::RecordBuffer& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

void TQxDataSet::loadRecord(ds::RecordBuffer buffer) {
    if (!props_ || !buffer) return;
    const std::uint8_t* engine = props_->buffer();
    if (!engine) return;
    // Byte 0 of both buffers is the deletion mark, which rowHidden and ActiveDeleted test.
    buffer[0] = engine[0];
    for (int n = 1; n <= props_->count(); ++n) {
        const TDbfFieldProps::Props& p = (*props_)[n];
        std::uint8_t* slot = buffer + offsets_[static_cast<std::size_t>(n)];
        switch (p.type) {
            case 'C':
                std::memcpy(slot, p.slot, static_cast<std::size_t>(p.length) + 1);
                break;
            case 'D': {
                // The engine's date text becomes a day count; blank or unreadable text becomes 0,
                // which getFieldData reports as null.
                const double days = dayCountOf(slotText(p.slot));
                codec::storeUnaligned(slot, days);
                break;
            }
            case 'N':
            case 'F':
                if (p.decimals > 0) {
                    const double v = codec::loadUnaligned<double>(p.slot);
                    // Passing through text with the field's decimals removes binary noise:
                    // 0.30000000000000004 with two decimals becomes "0.30" and then 0.3.
                    codec::storeUnaligned(slot, codec::parseDecimal(codec::fixedText(v, p.decimals)));
                } else {
                    std::memcpy(slot, p.slot, 4);
                }
                break;
            case 'L':
                slot[0] = p.slot[0];
                slot[1] = 0;
                break;
            default:
                std::memcpy(slot, p.slot, 4);
                break;
        }
    }
}

void TQxDataSet::storeRecord(ds::RecordBuffer buffer, int k) {
    if (!props_ || !buffer) return;
    std::uint8_t* engine = props_->buffer();
    if (!engine) return;
    // The deletion mark is copied whatever k is. For k = 0 nothing else is; a negative k copies
    // all fields, a positive k the field of that number.
    engine[0] = buffer[0];
    if (k == 0) return;
    const int from = k < 0 ? 1 : k;
    const int to = k < 0 ? props_->count() : k;
    for (int n = from; n <= to; ++n) {
        const TDbfFieldProps::Props& p = (*props_)[n];
        const std::uint8_t* slot = buffer + offsets_[static_cast<std::size_t>(n)];
        switch (p.type) {
            case 'C':
                std::memcpy(p.slot, slot, static_cast<std::size_t>(p.length) + 1);
                break;
            case 'D': {
                const double days = codec::loadUnaligned<double>(slot);
                std::string text = days == 0 ? std::string() : dateTextOf(days);
                while (!text.empty() && text.back() == ' ') text.pop_back();
                if (text.size() > 10) text.resize(10);
                if (text.empty()) text = DatePicture(dateSettings().dateFormat);
                // A date the engine refuses is reported to the user and stored as blank; nothing
                // is raised, so the remaining fields are still copied.
                if (!CheckDate(text)) {
                    platform::uiHooks().messageBox("        Invalid date       ", "",
                                                   platform::MessageIcon::Warning);
                    text = DatePicture(dateSettings().dateFormat);
                }
                putSlotText(p.slot, text, 10);
                break;
            }
            case 'N':
            case 'F':
                std::memcpy(p.slot, slot, p.decimals > 0 ? 8 : 4);
                break;
            case 'L':
                p.slot[0] = slot[0];
                break;
            default:
                std::memcpy(p.slot, slot, 4);
                break;
        }
    }
}

// --- the dataset protocol -------------------------------------------------------------------

void TQxDataSet::internalInitFieldDefs() {
    auto& defs = mutableFieldDefs();
    defs.clear();
    // Element 0 is a filler, so that offsets can be looked up by field number, which starts at 1.
    offsets_.assign(1, 0);
    if (!props_) throw ds::DatabaseError(name + ".DbfFields undefined. Set Active to TRUE");
    // Starts at 1 to leave room for the deletion mark. Fields C 20, N with two decimals and D get
    // offsets 1, 22 and 30, and the record size becomes 38.
    recordSize_ = 1;
    for (int n = 1; n <= props_->count(); ++n) {
        const TDbfFieldProps::Props& p = (*props_)[n];
        offsets_.push_back(recordSize_);
        recordSize_ += slotSize(p.type, p.length, p.decimals);
        ds::FieldDef def;
        def.name = p.name;
        def.type = exposedType(p.type, p.decimals);
        def.size = p.type == 'C' ? p.length : 0;
        def.fieldNo = n;
        defs.push_back(def);
    }
}

std::unique_ptr<ds::Field> TQxDataSet::createField(const ds::FieldDef& def) {
    // Date fields need their own class, because their text follows the engine's date format and
    // blank picture.
    if (def.type == ds::FieldType::Date)
        return std::make_unique<TQxDateField>(*this, def.name, def.type, def.size, def.fieldNo);
    return ds::DataSet::createField(def);
}

void TQxDataSet::internalOpen() {
    if (dbfFileName_.empty()) {
        SetEngineError(1103, "DBF file name has not been specified for " + name);
    } else {
        props_.reset();
        // Kept so that a failed Select can go back to the caller's area. The error code is saved
        // and put back around that second Select, which could change it.
        const int remembered = SelectedArea();
        ClearEngineError();
        // A closed dataset has workArea_ 0, and selecting 0 picks a free area; its real number is
        // known after the table has opened.
        Select(workArea_);
        if (EngineErrorCode() != 0) {
            const std::uint16_t code = EngineErrorCode();
            Select(remembered);
            engineErrors().code = code;
        } else {
            engineSettings().ansiTables = tableLanguage == TableLanguage::tlAnsi;
            bool opened = false;
            try {
                // Both tests are needed: success also requires that no engine error was left
                // behind.
                opened = OpenTable(dbfFileName_) && EngineErrorCode() == 0;
            } catch (const std::exception&) {
                releaseFailedOpen();
                throw;
            }
            if (opened) {
                workArea_ = SelectedArea();
                props_ = std::make_unique<TDbfFieldProps>();
                props_->load();
            }
        }
    }
    if (EngineErrorCode() != 0) {
        const std::string text = ErrorMessage();
        releaseFailedOpen();
        throw EQuorvexError(text);
    }
    // The order matters: the definitions fix the slot offsets, the fields are made from them, and
    // calcFieldsSize() is read further down once the fields exist.
    internalInitFieldDefs();
    createFields();
    // Display settings: a date mask after the system's short date pattern, float precision
    // after the table's widths.
    const std::string pattern = platform::ansiUpper(appDateSettings().shortDatePattern);
    const std::string year = pattern.find("YYYY") != std::string::npos ? "9999" : "99";
    // The year goes where the system pattern puts it: "YYYY-MM-DD" gives "9999/99/99;1; ",
    // "DD.MM.YYYY" gives "99/99/9999;1; ", and a two-digit year gives "99/99/99;1; ".
    const std::string mask = !pattern.empty() && pattern[0] == 'Y' ? year + "/99/99;1; "
                                                                    : "99/99/" + year + ";1; ";
    for (const auto& f : fields()) {
        if (f->type() == ds::FieldType::Date && f->editMask.empty()) f->editMask = mask;
        if (f->type() == ds::FieldType::Float && !f->calculated()) {
            const int n = props_->indexOf(f->name());
            f->precision = n > 0 ? (*props_)[n].length : f->displayWidth;
        }
    }
    // A row holds the record, the calculated fields, the record info and the bookmark, in that
    // order. With a record of 38 bytes and no calculated fields, the info starts at 38, the
    // bookmark at 46, and the row takes 50 bytes.
    calcOffset_ = recordSize_;
    recordInfoOffset_ = recordSize_ + calcFieldsSize();
    bookmarkOffset_ = recordInfoOffset_ + kRecordInfoSize;
    bufferSize_ = bookmarkOffset_ + kBookmarkSize;
    cursorOpen_ = true;
}

// Whatever a failed open left behind in its area goes with it: a table used before its index
// failed to open would keep the area and its alias, and every later open of a component of that
// name would be refused. The area was a free one, selected for the open. The error stays.
void TQxDataSet::releaseFailedOpen() {
    const EngineErrorState kept = engineErrors();
    if (CurrentArea()) USE("");
    workArea_ = 0;
    engineErrors() = kept;
}

void TQxDataSet::internalClose() {
    if (defaultFields()) destroyFields();
    if (workArea_ != 0) {
        const int area = workArea_;
        // USE with an empty name closes the table of the selected area, so this dataset's own area
        // must be selected first or another table would be closed.
        if (SelectedArea() != area) Select(area);
        USE("");
    }
    workArea_ = 0;
    cursorOpen_ = false;
    // The stored slot addresses belong to the table just closed. With props_ empty, loadRecord and
    // storeRecord do nothing.
    props_.reset();
}

void TQxDataSet::internalFirst() {
    s_GoTopWhile();
    // Stops one step before the first record, so that the next getRecord with Next, which skips
    // before it reads, delivers the first one.
    if (!s_dBOF()) s_Skip(-1);
}

void TQxDataSet::internalLast() {
    s_GoBottomWhile();
    // The mirror of internalFirst: one step behind the last record, so that Prior delivers the
    // last one.
    if (!s_dEOF()) s_Skip(1);
}

ds::GetResult TQxDataSet::getRecord(ds::RecordBuffer buffer, ds::GetMode mode, bool) {
    ds::GetResult result = ds::GetResult::Ok;
    if (!SelectWorkArea("GetRecord")) return ds::GetResult::Error;
    switch (mode) {
        case ds::GetMode::Current:
            if (s_IsEmpty() || (s_dEOF() && s_dBOF())) return ds::GetResult::Error;
            // At the end of the file there is no record to read, so the last one is taken; a step
            // of 0 stays on the present record.
            if (s_dEOF())
                s_Skip(-1);
            else
                s_Skip(0);
            loadRecord(buffer);
            // Current does not look for a substitute: a hidden or out-of-range record is an error,
            // whereas Next and Prior go on past hidden ones.
            if (rowHidden(buffer) || !s_InWhileRange()) result = ds::GetResult::Error;
            break;
        case ds::GetMode::Next:
            do {
                if (s_IsEmpty()) return ds::GetResult::Eof;
                // Both dataset flags set means that no row has been read yet, so reading begins at
                // the top without a skip, which would pass over the first record.
                if (bof() && eof())
                    s_GoTopWhile();
                else if (!s_dEOF())
                    s_Skip(1);
                if (s_dEOF()) return ds::GetResult::Eof;
                loadRecord(buffer);
            } while (rowHidden(buffer));
            break;
        case ds::GetMode::Prior:
            do {
                if (s_IsEmpty()) return ds::GetResult::Bof;
                if (!s_dBOF()) s_Skip(-1);
                if (s_dBOF()) return ds::GetResult::Bof;
                loadRecord(buffer);
            } while (rowHidden(buffer));
            break;
    }
    if (result != ds::GetResult::Ok) return result;
    calculateFields(buffer);
    std::int32_t r = s_RecNo();
    // The cached count is compared first, so the fresh count is fetched just when the number seems
    // too high. The result is limited to that count and is at least 1.
    if (r > CurrentArea()->dbf.recordCount) r = std::min(r, s_RecCount());
    if (r < 1) r = 1;
    setRecordNumberOf(buffer, r);
    buffer[recordInfoOffset_ + 4] = static_cast<std::uint8_t>(ds::BookmarkFlag::Current);
    // The bookmark repeats the record number, which lets setRecNo build one directly from a
    // number.
    std::memcpy(buffer + bookmarkOffset_, &r, kBookmarkSize);
    return result;
}

int TQxDataSet::getRecordCount() { return s_RecCount(); }

int TQxDataSet::getRecNo() {
    // With controls disabled or a single buffer the rows may lag behind, so the engine's position
    // is the answer. Otherwise it is the number kept in the active row, or 0 without one.
    if (controlsDisabled() || bufferCount() <= 1) return s_RecNo();
    const ds::RecordBuffer b = activeBuffer();
    return b ? recordNumberOf(b) : 0;
}

void TQxDataSet::setRecNo(int r) {
    ds::Bookmark b(kBookmarkSize);
    std::memcpy(b.data(), &r, kBookmarkSize);
    gotoBookmark(b);
}

bool TQxDataSet::isSequenced() {
    // Record numbers match the display position just while no index order is active.
    return !SelectWorkArea("IsSequenced") || CurrentOrder() == 0;
}

ds::Bookmark TQxDataSet::getBookmarkData(ds::RecordBuffer buffer) {
    return ds::Bookmark(buffer + bookmarkOffset_, buffer + bookmarkOffset_ + kBookmarkSize);
}

void TQxDataSet::setBookmarkData(ds::RecordBuffer buffer, const ds::Bookmark& b) {
    if (b.size() >= kBookmarkSize) std::memcpy(buffer + bookmarkOffset_, b.data(), kBookmarkSize);
}

ds::BookmarkFlag TQxDataSet::getBookmarkFlag(ds::RecordBuffer buffer) {
    return static_cast<ds::BookmarkFlag>(buffer[recordInfoOffset_ + 4]);
}

void TQxDataSet::setBookmarkFlag(ds::RecordBuffer buffer, ds::BookmarkFlag flag) {
    buffer[recordInfoOffset_ + 4] = static_cast<std::uint8_t>(flag);
}

bool TQxDataSet::bookmarkValid(const ds::Bookmark& b) {
    try {
        if (b.size() < kBookmarkSize) return false;
        std::int32_t r = 0;
        std::memcpy(&r, b.data(), kBookmarkSize);
        // The range is tested before the move. A valid number does move the engine, since the
        // deletion mark can be read only while standing on the record; a failure on the way makes
        // the bookmark invalid.
        if (r < 1 || r > s_RecCount()) return false;
        s_Go(r);
        if (!HideDeletedRecs) return true;
        return SelectWorkArea("BookmarkValid") && !Deleted();
    } catch (...) {
        return false;
    }
}

int TQxDataSet::compareBookmarks(const ds::Bookmark& a, const ds::Bookmark& b) {
    if (&a == &b) return 0;
    if (a.empty() && b.empty()) return 0;
    if (a.empty() || b.empty()) return 1;
    // Tells equal from different and gives no order: records 3 and 7 compare as 1 in either
    // direction.
    return a == b ? 0 : 1;
}

void TQxDataSet::internalGotoBookmark(const ds::Bookmark& b) {
    if (b.size() < kBookmarkSize) return;
    std::int32_t r = 0;
    std::memcpy(&r, b.data(), kBookmarkSize);
    s_Go(r);
}

void TQxDataSet::internalSetToRecord(ds::RecordBuffer buffer) {
    internalGotoBookmark(getBookmarkData(buffer));
}

void TQxDataSet::internalInitRecord(ds::RecordBuffer buffer) {
    // The row and the engine's buffer are blanked together, because setFieldData later stores
    // single fields and the rest of the engine's buffer must not keep the previous record.
    std::memset(buffer, 0, static_cast<std::size_t>(bufferSize_));
    s_ClearRecord();
}

void TQxDataSet::internalEdit() { s_Skip(0); }

void TQxDataSet::internalAddRecord(ds::RecordBuffer buffer, bool) {
    buffer[0] = 0;
    // The whole row must be in the engine's buffer before the append, which writes from there. The
    // deletion mark is cleared first, so that a new record does not start out deleted.
    storeRecord(buffer, -1);
    s_AppendWithLock();
    s_HandleWhileAfterInsert();
}

void TQxDataSet::internalPost() {
    if (state() == ds::DataSetState::Insert) {
        internalAddRecord(activeBuffer(), false);
        return;
    }
    // No storeRecord is needed here: setFieldData already copied each changed field into the
    // engine's buffer.
    s_ReplaceWithLock();
    s_HandleWhileAfterPost();
}

void TQxDataSet::internalDelete() { s_DeleteWithLock(); }

void TQxDataSet::internalHandleException() {
    // The program's default handler: the UI shows what went wrong.
}

void TQxDataSet::post() {
    // Posting outside an editing state does nothing, so callers need not test the state first.
    const ds::DataSetState s = state();
    if (s != ds::DataSetState::Edit && s != ds::DataSetState::Insert &&
        s != ds::DataSetState::SetKey)
        return;
    ds::DataSet::post();
}

void TQxDataSet::clearCalcFields(ds::RecordBuffer buffer) {
    if (calcFieldsSize() > 0) std::memset(buffer + calcOffset_, 0, static_cast<std::size_t>(calcFieldsSize()));
    // A calculated field without a value is marked null.
    for (const auto& f : fields()) {
        // The first byte of a calculated slot is a null mark, 1 for null, and the value follows
        // it. setFieldData resets the mark when a value is set.
        if (f->calculated()) buffer[calcOffset_ + f->offset()] = 1;
    }
}

bool TQxDataSet::getFieldData(const ds::Field& field, void* dest) {
    // While fields are being calculated the row in question is the calculation buffer, which need
    // not be the active row.
    const ds::RecordBuffer source = state() == ds::DataSetState::CalcFields ? calcBuffer() : activeBuffer();
    if (!source) return false;
    const int size = field.dataSize();
    if (field.calculated()) {
        const std::uint8_t* at = source + calcOffset_ + field.offset();
        if (at[0] == 1) return false;
        if (dest) std::memcpy(dest, at + 1, static_cast<std::size_t>(size));
        return true;
    }
    if (!dest) return true;
    std::memset(dest, 0, static_cast<std::size_t>(size));
    const std::uint8_t* slot = source + offsets_[static_cast<std::size_t>(field.fieldNo())];
    switch (field.type()) {
        case ds::FieldType::String: {
            // Trailing blanks are dropped: "AB  " with length 4 comes out as "AB" and a
            // terminator. The destination therefore needs one byte more than the text.
            std::size_t n = slot[0];
            while (n > 0 && slot[n] == ' ') --n;
            std::memcpy(dest, slot + 1, n);
            static_cast<char*>(dest)[n] = '\0';
            return true;
        }
        case ds::FieldType::Date: {
            const double days = codec::loadUnaligned<double>(slot);
            if (days == 0) return false;
            std::memcpy(dest, &days, sizeof days);
            return true;
        }
        case ds::FieldType::Boolean: {
            const std::int16_t v = slot[0] != 0 ? 1 : 0;
            std::memcpy(dest, &v, sizeof v);
            return true;
        }
        default:
            std::memcpy(dest, slot, static_cast<std::size_t>(size));
            return true;
    }
}

void TQxDataSet::setFieldData(ds::Field& field, const void* value) {
    const bool calculating = state() == ds::DataSetState::CalcFields;
    if (field.calculated()) {
        // Outside a calculation there may be no calculation buffer; the value then goes into the
        // active row.
        std::uint8_t* at = calcBuffer() ? calcBuffer() + calcOffset_ + field.offset() : nullptr;
        if (!at) at = activeBuffer() + calcOffset_ + field.offset();
        at[0] = value ? 0 : 1;
        if (value) std::memcpy(at + 1, value, static_cast<std::size_t>(field.dataSize()));
        // No event is sent during calculation, as the row is still being built.
        if (!calculating) dataEvent(ds::DataEvent::FieldChange, reinterpret_cast<std::intptr_t>(&field));
        return;
    }
    if (calculating) throw ds::DatabaseError("Dataset not in edit or insert mode");
    ds::RecordBuffer b = activeBuffer();
    std::uint8_t* slot = b + offsets_[static_cast<std::size_t>(field.fieldNo())];
    const TDbfFieldProps::Props& p = (*props_)[field.fieldNo()];
    const int size = slotSize(p.type, p.length, p.decimals);
    if (!value) {
        // All zero is the blank value of each slot type: length 0, number 0, false, or day 0,
        // which reads back as a null date.
        std::memset(slot, 0, static_cast<std::size_t>(size));
        if (field.type() == ds::FieldType::String) {
            slot[0] = 0;
        }
    } else {
        switch (field.type()) {
            case ds::FieldType::String: {
                const char* text = static_cast<const char*>(value);
                putSlotText(slot, std::string_view(text, std::strlen(text)),
                            static_cast<std::size_t>(p.length));
                break;
            }
            case ds::FieldType::Boolean:
                slot[0] = *static_cast<const std::int16_t*>(value) != 0 ? 1 : 0;
                slot[1] = 0;
                break;
            default:
                std::memcpy(slot, value, static_cast<std::size_t>(field.dataSize()));
                break;
        }
    }
    // The engine's buffer follows each single change, so engine expressions see the edit at once
    // and a later replace writes it. The event comes afterwards, so its listeners find both
    // buffers up to date.
    storeRecord(b, field.fieldNo());
    dataEvent(ds::DataEvent::FieldChange, reinterpret_cast<std::intptr_t>(&field));
}

void TQxDataSet::doBeforeCancel() {
    // Read before the inherited call, whose handlers may change the state. A cancelled edit looks
    // for a neighbour in range; a cancelled insert returns to the last record seen in range.
    const bool editing = state() == ds::DataSetState::Edit;
    ds::DataSet::doBeforeCancel();
    if (editing)
        s_HandleWhileAfterPost();
    else
        s_HandleWhileAfterInsert();
}

void TQxDataSet::doAfterScroll() {
    // A record number in the active row makes the engine follow that row; 0 leaves the positioning
    // to updateCursorPos. This runs before the inherited call, so scroll handlers find the engine
    // on the right record.
    s_UpdateCursorPos(getRecNo() != 0);
    ds::DataSet::doAfterScroll();
}

void TQxDataSet::doAfterDelete() {
    if (s_IsEmpty()) s_GoBottomWhile();
    ds::DataSet::doAfterDelete();
}

int TQxDataSet::getNextRecords() {
    const int n = ds::DataSet::getNextRecords();
    // Filling the rows moved the engine ahead of the active row, so it is brought back.
    s_UpdateCursorPos(false);
    return n;
}

int TQxDataSet::getPriorRecords() {
    const int n = ds::DataSet::getPriorRecords();
    s_UpdateCursorPos(false);
    return n;
}

void TQxDataSet::dataEvent(ds::DataEvent event, std::intptr_t info) {
    // Catches up on a resync that SyncToCursor put off, before the change event is passed on.
    if (event == ds::DataEvent::DataSetChange && resyncPending_) SyncToCursor();
    ds::DataSet::dataEvent(event, info);
}

void TQxDataSet::setActiveRecord(int index) {
    ds::DataSet::setActiveRecord(index);
    // The engine's record buffer shows the row being drawn.
    if (ds::RecordBuffer b = activeBuffer(); b && props_) storeRecord(b, -1);
}

char TQxDataSet::FieldTypeOf(const ds::Field& field, char fallback) const {
    // A field without a column in the table, such as a calculated one, gets the fallback type.
    if (!props_ || field.fieldNo() < 1 || field.fieldNo() > props_->count()) return fallback;
    return (*props_)[field.fieldNo()].type;
}

void TQxDataSet::SyncToCursor() {
    if (!active()) return;
    // Rows cannot be rebuilt now, so just the active row is refreshed from the engine's buffer,
    // and the full resync waits for the next DataSetChange event.
    if (controlsDisabled() || EngineErrorCode() != 0) {
        if (ds::RecordBuffer b = activeBuffer()) loadRecord(b);
        resyncPending_ = true;
        return;
    }
    // Keeps scroll events raised by cancel and resync from moving the engine, whose position is
    // the one to follow here.
    resyncing_ = true;
    resyncPending_ = false;
    try {
        if (s_dEOF() && s_dBOF()) {
            s_ClearActive();
            resync();
        } else {
            const ds::DataSetState s = state();
            if (s == ds::DataSetState::Edit || s == ds::DataSetState::Insert ||
                s == ds::DataSetState::SetKey) {
                // Cancelling a new row takes the cursor back to where the row was begun: the top
                // when the dataset looked empty, though other work areas may have appended
                // since. The dataset follows the engine, so the engine goes back to the record
                // the operation left it on (an append: the new record).
                const std::int32_t left = s_RecNo();
                // At the end of the file the record number belongs to no real record, so there is
                // nothing to go back to after the cancel.
                const bool phantom = s_dEOF();
                cancel();
                if (s != ds::DataSetState::Edit && !phantom && left > 0 && s_RecNo() != left) {
                    s_Go(left);
                    resync();
                }
            } else {
                resync();
            }
            // Tested again, because cancel and resync can move the engine.
            if (s_dEOF() && s_dBOF())
                s_ClearActive();
            else
                updateCursorPos();
        }
    } catch (...) {
        resyncing_ = false;
        throw;
    }
    resyncing_ = false;
}

bool TQxDataSet::GetCurrentRecord(std::uint8_t* out) const {
    const ds::RecordBuffer b = activeBuffer();
    if (isEmpty() || !b) return false;
    // The caller's buffer must hold recordSize_ bytes: the deletion mark and the field slots,
    // without calculated fields or bookmark. It is left untouched when the result is false.
    std::memcpy(out, b, static_cast<std::size_t>(recordSize_));
    return true;
}

bool TQxDataSet::ActiveDeleted() const {
    const ds::RecordBuffer b = activeBuffer();
    return b && b[0] != 0;
}

void TQxDataSet::SetActiveDeleted(bool deleted) {
    // Asking for the state the row already has does nothing, so no lock is taken and no events are
    // raised.
    if (deleted == ActiveDeleted()) return;
    if (deleted) {
        if (!isEmpty()) deleteRecord();
        return;
    }
    restore();
}

void TQxDataSet::restore() {
    checkActive();
    const ds::DataSetState s = state();
    // A row not yet appended has nothing to restore, so the insert is cancelled, without the
    // restore events.
    if (s == ds::DataSetState::Insert || s == ds::DataSetState::SetKey) {
        cancel();
        return;
    }
    // Has a pending edit settled before the record is touched, so that the restore does not mix
    // with unsaved changes.
    dataEvent(ds::DataEvent::CheckBrowseMode);
    DoBeforeRestore();
    s_RestoreWithLock();
    // Cached field values are dropped and the state is set to browse before the resync reads the
    // rows again; AfterRestore then sees the restored record.
    freeFieldBuffers();
    setState(ds::DataSetState::Browse);
    resync();
    DoAfterRestore();
}

}  // namespace qx
