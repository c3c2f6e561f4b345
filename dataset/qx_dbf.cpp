/*
 * Binds a dataset to one table file by driving the engine, whose calls act on its current work
 * area; methods therefore select their own area first, and direct moves end in SyncToCursor or
 * last() so the buffers follow. Opening creates a missing table, runs USE, then opens or builds
 * the production index. Appends, deletes, restores and posts share one lock, write, unlock loop.
 * Exact match and error reporting are engine-wide, so they are changed briefly and put back. A
 * memo write builds a new memo first and touches the row's slot only once that memo is complete.
 */
#include "dataset/qx_dbf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/check.h"
#include "index/index.h"
#include "index/semaphore.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/ui_hooks.h"

namespace qx {
namespace {

constexpr std::size_t kTagNameLength = 10;
constexpr std::size_t kExpressionLength = 220;
constexpr int kProgressSteps = 100;

void message(const std::string& text) {
    platform::uiHooks().messageBox(text, "", platform::MessageIcon::Warning);
}

// Replaces %s and %d alike with the next argument, already text, so widths and flags are not
// understood. A placeholder left over when the arguments run out is copied as it stands, and
// inserted text is not scanned again.
std::string formatted(const char* pattern, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next < args.size()) {
            out += args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Yields one part more than there are commas, blanks trimmed, so an empty line gives one empty
// part. At the last part comma is npos and the huge count simply runs to the end of the line.
std::vector<std::string> splitCommas(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        parts.push_back(std::string(codec::trimBlanks(line.substr(start, comma - start))));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// The tag definitions of an IndexList, two lines a tag.
std::vector<TagDef> tagDefsOf(const std::vector<std::string>& list) {
    std::vector<TagDef> defs;
    // Lines are taken in pairs; an odd last line has no FOR line beside it and is ignored.
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        const std::string& line = list[i];
        const std::size_t comma = line.find(',');
        TagDef def;
        // Without a comma, min() picks the length limit over npos and the whole line serves as the
        // name.
        def.name = line.substr(0, std::min(comma, kTagNameLength));
        if (comma != std::string::npos) {
            // The two flags are single characters at fixed distances from the first comma. In
            // "CODE,F,T,CUST" the comma is at 4, so D is read at 5 (F), U at 7 (T) and the
            // expression starts at 9. A flag written with more characters or blanks would shift
            // everything after it.
            def.descending = comma + 1 < line.size() && line[comma + 1] == 'T';
            def.unique = comma + 3 < line.size() && line[comma + 3] == 'T';
            // The comparison allows equality because substr accepts a start at the very end,
            // giving an empty expression; one past that would throw.
            if (comma + 5 <= line.size()) def.expression = line.substr(comma + 5, kExpressionLength);
        }
        def.forCondition = list[i + 1].substr(0, kExpressionLength);
        defs.push_back(def);
    }
    return defs;
}

}  // namespace

// --- TQxBlobStream --------------------------------------------------------------------------

TQxBlobStream::TQxBlobStream(TQxFileDataSet& dataSet, ds::Field* field, Mode mode, bool oem)
    : dataSet_(dataSet), field_(field), mode_(mode) {
    // A write stream counts as failed until its memo is under way (an engine error may raise).
    failed_ = writing();
    // Each early return below leaves open_ false, so Read, Write and Seek give 0, and a write
    // stream keeps failed_ true and finishes with false.
    if (!dataSet.active()) {
        SetEngineError(1103, "DataSet must be active. " + dataSet.name);
        noteFailure();
        return;
    }
    if (!dataSet.SelectWorkArea("CreateBlobStream")) {
        noteFailure();
        return;
    }
    if (!field_ || field_->fieldNo() == 0) return;
    std::int32_t block = 0;
    field_->getData(&block);
    if (mode == bmRead) {
        // A zero result alone is not a failure: the stream counts as open unless the engine also
        // reports an error.
        open_ = CreateBlobDescriptor(oem, block, 1) != 0 || EngineErrorCode() == 0;
        return;
    }
    // The new memo goes into free space; the row keeps its old block until Finish.
    newBlock_ = CreateBlobDescriptor(oem, block, 2);
    open_ = EngineErrorCode() == 0;
    failed_ = !open_;
    if (failed_) noteFailure();
}

TQxBlobStream::~TQxBlobStream() {
    try {
        Finish();
    } catch (...) {
        // A destructor may not raise: the program's handler would show it.
    }
}

// Keeps only the first error code and its message, since later engine calls may overwrite the
// engine's own. Read streams record nothing.
void TQxBlobStream::noteFailure() {
    if (!writing()) return;
    failed_ = true;
    if (errorCode_ == 0 && EngineErrorCode() != 0) {
        errorCode_ = EngineErrorCode();
        errorMessage_ = engineErrors().lastMessage;
    }
}

// Completes the memo on disk before the row's slot is changed, so a failure at any earlier step
// leaves the row pointing at its old block.
bool TQxBlobStream::Finish() {
    if (finished_) return !failed_;
    // Set before any engine call: if one raises, the destructor's second call returns at once
    // instead of closing the descriptor again.
    finished_ = true;
    // From here on Read, Write and Seek return 0, even if closing fails.
    const bool open = std::exchange(open_, false);
    if (!writing()) {
        if (open && dataSet_.SelectWorkArea("DestroyBlobStream")) DestroyBlobDescriptor();
        return true;
    }
    // The failure stays the engine's last error for the caller, whatever ran since.
    const auto failure = [this] {
        noteFailure();
        if (errorCode_ != 0) NoteEngineError(errorCode_, errorMessage_);
        return false;
    };
    if (!open) return failure();
    if (!dataSet_.SelectWorkArea("DestroyBlobStream")) return failure();
    if (failed_) {
        AbandonBlobDescriptor();
        return failure();
    }
    // Failed until proven otherwise: should the next call raise, failed_ is already right.
    failed_ = true;
    DestroyBlobDescriptor();  // the group header, the memo lock, the memo on the disk
    if (EngineErrorCode() != 0) return failure();
    failed_ = false;
    // The row takes the new memo: its block, or 0 when nothing was written (an empty memo).
    const std::int32_t block = wroteAny_ ? newBlock_ : 0;
    const int n = field_->fieldNo();
    dataSet_.BeginDirectEdit();
    if (ds::RecordBuffer b = dataSet_.activeBuffer()) {
        // Copied bytewise because a slot may lie at any offset. With a C(5) field before the memo,
        // the text slot takes bytes 1 to 6 and the block number starts at 7.
        std::memcpy(b + dataSet_.offsetOf(n), &block, sizeof block);
        // The dataset's buffer and the engine's record buffer must hold the same block, or the
        // next record write would store the old one.
        dataSet_.storeRecord(b, n);
    }
    modified_ = true;
    dataSet_.dataEvent(ds::DataEvent::FieldChange, reinterpret_cast<std::intptr_t>(field_));
    return true;
}

std::int32_t TQxBlobStream::Read(void* buffer, std::int32_t count) {
    if (!open_ || !dataSet_.SelectWorkArea("ReadBlobStream")) return 0;
    return ReadBlobStream(buffer, count);
}

std::int32_t TQxBlobStream::Write(const void* buffer, std::int32_t count) {
    if (!open_ || failed_ || !dataSet_.SelectWorkArea("WriteBlobStream")) return 0;
    // The engine converts the caller's bytes in place: it gets a copy.
    std::vector<char> copy(static_cast<const char*>(buffer),
                           static_cast<const char*>(buffer) + std::max(count, 0));
    // A read stream skips the failure bookkeeping, which matters only to Finish of a write stream.
    if (!writing()) return WriteBlobStream(copy.data(), count);
    failed_ = true;  // until the engine comes back (an error may raise)
    const std::int32_t written = WriteBlobStream(copy.data(), count);
    failed_ = false;
    if (written > 0) wroteAny_ = true;
    // A short count or an engine error marks the stream failed for good: later writes return 0 and
    // Finish abandons the new memo. A zero count is not judged.
    if (count > 0 && (written < count || EngineErrorCode() != 0)) noteFailure();
    return written;
}

std::int32_t TQxBlobStream::Seek(std::int32_t offset, int origin) {
    if (!open_ || !dataSet_.SelectWorkArea("SeekBlobStream")) return 0;
    return SeekBlobStream(offset, origin);
}

// Starts at the current position, so an earlier Read or Seek shortens the result. A 5000 byte memo
// arrives as 4096, then 904, and the following 0 ends the loop.
std::string TQxBlobStream::ReadAll() {
    std::string out;
    char chunk[4096];
    for (;;) {
        const std::int32_t n = Read(chunk, sizeof chunk);
        if (n <= 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
}

// --- opening --------------------------------------------------------------------------------

bool TQxFileDataSet::createTable() {
    if (DbfFields.empty()) {
        message("FieldList.Count is <= 0 trying to create a database");
        return false;
    }
    std::vector<DbfFieldDef> defs;
    for (const std::string& line : DbfFields) {
        // Exactly three commas guarantee the four parts indexed below. Any other line gives up
        // before a file is created.
        if (std::count(line.begin(), line.end(), ',') != 3) return false;
        const std::vector<std::string> parts = splitCommas(line);
        const std::string fieldName = parts[0].substr(0, 10);
        const char type = parts[1].empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
        const int length = static_cast<int>(codec::parseInteger(parts[2]));
        const int decimals = static_cast<int>(codec::parseInteger(parts[3]));
        // A field of type X is left out of the table without a message.
        if (type == 'X') continue;
        char t = type;
        int len = length;
        int dec = decimals;
        // An unknown type, or an empty one (read as a blank), becomes C.
        if (std::string("CDFLMN").find(t) == std::string::npos) t = 'C';
        if (t == 'N') {
            if (len > 20) len = 20;
            if (dec > 18) dec = 18;
            // Leaves room for a digit and the decimal point: N,5,4 has 5 - 4 = 1 and becomes
            // N,5,3.
            if (decimals != 0 && length - decimals < 2) dec = length - 2;
        }
        if (t == 'C' && len == 255) {
            len = 254;
            dec = 0;
        }
        // The message only informs; creation goes on with the corrected values.
        if (t != type || len != length || dec != decimals) {
            message(formatted("Invalid field definition for %s: %s,%s,%d,%d. Will use corrected "
                              "definition: %s,%s,%d,%d",
                              {name, fieldName, std::string(1, type), std::to_string(length),
                               std::to_string(decimals), fieldName, std::string(1, t),
                               std::to_string(len), std::to_string(dec)}));
        }
        DbfFieldDef def;
        def.name = fieldName;
        def.type = t;
        def.length = static_cast<std::uint8_t>(std::clamp(len, 0, 255));
        def.decimals = static_cast<std::uint8_t>(std::clamp(dec, 0, 255));
        defs.push_back(def);
    }
    // Creation errors are judged here by the code rather than reported by the engine. The code is
    // read before CloseDbf runs.
    const bool reporting = SetErrorReporting(false);
    DbfDescriptor d;
    CreateDbf(d, DbfFileName(), defs);
    const bool ok = EngineErrorCode() == 0;
    if (d.isOpen()) CloseDbf(d);
    SetErrorReporting(reporting);
    return ok;
}

bool TQxFileDataSet::OpenTable(const std::string& fileName) {
    if (CreateIfNotFound && !platform::fileExists(fileName)) {
        // A failed creation does not stop the open: its error is cleared, and the result depends
        // on USE alone.
        if (!createTable()) message(formatted("Could not create '%s'", {DbfFileName()}));
        ClearEngineError();
    }
    // USE takes one command line, for example "cust.dbf EXCLUSIVE ALIAS Customers", where the
    // alias is the component's trimmed name.
    std::string command = fileName;
    if (exclusive_) command += " EXCLUSIVE";
    const std::string alias(codec::trimBlanks(name));
    if (!alias.empty()) command += " ALIAS " + alias;
    EngineSettings& s = engineSettings();
    const bool recount = s.recountOnOpen;
    const int override = s.openModeOverride;
    // Both settings belong to the engine, not to this table, so they hold for this USE only and
    // other tables open as before.
    s.recountOnOpen = AutoFixRecCount;
    if (ReadOnly) s.openModeOverride = exclusive_ ? 0 : 64;
    USE(command);
    s.recountOnOpen = recount;
    s.openModeOverride = override;
    if (EngineErrorCode() != 0) return false;
    openIndexes();
    return true;
}

void TQxFileDataSet::openIndexes() {
    // A working copy: the steps below turn the requested mode into either ciNotFound (open the
    // existing file) or ciAlways (build it), and the property must keep what the user chose.
    TCreateIndex s = CreateIndex;
    if (IndexList.size() >= 2) {
        SetMdxFlag(true);
    } else {
        // Fewer than two lines define no tag, so nothing could be built. An index is then opened
        // only if the table itself is flagged as having one.
        if (!MdxFlag()) return;
        s = TCreateIndex::ciNever;
    }
    const std::string m = WithExtension(DbfFileName(), ".MDX");
    if (s == TCreateIndex::ciNever) {
        qx::SetIndexTo(m);
        return;
    }
    const bool reporting = SetErrorReporting(false);
    // Puts error reporting back on every way out, including the rethrow below and exceptions from
    // the event handlers.
    struct Restore {
        bool reporting;
        ~Restore() { SetErrorReporting(reporting); }
    } restore{reporting};
    const std::string file = platform::resolveName(m);
    if (platform::fileExists(file)) {
        // If the semaphore file still exists after the attempt to delete it, a rebuild or header
        // check is dropped and the index file is opened as it is.
        const std::string semaphore = SemaphoreFileName(CurrentArea()->dbf.fileName);
        platform::deleteFile(semaphore);
        if ((s == TCreateIndex::ciAlways || s == TCreateIndex::ciVerifyHeader) &&
            platform::fileExists(semaphore))
            s = TCreateIndex::ciNotFound;
        ClearEngineError();
    } else {
        s = TCreateIndex::ciAlways;
    }
    if (s == TCreateIndex::ciVerifyHeader) {
        const std::vector<std::string> stored = TagListing(file);
        // The stored tags must equal IndexList line for line; a difference of one character causes
        // a rebuild.
        s = stored == IndexList ? TCreateIndex::ciNotFound : TCreateIndex::ciAlways;
        ClearEngineError();
    }
    if (s == TCreateIndex::ciNotFound) {
        // The engine may raise or just set its code, so both are examined. Codes 2, 222 and 223
        // lead to a rebuild; any other raised error goes on to the caller.
        try {
            qx::SetIndexTo(m);
        } catch (const EQuorvexError&) {
            const std::uint16_t code = EngineErrorCode();
            if (code != 2 && code != 222 && code != 223) throw;
        }
        const std::uint16_t code = EngineErrorCode();
        if (code == 2 || code == 222 || code == 223) {
            ClearEngineError();
            s = TCreateIndex::ciAlways;
        }
    }
    if (s != TCreateIndex::ciAlways) return;
    bool canMake = true;
    if (OnBeforeMakeIndex) OnBeforeMakeIndex(m, canMake);
    if (!canMake) {
        // After a veto the flag is cleared, so the table no longer asks for an index that was not
        // made.
        SetMdxFlag(false);
        return;
    }
    platform::UiHooks& ui = platform::uiHooks();
    int steps = 0;
    if (ShowProgress) {
        ui.progressBegin("Indexing " + m + "...", kProgressSteps);
        // The callback refers to the local steps, so it must be removed before this function ends;
        // endProgress does that. The count runs up to 100 and starts again at 0.
        SetMakeIndexProgress([&ui, &steps] { ui.progressStep(++steps % (kProgressSteps + 1)); },
                             kProgressSteps);
    }
    struct EndProgress {
        bool shown;
        // Runs before the error reporting is restored, as locals are destroyed in reverse order,
        // and also when MakeIndex raises.
        ~EndProgress() {
            if (!shown) return;
            SetMakeIndexProgress(nullptr, 0);
            platform::uiHooks().progressEnd();
        }
    } endProgress{ShowProgress};
    MakeIndex(tagDefsOf(IndexList), m);
    if (OnAfterMakeIndex) OnAfterMakeIndex(m);
    if (EngineErrorCode() == 0) qx::SetIndexTo(m);
}

void TQxFileDataSet::SetExclusive(bool on) {
    if (on == exclusive_) return;
    exclusive_ = on;
    // The mode takes effect only in OpenTable, so an open table has to be closed and opened again.
    if (active()) {
        close();
        open();
    }
}

// --- locks and writes -----------------------------------------------------------------------

void TQxFileDataSet::lockedWrite(const char* operation, bool (*lock)(), void (*write)(),
                                 const LockFailed& event, const char* word) {
    // The lock and write functions take no arguments and work on the current area, which is why
    // selection comes first. A read-only dataset returns without a message.
    if (ReadOnly) return;
    if (!SelectWorkArea(operation)) return;
    bool retry = false;
    do {
        retry = false;
        if (lock()) {
            write();
            Unlock();
        } else if (event) {
            // The handler may wait or ask the user and sets retry to go round again; untouched, it
            // stays false and the write is given up. It may also have used another table, hence
            // the new selection.
            event(*this, retry);
            SelectWorkArea(operation);
        } else {
            message(formatted("Lock failed [%s]", {word}));
        }
    } while (retry);
}

void TQxFileDataSet::s_AppendWithLock() {
    lockedWrite("s_AppendWithLock", qx::ALock, Append, OnALockFailedOnInsert, "Insert");
}
void TQxFileDataSet::s_DeleteWithLock() {
    lockedWrite("s_DeleteWithLock", qx::RLock, qx::DeleteRec, OnRLockFailedOnDelete, "Delete");
}
void TQxFileDataSet::s_RestoreWithLock() {
    lockedWrite("s_RestoreWithLock", qx::RLock, RecallRec, OnRLockFailedOnRestore, "Restore");
}
void TQxFileDataSet::s_ReplaceWithLock() {
    lockedWrite("s_ReplaceWithLock", qx::RLock, Replace, OnRLockFailedOnPost, "Post");
}

// The qx:: prefix reaches the engine's function, which the member of the same name would hide. A
// lock taken here is held until the caller releases it with UnLock.
bool TQxFileDataSet::ALock() { return SelectWorkArea("ALock") && qx::ALock(); }
bool TQxFileDataSet::RLock() { return SelectWorkArea("RLock") && qx::RLock(); }

void TQxFileDataSet::UnLock() {
    if (SelectWorkArea("UnLock")) Unlock();
}

// --- orders and searches --------------------------------------------------------------------

bool TQxFileDataSet::afterFind(bool found) {
    // Callers read Found() before coming here, because last() moves the engine. A search that ran
    // off the end has no row to show, so the dataset goes to its last one.
    SelectWorkArea("Find");
    if (dEOF())
        last();
    else
        SyncToCursor();
    return found;
}

bool TQxFileDataSet::Find(const std::string& key) {
    if (!SelectWorkArea("Find")) return false;
    qx::Find(key.substr(0, std::min<std::size_t>(key.size(), 100)));
    return afterFind(Found());
}

bool TQxFileDataSet::FindExact(const std::string& key) {
    if (!SelectWorkArea("FindExact")) return false;
    // Exact matching is restored on both paths, and before afterFind, so that moving the buffers
    // runs under the caller's setting.
    const bool was = ExactMatch();
    SetExactMatch(true);
    bool found = false;
    try {
        qx::Find(key.substr(0, std::min<std::size_t>(key.size(), 100)));
        found = Found();
    } catch (...) {
        SetExactMatch(was);
        throw;
    }
    SetExactMatch(was);
    return afterFind(found);
}

void TQxFileDataSet::SetOrderTo(int order) {
    if (!SelectWorkArea("SetOrderTo")) return;
    Set_Order_To(order);
    // The record may be the same, but its neighbours differ under the new order, so the buffered
    // rows must be read again.
    SyncToCursor();
}

bool TQxFileDataSet::SetOrderToTag(const std::string& tag) {
    if (!SelectWorkArea("SetOrderToTag")) return false;
    const bool set = qx::SetOrderToTag(tag.substr(0, std::min<std::size_t>(tag.size(), 10)));
    SyncToCursor();
    return set;
}

std::string TQxFileDataSet::CurrentTag() {
    return SelectWorkArea("CurrentTag") ? CurrentTagName() : std::string();
}

bool TQxFileDataSet::SetIndexTo(const std::string& indexFile) {
    if (!SelectWorkArea("SetIndexTo")) return false;
    qx::SetIndexTo(indexFile);
    // Taken before the sync, whose own engine calls could change the code.
    const bool ok = EngineErrorCode() == 0;
    SyncToCursor();
    return ok;
}

std::vector<std::string> TQxFileDataSet::IndexProblems() {
    if (!SelectWorkArea("IndexProblems")) return {ErrorMessage()};
    // A production index the table asks for but that did not open (a damaged file) is a problem
    // too, and the first one.
    if (IndexList.size() >= 2 && !IndexOpen()) return {"The production index is not open."};
    std::vector<std::string> problems = CheckIndex();
    SyncToCursor();
    return problems;
}

void TQxFileDataSet::RewriteHeader() {
    if (!SelectWorkArea("RewriteHeader")) return;
    FlushDbf(CurrentArea()->dbf);
}

bool TQxFileDataSet::Locate(const std::string& fields, const std::vector<std::string>& values,
                            bool caseInsensitive, bool partialKey) {
    if (!SelectWorkArea("Locate")) return false;
    // Without an active order the base class does the search. With one, the values are joined as
    // given, {"AB", "12"} becoming "AB12", so they must follow the order and widths of the key
    // expression; the field names and the case flag play no part.
    if (CurrentOrder() == 0) return TQxCDataSet::Locate(fields, values, caseInsensitive, partialKey);
    std::string key;
    for (const std::string& v : values) key += v;
    return partialKey ? Find(key) : FindExact(key);
}

// --- memo fields ----------------------------------------------------------------------------

std::unique_ptr<TQxBlobStream> TQxFileDataSet::CreateBlobStream(ds::Field* field,
                                                                TQxBlobStream::Mode mode) {
    // The stream keeps a reference to this dataset and the field pointer, so it must be finished
    // or destroyed before either goes away.
    return std::make_unique<TQxBlobStream>(*this, field, mode,
                                           tableLanguage == TableLanguage::tlOem);
}

std::unique_ptr<TQxBlobStream> TQxFileDataSet::CreateBlobStreamByName(const std::string& name,
                                                                      TQxBlobStream::Mode mode) {
    const int n = CheckField("CreateBlobStreamByName", name, 'M');
    if (!n) return nullptr;
    // The table's field may have no field object in the dataset; the caller then gets null, as for
    // a name that fails the check.
    ds::Field* field = findField(Field(n));
    if (!field) return nullptr;
    return CreateBlobStream(field, mode);
}

void TQxFileDataSet::SetMField(const std::string& name, const std::vector<std::string>& lines) {
    BeginDirectEdit();
    const int n = CheckField("SetMField", name, 'M');
    if (n) {
        MemoTextFile file;
        // Works on the engine's record buffer directly, not through a blob stream.
        AssignMemo(file, FieldAddress(n));
        file.rewrite();
        const bool oem = tableLanguage == TableLanguage::tlOem;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string line = lines[i];
            if (oem) line = platform::ansiToOem(line);
            // Line ends stand between lines only: {"a", "b"} is stored as "a", a line end and "b".
            // An empty list leaves the rewritten memo without text.
            if (i + 1 < lines.size())
                file.writeLine(line);
            else
                file.write(line);
        }
        file.close();
    }
    // Reached for a rejected field name too, so that it pairs with BeginDirectEdit.
    EndDirectEdit();
}

}  // namespace qx
