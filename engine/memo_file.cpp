// The memo file: the layout a table's version byte chooses, creating, opening and closing the
// file, the memo lock, the fields of its header and finding the text of a memo (the layouts are
// described in memo_format.h). The memo unit's hooks are installed here.
#include "engine/memo_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "platform/wait.h"

namespace qx {
namespace {

using platform::WinError;
using namespace detail;

// The engine's own limits.
constexpr int kLockAttempts = 11;
// LockMemo pauses between attempts but not after the last one, so 11 attempts give 10 pauses:
// about 50 ms pass before a refused lock becomes error 1017.
constexpr std::uint32_t kLockPauseMs = 5;
// A group must hold its 8-byte header, and a free group its two fields, in its first block.
constexpr std::uint32_t kMinDbase4BlockSize = kGroupHeaderSize;

// --- layouts -------------------------------------------------------------------------------------

MemoLayout layoutOfKind(std::uint8_t kind) {
    // Every byte yields a layout: one that is neither the dBASE IV nor a FoxPro byte falls through
    // to dBASE III, so callers have no failure to handle.
    if (kind == kVersionDbase4Memo) return MemoLayout::Dbase4;
    if (kind == kVersionFoxProMemo || kind == kVersionVisualFoxPro) return MemoLayout::FoxPro;
    return MemoLayout::Dbase3;
}

// Three version bytes stand for themselves. For any other the settings decide, as they do in
// createForTable, so a file created for such a table is looked for under the same extension while
// the setting stays unchanged.
std::uint8_t kindOfTable(std::uint8_t version) {
    if (version == kVersionDbase4Memo || version == kVersionDbase3Memo ||
        version == kVersionFoxProMemo)
        return version;
    return engineSettings().memoVersionByte;
}

// The memo file of a table. The extension takes the case of the table's, so that other programs,
// which look for "notes.dbt" beside "notes.dbf", find it on a case-sensitive file system.
std::string memoNameFor(const std::string& tableFileName, MemoLayout layout) {
    const std::string ext = std::filesystem::path(tableFileName).extension().string();
    // Only the first character after the dot decides: "notes.dbf" leads to ".dbt", "NOTES.Dbf" to
    // ".DBT". A name without an extension gets the upper-case one.
    const bool lower = ext.size() > 1 && ext[1] >= 'a' && ext[1] <= 'z';
    const char* memoExt =
        layout == MemoLayout::FoxPro ? (lower ? ".fpt" : ".FPT") : (lower ? ".dbt" : ".DBT");
    return WithExtension(tableFileName, memoExt);
}

// Blocks before the first data block hold the header (the dBASE IV counter at 32 included).
std::uint32_t headerBlocks(MemoLayout layout, std::uint32_t blockSize) {
    const std::uint64_t extent = layout == MemoLayout::Dbase4   ? kDbase4HeaderExtent
                                 : layout == MemoLayout::FoxPro ? kFoxHeaderSize
                                                                : kDbase3BlockSize;
    // Rounds up, so a partly used block still belongs to the header. The dBASE IV extent of 36
    // bytes takes (36 + 511) / 512 = 1 block of 512, but (36 + 7) / 8 = 5 blocks of 8. The block
    // size must not be 0; both callers put it through saneBlockSize first.
    return static_cast<std::uint32_t>((extent + blockSize - 1) / blockSize);
}

// The upper bound is what the 16-bit block size field of the dBASE IV and FoxPro headers can hold.
// The lower one keeps out 0, by which headerBlocks and SetFirstFreeToEnd would divide.
bool saneBlockSize(MemoLayout layout, std::uint32_t blockSize) {
    const std::uint32_t least = layout == MemoLayout::Dbase4 ? kMinDbase4BlockSize : 1;
    return blockSize >= least && blockSize <= 0xFFFF;
}

// A system lock is needed only where another program may have the same file open. In the other
// cases LockMemo just sets its flag.
bool systemLocks(const WorkArea& a) {
    return engineSettings().networkMode && !a.exclusive;
}

// --- creating, opening and closing ---------------------------------------------------------------

WinError writeNewFile(platform::File& file, const std::string& fileName, MemoLayout layout,
                      std::uint32_t blockSize) {
    std::vector<std::uint8_t> bytes;
    switch (layout) {
        case MemoLayout::Dbase4: {
            bytes.assign(kDbase4HeaderSize, 0);
            // The chain starts out empty, so this names the first block behind the header. With
            // very small blocks that lies beyond the 24 bytes written here, because the counter at
            // 32 is kept free as well.
            codec::putLe32(&bytes[kFirstFreeOffset], headerBlocks(layout, blockSize));
            const std::string base = std::filesystem::path(fileName).stem().string();
            // A longer base name is cut to 8 bytes and then has no terminator; a shorter one is
            // padded by the zeros already there ("notes" leaves three).
            std::memcpy(&bytes[kDbase4NameOffset], base.data(),
                        std::min(base.size(), kDbase4NameSize));
            bytes[kDbase4MarkOffset] = kDbase4Mark[0];
            bytes[kDbase4MarkOffset + 1] = kDbase4Mark[1];
            codec::putLe16(&bytes[kDbase4BlockSizeOffset], static_cast<std::uint16_t>(blockSize));
            break;
        }
        case MemoLayout::FoxPro:
            bytes.assign(kFoxHeaderSize, 0);
            codec::putBe32(&bytes[kFirstFreeOffset], headerBlocks(layout, blockSize));
            codec::putBe16(&bytes[kFoxBlockSizeOffset], static_cast<std::uint16_t>(blockSize));
            break;
        case MemoLayout::Dbase3:
            bytes.assign(kDbase3NewFileSize, 0);
            codec::putLe32(&bytes[kFirstFreeOffset], 1);
            // The buffer has 513 bytes, so index 512 is its last byte and the first one of block
            // 1, the block the header has just named as free.
            bytes[kDbase3BlockSize] = kEndOfFile;
            break;
    }
    std::size_t done = 0;
    return file.writeAt(0, bytes.data(), bytes.size(), done);
}

// Creates an empty memo file; with `keep` it stays open there (read/write, exclusive).
void createMemoFile(const std::string& fileName, std::uint8_t kind, std::uint32_t blockSize,
                    const char* op, platform::File* keep) {
    const MemoLayout layout = layoutOfKind(kind);
    // The layout has no field for a block size, so whatever the caller or the settings ask for is
    // replaced before the range check.
    if (layout == MemoLayout::Dbase3) blockSize = kDbase3BlockSize;
    const std::string message = "Cannot create memo file " + fileName + " [" + op + "]";
    if (!saneBlockSize(layout, blockSize)) {
        SetEngineError(220, message);
        return;
    }
    platform::File file;
    WinError err = file.create(fileName);
    if (err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err), message);
        return;
    }
    if ((err = writeNewFile(file, file.path(), layout, blockSize)) != 0) {
        // A file whose header could not be written is removed, or a later open would find it. The
        // path is copied first, so that the delete does not depend on what close leaves in `file`.
        const std::string created = file.path();
        file.close();
        platform::deleteFile(created);
        SetEngineError(MemoWriteCode(err), message);
        return;
    }
    // With `keep` the open handle passes to the caller, who must close it. Without it a failing
    // close is an error too, but the file stays on the disk.
    if (keep)
        *keep = std::move(file);
    else if ((err = file.close()) != 0)
        SetEngineError(static_cast<std::uint16_t>(err), message);
}

void createForTable(const std::string& tableFileName) {
    const EngineSettings& s = engineSettings();
    createMemoFile(memoNameFor(tableFileName, layoutOfKind(s.memoVersionByte)), s.memoVersionByte,
                   s.memoBlockSize, "CreateMemofile", nullptr);
}

// Needs the table's header in `a`, since its version byte selects layout and extension. The
// context is returned only once the file is open and its block size usable; on failure the error
// is recorded, null comes back and the area's own memo is untouched.
std::unique_ptr<MemoContext> openContext(WorkArea& a, const std::string& tableFileName,
                                         const char* op) {
    auto m = std::make_unique<MemoContext>();
    m->kind = kindOfTable(a.dbf.header[0]);
    m->layout = layoutOfKind(m->kind);
    const std::string name = memoNameFor(tableFileName, m->layout);
    const EngineSettings& s = engineSettings();
    // Without a sharing flag unless the table is shared in network mode or the area was reopened.
    // An override in the settings (anything but -1) replaces either choice.
    std::uint32_t mode = platform::kAccessReadWrite;
    if ((s.networkMode && !a.exclusive) || a.reopened)
        mode = platform::kAccessReadWrite | platform::kShareDenyNone;
    if (s.openModeOverride != -1) mode = static_cast<std::uint32_t>(s.openModeOverride);
    if (const WinError err = m->file.open(name, mode); err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err),
                       "Memo file not found: " + name + " [" + op + "]");
        return nullptr;
    }
    m->fileName = m->file.path();

    // A header that cannot be read, or whose block size would make every offset meaningless,
    // refuses the open: nothing of the file is read or written then.
    bool good = true;
    std::size_t got = 0;
    switch (m->layout) {
        case MemoLayout::Dbase4: {
            // The whole 24 bytes must be there, although only the block size is taken from them; a
            // shorter file is refused with code 30.
            std::uint8_t h[kDbase4HeaderSize];
            good = m->file.readAt(0, h, sizeof h, got) == 0 && got == sizeof h;
            if (good) m->blockSize = codec::getLe16(&h[kDbase4BlockSizeOffset]);
            break;
        }
        case MemoLayout::FoxPro: {
            // Only the first 8 bytes are read, up to the end of the block size field, so a file
            // shorter than the full 512-byte header is not refused here.
            std::uint8_t h[kFoxBlockSizeOffset + 2];
            good = m->file.readAt(0, h, sizeof h, got) == 0 && got == sizeof h;
            if (good) m->blockSize = codec::getBe16(&h[kFoxBlockSizeOffset]);
            break;
        }
        case MemoLayout::Dbase3:
            // Nothing is read for this layout, so a damaged or empty file shows itself only when a
            // memo is used.
            m->blockSize = kDbase3BlockSize;
            break;
    }
    if (!good || !saneBlockSize(m->layout, m->blockSize)) {
        m->file.close();
        SetEngineError(30, m->fileName + " [" + op + "]");
        return nullptr;
    }
    // The lowest block a memo may start at; LocateMemo refuses pointers below it.
    m->firstDataBlock = headerBlocks(m->layout, m->blockSize);
    return m;
}

// Closes the current area's memo file (an open stream is finished first) and drops the context.
void closeCurrentMemo() {
    WorkArea* a = CurrentArea();
    MemoContext* m = a ? MemoOf(*a) : nullptr;
    if (!m) return;
    // The order matters: finishing the stream may still write to the file, and the unlock needs
    // the open handle. The name is copied because reset destroys the context `m` points to, and a
    // close error is recorded last, when the area no longer holds the memo.
    FinishMemoStream(*a);
    ReleaseMemoLock(*m, "CloseMemofile", true);
    const WinError err = m->file.close();
    const std::string name = m->fileName;
    a->memo.reset();
    if (err != 0) SetEngineError(static_cast<std::uint16_t>(err), name + " [CloseMemofile]");
}

}  // namespace

namespace detail {

// --- the current area's memo, messages, the lock -------------------------------------------------

MemoContext* MemoOf(WorkArea& a) {
    // Gives null both for an empty attachment and for one of another type, so callers see either
    // as an area without memo.
    return dynamic_cast<MemoContext*>(a.memo.get());
}

MemoTarget RequireMemo(const char* op) {
    WorkArea* a = CurrentArea();
    if (!a) {
        SetEngineError(215, std::string(" [") + op + "]");
        return {};
    }
    MemoContext* m = MemoOf(*a);
    if (!m) {
        SetEngineError(1019, a->dbf.fileName + " No Memo Field [" + op + "]");
        return {};
    }
    // Both pointers are set here, while the failure paths return both null; testing the target
    // therefore covers the area too.
    return {a, m};
}

std::string MemoBlockMessage(const MemoTarget& t, std::int64_t block, const char* op) {
    return std::to_string(block) + " " + t.memo->fileName + " Record # " +
           std::to_string(t.area->dbf.recordNumber) + " [" + op + "]";
}

std::string MemoNameMessage(const MemoContext& m, const char* op) {
    return m.fileName + " [" + op + "]";
}

std::uint16_t MemoWriteCode(WinError err) {
    return err == platform::kErrDiskFull ? 1004 : static_cast<std::uint16_t>(err);
}

// The lock is not counted: taking it again succeeds at once, and a single release gives it up.
// `locked` says the memo unit holds it, `systemLock` that a byte of the file is really locked and
// has to be unlocked.
bool LockMemo(const MemoTarget& t, const char* op) {
    MemoContext& m = *t.memo;
    if (m.locked) return true;
    if (!systemLocks(*t.area)) {
        m.locked = true;
        return true;
    }
    for (int attempt = 1;; ++attempt) {
        if (m.file.lock(kMemoLockOffset, 1) == 0) {
            m.locked = m.systemLock = true;
            return true;
        }
        if (attempt == kLockAttempts) break;
        platform::waitMs(kLockPauseMs);
    }
    SetEngineError(1017, MemoNameMessage(m, op));
    return false;
}

void ReleaseMemoLock(MemoContext& m, const char* op, bool report) {
    if (!m.locked) return;
    // Both flags are cleared before the unlock is tried, so a failed unlock is not repeated by the
    // next release, and an error that raises leaves no stale lock state behind.
    m.locked = false;
    if (!m.systemLock) return;
    m.systemLock = false;
    if (m.file.unlock(kMemoLockOffset, 1) != 0 && report)
        SetEngineError(1018, MemoNameMessage(m, op));
}

void FailMemo(MemoContext& m, std::uint16_t code, const std::string& message) {
    // Unreported, so that a failing unlock cannot put 1018 in place of the error that is about to
    // be recorded.
    ReleaseMemoLock(m, "", false);
    SetEngineError(code, message);
}

// --- file fields ---------------------------------------------------------------------------------

bool MemoFileSize(const MemoTarget& t, std::uint64_t& size, const std::string& where) {
    const WinError err = t.memo->file.size(size);
    if (err != 0) FailMemo(*t.memo, static_cast<std::uint16_t>(err), where);
    return err == 0;
}

bool ReadMemoField(const MemoTarget& t, std::uint64_t offset, std::uint32_t& value,
                   const char* op) {
    // The zeros matter: a short read leaves them in place. The dBASE IV counter at 32 of a new
    // 24-byte file thus reads as 0 instead of failing.
    std::uint8_t b[4] = {};
    std::size_t got = 0;
    const WinError err = t.memo->file.readAt(offset, b, sizeof b, got);
    if (err != 0) {
        FailMemo(*t.memo, 30, MemoNameMessage(*t.memo, op));
        return false;
    }
    value = t.memo->layout == MemoLayout::FoxPro ? codec::getBe32(b) : codec::getLe32(b);
    return true;
}

bool WriteMemoField(const MemoTarget& t, std::uint64_t offset, std::uint32_t value,
                    const char* op) {
    std::uint8_t b[4];
    if (t.memo->layout == MemoLayout::FoxPro)
        codec::putBe32(b, value);
    else
        codec::putLe32(b, value);
    std::size_t done = 0;
    if (t.memo->file.writeAt(offset, b, sizeof b, done) != 0) {
        FailMemo(*t.memo, 29, MemoNameMessage(*t.memo, op));
        return false;
    }
    return true;
}

bool SetFirstFreeToEnd(const MemoTarget& t) {
    std::uint64_t size = 0;
    if (!MemoFileSize(t, size, MemoNameMessage(*t.memo, "UpdateMemoHeader()"))) return false;
    // Blocks count from 0, so the number of blocks is also the number of the next one: 1300 bytes
    // in blocks of 512 round up to 1536, which is 3 blocks (0 to 2), and 3 is stored. A count too
    // large for the field is capped at 0x7FFFFFFF.
    const std::uint64_t blocks = RoundUp(size, t.memo->blockSize) / t.memo->blockSize;
    return WriteMemoField(
        t, kFirstFreeOffset,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, kOpenLengthLink)),
        "UpdateMemoHeader()");
}

bool AddToGivenUp(const MemoTarget& t, std::uint32_t blocks) {
    if (blocks == 0 || t.memo->layout != MemoLayout::Dbase4) return true;
    std::uint32_t count = 0;
    // Read and write are separate steps and no lock is taken here; the caller must hold the memo
    // lock, or an addition another program makes in between is lost.
    if (!ReadMemoField(t, kGivenUpOffset, count, "ReadGroupHeader()")) return false;
    return WriteMemoField(t, kGivenUpOffset, count + blocks, "MainHeaderWrite()");
}

// --- reading a memo's place ----------------------------------------------------------------------

bool LocateMemo(const MemoTarget& t, std::int32_t block, const char* op, MemoSpan& span) {
    MemoContext& m = *t.memo;
    // Widened before the sign is dropped, because the negation of -2147483648 does not fit 32
    // bits.
    const std::int64_t b = block < 0 ? -static_cast<std::int64_t>(block) : block;
    std::uint64_t size = 0;
    if (!MemoFileSize(t, size, MemoBlockMessage(t, b, op))) return false;
    const std::uint64_t offset = static_cast<std::uint64_t>(b) * m.blockSize;
    // The test for an empty file must come before `size - 1`, which would wrap to a huge number. A
    // block that starts at the very last byte is refused too: in a new dBASE III file of 513
    // bytes, block 1 starts at 512, where only the 0x1A stands.
    if (b < m.firstDataBlock || size == 0 || offset >= size - 1) {
        FailMemo(m, 1003, MemoBlockMessage(t, b, op));
        return false;
    }
    std::uint8_t head[kGroupHeaderSize];
    std::size_t got = 0;
    if (const WinError err = m.file.readAt(offset, head, sizeof head, got); err != 0) {
        FailMemo(m, static_cast<std::uint16_t>(err), MemoBlockMessage(t, b, op));
        return false;
    }
    span = MemoSpan{};
    span.block = static_cast<std::uint32_t>(b);
    const std::uint64_t room = size - offset;  // bytes of the file from the memo on
    // A short text near the end of the file may give fewer than 8 bytes, hence the check of `got`
    // before the compare. FoxPro memos carry no mark, they have a header in every case.
    const bool marked = m.layout != MemoLayout::FoxPro && got >= kGroupMark.size() &&
                        std::memcmp(head, kGroupMark.data(), kGroupMark.size()) == 0;
    if (m.layout == MemoLayout::FoxPro || marked) {
        if (got < sizeof head) {
            FailMemo(m, 30, MemoBlockMessage(t, b, op));
            return false;
        }
        // FoxPro stores the text length; dBASE the group's, its header included.
        const std::uint64_t total = m.layout == MemoLayout::FoxPro
                                        ? std::uint64_t{codec::getBe32(head + 4)} + kGroupHeaderSize
                                        : codec::getLe32(head + 4);
        // Both layouts are compared as header plus text: 100 bytes of text are stored as 100 by
        // FoxPro and as 108 by dBASE, and `total` is 108 for both. The 64-bit sum cannot wrap for
        // a stored 0xFFFFFFFF. A total below 8 would make the length negative, which the span uses
        // for an open end; one equal to `room` ends exactly with the file.
        if (total < kGroupHeaderSize || total > room) {
            FailMemo(m, 30, MemoBlockMessage(t, b, op));
            return false;
        }
        span.dataStart = offset + kGroupHeaderSize;
        span.length = static_cast<std::int64_t>(total - kGroupHeaderSize);
        span.headerSize = kGroupHeaderSize;
    } else {
        // No header, so the length is unknown: the caller has to look for the 0x1A itself and must
        // expect to find none before the file ends.
        span.dataStart = offset;
        span.length = -1;
    }
    return true;
}

// --- lent to the packs ---------------------------------------------------------------------------

void CreateMemoFileLike(const MemoContext& m, const std::string& fileName, const char* op,
                        platform::File& out) {
    // Kind and block size come from the open file, not from the settings, so block numbers mean
    // the same in the new file even if the settings have changed.
    createMemoFile(fileName, m.kind, m.blockSize, op, &out);
}

std::unique_ptr<MemoContext> OpenMemoOf(WorkArea& a, const char* op) {
    return openContext(a, a.dbf.fileName, op);
}

}  // namespace detail

// --- interface -----------------------------------------------------------------------------------

void InitMemoUnit() {
    // Until this has run, the hooks lead nowhere into this unit. The open hook hands the context
    // back for its caller to attach, whereas OpenMemofile attaches it itself; both refuse an area
    // that already has a memo with 1007.
    MemoHooks& hooks = engineHooks().memo;
    hooks.create = [](const std::string& tableFileName) { createForTable(tableFileName); };
    hooks.open = [](WorkArea& a) -> std::unique_ptr<AreaAttachment> {
        if (MemoContext* m = MemoOf(a)) {
            SetEngineError(1007, m->fileName + " [USE]");
            return nullptr;
        }
        return openContext(a, a.dbf.fileName, "USE");
    };
    hooks.close = [] { closeCurrentMemo(); };
    hooks.pack = [] { PackMemofile(); };
    hooks.beforeRecordWrite = [](WorkArea& a) { NoteReplacedPointers(a); };
    hooks.afterRecordWrite = [](WorkArea& a, bool written) { ReleaseReplacedMemos(a, written); };
}

void CreateMemofile(const std::string& fileName) {
    // The interface functions clear the engine error on entry. The helpers they share with the
    // hooks do not, so an error recorded earlier in a table operation survives these helpers.
    ClearEngineError();
    const EngineSettings& s = engineSettings();
    // The name is used as given; no extension is derived from it as createForTable does.
    createMemoFile(fileName, s.memoVersionByte, s.memoBlockSize, "CreateMemofile", nullptr);
}

void OpenMemofile(const std::string& tableFileName) {
    ClearEngineError();
    WorkArea* a = CurrentArea();
    if (!a) {
        SetEngineError(215, " [USE]");
        return;
    }
    if (MemoContext* m = MemoOf(*a)) {
        SetEngineError(1007, m->fileName + " [USE]");
        return;
    }
    // Layout and extension follow the current area's table, while the name comes from the
    // argument. If the open fails, the area stays without a memo and the error is already
    // recorded.
    if (std::unique_ptr<MemoContext> m = openContext(*a, tableFileName, "USE"))
        a->memo = std::move(m);
}

void CloseMemofile() {
    ClearEngineError();
    if (!CurrentArea()) {
        SetEngineError(215, " [CloseMemofile]");
        return;
    }
    // An area that has no memo file is left as it is, without an error.
    closeCurrentMemo();
}

std::uint8_t GetMemoType() {
    ClearEngineError();
    const MemoTarget t = RequireMemo("GetMemoType");
    // 0 means failure, with 215 or 1019 recorded. Otherwise it is the kind chosen at the open,
    // which for a table whose byte names no memo layout came from the settings.
    return t ? t.memo->kind : 0;
}

}  // namespace qx
