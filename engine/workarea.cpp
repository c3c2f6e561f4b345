/*
 * Keeps numbered work areas, one of them current, and opens, moves through, writes and closes the
 * table in each. USE builds an area and puts it in the current slot; navigation and updates then
 * fetch that area, move a record between the file and dbf.raw, and decode it into the area's
 * buffer. The filter, while and deletion tests decide where a move may stop. Indexes, memo files
 * and expressions are reached through engineHooks(), whose hooks take the current area as their
 * subject, so code here sets the current slot before it calls them. Failures go into the engine
 * error, which helpers leave standing and their callers test with failed().
 */
#include "engine/workarea.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "engine/area_checks.h"
#include "engine/codec.h"
#include "engine/dates.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/pack_internal.h"
#include "engine/settings.h"
#include "platform/codepage.h"

namespace qx {
namespace {

// The slots own their areas: a WorkArea pointer handed out elsewhere is valid until closeArea
// empties the slot. An empty slot means that no table is in use there.
struct AreaTable {
    std::array<std::unique_ptr<WorkArea>, kWorkAreaCount + 1> slots;  // slot 0 unused
    int current = 1;
    // Both depths are shared by all areas, not kept per area, so a bracket opened while another
    // area is current still counts as nested.
    int readBracketDepth = 0;
    int lockBracketDepth = 0;
};

// Built on the first call, so it exists for whoever asks first; InitEngine relies on this to order
// it before the exit handler.
AreaTable& areas() {
    static AreaTable table;
    return table;
}

const IndexHooks& ix() { return engineHooks().index; }

// Once this is true, hooks such as indexFirst, indexNext and indexEof are called without a null
// test, so an index engine that sets indexActive must supply them too.
bool indexMode() { return ix().indexActive && ix().indexActive(); }

// The index engine's semaphore brackets around navigation (read) and updates (lock). Nested
// navigation (SKIP that ends in GoTop) stays inside the outer bracket.
class Bracket {
public:
    // The hook runs only when the depth leaves 0 and when it returns there. SKIP backwards past
    // the top counts 0 to 1 (hook on), 1 to 2 inside goTop (no call), back to 1 (no call), then 0
    // (hook off).
    Bracket(bool active, int& depth, void (*hook)(bool))
        : active_(active && hook != nullptr), depth_(depth), hook_(hook) {
        if (active_ && depth_++ == 0) hook_(true);
    }
    ~Bracket() {
        if (active_ && --depth_ == 0) hook_(false);
    }
    // A copy would count the depth down twice and release the semaphore while the outer bracket
    // still needs it.
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

private:
    bool active_;
    int& depth_;
    void (*hook_)(bool);
};

// Returned by value although a Bracket cannot be copied: the caller's object is built in place, so
// the depth is counted once.
Bracket readBracket(bool idx) {
    return Bracket(idx, areas().readBracketDepth, ix().setReadSemaphore);
}
Bracket lockBracket(bool idx) {
    return Bracket(idx, areas().lockBracketDepth, ix().setLockSemaphore);
}

void call(void (*hook)()) {
    if (hook) hook();
}

bool failed() { return EngineErrorCode() != 0; }

// An area held exclusive keeps its own count, as nobody else can append to it; a shared one takes
// the count from the file size.
void refreshCount(WorkArea& a) {
    if (!a.exclusive) RecountFromFileSize(a.dbf);
}

// Goes through the decoder instead of filling the buffer directly, so that raw and buffer show the
// same blank record. The blank in the first byte is the dBASE mark of a live record.
void clearRecordOf(WorkArea& a) {
    std::fill(a.dbf.raw.begin(), a.dbf.raw.end(), ' ');
    DecodeRecord(a.dbf, a.buffer);
}

// When the read fails the decoding is skipped and the buffer keeps what it held, so callers test
// failed() before they use the record.
void readRecord(WorkArea& a, std::int32_t n) {
    GetDbfRecord(a.dbf, n);
    if (!failed()) DecodeRecord(a.dbf, a.buffer);
}

// The phantom record past the last one.
void goPhantom(WorkArea& a, bool alsoBof) {
    // One past the count, such as 11 in a table of 10 records. Replace and setDeletion refuse this
    // position by comparing the number with the count.
    a.dbf.recordNumber = a.dbf.recordCount + 1;
    a.dbf.eof = true;
    if (alsoBof) a.dbf.bof = true;
    clearRecordOf(a);
}

std::string quotedFile(const WorkArea& a) { return "Database \"" + a.dbf.fileName + "\""; }

// Lands on the first visible record in index or natural order; with none visible it ends on the
// phantom with both flags set. RecordVisible looks at the current area, so `a` must be the current
// one. An empty table returns without moving.
void goTop(WorkArea& a) {
    // Only a count of zero has to be checked here: known records stay valid, and the loop below
    // recounts when it runs past them.
    if (a.dbf.recordCount == 0) refreshCount(a);
    if (a.dbf.recordCount == 0) return;
    const bool idx = indexMode();
    Bracket bracket = readBracket(idx);
    std::int32_t r = 1;
    if (idx) {
        r = ix().indexFirst();
        // Count plus one is taken as the index having no record to offer, so nothing is read.
        if (r == a.dbf.recordCount + 1) {
            goPhantom(a, true);
            return;
        }
    }
    readRecord(a, r);
    if (failed()) return;
    while (!RecordVisible() && !a.dbf.eof && !failed()) {
        bool end = false;
        if (idx) {
            // In natural order through an open index the last record's next is itself.
            const std::int32_t before = r;
            if (ix().indexEof()) {
                end = true;
            } else {
                r = ix().indexNext();
                end = r == before;
            }
        } else {
            ++r;
        }
        // A record past the count known here was appended since, by another work area or
        // program: the count is taken from the file again, and the record read.
        if (!end && r > a.dbf.recordCount) refreshCount(a);
        // With 5 known records and r at 6, a recount that finds 6 lets record 6 be read; one that
        // still finds 5 ends on the phantom.
        if (end || r > a.dbf.recordCount) {
            goPhantom(a, true);
            if (idx) call(ix().indexReposition);
        } else {
            readRecord(a, r);
        }
    }
    if (failed()) return;
    if (idx) call(ix().indexSync);
}

// One step in natural or index order; false when there is no record that way.
bool step(WorkArea& a, bool forward, bool idx) {
    std::int32_t r = 0;
    const std::int32_t here = a.dbf.recordNumber;
    if (idx) {
        r = forward ? ix().indexNext() : ix().indexPrev();
        // An index that answers with the record it already stands on has nothing further that way.
        if (r == here) return false;
        // The index may name a record appended since the last count, so the number is refused only
        // if it is still out of range after a recount.
        if (r < 1 || r > a.dbf.recordCount) refreshCount(a);
        if (r < 1 || r > a.dbf.recordCount) return false;
    } else if (forward) {
        // Other programs only ever add records, so the file size matters only past the known end.
        if (here + 1 > a.dbf.recordCount) refreshCount(a);
        r = here + 1;
        if (r > a.dbf.recordCount) return false;
    } else {
        r = here - 1;
        if (r < 1) return false;
    }
    // A failed read also returns true, since false means the end of the table; SKIP therefore
    // tests failed() right after each step.
    readRecord(a, r);
    return true;
}

// Closes slot n, whatever fails on the way.
void closeArea(int n) {
    AreaTable& t = areas();
    if (!t.slots[n]) return;
    WorkArea& a = *t.slots[n];
    const int saved = t.current;
    // Runs on every way out, including an exception from a hook or a recorded error: the slot is
    // emptied and the earlier selection comes back. The slot goes last because `a` refers to the
    // area inside it.
    struct Restore {
        AreaTable& t;
        int n, saved;
        ~Restore() {
            t.slots[n].reset();
            t.current = saved;
        }
    } restore{t, n, saved};
    // Unlock and the close hooks take no area and work on the current one.
    t.current = n;
    if (a.index && ix().indexCloseAll) ix().indexCloseAll();
    refreshCount(a);
    Unlock();
    a.swapBuffer.clear();
    if (a.memo && engineHooks().memo.close) engineHooks().memo.close();
    a.memo.reset();
    // The read-ahead is known by alias, and the next table opened may use the same alias.
    detail::DropPeekCache(a.alias);
    a.filterExpr.reset();
    a.whileExpr.reset();
    // The file is closed after the index, locks and memo file have been dealt with, so those steps
    // still find the descriptor open.
    CloseDbf(a.dbf);
}

// Tells whether EXCLUSIVE in a USE command runs on into a longer word. The backslash counts, so a
// folder in a path such as "EXCLUSIVE\DATA" is not taken for the option.
bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '\\' || c == '_';
}

}  // namespace

namespace detail {

// Returns null after recording error 215, so callers just return. Recording may raise instead,
// when error reporting is on.
WorkArea* RequireArea(const char* operation) {
    WorkArea* a = CurrentArea();
    if (!a) {
        SetEngineError(215, std::string("No database in use [") + operation + "]  WorkArea = " +
                                std::to_string(areas().current));
    }
    return a;
}

}  // namespace detail

using detail::RequireArea;

WorkArea* CurrentArea() { return areas().slots[areas().current].get(); }

// Reaches slots beyond those Select accepts, and gives null for a bad number or an empty slot
// without touching the engine error.
WorkArea* AreaAt(int n) {
    if (n < 1 || n > kWorkAreaCount) return nullptr;
    return areas().slots[n].get();
}

// Zero picks the lowest empty slot: with 1 and 2 in use, Select(0) makes 3 current. On an error
// the selection stays as it was.
void Select(int n) {
    ClearEngineError();
    AreaTable& t = areas();
    if (n >= 1 && n <= kSelectableAreas) {
        t.current = n;
    } else if (n == 0) {
        for (int i = 1; i <= kSelectableAreas; ++i) {
            if (!t.slots[i]) {
                t.current = i;
                return;
            }
        }
        SetEngineError(220, "No free workarea available [Select(0)]");
    } else {
        SetEngineError(220, "Invalid workarea selected = [Select(" + std::to_string(n) + ")]");
    }
}

int SelectedArea() { return areas().current; }

// Closes the current area before anything else, so a failed USE leaves the slot empty and a blank
// command simply closes. The new area is built outside the table and moved into its slot once the
// file, buffer and alias are accepted.
void USE(const std::string& command, void* buffer, std::uint16_t size, TranslateHook writeHook,
         TranslateHook readHook) {
    ClearEngineError();
    AreaTable& t = areas();
    const int n = t.current;
    closeArea(n);
    const std::string trimmed(codec::trimBlanks(command));
    if (trimmed.empty()) return;

    // Options are found in upper case; the file name keeps the caller's spelling. Upper-casing
    // keeps every byte in place, so positions carry over.
    std::string upper = platform::ansiUpper(trimmed) + " ";
    // Both copies end in the same blank, so an alias at the end of the command has a blank after
    // it, and positions found in one hold in the other.
    std::string text = trimmed + " ";
    if (upper.find("LINKED LIST") != std::string::npos ||
        upper.find("VIRTUAL FILE") != std::string::npos) {
        SetEngineError(1101, "Virtual File Manager Unit not Linked in [USE(" + trimmed + ")]");
        return;
    }
    // A buffer and its size come together or not at all.
    if ((buffer == nullptr) != (size == 0)) {
        SetEngineError(220, "Buffer is NIL or size is zero, attempting to open " + upper + " [USE]");
        return;
    }
    bool exclusive = false;
    static constexpr std::string_view kExclusive = " EXCLUSIVE";
    // Erased from both copies to keep their positions equal: "CUST EXCLUSIVE ALIAS C" becomes
    // "CUST ALIAS C". This runs before the alias is cut off, because an EXCLUSIVE written after
    // the alias would be lost with the rest of the text.
    for (std::size_t pos = upper.find(kExclusive); pos != std::string::npos;
         pos = upper.find(kExclusive, pos)) {
        const std::size_t end = pos + kExclusive.size();
        if (end < upper.size() && isWordChar(upper[end])) {
            pos = end;
            continue;
        }
        upper.erase(pos, kExclusive.size());
        text.erase(pos, kExclusive.size());
        exclusive = true;
    }
    std::string alias;
    static constexpr std::string_view kAlias = " ALIAS ";
    if (const std::size_t pos = upper.find(kAlias); pos != std::string::npos) {
        const std::size_t start = pos + kAlias.size();
        std::size_t stop = upper.find(' ', start);
        if (stop == std::string::npos) stop = upper.size();
        alias = upper.substr(start, std::min(stop - start, kMaxAlias));
        // Everything from ALIAS on is dropped, which leaves just the file name in text.
        upper.resize(pos);
        text.resize(pos);
    }
    std::string fileName = std::string(codec::trimBlanks(text));
    fileName = WithDefaultExtension(platform::absolutePath(fileName), ".DBF");
    // Without an ALIAS option the bare file name serves: "/data/Cust.dbf" gives "CUST".
    if (alias.empty()) {
        alias = platform::ansiUpper(WithExtension(fileName, ""));
        alias = alias.substr(alias.find_last_of('/') + 1);
    }

    const EngineSettings& s = engineSettings();
    // The later choices win: EXCLUSIVE or a default of 18 gives mode 18, network mode off replaces
    // it with 2, and an override replaces the mode but leaves the exclusive flag, which decides
    // whether locks are required.
    if (s.defaultOpenMode == 18) exclusive = true;
    std::uint32_t mode = exclusive ? 18 : s.defaultOpenMode;
    if (!s.networkMode) {
        mode = 2;
        exclusive = true;
    }
    if (s.openModeOverride != -1) mode = static_cast<std::uint32_t>(s.openModeOverride);

    auto area = std::make_unique<WorkArea>();
    area->number = n;
    area->dbf.fileName = fileName;
    area->dbf.openMode = mode;
    area->dbf.oemTranslation = !s.ansiTables;
    area->dbf.writeHook = writeHook;
    area->dbf.readHook = readHook;
    // What an interrupted pack left is finished before the table is used (pack_internal.h). The
    // look comes once the table is held: a pack at work holds it alone, so whatever is found
    // then was left by one that ended. A table renamed over between the lookup of its name and
    // the hold (a pack switching it) is opened again by its name.
    bool recovered = false;
    // Usually one round. If round 1 finds leftovers, they are recovered and round 2 opens the
    // table anew; a table that has been replaced under its name yet again in round 3 ends with a
    // sharing violation instead of looping on.
    for (int round = 1;; ++round) {
        OpenDbf(area->dbf);
        if (failed()) return;
        const bool replaced = !area->dbf.file.stillAtPath();
        const bool leftovers = !recovered && detail::PackLeftoversExist(area->dbf.fileName);
        if (!replaced && !leftovers) break;
        // RecoverPack opens the table exclusive, which this program's own open handle would
        // prevent.
        area->dbf.file.close();
        platform::WinError err = round < 3 ? 0 : platform::kErrSharingViolation;
        if (err == 0 && leftovers) {
            err = detail::RecoverPack(area->dbf.fileName);
            // Recovery is tried once. It can report success and leave new files without a journal
            // behind when the table is busy, and those must not stop the table from being used.
            recovered = true;
        }
        if (err != 0) {
            SetEngineError(static_cast<std::uint16_t>(err),
                           "Failure to open " + area->dbf.fileName + " [USE/OpenDbf]");
            return;
        }
    }
    area->alias = alias;
    area->exclusive = exclusive;
    area->exclusiveByUse = exclusive;

    // The size needed is known only after the header has been read, hence the check this late and
    // the CloseDbf on a mismatch.
    const std::uint16_t needed = area->dbf.bufferSize;
    if (buffer) {
        if (size != needed) {
            CloseDbf(area->dbf);
            SetEngineError(266, "Database record/buffer size mismatch: " + trimmed + " [USE()]" +
                                    "\x0A\x0D" + "Record Size=" + std::to_string(needed) +
                                    ", Buffer Size=" + std::to_string(size));
            return;
        }
        // The caller's buffer is used in place and stays the caller's, so it must live as long as
        // the area is open.
        area->buffer = static_cast<std::uint8_t*>(buffer);
    } else {
        area->ownedBuffer.assign(needed, 0);
        area->buffer = area->ownedBuffer.data();
    }
    area->bufferSize = needed;
    // Aliases are unique among the selectable areas. The new area is not in its slot yet, so
    // closing its file is enough to undo the open.
    for (int i = 1; i <= kSelectableAreas; ++i) {
        if (i != n && t.slots[i] && t.slots[i]->alias == alias) {
            CloseDbf(area->dbf);
            SetEngineError(220, "Alias name \"" + alias + "\" already in use. [USE]");
            return;
        }
    }
    // From here on the area is the current one, which goTop needs for its visibility test, and a
    // failure has to go through closeArea.
    t.slots[n] = std::move(area);
    WorkArea& a = *t.slots[n];
    if (a.dbf.recordCount == 0) {
        std::memset(a.buffer, 0, a.bufferSize);
        clearRecordOf(a);
        a.dbf.eof = a.dbf.bof = true;
    } else {
        goTop(a);
    }
    a.swapBuffer.assign(a.bufferSize, 0);
    if (a.dbf.hasMemo && engineHooks().memo.open) {
        a.memo = engineHooks().memo.open(a);
        if (!a.memo) {
            // The code is taken before closeArea, whose steps may change it; 1003 serves when the
            // memo hook recorded none.
            const std::uint16_t code = EngineErrorCode() ? EngineErrorCode() : 1003;
            closeArea(n);
            SetEngineError(code, "Problem with memo [USE(" + trimmed + ",<@Buffer>," +
                                     std::to_string(size) + ")]");
        }
    }
}

void CloseAllAreas() {
    ClearEngineError();
    for (int i = 1; i <= kSelectableAreas; ++i) closeArea(i);
    areas().current = 1;
}

std::string AreaAlias() {
    const WorkArea* a = CurrentArea();
    return a ? a->alias : std::string();
}

// Blanks the record in memory only: the file, the position and the end flags stay as they are.
void ClearRecord() {
    ClearEngineError();
    if (WorkArea* a = RequireArea("ClearRecord")) clearRecordOf(*a);
}

// Writes the buffer as a new last record. A shared table must hold the append lock, so that no
// other program adds a record between the recount and the write.
void Append() {
    ClearEngineError();
    WorkArea* a = RequireArea("Append");
    if (!a) return;
    if (!a->exclusive && engineSettings().networkMode && a->lockState != LockState::Append) {
        SetEngineError(5, "File must be locked to append: " + a->dbf.fileName + " [APPEND]");
        return;
    }
    // Counts the records others have appended before the new one gets its place.
    refreshCount(*a);
    EncodeRecord(a->dbf, a->buffer);
    const bool idx = indexMode();
    Bracket bracket = lockBracket(idx);
    AppendDbfRecord(a->dbf);
    if (failed()) return;
    // Decoded back so that the buffer shows the record as it was encoded.
    DecodeRecord(a->dbf, a->buffer);
    if (idx) call(ix().indexAfterAppend);
    a->dbf.eof = a->dbf.bof = false;
}

// Hands the current area the stored bytes and decoded image kept for the other area's record;
// neither the buffer nor the file changes. False leaves the target untouched.
bool KeepBytesOfRecordIn(int source) {
    WorkArea* a = CurrentArea();
    const WorkArea* from = AreaAt(source);
    if (!a || !from || from == a) return false;
    DbfDescriptor& to = a->dbf;
    const DbfDescriptor& s = from->dbf;
    const auto sameField = [](const DbfField& x, const DbfField& y) {
        return x.type == y.type && x.length == y.length && x.decimals == y.decimals &&
               x.offset == y.offset && x.slotOffset == y.slotOffset;
    };
    // Every field must match in type, size and place, and translation and hooks must agree,
    // because the same bytes would otherwise decode to different values.
    if (s.recordLength != to.recordLength || s.bufferSize != to.bufferSize ||
        !std::equal(s.fields.begin(), s.fields.end(), to.fields.begin(), to.fields.end(),
                    sameField) ||
        s.oemTranslation != to.oemTranslation || s.readHook != to.readHook ||
        s.writeHook != to.writeHook || s.stored.size() != s.recordLength || !s.decodedValid)
        return false;
    to.stored = s.stored;
    to.storedText = s.storedText;
    to.decoded = s.decoded;
    to.decodedValid = true;
    return true;
}

// Writes the buffer over the current record, which must be locked unless the table is exclusive.
// The order is old keys, memo notes, the write, memo release, new keys.
void Replace() {
    ClearEngineError();
    WorkArea* a = RequireArea("Replace");
    if (!a) return;
    DbfDescriptor& d = a->dbf;
    if (d.recordNumber < 1) {
        SetEngineError(212, quotedFile(*a) + " is empty. [REPLACE]");
        return;
    }
    if (d.recordNumber > d.recordCount) {
        SetEngineError(212, quotedFile(*a) + " is at EOF. [REPLACE]");
        return;
    }
    if (!a->exclusive && !detail::HoldsRecordLock(*a, d.recordNumber)) {
        SetEngineError(1200, "Record #" + std::to_string(d.recordNumber) + " in " + d.fileName +
                                 " [REPLACE]");
        return;
    }
    const bool maintain = engineSettings().updateIndexOnReplace && indexMode();
    Bracket bracket = lockBracket(maintain);
    if (maintain) {
        if (a->swapBuffer.size() < a->bufferSize) {
            SetEngineError(254, d.fileName + " Swap-buffer NIL. [REPLACE]");
            return;
        }
        // The index engine needs the old keys: it reads them from the record as it is on disk.
        std::memcpy(a->swapBuffer.data(), a->buffer, a->bufferSize);
        // This read overwrites the caller's new values, which wait in swapBuffer until the index
        // engine has seen the old record.
        readRecord(*a, d.recordNumber);
        if (failed()) return;
        call(ix().indexBeforeReplace);
        std::memcpy(a->buffer, a->swapBuffer.data(), a->bufferSize);
    }
    // The memo unit notes which memos the record holds on disk now, and gives back those it no
    // longer points at once the record is written: never before, so that a record on disk
    // always points at a memo that is whole and its own.
    const MemoHooks& memoHooks = engineHooks().memo;
    const bool memos =
        a->memo != nullptr && memoHooks.beforeRecordWrite && memoHooks.afterRecordWrite;
    // The two memo hooks work as a pair: the notes taken here are settled by afterRecordWrite, so
    // neither is called unless both are set.
    if (memos) memoHooks.beforeRecordWrite(*a);
    EncodeRecord(d, a->buffer);
    PutDbfRecord(d, d.recordNumber);
    // Called before the failure test, so that the memo unit also learns of a write that failed.
    if (memos) memoHooks.afterRecordWrite(*a, !failed());
    if (failed()) return;
    DecodeRecord(d, a->buffer);
    if (maintain) call(ix().indexAfterReplace);
}

namespace {

// Writes just the deletion flag, so other changes waiting in the buffer do not reach the file.
void setDeletion(bool deleted) {
    const char* op = deleted ? "DeleteRec" : "RecallRec";
    ClearEngineError();
    WorkArea* a = RequireArea(op);
    if (!a) return;
    DbfDescriptor& d = a->dbf;
    if (!a->exclusive && !detail::HoldsRecordLock(*a, d.recordNumber)) {
        SetEngineError(1200, deleted ? d.fileName + " Record not locked [DeleteRec]"
                                     : std::string("Record not locked [RecallRec]"));
        return;
    }
    if (!deleted) refreshCount(*a);
    if (d.recordNumber < 1 || d.recordNumber > d.recordCount) {
        SetEngineError(1103, d.fileName + " at EOF [" + op + "]");
        return;
    }
    a->buffer[0] = deleted ? 1 : 0;
    // The flag is kept twice: Deleted reads the 1 or 0 in the buffer, RecordVisible the file's own
    // mark in raw. Both must change together.
    d.raw[0] = deleted ? kDeletedFlag : kLiveFlag;
    PutDeletionFlag(d, d.recordNumber);
}

}  // namespace

void DeleteRec() { setDeletion(true); }
void RecallRec() { setDeletion(false); }

bool Deleted() {
    ClearEngineError();
    const WorkArea* a = RequireArea("Deleted");
    return a && a->buffer[0] != 0;
}

void GoTop() {
    ClearEngineError();
    if (WorkArea* a = RequireArea("GoTop")) goTop(*a);
}

// Mirror of goTop, but the count is refreshed first, since the last record is the one that moves
// when others append.
void GoBottom() {
    ClearEngineError();
    WorkArea* a = RequireArea("GoBottom");
    if (!a) return;
    refreshCount(*a);
    if (a->dbf.recordCount == 0) return;
    const bool idx = indexMode();
    Bracket bracket = readBracket(idx);
    std::int32_t r = a->dbf.recordCount;
    if (idx) {
        r = ix().indexLast();
        if (r == a->dbf.recordCount + 1) {
            goPhantom(*a, true);
            return;
        }
    }
    readRecord(*a, r);
    if (failed()) return;
    while (!RecordVisible()) {
        bool atTop = false;
        if (idx) {
            const std::int32_t before = r;
            r = ix().indexPrev();
            // In natural order r is lowered before the test, so leaving record 1 gives 0 and ends
            // the search.
            atTop = ix().indexBof() || r == before;
        } else {
            atTop = --r < 1;
        }
        if (atTop) {
            // dEOF and dBOF ask the index engine while an index is open, so the end marks have to
            // be set there as well as in the descriptor.
            goPhantom(*a, true);
            if (idx) {
                call(ix().indexReposition);
                call(ix().indexSetBof);
                call(ix().indexSetEof);
            }
            break;
        }
        readRecord(*a, r);
        if (failed()) return;
    }
    if (idx) call(ix().indexSync);
}

// Moves by visible records, passing over hidden ones without counting them. At EOF a forward move
// is an error, while at BOF a backward move does nothing.
void SKIP(std::int32_t n) {
    ClearEngineError();
    WorkArea* a = RequireArea("SKIP()");
    if (!a) return;
    DbfDescriptor& d = a->dbf;
    // SKIP(0) reads the current record again and so drops changes in the buffer that were not
    // written.
    if (n == 0) {
        if (d.recordCount == 0 || d.eof)
            clearRecordOf(*a);
        else
            readRecord(*a, d.recordNumber);
        return;
    }
    if (n > 0 && d.eof) {
        SetEngineError(212, quotedFile(*a) + " is past EOF. [SKIP]");
        return;
    }
    if (d.recordCount == 0) refreshCount(*a);
    if (d.recordCount == 0) {
        d.eof = d.bof = true;
        SetEngineError(212, quotedFile(*a) + " is empty. [SKIP]");
        return;
    }
    if (n < 0 && d.bof) return;

    d.eof = d.bof = false;
    const bool idx = indexMode();
    Bracket bracket = readBracket(idx);
    const bool forward = n > 0;
    // Widened before the sign changes, because -2147483648 has no positive counterpart in 32 bits.
    const std::int64_t wanted = forward ? n : -static_cast<std::int64_t>(n);
    std::int64_t visible = 0;
    // Count plus one means that no visible record has been passed yet.
    std::int32_t remembered = d.recordCount + 1;
    bool endReached = false;
    bool whileFalse = false;
    for (;;) {
        // Keeps the last good record for a while condition that fails on the way back. From 5,
        // with 4 hidden and the condition false at 3, remembered is still 5, so record 5 is read
        // again and BOF is set.
        if (!forward && d.recordNumber >= 1 && d.recordNumber <= d.recordCount &&
            RecordVisible())
            remembered = d.recordNumber;
        if (!step(*a, forward, idx)) {
            endReached = true;
            break;
        }
        if (failed()) return;
        if (RecordVisible()) ++visible;
        // Tested on hidden records too, and before the count is compared, so a condition that
        // fails on the very record wanted still ends the move as a stop.
        if (!WhileTest()) {
            whileFalse = true;
            break;
        }
        if (visible == wanted) break;
    }
    if (endReached) {
        if (forward) {
            // From record 9 of 10, SKIP(5) reads record 10, finds no further one and ends at 11
            // with EOF set.
            goPhantom(*a, false);
            if (idx) call(ix().indexReposition);
        } else {
            // The walk may have stopped on a hidden record, so the first visible one is looked up
            // afresh; BOF is set afterwards because goTop leaves it clear when it finds a record.
            goTop(*a);
            if (failed()) return;
            d.bof = true;
            if (idx) call(ix().indexSetBof);
            if (d.eof) clearRecordOf(*a);
        }
    } else if (whileFalse) {
        if (forward) {
            // The record that failed the condition stays current and in the buffer; only the EOF
            // flag marks the stop.
            d.eof = true;
            if (idx) call(ix().indexSetEof);
        } else {
            if (remembered <= d.recordCount) {
                readRecord(*a, remembered);
                if (failed()) return;
            } else {
                d.recordNumber = d.recordCount + 1;
                clearRecordOf(*a);
            }
            d.bof = true;
            if (idx) {
                call(ix().indexReposition);
                call(ix().indexSetBof);
            }
        }
    }
    if (idx) call(ix().indexSync);
}

// Goes to a record by number whether or not it is visible. Out of range, including 0 and negative
// numbers, it records an error and leaves the area on the phantom.
void GO(std::int32_t n) {
    ClearEngineError();
    WorkArea* a = RequireArea("GO()");
    if (!a) return;
    DbfDescriptor& d = a->dbf;
    if (n > d.recordCount) refreshCount(*a);
    const std::string invalid =
        "Invalid record number = " + std::to_string(n) + " " + quotedFile(*a) + " [GO]";
    if (d.recordCount == 0) {
        d.eof = d.bof = true;
        clearRecordOf(*a);
        SetEngineError(212, invalid);
        return;
    }
    d.eof = d.bof = false;
    if (n < 1 || n > d.recordCount) {
        goPhantom(*a, false);
        SetEngineError(212, invalid);
        return;
    }
    const bool idx = indexMode();
    Bracket bracket = readBracket(idx);
    readRecord(*a, n);
    if (failed() || !idx) return;
    // The record was reached without the index, which has to find its own place again before a
    // later SKIP follows its order.
    call(ix().indexReposition);
    call(ix().indexSync);
}

// Reads a record without telling an open index. A number past the end leads to the phantom and is
// no error, unlike in GO.
void Dbf4RawGo(std::int32_t n) {
    ClearEngineError();
    WorkArea* a = RequireArea("Dbf4RawGo");
    if (!a) return;
    if (n > a->dbf.recordCount) refreshCount(*a);
    if (n > a->dbf.recordCount) {
        goPhantom(*a, false);
    } else if (n <= 0) {
        SetEngineError(212, " [Dbf4RawGo]");
    } else {
        readRecord(*a, n);
    }
}

// Leaves the engine error alone, as do dBOF, RecordVisible and WhileTest, so testing does not wipe
// an earlier failure. With no table in use it is true, which ends a loop that runs until EOF.
bool dEOF() {
    WorkArea* a = CurrentArea();
    if (!a) return true;
    DbfDescriptor& d = a->dbf;
    if (d.recordNumber > d.recordCount) {
        refreshCount(*a);
        if (d.recordNumber > d.recordCount) d.eof = true;
    }
    return indexMode() ? ix().indexEof() : d.eof;
}

bool dBOF() {
    WorkArea* a = CurrentArea();
    if (!a) return true;
    return indexMode() ? ix().indexBof() : a->dbf.bof;
}

std::int32_t RecNo() {
    ClearEngineError();
    const WorkArea* a = RequireArea("RecNo");
    return a ? a->dbf.recordNumber : 0;
}

// Counts deleted and filtered records too.
std::int32_t RecCount() {
    ClearEngineError();
    WorkArea* a = RequireArea("RecCount");
    if (!a) return 0;
    refreshCount(*a);
    return a->dbf.recordCount;
}

std::int32_t RecSize() {
    ClearEngineError();
    const WorkArea* a = RequireArea("RecSize");
    return a ? a->dbf.recordLength : 0;
}

void RecountFromFileSize() {
    ClearEngineError();
    if (WorkArea* a = RequireArea("RecountFromFileSize")) refreshCount(*a);
}

// A record must pass the deletion test, the filter procedure and the filter expression. Goes by
// the current area, and by the flag in raw, so the record must have been read first.
bool RecordVisible() {
    WorkArea* a = CurrentArea();
    if (!a) return false;
    if (engineSettings().hideDeleted && !a->dbf.raw.empty() && a->dbf.raw[0] == kDeletedFlag)
        return false;
    if (a->filterProc && !a->filterProc()) return false;
    if (a->filterExpr && engineHooks().parser.evaluate) {
        // An expression may select other areas through their aliases.
        const int saved = areas().current;
        const bool keep = engineHooks().parser.evaluate(*a->filterExpr);
        areas().current = saved;
        if (!keep) return false;
    }
    return true;
}

// The old expression goes before the new one is compiled, so a failed compile leaves no filter. A
// blank expression clears the filter, and a filter procedure is dropped in either case. The
// position does not change.
void Set_Filter_To(const std::string& expression) {
    ClearEngineError();
    WorkArea* a = RequireArea("Set_Filter_To");
    if (!a) return;
    if (!engineHooks().parser.compile) {
        SetEngineError(220, "QXParser unit not linked in. [Set_Filter_To]");
        return;
    }
    a->filterExpr.reset();
    if (!codec::trimBlanks(expression).empty())
        a->filterExpr = engineHooks().parser.compile(expression);
    a->filterProc = nullptr;
}

bool IsWhileOn() {
    const WorkArea* a = CurrentArea();
    return a && (a->whileProc || a->whileExpr);
}

// A procedure takes precedence over an expression, and without either the answer is true, so SKIP
// is bounded only by its count and the table's ends.
bool WhileTest() {
    WorkArea* a = CurrentArea();
    if (!a) return true;
    if (a->whileProc) return a->whileProc();
    if (a->whileExpr && engineHooks().parser.evaluate) {
        const int saved = areas().current;
        const bool result = engineHooks().parser.evaluate(*a->whileExpr);
        areas().current = saved;
        return result;
    }
    return true;
}

bool MdxFlag() {
    const WorkArea* a = CurrentArea();
    if (!a || a->dbf.layout == DbfLayout::Old) return false;
    return a->dbf.header[kMdxFlagOffset] != 0;
}

// Changes the header held in memory; nothing is written to the file here. Tables of the old layout
// are left alone.
void SetMdxFlag(bool on) {
    WorkArea* a = CurrentArea();
    if (!a || a->dbf.layout == DbfLayout::Old) return;
    a->dbf.header[kMdxFlagOffset] = on ? 1 : 0;
}

// May be called more than once: the static below registers the exit handler a single time.
void InitEngine() {
    InitDateSettings();
    InitMemoUnit();
    // Tables left open at exit still get their headers brought up to date. The area table exists
    // before the handler is registered, so it is still there when the handler runs.
    static const bool registered = (areas(), std::atexit(ShutdownEngine) == 0);
    (void)registered;
}

void ShutdownEngine() {
    // Shutdown may run from an exit handler, where a stop box or a second exit has no place:
    // failures are only recorded.
    const bool reporting = SetErrorReporting(false);
    struct Restore {
        bool on;
        ~Restore() { SetErrorReporting(on); }
    } restore{reporting};
    // These two slots are closed ahead of the rest. closeArea ignores an empty slot, so meeting
    // one again in the loop below does no harm.
    const int order[] = {34, 35};
    for (int n : order) {
        try {
            closeArea(n);
        } catch (const EQuorvexError&) {
            // A raised error ends the shutdown; the slot that raised it has already been emptied
            // by closeArea.
            return;
        }
    }
    for (int n = 1; n <= kSelectableAreas; ++n) {
        try {
            closeArea(n);
        } catch (const EQuorvexError&) {
            return;
        }
    }
}

// Returns areas, settings and errors to their starting state, while the hooks stay installed.
// Reporting goes off first so that closing stays quiet, and unlike ShutdownEngine it carries on
// after a slot that raises.
void ResetEngine() {
    EngineErrorState& errors = engineErrors();
    errors.reporting = false;
    errors.hook = nullptr;
    for (int n = 1; n <= kWorkAreaCount; ++n) {
        try {
            closeArea(n);
        } catch (const EQuorvexError&) {
        }
    }
    areas().current = 1;
    areas().readBracketDepth = 0;
    areas().lockBracketDepth = 0;
    // Settings are reset after the areas are closed, so closing still runs under the values the
    // tables were used with.
    engineSettings() = EngineSettings{};
    ResetEngineErrors();
}

EngineSettings& engineSettings() {
    static EngineSettings settings;
    return settings;
}

// Starts out without hooks; the units behind them fill in theirs, and a hook left empty means that
// its feature is not available.
EngineHooks& engineHooks() {
    static EngineHooks hooks;
    return hooks;
}

}  // namespace qx
