// Opening and closing an index, the controlling order, Find, positioning the tags on the current
// record, and the hooks through which the table engine navigates and updates.
#include "index/index.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/area_checks.h"
#include "engine/codec.h"
#include "engine/error.h"
#include "engine/settings.h"
#include "index/open_index.h"
#include "index/semaphore.h"
#include "parser/evaluator.h"
#include "platform/codepage.h"

namespace qx {
namespace mdx {

// If taking the semaphore raises, construction ends here and the destructor does not run, so
// nothing is given back that was not obtained.
ReadSemaphore::ReadSemaphore() {
    KeepingError([] { SetReadSemaphoreProc(1); });
}

ReadSemaphore::~ReadSemaphore() {
    try {
        KeepingError([] { SetReadSemaphoreProc(0); });
    } catch (const EQuorvexError&) {
        // Recorded already; a destructor may not raise.
    }
}

IndexState::~IndexState() = default;

// Builds the index file's path from the table's. For the table data/cust.dbf an empty name gives
// data/cust.mdx. A given name without a slash is put in the table's folder, while one with a slash
// keeps its own path.
std::string CompleteIndexName(const WorkArea& area, const std::string& name) {
    const std::string trimmed(codec::trimBlanks(name));
    const std::string table = area.dbf.fileName;
    const std::string ext = std::filesystem::path(table).extension().string();
    // The first character after the dot decides the case, so .dbf leads to .mdx and .DBF to .MDX.
    // A table without an extension gets the upper-case form.
    const bool lower = ext.size() > 1 && ext[1] >= 'a' && ext[1] <= 'z';
    const char* mdxExt = lower ? ".mdx" : ".MDX";
    if (trimmed.empty()) return WithExtension(table, mdxExt);
    std::string file = WithExtension(trimmed, mdxExt);
    if (file.find('/') == std::string::npos) {
        const std::string folder = std::filesystem::path(table).parent_path().string();
        if (!folder.empty()) file = folder + "/" + file;
    }
    return file;
}

// Puts the cursor on the entry that has both this key and this record number. The direct search by
// the pair comes first; the walk is the fallback and costs one step for each equal key. After
// false the cursor may stand on another entry, so callers must position the tag again.
bool Locate(IndexState& ix, Tag& tag, const std::uint8_t* key, std::int32_t record, bool newest) {
    if (SeekEntry(ix, tag, key, record, newest)) return true;
    if (tag.path.empty()) return false;  // the tree could not be read
    // A file written with equal keys in another order: walk them all.
    if (!Seek(ix, tag, key)) return false;
    // The record is tested before the move, so the entry Seek found counts too. The walk gives up
    // at the end of the tree or at the first different key.
    while (tag.cursorRecord() != record) {
        if (!MoveNext(ix, tag) || tag.compare(tag.cursorKey(), key) != 0) return false;
    }
    return true;
}

// Makes a stored key readable for error messages. The bytes are decoded by the tag's type, since N
// and D keys are binary.
std::string KeyDisplay(const Tag& tag, const std::uint8_t* key) {
    switch (tag.keyType) {
        case 'N':
            return codec::fixedText(DecodeDecimalKey(key), 2);
        case 'D':
            return parser::DateTextFromJulian(codec::loadUnaligned<double>(key));
        default: {
            // Keys have a fixed length and no terminating zero, so the length must be passed. The
            // blanks that pad a short value are then dropped.
            std::string text(reinterpret_cast<const char*>(key), tag.keyLength);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return text;
        }
    }
}

}  // namespace mdx

using namespace mdx;

namespace {

struct IndexSettings {
    bool exactMatch = false;
};

// One set of settings serves the whole process, not each work area, and it is built on the first
// call.
IndexSettings& settings() {
    static IndexSettings s;
    return s;
}

bool failed() { return EngineErrorCode() != 0; }

[[noreturn]] void notOpen(const WorkArea& a, const std::string& operation) {
    RaiseEngineError(221, "Index not open. (DBF=" + a.dbf.fileName + ") [" + operation + "]");
}

// The current area with an open index, or the 221 refusal for `operation`.
IndexState& requireIndex(const std::string& operation) {
    WorkArea* a = detail::RequireArea(operation.c_str());
    // Turns a missing work area into an exception carrying the error text, so callers of
    // requireIndex need no null test.
    if (!a) throw EQuorvexError(ErrorMessage());
    IndexState* ix = CurrentIndex();
    // Slot 1 holds the controlling tag. An index file without tags leaves it empty and is refused
    // just like an index that is not open.
    if (!ix || !ix->slots[1]) notOpen(*a, operation);
    return *ix;
}

// Searches by number because a tag's slot can differ from its number: while tag 3 controls, slot 1
// holds tag 3 and slot 3 holds tag 1.
Tag* tagNumbered(IndexState& ix, int number) {
    for (auto& slot : ix.slots) {
        if (slot && slot->number == number) return slot.get();
    }
    return nullptr;
}

// Compiles a stored expression with error reporting off; null when it does not compile.
CompiledExpr* compileQuietly(const std::string& text) {
    // The caller's reporting state is put back afterwards and the error is cleared, so the null
    // result is the one sign of a failed compile.
    const bool reporting = SetErrorReporting(false);
    CompiledExpr* expr = AssignExpr(NormalizeStoredExpression(text));
    SetErrorReporting(reporting);
    ClearEngineError();
    return expr;
}

// Checks the values read from disk before anything relies on them. The key length matters most,
// because keys are built in local buffers of kMaxKeyLength bytes.
bool anchorSane(const Anchor& an) {
    const char type = an.keyType();
    const std::uint16_t len = an.keyLength();
    if (type == 'C' && (len < 1 || len > kMaxKeyLength)) return false;
    if (type == 'N' && len != kNumKeyLength) return false;
    if (type == 'D' && len != kDateKeyLength) return false;
    if (type != 'C' && type != 'N' && type != 'D') return false;
    // Item length and entries per block follow from the type and key length, so stored values that
    // differ from the computed ones mark a damaged anchor.
    return an.itemLength() == ItemLength(type, len) && an.maxEntries() == MaxEntries(an.itemLength());
}

// Reads and compiles tag number n; null when the file holds no usable tag there.
std::unique_ptr<Tag> openTag(IndexState& ix, int n) {
    auto tag = std::make_unique<Tag>();
    tag->number = n;
    tag->name = ix.header.tagName(n);
    tag->anchorBlock = ix.header.anchorBlock(n);
    std::size_t got = 0;
    const platform::WinError err =
        ix.file.readAt(std::uint64_t{tag->anchorBlock} * kBlockSize, tag->anchor.bytes.data(),
                       kAnchorSize, got);
    // A short read counts as a failure, and an anchor may not lie inside the file header.
    if (err != 0 || got < kAnchorSize || tag->anchorBlock * kBlockSize < kHeaderSize ||
        !anchorSane(tag->anchor))
        return nullptr;
    // The anchor's values are copied into the tag only after the check above has passed.
    const Anchor& an = tag->anchor;
    tag->keyType = an.keyType();
    tag->keyLength = an.keyLength();
    tag->itemLength = an.itemLength();
    tag->maxEntries = an.maxEntries();
    tag->descending = an.descending();
    tag->unique = an.unique();
    tag->key = compileQuietly(an.keyExpression());
    // The expression must yield the type the anchor names; otherwise its values would be encoded
    // in a form that does not match the keys in the tree.
    if (!tag->key || ExprType(*tag->key) != tag->keyType) return nullptr;
    if (an.hasFor()) {
        tag->forCondition = compileQuietly(an.forExpression());
        // A FOR condition has to be logical, because its result decides whether a record belongs
        // in the tag.
        if (!tag->forCondition || ExprType(*tag->forCondition) != 'L') return nullptr;
    }
    return tag;
}

// Ends a failed open: the index goes, and the failure interrupts the caller.
[[noreturn]] void failOpen(WorkArea& a, std::unique_ptr<IndexState> ix, std::uint16_t code,
                           const std::string& message) {
    // Works for failures before and after the index was attached to the area. A null index skips
    // the cleanup and only raises.
    if (ix) {
        // The area gives up its pointer if it holds the same object; two owners would delete it
        // twice.
        if (a.index.get() == ix.get()) a.index.release();
        ix->file.close();
        // The login is given back only if this open obtained it, and a failing logout must not
        // replace the error that is about to be raised.
        if (ix->loggedIn) {
            try {
                HandleSemafore(SemaphoreAction::Logout);
            } catch (const EQuorvexError&) {
            }
        }
    }
    RaiseEngineError(code, message + " [OpenIndex/Set_Index_To]");
}

// Moves the controlling tag to the end of file, the others to their last keys.
void parkTag(IndexState& ix, Tag& tag, bool controlling) {
    if (controlling)
        GoEof(ix, tag);
    else
        GoLast(ix, tag);
}

// Builds each tag's key from the current record and looks it up in the tree. The soft flag changes
// only the operation names and the wording of messages. The first tag that fails ends the loop, so
// later slots keep their old positions.
void syncTags(IndexState& ix, bool all, bool soft) {
    WorkArea& a = Area();
    // Free when the caller's move or write holds the semaphore already.
    ReadSemaphore reading;
    // Anchors another program has changed must be read again before any search, and under the
    // semaphore taken above.
    RefreshIndex(ix);
    // Index order is in force while the tags are positioned. The Restore object puts the caller's
    // setting back on every way out, exceptions included.
    const bool natural = std::exchange(ix.natural, false);
    struct Restore {
        IndexState& ix;
        bool natural;
        ~Restore() { ix.natural = natural; }
    } restore{ix, natural};
    const std::int32_t recno = a.dbf.recordNumber;
    // True when no record is under the area, for example record 11 in a table of 10. There are
    // then no field values to build a key from.
    const bool beyond = a.dbf.recordCount == 0 || recno < 1 || recno > a.dbf.recordCount;
    const int last = all ? kMaxTags : 1;
    for (int s = 1; s <= last; ++s) {
        Tag* tag = ix.slots[s].get();
        if (!tag) continue;
        // The order of the two tests matters: the FOR condition is evaluated only when there is a
        // record to evaluate it on. A record it rejects has no entry to find, so the tag is
        // parked.
        if (beyond || !ForTrue(*tag)) {
            parkTag(ix, *tag, s == 1 && !natural);
            continue;
        }
        std::uint8_t key[kMaxKeyLength];
        if (!BuildKey(ix, *tag, key, soft ? "SoftSyncIndex" : "SyncIndex-0")) return;
        // A lambda, so that the text is put together only when a lookup has failed.
        const auto shown = [&] {
            std::string text(1, '"');
            text += KeyDisplay(*tag, key);
            text += "\" not in index: ";
            text += TagText(ix, *tag);
            return text;
        };
        // A unique tag holds the key once, whichever record brought it; any other holds the
        // record's own entry, found by key and record number (the last record's without
        // reading the records of its equals).
        if (tag->unique ? Seek(ix, *tag, key)
                        : Locate(ix, *tag, key, recno, recno >= a.dbf.recordCount))
            continue;
        // Tells two failures apart for the message: the key is missing altogether, or it is there
        // but not for this record. A unique tag needs no second search, as its first one was
        // already by key alone.
        if (tag->unique || !Seek(ix, *tag, key)) {
            if (soft)
                SetEngineError(212, "Record with key: " + shown() + ". [SoftSyncIndex]");
            else
                SetEngineError(212, "Key: " + shown() + ". [SyncIndex-1] Record: " +
                                        std::to_string(recno));
        } else {
            SetEngineError(212, "Record with key: " + shown() +
                                    (soft ? ". [SoftSyncIndex]" : ". [SyncIndex-2]"));
        }
        return;
    }
}

// Refresh before moving: after another program wrote, the controlling tag finds its place again.
void refreshBeforeMove(IndexState& ix) {
    // When nothing was read again the cursor is still good, and the cost of a new search is saved.
    if (!RefreshIndex(ix)) return;
    WorkArea& a = Area();
    Tag& tag = *ix.slots[1];
    // Past the last record there is no key to search for, so the end of file is set directly.
    if (a.dbf.recordNumber > a.dbf.recordCount)
        GoEof(ix, tag);
    else
        syncTags(ix, false, true);
}

// Returns the record number to go to and leaves the move itself to the caller. A tag without
// entries gives count+1, the end mark, and an exception gives 0, which is no record number.
std::int32_t firstOrLast(bool first) {
    try {
        IndexState& ix = requireIndex("_FindFirst/LastRec");
        WorkArea& a = Area();
        // In an empty table the first record comes out as 1, which equals count+1 and so reads as
        // the end mark.
        if (ix.natural) return first ? 1 : a.dbf.recordCount;
        RefreshIndex(ix);
        Tag& tag = *ix.slots[1];
        if (!(first ? GoFirst(ix, tag) : GoLast(ix, tag))) {
            // With no entries the tag is at both ends at once.
            tag.bof = tag.eof = true;
            return a.dbf.recordCount + 1;
        }
        ix.found = true;
        // A record appended since this work area counted (by another one, or another program)
        // is counted now, so that the caller does not take its number for the end mark, count+1.
        const std::int32_t r = tag.cursorRecord();
        // With a count of 10 and a cursor on record 11, the 11 would look like the end mark until
        // the count is raised.
        if (r > a.dbf.recordCount && !a.exclusive) RecountFromFileSize(a.dbf);
        return r;
    } catch (const EQuorvexError&) {
        return 0;
    }
}

// Works out the neighbour's record number for the table engine. Natural order is settled by
// arithmetic; index order first makes sure the cursor is valid, then deals with the ends, then
// moves. An exception gives 0.
std::int32_t nextOrPrev(bool next) {
    try {
        IndexState& ix = requireIndex(next ? "_FindNextRec" : "_FindPriorRec");
        WorkArea& a = Area();
        if (ix.natural && a.dbf.recordCount > 0) {
            // Natural order moves by record number and reads no tag. Past the last record known
            // here the file may have grown (other work areas and programs append): its size
            // tells, as it does for a table without an index.
            if (next && a.dbf.recordNumber >= a.dbf.recordCount && !a.exclusive)
                RecountFromFileSize(a.dbf);
            const std::int32_t count = a.dbf.recordCount;
            const std::int32_t recno = a.dbf.recordNumber;
            // At either end the current number comes back unchanged, so the result stays within
            // the table.
            if (next) return recno < count ? recno + 1 : recno;
            return recno > 1 ? recno - 1 : recno;
        }
        // From here on the tag's cursor is used, so changes by other programs have to be taken in
        // first.
        refreshBeforeMove(ix);
        Tag& tag = *ix.slots[1];
        const std::int32_t count = a.dbf.recordCount;
        const std::int32_t recno = a.dbf.recordNumber;
        // A FOR tag that no record satisfies has no entries, and is treated like an empty table.
        if (count == 0 || (!ix.natural && tag.anchor.hasFor() && !tag.anchor.forNotEmpty())) {
            tag.bof = tag.eof = true;
            return count + 1;
        }
        // Natural order gets here only if the count was 0 at the first test and has risen since.
        if (ix.natural) {
            if (next) return recno < count ? recno + 1 : recno;
            return recno > 1 ? recno - 1 : recno;
        }
        // Moving on from the end stays at the end: the cursor goes to the last entry and eof is
        // set again after GoLast. If the last entry is record 7, the result is 7.
        if (next && tag.eof) {
            if (!GoLast(ix, tag)) return count + 1;
            tag.eof = true;
            return tag.cursorRecord();
        }
        if (!tag.hasCursor()) {
            // The tree changed under the cursor: find the entry again by its key and record.
            std::uint8_t key[kMaxKeyLength];
            // The saved key is copied so that the search value stays fixed while the search works
            // on the tag.
            std::memcpy(key, tag.savedKey.data(), tag.keyLength);
            // The record number is needed besides the key, since several records may share one
            // key.
            if (!Locate(ix, tag, key, recno)) {
                SetEngineError(254, std::string("Record not found in index ") +
                                        TagText(ix, tag) +
                                        (next ? " [_FindNextRec]" : " [_FindPriorRec]"));
                // The error is recorded, but the move goes on from wherever the key search leaves
                // the cursor. Only without a cursor does it end at count+1.
                if (!Seek(ix, tag, key) && !tag.hasCursor()) return count + 1;
            }
        }
        if (!next && tag.eof) {
            // The cursor stands past the last key: one step back is the last key itself.
            if (!GoLast(ix, tag)) return count + 1;
            ix.found = true;
            return tag.cursorRecord();
        }
        // At the beginning there is no earlier entry, so the record under the cursor is returned
        // again.
        if (!next && tag.bof) return tag.cursorRecord();
        // A failed move can leave the cursor on an entry. Its record is still returned, and only
        // found tells that nothing moved.
        const bool moved = next ? MoveNext(ix, tag) : MovePrev(ix, tag);
        if (!tag.hasCursor()) return count + 1;
        ix.found = moved;
        return tag.cursorRecord();
    } catch (const EQuorvexError&) {
        return 0;
    }
}

// Natural order still counts as active, because the tags have to be maintained on updates even
// when navigation ignores them.
bool hookActive() {
    const IndexState* ix = CurrentIndex();
    return ix && ix->slots[1];
}

// Which flag counts depends on the order in force: the controlling tag's in index order, the
// table's own in natural order or without tags. A current area must exist for the second case.
bool hookEof() {
    IndexState* ix = CurrentIndex();
    if (!ix || ix->natural || !ix->slots[1]) return CurrentArea()->dbf.eof;
    return ix->slots[1]->eof;
}

bool hookBof() {
    IndexState* ix = CurrentIndex();
    if (!ix || ix->natural || !ix->slots[1]) return CurrentArea()->dbf.bof;
    return ix->slots[1]->bof;
}

// The flag is set on the controlling tag even in natural order, where hookEof does not read it.
void hookSetEof() {
    if (IndexState* ix = CurrentIndex(); ix && ix->slots[1]) ix->slots[1]->eof = true;
}

void hookSetBof() {
    if (IndexState* ix = CurrentIndex(); ix && ix->slots[1]) ix->slots[1]->bof = true;
}

// Only the controlling tag is positioned, and exceptions stop here rather than reach the table
// engine.
void hookReposition() {
    try {
        SyncIndex(false);
    } catch (const EQuorvexError&) {
    }
}

void hookSync() {
    if (IndexState* ix = CurrentIndex(); ix && ix->slots[1]) StoreKeys(*ix, 1, false);
}

// The brackets the table engine puts around its moves (read) and updates (lock). Leaving one
// happens in a destructor: a failure there is recorded, not raised.
void bracket(void (*proc)(int), bool on) {
    // Entering may raise, so that a move or update does not go ahead without its semaphore.
    if (on) {
        KeepingError([&] { proc(1); });
        return;
    }
    try {
        KeepingError([&] { proc(0); });
    } catch (const EQuorvexError&) {
    }
}

void hookReadSemaphore(bool on) {
    // Natural order reads no tag; whatever does reads under its own bracket.
    if (const IndexState* ix = CurrentIndex(); ix && ix->natural) return;
    bracket(SetReadSemaphoreProc, on);
}
void hookLockSemaphore(bool on) { bracket(SetLockSemaphoreProc, on); }

void hookCloseAll() {
    WorkArea* a = CurrentArea();
    if (!a) return;
    // The index goes first and takes its own login with it. What can remain is a login kept when
    // an index was set aside earlier, and the next call drops that.
    CloseIndexOf(*a);
    DropKeptLogin(*a);
}

void hookSetAside() {
    // The login is kept for an index that is opened again later.
    if (WorkArea* a = CurrentArea()) CloseIndexOf(*a, true);
}

}  // namespace

namespace mdx {

// Writes changed anchors and the header, closes the file, destroys the state and then logs out.
// Each stage is shielded from failures of the one before, so the file is closed even when writing
// raised. With keepLogin the semaphore login outlives the index.
void CloseIndexOf(WorkArea& area, bool keepLogin) {
    auto* ix = static_cast<IndexState*>(area.index.get());
    if (!ix) return;
    const bool reporting = SetErrorReporting(false);
    try {
        for (auto& slot : ix->slots) {
            if (!slot || !slot->anchorChanged) continue;
            // The lock matters only while others can have the file open, that is in network mode
            // with a table that is not exclusive.
            const bool lock = !area.exclusive && engineSettings().networkMode;
            if (lock) {
                if (const platform::WinError err = ix->file.lock(kAnchorLockOffset, 1); err != 0) {
                    SetEngineError(static_cast<std::uint16_t>(err),
                                   "Could not lock index for writing anchor node " +
                                       TagText(*ix, *slot));
                    // Without the lock this anchor is not written; the remaining tags are still
                    // handled.
                    continue;
                }
            }
            WriteAnchor(*ix, *slot);
            if (lock && ix->file.unlock(kAnchorLockOffset, 1) != 0)
                SetEngineError(33, "Could not unlock index after writing anchor node " +
                                       TagText(*ix, *slot));
        }
        WriteHeader(*ix);
    } catch (const EQuorvexError&) {
    }
    if (const platform::WinError err = ix->file.close(); err != 0)
        SetEngineError(static_cast<std::uint16_t>(err), "Error closing index file:  " + ix->fileName);
    // Read before the reset, which destroys the object it comes from.
    const bool loggedIn = ix->loggedIn;
    area.index.reset();
    if (loggedIn && !keepLogin) {
        try {
            HandleSemafore(SemaphoreAction::Logout);
        } catch (const EQuorvexError&) {
        }
    }
    SetErrorReporting(reporting);
}

void DropKeptLogin(WorkArea& area) {
    const auto* ix = static_cast<const IndexState*>(area.index.get());
    // A login that belongs to an open index is left to CloseIndexOf. The area must also be the
    // current one, because the semaphore calls below take no area and act on the current one.
    if ((ix && ix->loggedIn) || CurrentArea() != &area) return;
    const bool reporting = SetErrorReporting(false);
    try {
        KeepingError([] {
            if (SemaphoreLoggedIn()) HandleSemafore(SemaphoreAction::Logout);
        });
    } catch (const EQuorvexError&) {
    }
    SetErrorReporting(reporting);
}

}  // namespace mdx

void InitIndexEngine() {
    InitParser();
    // The table engine reaches the index only through these pointers. Functions that take a
    // direction are wrapped in lambdas to fit the hooks' signature without parameters.
    IndexHooks& h = engineHooks().index;
    h.indexActive = hookActive;
    h.setReadSemaphore = hookReadSemaphore;
    h.setLockSemaphore = hookLockSemaphore;
    h.indexFirst = [] { return firstOrLast(true); };
    h.indexLast = [] { return firstOrLast(false); };
    h.indexNext = [] { return nextOrPrev(true); };
    h.indexPrev = [] { return nextOrPrev(false); };
    h.indexEof = hookEof;
    h.indexBof = hookBof;
    h.indexSetEof = hookSetEof;
    h.indexSetBof = hookSetBof;
    h.indexReposition = hookReposition;
    h.indexSync = hookSync;
    h.indexBeforeReplace = BeforeReplace;
    h.indexAfterReplace = CompareKeysAfterReplace;
    h.indexAfterAppend = AppendNewKey;
    h.indexCloseAll = hookCloseAll;
    h.indexSetAside = hookSetAside;
    h.indexReindexAll = Reindex;
    InstallPackHooks();
}

void ResetIndexEngine() {
    settings() = IndexSettings{};
    SetMakeIndexProgress(nullptr, 0);
}

// Any index already open is closed before the new file is looked for, so a failed open leaves the
// area with no index. A missing file is recorded as error 2, while later failures go through
// failOpen and raise.
void SetIndexTo(const std::string& fileName) {
    ClearEngineError();
    WorkArea* a = detail::RequireArea("SetIndexTo");
    if (!a) return;
    const std::string name = CompleteIndexName(*a, fileName);
    if (a->index) CloseIndexOf(*a);
    // Drops whatever closing the old index recorded, so that the error state speaks for this open
    // alone.
    ClearEngineError();
    if (!platform::fileExists(name)) {
        SetEngineError(2, "SetIndexTo(" + name + ")");
        return;
    }
    auto ix = std::make_unique<IndexState>();
    ix->fileName = platform::resolveName(name);
    const EngineSettings& s = engineSettings();
    // A value of -1 means no override. The login comes before the file is opened, so every failure
    // from here on has to give it back, which failOpen does.
    if (s.openModeOverride == -1 || (s.openModeOverride & 0x40) != 0) {
        HandleSemafore(SemaphoreAction::Login);
        // Asked of the semaphore rather than assumed, since the flag decides later whether to log
        // out.
        ix->loggedIn = SemaphoreLoggedIn();
    }
    // A table that is exclusive only while a pack or a build has it (reopened) keeps its index
    // shared, as its memo file: the others that share the table share the index again after.
    std::uint32_t mode = (s.networkMode && !a->exclusive) || a->reopened ? 66 : 2;
    // An override replaces the mode chosen above, whatever the table's sharing.
    if (s.openModeOverride != -1) mode = static_cast<std::uint32_t>(s.openModeOverride);
    // The text is made now because ix is moved away in the calls that use it.
    const std::string unable = "Unable to open index: " + ix->fileName;
    if (const platform::WinError err = ix->file.open(ix->fileName, mode); err != 0)
        failOpen(*a, std::move(ix), static_cast<std::uint16_t>(err), unable);
    std::uint64_t size = 0;
    if (ix->file.size(size) != 0 || size < kMinFileSize) failOpen(*a, std::move(ix), 222, unable);
    const std::string invalid =
        "Invalid dBASE key expression or corrupted index file " + ix->fileName;
    {
        // Header and anchors are read under one hold of the semaphore, so that they belong to the
        // same state of the file.
        ReadSemaphore reading;
        std::size_t got = 0;
        if (ix->file.readAt(0, ix->header.bytes.data(), kHeaderSize, got) != 0 ||
            got < kHeaderSize)
            failOpen(*a, std::move(ix), 222, unable);
        ix->tagCount = ix->header.tagCount();
        // Must come before the loop, which uses the count as an index into the slots.
        if (ix->tagCount > kMaxTags) failOpen(*a, std::move(ix), 222, invalid);
        for (int n = 1; n <= ix->tagCount; ++n) {
            ix->slots[n] = openTag(*ix, n);
            // One unusable tag refuses the whole file: an index with a tag left out could not keep
            // that tag in step with the table.
            if (!ix->slots[n]) failOpen(*a, std::move(ix), 222, invalid);
        }
    }
    // The reference stays valid after the move below, because only ownership passes to the area.
    IndexState& state = *ix;
    a->index = std::move(ix);
    // A file without tags stays attached, but IndexOpen reports false and there is no order to
    // apply.
    if (state.tagCount == 0) return;
    // The first tag leads; the area goes to its first visible record.
    Tag& first = *state.slots[1];
    if (a->dbf.recordCount == 0) RecountFromFileSize();
    // The index has to be attached before GoTop, so that the move can follow the controlling tag.
    if (a->dbf.recordCount > 0) {
        GoTop();
    } else {
        first.bof = first.eof = true;
        // No entry was visited, so the saved key gets a neutral value: blanks for character keys,
        // zero bytes for the numeric forms.
        std::memset(first.savedKey.data(), first.keyType == 'C' ? ' ' : 0, first.keyLength);
    }
    ClearEngineError();
    if (a->dbf.recordNumber >= 1 && a->dbf.recordNumber <= a->dbf.recordCount) {
        for (int n = 1; n <= state.tagCount; ++n) {
            Tag& tag = *state.slots[n];
            if (tag.keyType != 'C') continue;
            const void* value = Evaluate(tag.key);
            // A character expression must produce exactly the stored key length. If the anchor
            // says 20 and the value has 18 characters, the open fails with 266.
            if (!value || std::strlen(static_cast<const char*>(value)) != tag.keyLength) {
                // Ownership is taken back from the area first, so that it holds no index once
                // failOpen raises.
                std::unique_ptr<IndexState> owned(static_cast<IndexState*>(a->index.release()));
                failOpen(*a, std::move(owned), 266,
                         "Incorrect key length: Must be 1 to 100. " + state.fileName);
            }
        }
    }
}

void CloseIndex() {
    ClearEngineError();
    if (WorkArea* a = CurrentArea()) CloseIndexOf(*a);
}

bool IndexOpen() { return hookActive(); }

std::string ProductionIndexName() {
    const WorkArea* a = CurrentArea();
    return a ? platform::resolveName(CompleteIndexName(*a, {})) : std::string();
}

std::string IndexFileName() {
    const IndexState* ix = CurrentIndex();
    return ix ? ix->fileName : std::string();
}

// Exceptions end inside this function, so callers learn of a failure from the error code alone.
void Set_Order_To(int order) {
    ClearEngineError();
    const std::string operation = "Set_Order_To(" + std::to_string(order) + ")";
    try {
        IndexState& ix = requireIndex(operation);
        WorkArea& a = Area();
        if (order < 0 || order > ix.tagCount)
            RaiseEngineError(220, "Invalid Index Order Specified: SET_ORDER_TO. [" + operation +
                                      "] (DBF=" + a.dbf.fileName + ")");
        // Only the flag changes. The tag stays in slot 1, where it is still maintained and can
        // take the lead again.
        if (order == 0) {
            ix.natural = true;
            return;
        }
        ReadSemaphore reading;
        const bool wasNatural = std::exchange(ix.natural, false);
        // Key expressions work on the current record, so it is made current again before the tags
        // are synchronized.
        if (a.dbf.recordNumber >= 1 && a.dbf.recordNumber <= a.dbf.recordCount)
            Dbf4RawGo(a.dbf.recordNumber);
        // The same tag needs no work if it was already leading. After natural order it does,
        // because moves in that order left the cursors behind.
        if (ix.slots[1]->number == order && !wasNatural) return;
        // Taken before the swap, since slot 1 then holds another tag with a flag of its own.
        const bool atEof = ix.slots[1]->eof;
        if (ix.slots[1]->number != order) {
            // Slot 1 gives its tag back to the slot of that tag's number, then takes the new one.
            const int back = ix.slots[1]->number;
            // Going from order 3 to 2, slots 1 and 3 start with tags 3 and 1. This swap sends both
            // home, and the next one puts tag 2 in slot 1 and tag 1 in slot 2. At most one pair is
            // ever out of place.
            std::swap(ix.slots[1], ix.slots[back]);
            if (!ix.slots[order] || ix.slots[order]->number != order)
                RaiseEngineError(221, "Index not open.. (DBF=" + a.dbf.fileName + ") [" +
                                          operation + "]");
            std::swap(ix.slots[1], ix.slots[order]);
        }
        if (atEof) GoEof(ix, *ix.slots[1]);
        // Every tag is positioned, not just the new leader, and the keys are stored only if that
        // worked.
        syncTags(ix, true, false);
        if (!failed()) StoreKeys(ix, 1, false);
    } catch (const EQuorvexError&) {
    }
}

bool SetOrderToTag(const std::string& name) {
    ClearEngineError();
    std::string wanted(codec::trimBlanks(name));
    // Brings the name to the form in which tag names are stored, so " custname " finds CUSTNAME
    // and an overlong name is cut before the comparison.
    wanted = platform::ansiUpper(wanted.substr(0, kTagNameLength));
    const std::string operation = "SetOrderToTag(" + wanted + ")";
    // This stands outside any try block, so a missing index raises here, unlike in Set_Order_To.
    IndexState& ix = requireIndex(operation);
    if (wanted.empty()) {
        Set_Order_To(0);
        return true;
    }
    for (int n = 1; n <= ix.tagCount; ++n) {
        // Names come from the header by tag number, because the slots are rearranged when the
        // order changes.
        if (ix.header.tagName(n) == wanted) {
            Set_Order_To(n);
            // Set_Order_To returns nothing and keeps its exceptions to itself, so the error code
            // gives the answer.
            return EngineErrorCode() == 0;
        }
    }
    // An unknown name raises; false is returned only when the tag exists but could not be made the
    // order.
    RaiseEngineError(220, "Invalid Index Order Specified: SET_ORDER_TO. [" + operation +
                              "] (DBF=" + Area().dbf.fileName + ")");
}

int CurrentOrder() {
    const IndexState* ix = CurrentIndex();
    return ix && ix->slots[1] && !ix->natural ? ix->slots[1]->number : 0;
}

std::string CurrentTagName() {
    const IndexState* ix = CurrentIndex();
    return ix && ix->slots[1] && !ix->natural ? ix->slots[1]->name : std::string();
}

int TagCount() {
    const IndexState* ix = CurrentIndex();
    return ix ? ix->tagCount : 0;
}

std::string TagName(int n) {
    const IndexState* ix = CurrentIndex();
    return ix && n >= 1 && n <= ix->tagCount ? ix->header.tagName(n) : std::string();
}

void SetExactMatch(bool on) { settings().exactMatch = on; }
bool ExactMatch() { return settings().exactMatch; }

bool Found() {
    const IndexState* ix = CurrentIndex();
    return ix && ix->found;
}

// Encodes the text as a key of the tag's type, seeks it, skips records that are not visible and
// then checks that the entry reached still matches. An empty text returns early and leaves both
// the position and Found as they were.
void Find(const std::string& text) {
    ClearEngineError();
    IndexState& ix = requireIndex("Find");
    WorkArea& a = Area();
    if (ix.natural) {
        SetEngineError(254, "Cannot use Find() with index order 0 (natural order) [Find]");
        return;
    }
    if (text.empty()) return;
    const std::string t = text.substr(0, kMaxKeyLength);
    ix.found = false;
    Tag& tag = *ix.slots[1];
    // The common exit for a miss. The table goes to count+1, and the tag's eof is set after that
    // move so that both agree.
    const auto notFound = [&] {
        GoEof(ix, tag);
        Dbf4RawGo(a.dbf.recordCount + 1);
        tag.eof = true;
        ix.found = false;
    };
    ReadSemaphore reading;
    RefreshIndex(ix);
    if (!tag.hasCursor() || a.dbf.recordCount == 0) {
        GoFirst(ix, tag);
        if (tag.eof) {
            notFound();
            return;
        }
    }
    std::uint8_t key[kMaxKeyLength];
    // The number of leading bytes that must match: the whole key, unless a shorter character text
    // lowers it.
    std::size_t compared = tag.keyLength;
    switch (tag.keyType) {
        case 'N':
            EncodeDecimalKey(codec::trimBlanks(t), 0, key);
            break;
        case 'D':
            codec::storeUnaligned(key, parser::JulianFromDateText(codec::trimBlanks(t)));
            break;
        default: {
            std::string k = t;
            // With a key length of 5, "AB" becomes "AB" and three blanks in exact mode, and all 5
            // bytes must match. Otherwise only 2 are compared, and ABEL is a hit.
            if (settings().exactMatch && k.size() < tag.keyLength) k.resize(tag.keyLength, ' ');
            // Keys of such a table are in the OEM code page. The length is checked after the
            // translation, so the copy below cannot overrun the key.
            if (a.dbf.oemTranslation) k = platform::ansiToOem(k);
            if (k.size() > tag.keyLength) k.resize(tag.keyLength);
            compared = k.size();
            std::memcpy(key, k.data(), k.size());
            // A partial key sorts before every key it begins (after them in a descending tag).
            std::memset(key + k.size(), tag.descending ? 0xFE : 0x00, tag.keyLength - k.size());
            break;
        }
    }
    // The result is not used, because a partial key need not exist as a whole entry. The
    // comparison further down decides.
    Seek(ix, tag, key);
    if (failed() || !tag.hasCursor()) {
        notFound();
        return;
    }
    tag.eof = false;
    Dbf4RawGo(tag.cursorRecord());
    // This can run past the last matching key; the comparison after the loop then turns the result
    // into a miss.
    while (!failed() && !RecordVisible()) {
        if (!MoveNext(ix, tag)) break;
        Dbf4RawGo(tag.cursorRecord());
    }
    const bool equal =
        tag.keyType == 'C' ? std::memcmp(tag.cursorKey(), key, compared) == 0
                           : CompareKeys(tag.keyType, tag.cursorKey(), key, tag.keyLength) == 0;
    // Visibility is tested again because the loop also ends when there is no next entry, with the
    // cursor still on a hidden record.
    if (!failed() && equal && !tag.eof && RecordVisible()) {
        StoreKeys(ix, 1, false);
        ix.found = true;
        a.dbf.eof = a.dbf.bof = false;
        return;
    }
    // Going to the end of file may change the error code, so the one from the search is kept and
    // put back.
    const std::uint16_t code = EngineErrorCode();
    notFound();
    if (code != 0) engineErrors().code = code;
}

// Evaluates the tag's expression on the current record and does not read the tree, so text comes
// back even for a record without an entry. No index, an unknown number or a failed evaluation
// gives an empty string.
std::string KeyText(int number) {
    IndexState* ix = CurrentIndex();
    if (!ix) return {};
    Tag* tag = tagNumbered(*ix, number);
    if (!tag) return {};
    const void* value = Evaluate(tag->key);
    if (!value) return {};
    switch (tag->keyType) {
        case 'N': {
            const int width = ExprLength(*tag->key);
            // At least one character is reserved, so the formatter gets a buffer even for an
            // expression of length 0.
            std::string out(static_cast<std::size_t>(std::max(width, 1)), ' ');
            codec::formatDecimal(out.data(), static_cast<int>(out.size()),
                                 ExprDecimals(*tag->key), *static_cast<const double*>(value));
            return out;
        }
        case 'D':
            return parser::DateTextFromJulian(*static_cast<const double*>(value));
        default:
            return std::string(static_cast<const char*>(value)).substr(0, kMaxKeyLength);
    }
}

void SyncIndex(bool allTags) {
    IndexState* ix = CurrentIndex();
    if (!ix || !ix->slots[1]) return;
    syncTags(*ix, allTags, false);
}

// Like SyncIndex(false), with the soft wording in its error messages.
void SoftSyncIndex() {
    IndexState* ix = CurrentIndex();
    if (!ix || !ix->slots[1]) return;
    syncTags(*ix, false, true);
}

}  // namespace qx
