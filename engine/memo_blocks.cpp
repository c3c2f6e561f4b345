// The blocks of a memo file: taking blocks for a new memo (a group of the dBASE IV free chain, or
// the end of the file) and giving back those of a memo that a record no longer points at.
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
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/memo_check.h"
#include "engine/memo_file.h"
#include "engine/workarea.h"

namespace qx {
namespace {

using platform::WinError;
using namespace detail;

// The engine's own limits.
constexpr int kMaxChainLinks = 100;
// The most a new memo is put past the end of the file, over the bytes a memo cut short claims.
constexpr std::uint64_t kMaxClaimSkip = 16 << 20;

bool failed() {
    return EngineErrorCode() != 0;
}

// --- the dBASE IV free chain ---------------------------------------------------------------------

struct FreeGroup {
    std::uint32_t next = 0;
    std::uint32_t count = 0;
    bool used = false;  // a live memo's group header, not a free group
};

bool readFreeGroup(const MemoTarget& t, std::uint32_t block, FreeGroup& g) {
    MemoContext& m = *t.memo;
    std::uint8_t b[kGroupHeaderSize];
    std::size_t got = 0;
    const WinError err =
        m.file.readAt(static_cast<std::uint64_t>(block) * m.blockSize, b, sizeof b, got);
    if (err != 0 || got < sizeof b) {
        FailMemo(m, 30, MemoNameMessage(m, "ReadGroupHeader()"));
        return false;
    }
    g.used = std::memcmp(b, kGroupMark.data(), kGroupMark.size()) == 0;
    g.next = codec::getLe32(b);
    g.count = codec::getLe32(b + 4);
    return true;
}

bool writeFreeGroup(const MemoTarget& t, std::uint32_t block, std::uint32_t next,
                    std::uint32_t count) {
    MemoContext& m = *t.memo;
    std::uint8_t b[kGroupHeaderSize];
    codec::putLe32(b, next);
    codec::putLe32(b + 4, count);
    std::size_t done = 0;
    if (m.file.writeAt(static_cast<std::uint64_t>(block) * m.blockSize, b, sizeof b, done) != 0) {
        FailMemo(m, 29, MemoNameMessage(m, "WriteGroupHeader()"));
        return false;
    }
    return true;
}

// A link is the header's first-free field (offset 0) or a free group's next field.
bool writeLink(const MemoTarget& t, std::uint64_t linkAt, std::uint32_t value) {
    return WriteMemoField(t, linkAt, value,
                          linkAt == kFirstFreeOffset ? "MainHeaderWrite()" : "WriteGroupHeader()");
}

void chainCorrupt(const MemoTarget& t, std::uint32_t block, const char* op) {
    FailMemo(*t.memo, 1003, MemoBlockMessage(t, block, op));
}

// Gives `blocks` blocks from `start` back to the free chain, linked in ascending order. While
// the chain is empty (the first free block is the end of the file) nothing is recorded and the
// blocks stay unused until the file is packed. A chain that does not ascend, or one whose groups
// would overlap the given-back blocks, is corrupt (1003) and nothing is written.
bool giveBack(const MemoTarget& t, std::uint32_t endBlock, std::uint32_t start,
              std::uint32_t blocks, const char* op) {
    if (blocks == 0) return true;
    MemoContext& m = *t.memo;
    std::uint32_t cur = 0;
    if (!ReadMemoField(t, kFirstFreeOffset, cur, "ReadGroupHeader()")) return false;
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
    bool load(const MemoTarget& t, std::uint64_t size, std::uint64_t below = UINT64_MAX) {
        std::vector<detail::MemoPointer> pointers;
        std::string error;
        if (!detail::ReadMemoPointers(*t.area, pointers, error)) {
            FailMemo(*t.memo, 213, error);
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

// --- what records point at -----------------------------------------------------------------------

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

// The furthest file offset that the group of a record's memo starting inside the file claims by
// its length (0: none claims past the file's `size`). Only grouped memos claim bytes: a text
// without header runs to its 0x1A, wherever that is. Memos written whole never claim past the
// end, so once none does, only a file that shrank (was cut short) needs looking at again.
bool claimedEnd(const MemoTarget& t, std::uint64_t size, std::uint64_t& claims) {
    claims = 0;
    std::vector<detail::MemoPointer> pointers;
    std::string error;
    if (!detail::ReadMemoPointers(*t.area, pointers, error)) {
        FailMemo(*t.memo, 213, error);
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

}  // namespace

namespace detail {

// Takes n blocks for a new memo (n == 0: an open length) and returns their first block.
//
// The chain is walked from the header, at most kMaxChainLinks groups: the first group of at
// least n blocks is taken, its surplus staying in the chain as a group of its own. The walk stops
// at a link that points at or past the end of the file or at a live group, and at once for an
// open length; the memo then goes at the end of the file, and the link where the walk stopped
// (the header's, after too many links) is set past it: to the end block + n, or to 0x7FFFFFFF
// for an open length, whose end nobody knows yet. A group of the chain that some record's memo
// reaches into counts as a live group.
bool AllocateBlocks(const MemoTarget& t, std::uint32_t endBlock, std::uint32_t n, const char* op,
                    std::uint32_t& start) {
    MemoContext& m = *t.memo;
    std::uint64_t linkAt = kFirstFreeOffset;
    if (n != 0) {
        std::uint32_t cur = 0;
        std::uint32_t prev = 0;
        LiveMemos live;
        if (!ReadMemoField(t, kFirstFreeOffset, cur, "ReadGroupHeader()")) return false;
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
        FailMemo(m, 1004, MemoBlockMessage(t, endBlock, op));
        return false;
    }
    // A link that already holds its value is left alone: after one streamed write the header
    // holds 0x7FFFFFFF, and rewriting it for every memo would give each flush a second place
    // on the disk to write.
    const std::uint32_t link = n == 0 ? kOpenLengthLink : endBlock + n;
    std::uint32_t current = 0;
    if (!ReadMemoField(t, linkAt, current, "ReadGroupHeader()")) return false;
    if (current != link && !writeLink(t, linkAt, link)) return false;
    start = endBlock;
    return true;
}

bool VerifyOwnGroup(const MemoTarget& t, std::int32_t pointer, std::uint64_t size, OwnGroup& own) {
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
    own.reach = RoundUp(length, m.blockSize) / m.blockSize;
    return true;
}

void NoteReplacedPointers(WorkArea& a) {
    MemoContext* m = MemoOf(a);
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

void ReleaseReplacedMemos(WorkArea& a, bool written) {
    static constexpr const char* kOp = "Replace";
    MemoContext* m = MemoOf(a);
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
    const MemoTarget t{&a, m};
    if (!LockMemo(t, kOp)) return;
    std::uint64_t size = 0;
    if (!MemoFileSize(t, size, MemoNameMessage(*m, kOp))) return;
    const auto endBlock = static_cast<std::uint32_t>(
        std::max(RoundUp(size, m->blockSize), std::uint64_t{m->firstDataBlock} * m->blockSize) /
        m->blockSize);
    std::vector<OwnGroup> groups;
    std::uint64_t below = 0;
    for (const std::int32_t block : gone) {
        OwnGroup own;
        if (VerifyOwnGroup(t, block, size, own) && own.reach <= endBlock - own.block) {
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
    ReleaseMemoLock(*m, kOp, false);
}

bool LockPadAndSeekEof(const MemoTarget& t, const char* op, std::uint64_t& end) {
    MemoContext& m = *t.memo;
    if (!LockMemo(t, op)) return false;
    std::uint64_t size = 0;
    if (!MemoFileSize(t, size, MemoNameMessage(m, op))) return false;
    if (m.layout == MemoLayout::Dbase3 && size == kDbase3NewFileSize) {
        end = kDbase3BlockSize;
        return true;
    }
    end = std::max(RoundUp(size, m.blockSize),
                   static_cast<std::uint64_t>(m.firstDataBlock) * m.blockSize);
    // A record's memo whose group the file holds only in part (a file cut short) claims the bytes
    // its length reaches: the new memo goes past them (when they are not too many), so that the
    // cut memo never reads as another's text.
    if (m.claimsClearAt == 0 || size < m.claimsClearAt) {
        std::uint64_t claims = 0;
        if (!claimedEnd(t, size, claims)) return false;
        if (claims > end && claims - end <= kMaxClaimSkip) end = RoundUp(claims, m.blockSize);
        m.claimsClearAt = claims == 0 ? size : 0;
    }
    // Block numbers must stay below 0x7FFFFFFF, which marks an open length.
    if (end / m.blockSize >= kOpenLengthLink) {
        FailMemo(m, 1004, MemoNameMessage(m, op));
        return false;
    }
    if (end > size) {
        const std::vector<char> zeros(std::min<std::uint64_t>(end - size, kCopyChunk), 0);
        for (std::uint64_t at = size; at < end;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), end - at));
            std::size_t done = 0;
            if (const WinError err = m.file.writeAt(at, zeros.data(), n, done); err != 0) {
                FailMemo(m, MemoWriteCode(err), MemoNameMessage(m, op));
                return false;
            }
            at += n;
        }
    }
    return true;
}

}  // namespace detail
}  // namespace qx
