// Memo files (the layouts are described in memo_format.h).
//
// Order of writes when a memo replaces another: the new memo goes into free space (a verified
// free group of the dBASE IV chain, or the end of the file), whole, its group header last, and is
// flushed; then the caller writes the record with the new block; then, through the memo hooks of
// the record write (Replace), the old memo's blocks are given back to the free chain (dBASE IV),
// after the table file was flushed. A memo is never rewritten in place. A writer that stops before
// the record is written leaves the record on its old memo, untouched; one that stops after it
// leaves the old memo's blocks unused until the next pack. No record ever points at a free group
// or at a memo that is half written.
//
// Blocks are given back only when they are verified to be the old memo's own group (its group
// header, a length the file holds) and no record's memo reaches into them (two records pointing
// at one group, a pointer into the middle of another memo); a group is taken from the free chain
// only when it is a free group (no live group header, a count the file holds, the chain
// ascending) that no record's memo reaches into. Anything that does not verify is left where it
// is: a record whose memo cannot be verified loses that memo alone (reading it is an error), and
// its next write stores a new memo and gives nothing back.
#include "engine/memo.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "engine/area_access.h"
#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo_internal.h"
#include "engine/memo_check.h"
#include "engine/memo_format.h"
#include "engine/pack.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "platform/codepage.h"

namespace qx {
namespace {

using platform::WinError;

using namespace detail;

// The engine's own limits.
constexpr int kMaxChainLinks = 100;
constexpr int kLockAttempts = 11;
constexpr auto kLockPause = std::chrono::milliseconds(5);
constexpr std::size_t kMaxPiece = 32767;  // bytes moved (and translated) at a time
constexpr std::size_t kUnitSize = 512;    // of the block buffer
constexpr std::size_t kMaxLineLength = 254;
constexpr std::size_t kMaxLines = 1024;
constexpr std::size_t kCopyChunk = 1 << 16;
// The most a new memo is put past the end of the file, over the bytes a memo cut short claims.
constexpr std::uint64_t kMaxClaimSkip = 16 << 20;
// A group must hold its 8-byte header, and a free group its two fields, in its first block.
constexpr std::uint32_t kMinDbase4BlockSize = kGroupHeaderSize;
// Texts stay below 2 GiB so that positions and the group length fit their 32-bit fields.
constexpr std::int64_t kMaxTextLength = 0x7FFFFFFF - static_cast<std::int64_t>(kGroupHeaderSize);

bool failed() {
    return EngineErrorCode() != 0;
}

std::uint64_t roundUp(std::uint64_t value, std::uint32_t unit) {
    return (value + unit - 1) / unit * unit;
}

// --- layouts -------------------------------------------------------------------------------

MemoLayout layoutOfKind(std::uint8_t kind) {
    if (kind == kVersionDbase4Memo) return MemoLayout::Dbase4;
    if (kind == kVersionFoxProMemo || kind == kVersionVisualFoxPro) return MemoLayout::FoxPro;
    return MemoLayout::Dbase3;
}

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
    const bool lower = ext.size() > 1 && ext[1] >= 'a' && ext[1] <= 'z';
    const char* memoExt =
        layout == MemoLayout::FoxPro ? (lower ? ".fpt" : ".FPT") : (lower ? ".dbt" : ".DBT");
    return WithExtension(tableFileName, memoExt);
}

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Blocks before the first data block hold the header (the dBASE IV counter at 32 included).
std::uint32_t headerBlocks(MemoLayout layout, std::uint32_t blockSize) {
    const std::uint64_t extent = layout == MemoLayout::Dbase4   ? kDbase4HeaderExtent
                                 : layout == MemoLayout::FoxPro ? kFoxHeaderSize
                                                                : kDbase3BlockSize;
    return static_cast<std::uint32_t>((extent + blockSize - 1) / blockSize);
}

bool saneBlockSize(MemoLayout layout, std::uint32_t blockSize) {
    const std::uint32_t least = layout == MemoLayout::Dbase4 ? kMinDbase4BlockSize : 1;
    return blockSize >= least && blockSize <= 0xFFFF;
}

// --- the current area's memo, messages, the lock ---------------------------------------------

MemoContext* memoOf(WorkArea& a) {
    return dynamic_cast<MemoContext*>(a.memo.get());
}

struct Target {
    WorkArea* area = nullptr;
    MemoContext* memo = nullptr;
    explicit operator bool() const { return memo != nullptr; }
};

Target requireMemo(const char* op) {
    WorkArea* a = CurrentArea();
    if (!a) {
        SetEngineError(215, std::string(" [") + op + "]");
        return {};
    }
    MemoContext* m = memoOf(*a);
    if (!m) {
        SetEngineError(1019, a->dbf.fileName + " No Memo Field [" + op + "]");
        return {};
    }
    return {a, m};
}

std::string blockMessage(const Target& t, std::int64_t block, const char* op) {
    return std::to_string(block) + " " + t.memo->fileName + " Record # " +
           std::to_string(t.area->dbf.recordNumber) + " [" + op + "]";
}

std::string nameMessage(const MemoContext& m, const char* op) {
    return m.fileName + " [" + op + "]";
}

std::uint16_t writeCode(WinError err) {
    return err == platform::kErrDiskFull ? 1004 : static_cast<std::uint16_t>(err);
}

bool systemLocks(const WorkArea& a) {
    return engineSettings().networkMode && !a.exclusive;
}

bool lockMemo(const Target& t, const char* op) {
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
        std::this_thread::sleep_for(kLockPause);
    }
    SetEngineError(1017, nameMessage(m, op));
    return false;
}

void releaseLock(MemoContext& m, const char* op, bool report) {
    if (!m.locked) return;
    m.locked = false;
    if (!m.systemLock) return;
    m.systemLock = false;
    if (m.file.unlock(kMemoLockOffset, 1) != 0 && report) SetEngineError(1018, nameMessage(m, op));
}

// Every memo error gives up the memo lock before it is recorded (recording may raise).
void fail(MemoContext& m, std::uint16_t code, const std::string& message) {
    releaseLock(m, "", false);
    SetEngineError(code, message);
}

// --- file fields ---------------------------------------------------------------------------

bool fileSize(const Target& t, std::uint64_t& size, const std::string& where) {
    const WinError err = t.memo->file.size(size);
    if (err != 0) fail(*t.memo, static_cast<std::uint16_t>(err), where);
    return err == 0;
}

// A 32-bit field of the file in the layout's byte order. Bytes past the end read as zero (the
// dBASE IV counter lies beyond the 24 bytes of a new file).
bool readField(const Target& t, std::uint64_t offset, std::uint32_t& value, const char* op) {
    std::uint8_t b[4] = {};
    std::size_t got = 0;
    const WinError err = t.memo->file.readAt(offset, b, sizeof b, got);
    if (err != 0) {
        fail(*t.memo, 30, nameMessage(*t.memo, op));
        return false;
    }
    value = t.memo->layout == MemoLayout::FoxPro ? codec::getBe32(b) : codec::getLe32(b);
    return true;
}

bool writeField(const Target& t, std::uint64_t offset, std::uint32_t value, const char* op) {
    std::uint8_t b[4];
    if (t.memo->layout == MemoLayout::FoxPro)
        codec::putBe32(b, value);
    else
        codec::putLe32(b, value);
    std::size_t done = 0;
    if (t.memo->file.writeAt(offset, b, sizeof b, done) != 0) {
        fail(*t.memo, 29, nameMessage(*t.memo, op));
        return false;
    }
    return true;
}

// The header's first (next) free block := the blocks the file occupies, a partial last block
// counting as one; what line-oriented writes and copies finish with.
bool setFirstFreeToEnd(const Target& t) {
    std::uint64_t size = 0;
    if (!fileSize(t, size, nameMessage(*t.memo, "UpdateMemoHeader()"))) return false;
    const std::uint64_t blocks = roundUp(size, t.memo->blockSize) / t.memo->blockSize;
    return writeField(t, kFirstFreeOffset,
                      static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, kOpenLengthLink)),
                      "UpdateMemoHeader()");
}

bool addToGivenUp(const Target& t, std::uint32_t blocks) {
    if (blocks == 0 || t.memo->layout != MemoLayout::Dbase4) return true;
    std::uint32_t count = 0;
    if (!readField(t, kGivenUpOffset, count, "ReadGroupHeader()")) return false;
    return writeField(t, kGivenUpOffset, count + blocks, "MainHeaderWrite()");
}

// --- creating and opening ------------------------------------------------------------------

WinError writeNewFile(platform::File& file, const std::string& fileName, MemoLayout layout,
                      std::uint32_t blockSize) {
    std::vector<std::uint8_t> bytes;
    switch (layout) {
        case MemoLayout::Dbase4: {
            bytes.assign(kDbase4HeaderSize, 0);
            codec::putLe32(&bytes[kFirstFreeOffset], headerBlocks(layout, blockSize));
            const std::string base = std::filesystem::path(fileName).stem().string();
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
        const std::string created = file.path();
        file.close();
        platform::deleteFile(created);
        SetEngineError(writeCode(err), message);
        return;
    }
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

std::unique_ptr<MemoContext> openContext(WorkArea& a, const std::string& tableFileName,
                                         const char* op) {
    auto m = std::make_unique<MemoContext>();
    m->kind = kindOfTable(a.dbf.header[0]);
    m->layout = layoutOfKind(m->kind);
    const std::string name = memoNameFor(tableFileName, m->layout);
    const EngineSettings& s = engineSettings();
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
            std::uint8_t h[kDbase4HeaderSize];
            good = m->file.readAt(0, h, sizeof h, got) == 0 && got == sizeof h;
            if (good) m->blockSize = codec::getLe16(&h[kDbase4BlockSizeOffset]);
            break;
        }
        case MemoLayout::FoxPro: {
            std::uint8_t h[kFoxBlockSizeOffset + 2];
            good = m->file.readAt(0, h, sizeof h, got) == 0 && got == sizeof h;
            if (good) m->blockSize = codec::getBe16(&h[kFoxBlockSizeOffset]);
            break;
        }
        case MemoLayout::Dbase3:
            m->blockSize = kDbase3BlockSize;
            break;
    }
    if (!good || !saneBlockSize(m->layout, m->blockSize)) {
        m->file.close();
        SetEngineError(30, m->fileName + " [" + op + "]");
        return nullptr;
    }
    m->firstDataBlock = headerBlocks(m->layout, m->blockSize);
    return m;
}

// --- reading a memo's place ----------------------------------------------------------------

struct MemoSpan {
    std::uint64_t dataStart = 0;
    std::int64_t length = -1;  // -1: the text runs to the first 0x1A
    std::uint32_t headerSize = 0;
    std::uint32_t block = 0;
};

// Finds the text of the memo at `block` (its sign dropped). A block inside the header or at the
// end of the file is code 1003; a group whose header or text the file does not hold whole is
// code 30.
bool locateMemo(const Target& t, std::int32_t block, const char* op, MemoSpan& span) {
    MemoContext& m = *t.memo;
    const std::int64_t b = block < 0 ? -static_cast<std::int64_t>(block) : block;
    std::uint64_t size = 0;
    if (!fileSize(t, size, blockMessage(t, b, op))) return false;
    const std::uint64_t offset = static_cast<std::uint64_t>(b) * m.blockSize;
    if (b < m.firstDataBlock || size == 0 || offset >= size - 1) {
        fail(m, 1003, blockMessage(t, b, op));
        return false;
    }
    std::uint8_t head[kGroupHeaderSize];
    std::size_t got = 0;
    if (const WinError err = m.file.readAt(offset, head, sizeof head, got); err != 0) {
        fail(m, static_cast<std::uint16_t>(err), blockMessage(t, b, op));
        return false;
    }
    span = MemoSpan{};
    span.block = static_cast<std::uint32_t>(b);
    const std::uint64_t room = size - offset;  // bytes of the file from the memo on
    const bool marked = m.layout != MemoLayout::FoxPro && got >= kGroupMark.size() &&
                        std::memcmp(head, kGroupMark.data(), kGroupMark.size()) == 0;
    if (m.layout == MemoLayout::FoxPro || marked) {
        if (got < sizeof head) {
            fail(m, 30, blockMessage(t, b, op));
            return false;
        }
        // FoxPro stores the text length; dBASE the group's, its header included.
        const std::uint64_t total = m.layout == MemoLayout::FoxPro
                                        ? std::uint64_t{codec::getBe32(head + 4)} + kGroupHeaderSize
                                        : codec::getLe32(head + 4);
        if (total < kGroupHeaderSize || total > room) {
            fail(m, 30, blockMessage(t, b, op));
            return false;
        }
        span.dataStart = offset + kGroupHeaderSize;
        span.length = static_cast<std::int64_t>(total - kGroupHeaderSize);
        span.headerSize = kGroupHeaderSize;
    } else {
        span.dataStart = offset;
        span.length = -1;
    }
    return true;
}

// --- dBASE IV block allocation ---------------------------------------------------------------

struct FreeGroup {
    std::uint32_t next = 0;
    std::uint32_t count = 0;
    bool used = false;  // a live memo's group header, not a free group
};

bool readFreeGroup(const Target& t, std::uint32_t block, FreeGroup& g) {
    MemoContext& m = *t.memo;
    std::uint8_t b[kGroupHeaderSize];
    std::size_t got = 0;
    const WinError err =
        m.file.readAt(static_cast<std::uint64_t>(block) * m.blockSize, b, sizeof b, got);
    if (err != 0 || got < sizeof b) {
        fail(m, 30, nameMessage(m, "ReadGroupHeader()"));
        return false;
    }
    g.used = std::memcmp(b, kGroupMark.data(), kGroupMark.size()) == 0;
    g.next = codec::getLe32(b);
    g.count = codec::getLe32(b + 4);
    return true;
}

bool writeFreeGroup(const Target& t, std::uint32_t block, std::uint32_t next, std::uint32_t count) {
    MemoContext& m = *t.memo;
    std::uint8_t b[kGroupHeaderSize];
    codec::putLe32(b, next);
    codec::putLe32(b + 4, count);
    std::size_t done = 0;
    if (m.file.writeAt(static_cast<std::uint64_t>(block) * m.blockSize, b, sizeof b, done) != 0) {
        fail(m, 29, nameMessage(m, "WriteGroupHeader()"));
        return false;
    }
    return true;
}

// A link is the header's first-free field (offset 0) or a free group's next field.
bool writeLink(const Target& t, std::uint64_t linkAt, std::uint32_t value) {
    return writeField(t, linkAt, value,
                      linkAt == kFirstFreeOffset ? "MainHeaderWrite()" : "WriteGroupHeader()");
}

void chainCorrupt(const Target& t, std::uint32_t block, const char* op) {
    fail(*t.memo, 1003, blockMessage(t, block, op));
}

// Gives `blocks` blocks from `start` back to the free chain, linked in ascending order. While
// the chain is empty (the first free block is the end of the file) nothing is recorded and the
// blocks stay unused until the file is packed. A chain that does not ascend, or one whose groups
// would overlap the given-back blocks, is corrupt (1003) and nothing is written.
bool giveBack(const Target& t, std::uint32_t endBlock, std::uint32_t start, std::uint32_t blocks,
              const char* op) {
    if (blocks == 0) return true;
    MemoContext& m = *t.memo;
    std::uint32_t cur = 0;
    if (!readField(t, kFirstFreeOffset, cur, "ReadGroupHeader()")) return false;
    if (cur == endBlock) return true;
    std::uint64_t linkAt = kFirstFreeOffset;
    std::uint32_t prev = 0;
    for (int links = 0; cur < endBlock && cur < start; ++links) {
        // A chain this long is left as it is; the blocks stay unused.
        if (links == kMaxChainLinks) return true;
        if (cur <= prev || cur < m.firstDataBlock) {
            chainCorrupt(t, cur, op);
            return false;
        }
        FreeGroup g;
        if (!readFreeGroup(t, cur, g)) return false;
        if (g.used || g.count == 0 || g.count > start - cur) {
            chainCorrupt(t, cur, op);
            return false;
        }
        prev = cur;
        linkAt = static_cast<std::uint64_t>(cur) * m.blockSize;
        cur = g.next;
    }
    if (cur < endBlock && cur - start < blocks) {  // here cur >= start
        chainCorrupt(t, cur, op);
        return false;
    }
    return writeFreeGroup(t, start, cur, blocks) && writeLink(t, linkAt, start);
}

// The blocks the memos of the table's records occupy (deleted records too), read from the files
// as they are now: what no block may be given back or taken from the free chain over.
class LiveMemos {
  public:
    // False (with the engine error 213 set) when the table could not be read. Only blocks below
    // `below` are asked about: a memo starting at or after it is taken as its first block alone.
    bool load(const Target& t, std::uint64_t size, std::uint64_t below = UINT64_MAX) {
        std::vector<detail::MemoPointer> pointers;
        std::string error;
        if (!detail::ReadMemoPointers(*t.area, pointers, error)) {
            fail(*t.memo, 213, error);
            return false;
        }
        extents_.clear();
        for (const detail::MemoPointer& p : pointers) {
            if (p.block == 0) continue;
            const std::uint64_t first = static_cast<std::uint64_t>(
                p.block < 0 ? -static_cast<std::int64_t>(p.block) : p.block);
            if (first >= below) {
                extents_.emplace_back(first, first + 1);
                continue;
            }
            const detail::MemoPlace place = detail::ExamineMemo(*t.memo, size, p.block);
            // A pointer outside the file still claims its block, should the file grow.
            extents_.emplace_back(place.first,
                                  place.first + std::max<std::uint64_t>(place.blocks, 1));
        }
        loaded_ = true;
        return true;
    }
    bool loaded() const { return loaded_; }
    // Some record's memo reaches into blocks [first, first + count).
    bool touches(std::uint64_t first, std::uint64_t count) const {
        for (const auto& [from, to] : extents_)
            if (from < first + count && first < to) return true;
        return false;
    }

  private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents_;  // [first, end)
    bool loaded_ = false;
};

// Takes n blocks for a new memo (n == 0: an open length) and returns their first block.
//
// The chain is walked from the header, at most kMaxChainLinks groups: the first group of at
// least n blocks is taken, its surplus staying in the chain as a group of its own. The walk stops
// at a link that points at or past the end of the file or at a live group, and at once for an
// open length; the memo then goes at the end of the file, and the link where the walk stopped
// (the header's, after too many links) is set past it: to the end block + n, or to 0x7FFFFFFF
// for an open length, whose end nobody knows yet. A group of the chain that some record's memo
// reaches into counts as a live group.
bool allocate(const Target& t, std::uint32_t endBlock, std::uint32_t n, const char* op,
              std::uint32_t& start) {
    MemoContext& m = *t.memo;
    std::uint64_t linkAt = kFirstFreeOffset;
    if (n != 0) {
        std::uint32_t cur = 0;
        std::uint32_t prev = 0;
        LiveMemos live;
        if (!readField(t, kFirstFreeOffset, cur, "ReadGroupHeader()")) return false;
        for (int links = 0; cur < endBlock; ++links) {
            if (links == kMaxChainLinks) {
                linkAt = kFirstFreeOffset;
                break;
            }
            if (cur <= prev || cur < m.firstDataBlock) {
                chainCorrupt(t, cur, op);
                return false;
            }
            FreeGroup g;
            if (!readFreeGroup(t, cur, g)) return false;
            if (g.used) break;
            if (g.count == 0 || g.count > endBlock - cur) {
                chainCorrupt(t, cur, op);
                return false;
            }
            // A group that some record's memo reaches into is no free group: like a live group
            // it ends the walk (and the link to it is set past the new memo), so that neither
            // the new memo nor a link is ever written over a record's memo.
            if (!live.loaded() && !live.load(t, static_cast<std::uint64_t>(endBlock) * m.blockSize))
                return false;
            if (live.touches(cur, g.count)) break;
            if (g.count >= n) {
                std::uint32_t link = g.next;
                if (g.count > n) {
                    if (!writeFreeGroup(t, cur + n, g.next, g.count - n)) return false;
                    link = cur + n;
                }
                if (!writeLink(t, linkAt, link)) return false;
                start = cur;
                return true;
            }
            prev = cur;
            linkAt = static_cast<std::uint64_t>(cur) * m.blockSize;
            cur = g.next;
        }
    }
    if (static_cast<std::uint64_t>(endBlock) + n >= kOpenLengthLink) {
        fail(m, 1004, blockMessage(t, endBlock, op));
        return false;
    }
    // A link that already holds its value is left alone: after one streamed write the header
    // holds 0x7FFFFFFF, and rewriting it for every memo would give each flush a second place
    // on the disk to write.
    const std::uint32_t link = n == 0 ? kOpenLengthLink : endBlock + n;
    std::uint32_t current = 0;
    if (!readField(t, linkAt, current, "ReadGroupHeader()")) return false;
    if (current != link && !writeLink(t, linkAt, link)) return false;
    start = endBlock;
    return true;
}

// The group of a memo that a record no longer points at, when it verifies as a memo's own group:
// a group header inside the file (after the file header) whose length the file holds. Only such
// a group is ever given back; anything else is left where it is.
struct OwnGroup {
    std::uint32_t block = 0;
    std::uint32_t blocks = 0;  // given back: (length - 8) div block size + 1
    std::uint64_t reach = 0;   // blocks its bytes reach into (one more when the length ends
                               // just past a block boundary)
};

bool verifyOwnGroup(const Target& t, std::int32_t pointer, std::uint64_t size, OwnGroup& own) {
    MemoContext& m = *t.memo;
    const std::int64_t b = pointer < 0 ? -static_cast<std::int64_t>(pointer) : pointer;
    if (b < m.firstDataBlock || b >= kOpenLengthLink) return false;
    const std::uint64_t offset = static_cast<std::uint64_t>(b) * m.blockSize;
    if (offset + kGroupHeaderSize > size) return false;
    std::uint8_t head[kGroupHeaderSize];
    std::size_t got = 0;
    if (m.file.readAt(offset, head, sizeof head, got) != 0 || got < sizeof head ||
        std::memcmp(head, kGroupMark.data(), kGroupMark.size()) != 0)
        return false;
    const std::uint32_t length = codec::getLe32(head + 4);
    if (length < kGroupHeaderSize || offset + length > size) return false;
    own.block = static_cast<std::uint32_t>(b);
    own.blocks = (length - static_cast<std::uint32_t>(kGroupHeaderSize)) / m.blockSize + 1;
    own.reach = roundUp(length, m.blockSize) / m.blockSize;
    return true;
}

// --- giving back what a record no longer points at --------------------------------------------

// The memo pointers of the M fields of a record as stored (field index, block), non-zero only.
std::vector<std::pair<std::size_t, std::int32_t>> pointersOf(const DbfDescriptor& d,
                                                             const char* raw) {
    std::vector<std::pair<std::size_t, std::int32_t>> out;
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        const DbfField& f = d.fields[i];
        if (f.type != 'M') continue;
        const std::int32_t block = codec::parseInteger(std::string_view(raw + f.offset, f.length));
        if (block != 0) out.emplace_back(i, block);
    }
    return out;
}

// Before a record write: the memos the record points at in the file. Only dBASE IV memo files
// give blocks back (the others are only ever appended to).
void noteReplacedPointers(WorkArea& a) {
    MemoContext* m = memoOf(a);
    if (!m) return;
    m->replacedRecord = 0;
    m->replacedPointers.clear();
    DbfDescriptor& d = a.dbf;
    if (m->layout != MemoLayout::Dbase4 || d.recordNumber < 1 || d.recordNumber > d.recordCount)
        return;
    std::vector<char> raw(d.recordLength);
    std::size_t got = 0;
    const std::uint64_t at =
        d.headerLength + static_cast<std::uint64_t>(d.recordNumber - 1) * d.recordLength;
    // Unreadable: nothing is noted, and nothing will be given back.
    if (raw.size() < 2 || d.file.readAt(at, raw.data(), raw.size(), got) != 0 || got < raw.size())
        return;
    if (d.readHook) d.readHook(raw.data() + 1, raw.size() - 1);
    m->replacedPointers = pointersOf(d, raw.data());
    m->replacedRecord = d.recordNumber;
}

// After a record write that succeeded: the memos the record pointed at before and no longer
// points at are given back to the free chain, each only when it verifies as its own group that
// no record's memo reaches into, after the table file is on the disk. Whatever fails here leaves
// blocks unused (the next pack reclaims them) and is not reported: the record is written.
void releaseReplacedMemos(WorkArea& a, bool written) {
    static constexpr const char* kOp = "Replace";
    MemoContext* m = memoOf(a);
    if (!m) return;
    const std::int32_t record = std::exchange(m->replacedRecord, 0);
    const auto before = std::exchange(m->replacedPointers, {});
    DbfDescriptor& d = a.dbf;
    if (!written || before.empty() || record != d.recordNumber || d.raw.size() != d.recordLength)
        return;
    const auto now = pointersOf(d, d.raw.data());
    std::vector<std::int32_t> gone;
    for (const auto& [field, block] : before) {
        const auto held = [block = block](const auto& p) { return p.second == block; };
        if (std::none_of(now.begin(), now.end(), held) &&
            std::find(gone.begin(), gone.end(), block) == gone.end())
            gone.push_back(block);
    }
    // An open write stream holds the memo lock: its blocks are left alone.
    if (gone.empty() || (m->blob.open && m->blob.mode == 2)) return;

    struct QuietErrors {
        EngineErrorState saved = engineErrors();
        bool reporting = SetErrorReporting(false);
        ~QuietErrors() {
            EngineErrorState& s = engineErrors();
            s.code = saved.code;
            s.lastCode = saved.lastCode;
            s.lastMessage = saved.lastMessage;
            SetErrorReporting(reporting);
        }
    } quiet;
    FlushFile(d.file);
    if (failed()) return;
    const Target t{&a, m};
    if (!lockMemo(t, kOp)) return;
    std::uint64_t size = 0;
    if (!fileSize(t, size, nameMessage(*m, kOp))) return;
    const auto endBlock = static_cast<std::uint32_t>(
        std::max(roundUp(size, m->blockSize), std::uint64_t{m->firstDataBlock} * m->blockSize) /
        m->blockSize);
    std::vector<OwnGroup> groups;
    std::uint64_t below = 0;
    for (const std::int32_t block : gone) {
        OwnGroup own;
        if (verifyOwnGroup(t, block, size, own) && own.reach <= endBlock - own.block) {
            groups.push_back(own);
            below = std::max(below, own.block + own.reach);
        }
    }
    LiveMemos live;
    if (!groups.empty() && live.load(t, size, below)) {
        for (const OwnGroup& own : groups) {
            if (live.touches(own.block, own.reach)) continue;
            if (!giveBack(t, endBlock, own.block, own.blocks, kOp)) break;
        }
    }
    releaseLock(*m, kOp, false);
}

// The furthest file offset that the group of a record's memo starting inside the file claims by
// its length (0: none claims past the file's `size`). Only grouped memos claim bytes: a text
// without header runs to its 0x1A, wherever that is. Memos written whole never claim past the
// end, so once none does, only a file that shrank (was cut short) needs looking at again.
bool claimedEnd(const Target& t, std::uint64_t size, std::uint64_t& claims) {
    claims = 0;
    std::vector<detail::MemoPointer> pointers;
    std::string error;
    if (!detail::ReadMemoPointers(*t.area, pointers, error)) {
        fail(*t.memo, 213, error);
        return false;
    }
    for (const detail::MemoPointer& p : pointers) {
        if (p.block == 0) continue;
        const detail::MemoPlace place = detail::ExamineMemo(*t.memo, size, p.block, 0);
        if (place.grouped && place.blocks > 0 && place.claimEnd > size)
            claims = std::max(claims, place.claimEnd);
    }
    return true;
}

// Takes the memo lock and finds where a memo appended now starts: the end of the file (past what
// a memo cut short claims), which is first filled with zero bytes up to there (and never lies
// inside the header). A new dBASE III file's 0x1A at 512 is written over. Other writers append
// only under the lock, so the end found here stays the end until the lock is released.
bool lockPadAndSeekEof(const Target& t, const char* op, std::uint64_t& end) {
    MemoContext& m = *t.memo;
    if (!lockMemo(t, op)) return false;
    std::uint64_t size = 0;
    if (!fileSize(t, size, nameMessage(m, op))) return false;
    if (m.layout == MemoLayout::Dbase3 && size == kDbase3NewFileSize) {
        end = kDbase3BlockSize;
        return true;
    }
    end = std::max(roundUp(size, m.blockSize),
                   static_cast<std::uint64_t>(m.firstDataBlock) * m.blockSize);
    // A record's memo whose group the file holds only in part (a file cut short) claims the bytes
    // its length reaches: the new memo goes past them (when they are not too many), so that the
    // cut memo never reads as another's text.
    if (m.claimsClearAt == 0 || size < m.claimsClearAt) {
        std::uint64_t claims = 0;
        if (!claimedEnd(t, size, claims)) return false;
        if (claims > end && claims - end <= kMaxClaimSkip) end = roundUp(claims, m.blockSize);
        m.claimsClearAt = claims == 0 ? size : 0;
    }
    // Block numbers must stay below 0x7FFFFFFF, which marks an open length.
    if (end / m.blockSize >= kOpenLengthLink) {
        fail(m, 1004, nameMessage(m, op));
        return false;
    }
    if (end > size) {
        const std::vector<char> zeros(std::min<std::uint64_t>(end - size, kCopyChunk), 0);
        for (std::uint64_t at = size; at < end;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), end - at));
            std::size_t done = 0;
            if (const WinError err = m.file.writeAt(at, zeros.data(), n, done); err != 0) {
                fail(m, writeCode(err), nameMessage(m, op));
                return false;
            }
            at += n;
        }
    }
    return true;
}

// --- streams -------------------------------------------------------------------------------

bool hasHooks(const WorkArea& a) {
    return a.dbf.readHook != nullptr || a.dbf.writeHook != nullptr;
}

bool translateNow(MemoTranslation& translation, const char* p, std::size_t n) {
    if (translation == MemoTranslation::On) return true;
    if (translation == MemoTranslation::Off || n == 0) return false;
    if (std::memchr(p, 0, n) != nullptr) return false;
    translation = MemoTranslation::On;
    return true;
}

// Writes the buffered unit back through the write hook.
bool flushUnit(const Target& t, const char* op) {
    BlobDescriptor& b = t.memo->blob;
    if (!b.dirty) return true;
    b.dirty = false;
    std::vector<char> out(b.blockBuffer.begin(),
                          b.blockBuffer.begin() + static_cast<std::ptrdiff_t>(b.pendingBytes));
    if (t.area->dbf.writeHook && !out.empty()) t.area->dbf.writeHook(out.data(), out.size());
    std::size_t done = 0;
    const std::uint64_t at = b.dataStart + static_cast<std::uint64_t>(b.bufferedBlock) * kUnitSize;
    if (const WinError err = t.memo->file.writeAt(at, out.data(), out.size(), done); err != 0) {
        fail(*t.memo, writeCode(err), blockMessage(t, b.startBlock, op));
        return false;
    }
    return true;
}

// Brings unit `unit` of the text into the block buffer, through the read hook: the bytes the
// text holds there (its known length, what was written so far, or up to the end of the file).
bool loadUnit(const Target& t, std::int64_t unit, const char* op) {
    BlobDescriptor& b = t.memo->blob;
    if (b.bufferedBlock == unit) return true;
    if (!flushUnit(t, op)) return false;
    std::fill(b.blockBuffer.begin(), b.blockBuffer.end(), 0);
    const std::int64_t from = unit * static_cast<std::int64_t>(kUnitSize);
    std::int64_t want = static_cast<std::int64_t>(kUnitSize);
    if (b.mode == 2) want = std::clamp<std::int64_t>(b.written - from, 0, want);
    if (b.mode == 1 && b.length >= 0) want = std::clamp<std::int64_t>(b.length - from, 0, want);
    std::size_t got = 0;
    if (want > 0) {
        const WinError err =
            t.memo->file.readAt(b.dataStart + static_cast<std::uint64_t>(from),
                                b.blockBuffer.data(), static_cast<std::size_t>(want), got);
        if (err != 0) {
            fail(*t.memo, static_cast<std::uint16_t>(err), blockMessage(t, b.startBlock, op));
            return false;
        }
    }
    if (got > 0 && t.area->dbf.readHook) t.area->dbf.readHook(b.blockBuffer.data(), got);
    b.bufferedBlock = unit;
    b.pendingBytes = got;
    return true;
}

// Reads text bytes from `position` on; `got` < n at the end of the file.
bool readText(const Target& t, std::int64_t position, char* out, std::size_t n, std::size_t& got,
              const char* op) {
    BlobDescriptor& b = t.memo->blob;
    got = 0;
    if (b.blockBuffer.empty()) {
        const WinError err =
            t.memo->file.readAt(b.dataStart + static_cast<std::uint64_t>(position), out, n, got);
        if (err != 0)
            fail(*t.memo, static_cast<std::uint16_t>(err), blockMessage(t, b.startBlock, op));
        return err == 0;
    }
    while (got < n) {
        const std::int64_t at = position + static_cast<std::int64_t>(got);
        const std::int64_t unit = at / static_cast<std::int64_t>(kUnitSize);
        const std::size_t offset =
            static_cast<std::size_t>(at % static_cast<std::int64_t>(kUnitSize));
        if (!loadUnit(t, unit, op)) return false;
        if (b.pendingBytes <= offset) break;
        const std::size_t take = std::min(n - got, b.pendingBytes - offset);
        std::memcpy(out + got, b.blockBuffer.data() + offset, take);
        got += take;
    }
    return true;
}

bool writeText(const Target& t, std::int64_t position, const char* in, std::size_t n,
               const char* op) {
    BlobDescriptor& b = t.memo->blob;
    if (b.blockBuffer.empty()) {
        std::size_t done = 0;
        const WinError err =
            t.memo->file.writeAt(b.dataStart + static_cast<std::uint64_t>(position), in, n, done);
        if (err != 0) fail(*t.memo, writeCode(err), blockMessage(t, b.startBlock, op));
        return err == 0;
    }
    for (std::size_t done = 0; done < n;) {
        const std::int64_t at = position + static_cast<std::int64_t>(done);
        const std::int64_t unit = at / static_cast<std::int64_t>(kUnitSize);
        const std::size_t offset =
            static_cast<std::size_t>(at % static_cast<std::int64_t>(kUnitSize));
        if (!loadUnit(t, unit, op)) return false;
        const std::size_t take = std::min(n - done, kUnitSize - offset);
        std::memcpy(b.blockBuffer.data() + offset, in + done, take);
        b.pendingBytes = std::max(b.pendingBytes, offset + take);
        b.dirty = true;
        done += take;
    }
    return true;
}

// Finishes the area's open stream: a write gets its group header (when anything was written),
// gives up the memo lock and is flushed to disk.
void finishDescriptor(const Target& t) {
    MemoContext& m = *t.memo;
    BlobDescriptor& b = m.blob;
    if (b.open && b.mode == 2) {
        static constexpr const char* kOp = "DestroyBlobDescriptor";
        bool ok = flushUnit(t, "WriteBlobStream");
        if (ok && b.wroteAny) {
            std::uint8_t head[kGroupHeaderSize];
            if (m.layout == MemoLayout::FoxPro) {
                codec::putBe32(head, kFoxTextType);
                codec::putBe32(head + 4, static_cast<std::uint32_t>(b.written));
            } else {
                std::memcpy(head, kGroupMark.data(), kGroupMark.size());
                codec::putLe32(head + 4, static_cast<std::uint32_t>(b.written + kGroupHeaderSize));
            }
            std::size_t done = 0;
            if (m.file.writeAt(static_cast<std::uint64_t>(b.startBlock) * m.blockSize, head,
                               sizeof head, done) != 0) {
                fail(m, 29, nameMessage(m, "WriteGroupHeader()"));
                ok = false;
            }
            // Other programs append dBASE III and FoxPro memos at the header's next free block:
            // it must lie past this memo. (dBASE IV keeps 0x7FFFFFFF, set when the place was
            // taken.)
            if (ok && m.layout != MemoLayout::Dbase4) ok = setFirstFreeToEnd(t);
        }
        if (ok) {
            releaseLock(m, kOp, true);
            FlushFile(m.file);
        }
    }
    b = BlobDescriptor{};
}

// The text's length when it is open: the offset of the first 0x1A, or the end of the file.
std::int64_t findLength(const Target& t) {
    BlobDescriptor& b = t.memo->blob;
    const auto piece = std::make_unique_for_overwrite<char[]>(kMaxPiece);
    std::int64_t at = 0;
    for (;;) {
        std::size_t got = 0;
        if (!readText(t, at, piece.get(), kMaxPiece, got, "SeekBlobStream")) return -1;
        if (const void* p = std::memchr(piece.get(), kMemoEnd, got)) {
            at += static_cast<const char*>(p) - piece.get();
            break;
        }
        at += static_cast<std::int64_t>(got);
        if (got < kMaxPiece) break;
    }
    b.length = at;
    return at;
}

std::int32_t clampPosition(std::int64_t position) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(position, 0x7FFFFFFF));
}

// --- the line table ------------------------------------------------------------------------

// Splits memo text into the line table: a line ends at CR or at the soft break 0x8D, and an LF
// right after either belongs to the break; a longer line than kMaxLineLength goes on in the next
// line; lines past kMaxLines are dropped.
class LineSplitter {
  public:
    explicit LineSplitter(std::vector<MemoLine>& lines) : lines_(lines) {}
    bool full() const { return lines_.size() >= kMaxLines; }
    void feed(const char* p, std::size_t n) {
        std::size_t i = 0;
        while (i < n && !full()) {
            const char c = p[i];
            if (skipLf_) {
                skipLf_ = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            if (c == '\r' || c == kSoftBreak) {
                push(c == kSoftBreak);
                skipLf_ = true;
                ++i;
                continue;
            }
            if (current_.size() == kMaxLineLength) {
                push(false);
                continue;
            }
            // A run of plain text, up to the next break or as far as the line has room.
            const std::size_t stop = std::min(n, i + (kMaxLineLength - current_.size()));
            std::size_t j = i;
            while (j < stop && p[j] != '\r' && p[j] != kSoftBreak) ++j;
            current_.append(p + i, j - i);
            i = j;
        }
    }
    // The text after the last break is a line of its own unless it is empty.
    void finish() {
        if (!current_.empty() && !full()) push(false);
    }

  private:
    void push(bool soft) {
        lines_.push_back({std::move(current_), soft});
        current_.clear();
    }
    std::vector<MemoLine>& lines_;
    std::string current_;
    bool skipLf_ = false;
};

// Closes the current area's memo file (an open stream is finished first) and drops the context.
void closeCurrentMemo() {
    WorkArea* a = CurrentArea();
    MemoContext* m = a ? memoOf(*a) : nullptr;
    if (!m) return;
    if (m->blob.open) finishDescriptor({a, m});
    releaseLock(*m, "CloseMemofile", true);
    const WinError err = m->file.close();
    const std::string name = m->fileName;
    a->memo.reset();
    if (err != 0) SetEngineError(static_cast<std::uint16_t>(err), name + " [CloseMemofile]");
}

}  // namespace

// --- lent to the memo pack (memo_internal.h) -------------------------------------------------

namespace detail {

MemoContext* RequireMemo(const char* op) {
    return requireMemo(op).memo;
}

MemoContext* MemoOf(WorkArea& a) {
    return memoOf(a);
}

void FinishMemoStream(WorkArea& a) {
    MemoContext* m = memoOf(a);
    if (m && m->blob.open) finishDescriptor({&a, m});
}

void ReleaseMemoLock(MemoContext& m) {
    releaseLock(m, "", false);
}

void CreateMemoFileLike(const MemoContext& m, const std::string& fileName, const char* op,
                        platform::File& out) {
    createMemoFile(fileName, m.kind, m.blockSize, op, &out);
}

std::unique_ptr<MemoContext> OpenMemoOf(WorkArea& a, const char* op) {
    return openContext(a, a.dbf.fileName, op);
}

}  // namespace detail

// --- interface -----------------------------------------------------------------------------

void InitMemoUnit() {
    MemoHooks& hooks = engineHooks().memo;
    hooks.create = [](const std::string& tableFileName) { createForTable(tableFileName); };
    hooks.open = [](WorkArea& a) -> std::unique_ptr<AreaAttachment> {
        if (MemoContext* m = memoOf(a)) {
            SetEngineError(1007, m->fileName + " [USE]");
            return nullptr;
        }
        return openContext(a, a.dbf.fileName, "USE");
    };
    hooks.close = [] { closeCurrentMemo(); };
    hooks.pack = [] { PackMemofile(); };
    hooks.beforeRecordWrite = [](WorkArea& a) { noteReplacedPointers(a); };
    hooks.afterRecordWrite = [](WorkArea& a, bool written) { releaseReplacedMemos(a, written); };
}

void CreateMemofile(const std::string& fileName) {
    ClearEngineError();
    const EngineSettings& s = engineSettings();
    createMemoFile(fileName, s.memoVersionByte, s.memoBlockSize, "CreateMemofile", nullptr);
}

void OpenMemofile(const std::string& tableFileName) {
    ClearEngineError();
    WorkArea* a = CurrentArea();
    if (!a) {
        SetEngineError(215, " [USE]");
        return;
    }
    if (MemoContext* m = memoOf(*a)) {
        SetEngineError(1007, m->fileName + " [USE]");
        return;
    }
    if (std::unique_ptr<MemoContext> m = openContext(*a, tableFileName, "USE"))
        a->memo = std::move(m);
}

void CloseMemofile() {
    ClearEngineError();
    if (!CurrentArea()) {
        SetEngineError(215, " [CloseMemofile]");
        return;
    }
    closeCurrentMemo();
}

std::uint8_t GetMemoType() {
    ClearEngineError();
    const Target t = requireMemo("GetMemoType");
    return t ? t.memo->kind : 0;
}

std::int32_t CreateBlobDescriptor(bool translate, std::int32_t block, int mode) {
    ClearEngineError();
    static constexpr const char* kOp = "CreateBlobDescriptor";
    const Target t = requireMemo(kOp);
    if (!t) return 0;
    MemoContext& m = *t.memo;
    // One stream per area: one still open is finished first.
    if (m.blob.open) finishDescriptor(t);
    if (failed()) return 0;
    m.blob = BlobDescriptor{};
    BlobDescriptor& b = m.blob;
    if (hasHooks(*t.area)) b.blockBuffer.assign(kUnitSize, 0);
    b.translation = translate ? MemoTranslation::Decide : MemoTranslation::Off;

    if (mode == 1) {
        b.mode = 1;
        if (block == 0) {  // no memo: an empty text
            b.length = 0;
            b.open = true;
            return 0;
        }
        MemoSpan span;
        if (!locateMemo(t, block, kOp, span)) {
            m.blob = BlobDescriptor{};
            return 0;
        }
        b.dataStart = span.dataStart;
        b.length = span.length;
        b.headerSize = span.headerSize;
        b.startBlock = static_cast<std::int32_t>(span.block);
        b.open = true;
        return block;
    }
    if (mode != 2) {
        m.blob = BlobDescriptor{};
        SetEngineError(220, blockMessage(t, block, kOp));
        return 0;
    }

    std::uint64_t end = 0;
    if (!lockPadAndSeekEof(t, kOp, end)) {
        m.blob = BlobDescriptor{};
        return 0;
    }
    const auto endBlock = static_cast<std::uint32_t>(end / m.blockSize);
    std::uint32_t start = endBlock;
    // The new memo goes at the end of the file; the old one (at `block`) stays as it is until the
    // record is written with the new block (releaseReplacedMemos gives its blocks back then). Its
    // blocks are counted as given up now, as the line-oriented write counts those GetMemo read.
    if (m.layout == MemoLayout::Dbase4) {
        OwnGroup old;
        if ((verifyOwnGroup(t, block, end, old) && !addToGivenUp(t, old.blocks)) ||
            !allocate(t, endBlock, 0, kOp, start)) {
            m.blob = BlobDescriptor{};
            return 0;
        }
    }
    b.mode = 2;
    b.startBlock = static_cast<std::int32_t>(start);
    b.headerSize = kGroupHeaderSize;
    b.dataStart = static_cast<std::uint64_t>(start) * m.blockSize + kGroupHeaderSize;
    b.length = -1;
    b.open = true;
    return m.layout == MemoLayout::Dbase3 ? -b.startBlock : b.startBlock;
}

std::int32_t ReadBlobStream(void* buffer, std::int32_t count) {
    ClearEngineError();
    static constexpr const char* kOp = "ReadBlobStream";
    const Target t = requireMemo(kOp);
    if (!t) return 0;
    BlobDescriptor& b = t.memo->blob;
    if (!b.open || b.mode != 1 || count <= 0 || buffer == nullptr) return 0;
    // The end of the file cuts the count too: a read there comes back short.
    std::int64_t want = count;
    if (b.length >= 0) want = std::min(want, b.length - b.position);
    if (want <= 0) return 0;

    char* out = static_cast<char*>(buffer);
    std::int64_t delivered = 0;
    while (delivered < want) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::int64_t>(kMaxPiece, want - delivered));
        char* p = out + delivered;
        std::size_t got = 0;
        if (!readText(t, b.position, p, piece, got, kOp)) return 0;
        bool ended = got < piece;
        if (b.length < 0) {
            if (const void* end = std::memchr(p, kMemoEnd, got)) {
                got = static_cast<std::size_t>(static_cast<const char*>(end) - p);
                b.length = b.position + static_cast<std::int64_t>(got);
                ended = true;
            }
        }
        if (translateNow(b.translation, p, got)) platform::oemToAnsi(p, got);
        b.position += static_cast<std::int64_t>(got);
        delivered += static_cast<std::int64_t>(got);
        if (ended) break;
    }
    return static_cast<std::int32_t>(delivered);
}

std::int32_t WriteBlobStream(void* buffer, std::int32_t count) {
    ClearEngineError();
    static constexpr const char* kOp = "WriteBlobStream";
    const Target t = requireMemo(kOp);
    if (!t) return 0;
    MemoContext& m = *t.memo;
    BlobDescriptor& b = m.blob;
    if (!b.open || b.mode != 2 || count <= 0 || buffer == nullptr) return 0;
    std::int64_t want = std::min<std::int64_t>(count, kMaxTextLength - b.position);
    if (b.length >= 0) want = std::min(want, b.length - b.position);
    if (want <= 0) return 0;

    char* in = static_cast<char*>(buffer);
    for (std::int64_t done = 0; done < want;) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::int64_t>(kMaxPiece, want - done));
        char* p = in + done;
        if (translateNow(b.translation, p, piece)) platform::ansiToOem(p, piece);
        if (!writeText(t, b.position, p, piece, kOp)) {
            // The stream is given up; its lock went with the error.
            m.blob = BlobDescriptor{};
            return 0;
        }
        b.position += static_cast<std::int64_t>(piece);
        b.written = std::max(b.written, b.position);
        b.wroteAny = true;
        done += static_cast<std::int64_t>(piece);
    }
    return static_cast<std::int32_t>(want);
}

std::int32_t SeekBlobStream(std::int32_t offset, int origin) {
    ClearEngineError();
    const Target t = requireMemo("SeekBlobStream");
    if (!t) return 0;
    BlobDescriptor& b = t.memo->blob;
    if (!b.open) return 0;
    std::int64_t base = 0;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = b.position;
            break;
        case 2:
            if (b.mode == 2)
                base = b.written;
            else
                base = b.length >= 0 ? b.length : findLength(t);
            if (base < 0) return clampPosition(b.position);
            break;
        default:
            return clampPosition(b.position);
    }
    b.position = std::max<std::int64_t>(0, base + offset);
    return clampPosition(b.position);
}

void DestroyBlobDescriptor() {
    ClearEngineError();
    const Target t = requireMemo("DestroyBlobDescriptor");
    if (t) finishDescriptor(t);
}

void AbandonBlobDescriptor() {
    WorkArea* a = CurrentArea();
    MemoContext* m = a ? memoOf(*a) : nullptr;
    if (!m) return;
    if (m->blob.open && m->blob.mode == 2) releaseLock(*m, "AbandonBlobDescriptor", false);
    m->blob = BlobDescriptor{};
}

// --- line-oriented interface ---------------------------------------------------------------

std::vector<MemoLine>& MemoLines() {
    static std::vector<MemoLine> lines;
    return lines;
}

void GetMemo(std::int32_t block) {
    ClearEngineError();
    static constexpr const char* kOp = "GetMemo";
    std::vector<MemoLine>& lines = MemoLines();
    lines.clear();
    const Target t = requireMemo(kOp);
    if (!t) return;
    MemoContext& m = *t.memo;
    m.blocksReadByGetMemo = 0;
    if (block == 0) return;
    MemoSpan span;
    if (!locateMemo(t, block, kOp, span)) return;
    std::uint64_t size = 0;
    if (!fileSize(t, size, blockMessage(t, span.block, kOp))) return;

    LineSplitter splitter(lines);
    std::int64_t remaining =
        span.length >= 0 ? span.length : static_cast<std::int64_t>(size - span.dataStart);
    std::uint64_t at = span.dataStart;
    std::uint64_t scanned = 0;
    // Read in pieces no larger than the text (a short note needs no large buffer), and no larger
    // than kCopyChunk whatever its length field says.
    const std::size_t chunkSize =
        static_cast<std::size_t>(std::clamp<std::int64_t>(remaining, 1, kCopyChunk));
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
    while (remaining > 0 && !splitter.full()) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(remaining, chunkSize));
        std::size_t got = 0;
        if (const WinError err = m.file.readAt(at, chunk.get(), want, got); err != 0) {
            lines.clear();
            fail(m, static_cast<std::uint16_t>(err), blockMessage(t, span.block, kOp));
            return;
        }
        if (got == 0) break;
        std::size_t text = got;
        bool ended = false;
        if (span.length < 0) {
            if (const void* end = std::memchr(chunk.get(), kMemoEnd, got)) {
                text = static_cast<std::size_t>(static_cast<const char*>(end) - chunk.get());
                got = text + 1;
                ended = true;
            }
        }
        splitter.feed(chunk.get(), text);
        scanned += got;
        at += got;
        remaining -= static_cast<std::int64_t>(got);
        if (ended) break;
    }
    splitter.finish();
    m.blocksReadByGetMemo =
        static_cast<std::uint32_t>(roundUp(span.headerSize + scanned, m.blockSize) / m.blockSize);
}

namespace {

// Stores a whole text as a new memo to replace the one at `oldBlock`, in the file's own layout
// (a group header for dBASE IV and FoxPro, the end byte for dBASE III), in free space: the old
// memo is not touched (its blocks are given back once the record is written with the new block).
// The new block number.
std::int32_t storeText(const Target& t, std::int32_t oldBlock, std::string text, const char* kOp) {
    MemoContext& m = *t.memo;
    // An empty text is no memo: the record gets 0, a blank pointer in the file.
    if (text.empty()) return 0;
    if (m.layout == MemoLayout::Dbase3) text += kMemoEnd;
    if (text.size() > static_cast<std::size_t>(kMaxTextLength)) {
        SetEngineError(1004, blockMessage(t, oldBlock, kOp));
        return 0;
    }

    const std::uint64_t needed = text.size() + kGroupHeaderSize + m.blockSize;
    const std::int64_t freeKb = platform::diskFreeKB(folderOf(m.fileName));
    if (freeKb >= 0 && static_cast<std::uint64_t>(freeKb) * 1024 < needed) {
        fail(m, 1004, blockMessage(t, oldBlock, kOp));
        return 0;
    }
    const bool tookLock = !m.locked;
    std::uint64_t end = 0;
    if (!lockPadAndSeekEof(t, kOp, end)) return 0;
    const auto endBlock = static_cast<std::uint32_t>(end / m.blockSize);
    std::uint32_t start = endBlock;
    std::string bytes;
    const auto length = static_cast<std::uint32_t>(text.size());
    switch (m.layout) {
        case MemoLayout::Dbase4: {
            const std::uint64_t n64 = (std::uint64_t{length} + kGroupHeaderSize) / m.blockSize + 1;
            if (n64 >= kOpenLengthLink) {
                fail(m, 1004, blockMessage(t, oldBlock, kOp));
                return 0;
            }
            // Never in place: the old memo stays whole until the record points elsewhere.
            if (!allocate(t, endBlock, static_cast<std::uint32_t>(n64), kOp, start)) return 0;
            bytes.assign(kGroupMark.begin(), kGroupMark.end());
            bytes.resize(kGroupHeaderSize);
            codec::putLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4,
                           length + static_cast<std::uint32_t>(kGroupHeaderSize));
            break;
        }
        case MemoLayout::FoxPro:
            bytes.resize(kGroupHeaderSize);
            codec::putBe32(reinterpret_cast<std::uint8_t*>(bytes.data()), kFoxTextType);
            codec::putBe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4, length);
            break;
        case MemoLayout::Dbase3:
            break;
    }
    bytes += text;
    std::size_t done = 0;
    if (const WinError err = m.file.writeAt(static_cast<std::uint64_t>(start) * m.blockSize,
                                            bytes.data(), bytes.size(), done);
        err != 0) {
        fail(m, err == platform::kErrDiskFull ? 1004 : 29, nameMessage(m, kOp));
        return 0;
    }
    if (!setFirstFreeToEnd(t) || !addToGivenUp(t, m.blocksReadByGetMemo)) return 0;
    m.blocksReadByGetMemo = 0;
    if (tookLock) releaseLock(m, kOp, true);
    // On the disk before any record can point at it.
    FlushFile(m.file);
    if (failed()) return 0;
    return static_cast<std::int32_t>(start);
}

}  // namespace

std::int32_t EditMemo_CloseMemo(std::int32_t oldBlock) {
    ClearEngineError();
    static constexpr const char* kOp = "EditMemo/CloseMemo";
    const Target t = requireMemo(kOp);
    if (!t) return 0;
    const std::vector<MemoLine>& lines = MemoLines();
    if (lines.size() > kMaxLines) {
        SetEngineError(101, nameMessage(*t.memo, kOp));
        return 0;
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i].text;
        if (i + 1 < lines.size()) text += lines[i].softBreak ? "\x8D\n" : "\r\n";
    }
    return storeText(t, oldBlock, std::move(text), kOp);
}

std::int32_t WriteMemoText(std::int32_t oldBlock, std::string text, bool translate) {
    ClearEngineError();
    static constexpr const char* kOp = "WriteMemoText";
    const Target t = requireMemo(kOp);
    if (!t) return 0;
    if (translate) platform::ansiToOem(text.data(), text.size());
    // dBASE III itself ends a memo with two end bytes, and some readers look for both; ours stop
    // at the first, which storeText adds.
    if (t.memo->layout == MemoLayout::Dbase3 && !text.empty()) text += kMemoEnd;
    return storeText(t, oldBlock, std::move(text), kOp);
}

void AssignMemo(MemoTextFile& file, std::uint8_t* memoSlot) {
    file = MemoTextFile{};
    file.slot_ = memoSlot;
}

void MemoTextFile::reset() {
    mode_ = Mode::Closed;
    next_ = 0;
    if (!slot_) {
        SetEngineError(102, " [AssignMemo]");
        return;
    }
    GetMemo(codec::loadUnaligned<std::int32_t>(slot_));
    if (!failed()) mode_ = Mode::Reading;
}

bool MemoTextFile::readLine(std::string& line) {
    const std::vector<MemoLine>& lines = MemoLines();
    if (mode_ != Mode::Reading || next_ >= lines.size()) return false;
    line = lines[next_++].text;
    return true;
}

void MemoTextFile::rewrite() {
    mode_ = Mode::Closed;
    if (!slot_) {
        SetEngineError(102, " [AssignMemo]");
        return;
    }
    MemoLines().clear();
    pending_.clear();
    skipLf_ = softPending_ = failed_ = false;
    mode_ = Mode::Writing;
}

void MemoTextFile::endLine(bool soft) {
    std::vector<MemoLine>& lines = MemoLines();
    if (lines.size() == kMaxLines) {
        failed_ = true;
        SetEngineError(101, "More than 1024 lines [EditMemo/CloseMemo]");
        return;
    }
    lines.push_back({std::move(pending_), soft});
    pending_.clear();
}

void MemoTextFile::addChar(char c) {
    if (pending_.size() == kMaxLineLength) endLine(false);
    if (!failed_) pending_ += c;
}

void MemoTextFile::write(std::string_view text) {
    if (mode_ != Mode::Writing) return;
    for (const char c : text) {
        if (failed_) return;
        if (softPending_) {
            softPending_ = false;
            if (c == '\n') {
                endLine(true);
                continue;
            }
            addChar(kSoftBreak);
        }
        if (skipLf_) {
            skipLf_ = false;
            if (c == '\n') continue;
        }
        if (c == '\r') {
            endLine(false);
            skipLf_ = true;
        } else if (c == '\n') {
            endLine(false);
        } else if (c == kSoftBreak) {
            softPending_ = true;
        } else {
            addChar(c);
        }
    }
}

void MemoTextFile::writeLine(std::string_view line) {
    write(line);
    write("\r\n");
}

void MemoTextFile::close() {
    if (mode_ == Mode::Writing && !failed_) {
        if (softPending_) addChar(kSoftBreak);
        softPending_ = false;
        if (!pending_.empty() && !failed_) endLine(false);
        if (!failed_) {
            const std::int32_t block =
                EditMemo_CloseMemo(codec::loadUnaligned<std::int32_t>(slot_));
            if (!failed()) codec::storeUnaligned(slot_, block);
        }
    }
    mode_ = Mode::Closed;
    next_ = 0;
}

}  // namespace qx
