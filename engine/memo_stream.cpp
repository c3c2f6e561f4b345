// The blob streams: one stream per work area that reads a memo, or writes a new one, piece by
// piece (CreateBlobDescriptor .. DestroyBlobDescriptor).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/memo_file.h"
#include "engine/workarea.h"
#include "platform/codepage.h"

namespace qx {
namespace {

using platform::WinError;
using namespace detail;

// The engine's own limits.
constexpr std::size_t kMaxPiece = 32767;  // bytes moved (and translated) at a time
constexpr std::size_t kUnitSize = 512;    // of the block buffer

bool failed() {
    return EngineErrorCode() != 0;
}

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
bool flushUnit(const MemoTarget& t, const char* op) {
    BlobDescriptor& b = t.memo->blob;
    if (!b.dirty) return true;
    b.dirty = false;
    std::vector<char> out(b.blockBuffer.begin(),
                          b.blockBuffer.begin() + static_cast<std::ptrdiff_t>(b.pendingBytes));
    if (t.area->dbf.writeHook && !out.empty()) t.area->dbf.writeHook(out.data(), out.size());
    std::size_t done = 0;
    const std::uint64_t at = b.dataStart + static_cast<std::uint64_t>(b.bufferedBlock) * kUnitSize;
    if (const WinError err = t.memo->file.writeAt(at, out.data(), out.size(), done); err != 0) {
        FailMemo(*t.memo, MemoWriteCode(err), MemoBlockMessage(t, b.startBlock, op));
        return false;
    }
    return true;
}

// Brings unit `unit` of the text into the block buffer, through the read hook: the bytes the
// text holds there (its known length, what was written so far, or up to the end of the file).
bool loadUnit(const MemoTarget& t, std::int64_t unit, const char* op) {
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
            FailMemo(*t.memo, static_cast<std::uint16_t>(err),
                     MemoBlockMessage(t, b.startBlock, op));
            return false;
        }
    }
    if (got > 0 && t.area->dbf.readHook) t.area->dbf.readHook(b.blockBuffer.data(), got);
    b.bufferedBlock = unit;
    b.pendingBytes = got;
    return true;
}

// Reads text bytes from `position` on; `got` < n at the end of the file.
bool readText(const MemoTarget& t, std::int64_t position, char* out, std::size_t n,
              std::size_t& got, const char* op) {
    BlobDescriptor& b = t.memo->blob;
    got = 0;
    if (b.blockBuffer.empty()) {
        const WinError err =
            t.memo->file.readAt(b.dataStart + static_cast<std::uint64_t>(position), out, n, got);
        if (err != 0)
            FailMemo(*t.memo, static_cast<std::uint16_t>(err),
                     MemoBlockMessage(t, b.startBlock, op));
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

bool writeText(const MemoTarget& t, std::int64_t position, const char* in, std::size_t n,
               const char* op) {
    BlobDescriptor& b = t.memo->blob;
    if (b.blockBuffer.empty()) {
        std::size_t done = 0;
        const WinError err =
            t.memo->file.writeAt(b.dataStart + static_cast<std::uint64_t>(position), in, n, done);
        if (err != 0) FailMemo(*t.memo, MemoWriteCode(err), MemoBlockMessage(t, b.startBlock, op));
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
void finishDescriptor(const MemoTarget& t) {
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
                FailMemo(m, 29, MemoNameMessage(m, "WriteGroupHeader()"));
                ok = false;
            }
            // Other programs append dBASE III and FoxPro memos at the header's next free block:
            // it must lie past this memo. (dBASE IV keeps 0x7FFFFFFF, set when the place was
            // taken.)
            if (ok && m.layout != MemoLayout::Dbase4) ok = SetFirstFreeToEnd(t);
        }
        if (ok) {
            ReleaseMemoLock(m, kOp, true);
            FlushFile(m.file);
        }
    }
    b = BlobDescriptor{};
}

// The text's length when it is open: the offset of the first 0x1A, or the end of the file.
std::int64_t findLength(const MemoTarget& t) {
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

}  // namespace

void detail::FinishMemoStream(WorkArea& a) {
    MemoContext* m = MemoOf(a);
    if (m && m->blob.open) finishDescriptor({&a, m});
}

// --- interface -----------------------------------------------------------------------------------

std::int32_t CreateBlobDescriptor(bool translate, std::int32_t block, int mode) {
    ClearEngineError();
    static constexpr const char* kOp = "CreateBlobDescriptor";
    const MemoTarget t = RequireMemo(kOp);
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
        if (!LocateMemo(t, block, kOp, span)) {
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
        SetEngineError(220, MemoBlockMessage(t, block, kOp));
        return 0;
    }

    std::uint64_t end = 0;
    if (!LockPadAndSeekEof(t, kOp, end)) {
        m.blob = BlobDescriptor{};
        return 0;
    }
    const auto endBlock = static_cast<std::uint32_t>(end / m.blockSize);
    std::uint32_t start = endBlock;
    // The new memo goes at the end of the file; the old one (at `block`) stays as it is until the
    // record is written with the new block (ReleaseReplacedMemos gives its blocks back then). Its
    // blocks are counted as given up now, as the line-oriented write counts those GetMemo read.
    if (m.layout == MemoLayout::Dbase4) {
        OwnGroup old;
        if ((VerifyOwnGroup(t, block, end, old) && !AddToGivenUp(t, old.blocks)) ||
            !AllocateBlocks(t, endBlock, 0, kOp, start)) {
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
    const MemoTarget t = RequireMemo(kOp);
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
    const MemoTarget t = RequireMemo(kOp);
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
    const MemoTarget t = RequireMemo("SeekBlobStream");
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
    const MemoTarget t = RequireMemo("DestroyBlobDescriptor");
    if (t) finishDescriptor(t);
}

void AbandonBlobDescriptor() {
    WorkArea* a = CurrentArea();
    MemoContext* m = a ? MemoOf(*a) : nullptr;
    if (!m) return;
    if (m->blob.open && m->blob.mode == 2) ReleaseMemoLock(*m, "AbandonBlobDescriptor", false);
    m->blob = BlobDescriptor{};
}

}  // namespace qx
