/*
 * Finds which blocks the records of a table point at, measures the memo at each pointer, and
 * reports where pointers, memos and free space contradict each other. ReadMemoPointers collects
 * the pointers from the table file and ExamineMemo turns one of them into a place in the memo
 * file; the block allocation code relies on both. CheckMemoFile runs them in turn, sorts the
 * resulting extents to find shared blocks, then compares them with the header's next free block or
 * the dBASE IV free chain. Damage is returned as text, while the engine error is set only when the
 * check itself cannot go on. The code only reads the two files and takes no lock itself.
 */
#include "engine/memo_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/codec.h"
#include "engine/dbf.h"
#include "engine/error.h"
#include "engine/memo.h"
#include "engine/memo_format.h"
#include "engine/workarea.h"

namespace qx {
namespace {

using namespace detail;

constexpr std::size_t kReadChunk = 1 << 16;

// Rounds up, so a partly filled block counts as occupied: with blocks of 512 bytes, 513 bytes give
// 2 and 0 bytes give 0. The block size must not be 0.
std::uint64_t blocksOf(std::uint64_t bytes, std::uint32_t blockSize) {
    return (bytes + blockSize - 1) / blockSize;
}

// Blanks around a decimal number, or blanks alone.
bool wellFormedNumber(std::string_view text) {
    text = codec::trimBlanks(text);
    if (text.empty()) return true;
    // One sign is allowed and digits must follow it: "-12" passes, while "-" and "1 2" do not.
    if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string n(std::uint64_t value) {
    return std::to_string(value);
}

// Searches a dBASE III text for its end mark from `offset` up to `limit`: the offset just past
// the mark, or `limit` when there is none before it (`ended` false).
std::uint64_t findEnd(MemoContext& m, std::uint64_t offset, std::uint64_t limit, bool& ended,
                      bool& readFailed) {
    ended = readFailed = false;
    std::vector<char> chunk(kReadChunk);
    for (std::uint64_t at = offset; at < limit;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - at));
        std::size_t got = 0;
        if (m.file.readAt(at, chunk.data(), want, got) != 0) {
            readFailed = true;
            // The offset reached so far lets the caller still count the blocks that were read.
            return at;
        }
        if (got == 0) return at;
        if (const void* p = std::memchr(chunk.data(), kMemoEnd, got)) {
            ended = true;
            // The mark belongs to the text: for a text at offset 1024 whose mark is its tenth
            // byte, this returns 1034.
            return at + static_cast<std::uint64_t>(static_cast<const char*>(p) - chunk.data()) + 1;
        }
        // Moves on by what was read, not by what was asked for, so a short read leaves no gap in
        // the search.
        at += got;
    }
    return limit;
}

}  // namespace

namespace detail {

// Lists the pointers of all records, deleted ones included, as the table file holds them now; a
// change still held only in the record buffer is not seen. After a failure `out` may hold part of
// the list and must not be used.
bool ReadMemoPointers(WorkArea& a, std::vector<MemoPointer>& out, std::string& error) {
    out.clear();
    DbfDescriptor& d = a.dbf;
    std::vector<std::size_t> memoFields;
    for (std::size_t i = 0; i < d.fields.size(); ++i)
        if (d.fields[i].type == 'M') memoFields.push_back(i);
    // A record length of 0 must stop here, because the record count below divides by it.
    if (memoFields.empty() || d.recordLength == 0) return true;
    const auto unreadable = [&] {
        error = "File:  " + d.fileName + "  [GetDbfRecord]";
        return false;
    };
    std::uint64_t size = 0;
    if (d.file.size(size) != 0) return unreadable();
    // The count comes from the file's size, not from the header, and a cut-off last record is
    // dropped: 1003 bytes after the header with records of 50 bytes give 20. The cap keeps record
    // numbers within 32 signed bits.
    const std::uint64_t count = std::min<std::uint64_t>(
        size > d.headerLength ? (size - d.headerLength) / d.recordLength : 0, 0x7FFFFFFF);
    const std::size_t length = d.recordLength;
    // Chunks hold whole records, so no field is split between two reads; a record longer than the
    // chunk size is read alone.
    const std::size_t perChunk = std::max<std::size_t>(1, kReadChunk / length);
    std::vector<char> chunk(perChunk * length);
    for (std::uint64_t first = 0; first < count; first += perChunk) {
        const std::size_t records =
            static_cast<std::size_t>(std::min<std::uint64_t>(perChunk, count - first));
        std::size_t got = 0;
        if (d.file.readAt(d.headerLength + first * length, chunk.data(), records * length, got) !=
                0 ||
            got < records * length)
            return unreadable();
        for (std::size_t i = 0; i < records; ++i) {
            char* record = chunk.data() + i * length;
            // The hook has to run before the fields are parsed. It gets the record without its
            // first byte, the deletion flag, just as NoteReplacedPointers calls it.
            if (d.readHook) d.readHook(record + 1, length - 1);
            for (const std::size_t f : memoFields) {
                const DbfField& field = d.fields[f];
                const std::string_view text(record + field.offset, field.length);
                MemoPointer p;
                p.record = static_cast<std::int32_t>(first + i + 1);
                p.field = f;
                p.block = codec::parseInteger(text);
                p.wellFormed = wellFormedNumber(text);
                // A malformed pointer is kept even if it parses as 0, so that CheckMemoFile can
                // report it; the allocation code skips block 0.
                if (p.block != 0 || !p.wellFormed) out.push_back(p);
            }
        }
    }
    return true;
}

// Measures one memo from its header, or from its end mark if it is a dBASE III text without
// header. An empty `problem` means nothing wrong was found. `scanLimit` is a file offset that
// bounds only the search for the end mark.
MemoPlace ExamineMemo(MemoContext& m, std::uint64_t size, std::int32_t pointer,
                      std::uint64_t scanLimit) {
    MemoPlace place;
    // Widened before the sign is turned, since -2147483648 has no positive counterpart in 32 bits.
    const std::uint64_t b = pointer < 0
                                ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(pointer))
                                : static_cast<std::uint64_t>(pointer);
    const std::uint32_t bs = m.blockSize;
    place.first = b;
    if (b < m.firstDataBlock) {
        place.problem = "lies in the header of the memo file";
        return place;
    }
    const std::uint64_t offset = b * bs;
    // As the reader sees it: a memo needs at least one byte after its first.
    if (size == 0 || offset >= size - 1) {
        place.problem = "lies past the end of the memo file (" + n(blocksOf(size, bs)) + " blocks)";
        return place;
    }
    // At least 2 here, because the offset lies before size - 1; the subtraction cannot wrap.
    const std::uint64_t room = size - offset;
    std::uint8_t head[kGroupHeaderSize];
    std::size_t got = 0;
    if (m.file.readAt(offset, head, sizeof head, got) != 0) {
        place.problem = "cannot be read";
        // The block still counts as taken, so overlaps with it are found.
        place.blocks = 1;
        return place;
    }
    if (m.layout == MemoLayout::FoxPro) {
        place.grouped = true;
        if (got < sizeof head) {
            place.problem = "has its memo header cut off by the end of the file";
            place.blocks = blocksOf(room, bs);
            return place;
        }
        const std::uint32_t type = codec::getBe32(head);
        // The stored length leaves out the header, which is added in 64 bits so that a huge length
        // cannot wrap to a small one.
        const std::uint64_t total = std::uint64_t{codec::getBe32(head + 4)} + kGroupHeaderSize;
        if (type > kLastFoxType) {
            place.problem = "has no memo header (type " + n(type) + ")";
            // Without a valid type the length means nothing, so only the block pointed at is
            // counted.
            place.blocks = 1;
            return place;
        }
        // Set before the length is compared with the file, because claimedEnd needs to know how
        // far a cut-off memo would reach.
        place.claimEnd = offset + total;
        if (total > room) {
            place.problem = "holds a text of " + n(total - kGroupHeaderSize) +
                            " bytes, which runs past the end of the file";
            place.blocks = blocksOf(room, bs);
        } else {
            place.blocks = blocksOf(total, bs);
        }
        return place;
    }
    // Tested for both dBASE layouts, so a dBASE III file may mix grouped memos with plain texts.
    if (got >= kGroupMark.size() && std::memcmp(head, kGroupMark.data(), kGroupMark.size()) == 0) {
        place.grouped = true;
        // The length field is decoded only if the whole header was read; the 0 is never judged, as
        // the next test catches that case first.
        const std::uint64_t length = got < sizeof head ? 0 : codec::getLe32(head + 4);
        if (got < sizeof head) {
            place.problem = "has its group header cut off by the end of the file";
            place.blocks = blocksOf(room, bs);
        } else if (length < kGroupHeaderSize) {
            place.problem = "has a group length of " + n(length) + ", less than its header";
            place.blocks = 1;
        } else if (length > room) {
            place.claimEnd = offset + length;
            place.problem =
                "has a group length of " + n(length) + ", which runs past the end of the file";
            place.blocks = blocksOf(room, bs);
        } else {
            // Unlike the FoxPro length, this one includes the header: a length of 1030 takes 3
            // blocks of 512 bytes.
            place.claimEnd = offset + length;
            place.blocks = blocksOf(length, bs);
        }
        return place;
    }
    // Only a positive dBASE III pointer may lead to a text without header; a negative one must
    // find a group.
    if (m.layout == MemoLayout::Dbase4 || pointer < 0) {
        place.problem = "has no group header";
        place.blocks = 1;
        return place;
    }
    // A dBASE III text runs to its first 0x1A.
    bool ended = false;
    bool readFailed = false;
    // At least one byte is searched and never past the file's end. With a `scanLimit` of 0, as
    // claimedEnd passes, a long text costs one byte instead of a full scan.
    const std::uint64_t limit = std::min(size, std::max(scanLimit, offset + 1));
    const std::uint64_t end = findEnd(m, offset, limit, ended, readFailed);
    // A read that fails at once leaves `end` at `offset`, which would otherwise count as no
    // blocks.
    place.blocks = std::max<std::uint64_t>(1, blocksOf(end - offset, bs));
    // A missing mark is reported only if the search was allowed to reach the end of the file;
    // stopping at `scanLimit` proves nothing.
    if (readFailed)
        place.problem = "cannot be read";
    else if (!ended && limit == size)
        place.problem = "has no end mark (1A) before the end of the file";
    return place;
}

}  // namespace detail

// The result may be partly filled when an engine error is set, so an empty problem list means a
// sound file only if there is no error.
MemoFileCheck CheckMemoFile() {
    ClearEngineError();
    static constexpr const char* kOp = "CheckMemoFile";
    MemoFileCheck out;
    WorkArea* a = CurrentArea();
    if (!a) {
        SetEngineError(215, std::string(" [") + kOp + "]");
        return out;
    }
    MemoContext* m = dynamic_cast<MemoContext*>(a->memo.get());
    if (!m) {
        SetEngineError(1019, a->dbf.fileName + " No Memo Field [" + kOp + "]");
        return out;
    }
    const std::uint32_t bs = m->blockSize;
    std::uint64_t size = 0;
    if (const platform::WinError err = m->file.size(size); err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err), m->fileName + " [" + kOp + "]");
        return out;
    }
    out.blocks = blocksOf(size, bs);
    std::vector<detail::MemoPointer> pointers;
    std::string error;
    if (!detail::ReadMemoPointers(*a, pointers, error)) {
        SetEngineError(213, error);
        return out;
    }
    std::vector<std::string>& problems = out.problems;
    const auto where = [&](const detail::MemoPointer& p) {
        return "record " + std::to_string(p.record) + ", field " + a->dbf.fields[p.field].name;
    };

    // Each record's memo.
    struct Extent {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        // Points into `pointers`, which must not change while extents are in use.
        const detail::MemoPointer* owner = nullptr;
    };
    std::vector<Extent> extents;
    std::uint64_t reach = 0;  // the block just past the last memo
    for (const detail::MemoPointer& p : pointers) {
        if (!p.wellFormed) {
            problems.push_back(where(p) + ": the memo pointer is not a block number");
            continue;
        }
        ++out.memos;
        if (p.block < 0 && m->layout != MemoLayout::Dbase3)
            problems.push_back(where(p) + ": block " + std::to_string(p.block) +
                               " is negative, which only a dBASE III memo file allows");
        const detail::MemoPlace place = detail::ExamineMemo(*m, size, p.block);
        if (!place.problem.empty())
            problems.push_back(where(p) + ": block " + n(place.first) + " " + place.problem);
        // A pointer that occupies no block of the file takes no part in the overlap tests or in
        // `reach`.
        if (place.blocks > 0) {
            extents.push_back({place.first, place.first + place.blocks, &p});
            reach = std::max(reach, place.first + place.blocks);
        }
    }

    // No block belongs to two memos.
    std::sort(extents.begin(), extents.end(), [](const Extent& x, const Extent& y) {
        return x.first != y.first ? x.first < y.first : x.owner->record < y.owner->record;
    });
    const Extent* widest = nullptr;  // of the memos so far, the one that reaches furthest
    // Comparing with the neighbour alone would miss overlaps: after [10, 20) and [12, 13), a memo
    // at [15, 16) clears the second but still lies within the first. A memo starting at 20 shares
    // nothing, as `end` is exclusive.
    for (const Extent& e : extents) {
        if (widest && e.first < widest->end)
            problems.push_back(where(*widest->owner) + " and " + where(*e.owner) + " share block " +
                               n(e.first));
        if (!widest || e.end > widest->end) widest = &e;
    }

    // The free space.
    std::uint8_t field[4] = {};
    std::size_t got = 0;
    if (const platform::WinError err = m->file.readAt(kFirstFreeOffset, field, 4, got); err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err), m->fileName + " [" + kOp + "]");
        return out;
    }
    if (m->layout != MemoLayout::Dbase4) {
        // Other programs write their next memo at the header's next free block.
        const std::uint64_t next =
            m->layout == MemoLayout::FoxPro ? codec::getBe32(field) : codec::getLe32(field);
        // With a last memo in blocks 8 to 10 `reach` is 11: a next free block of 11 is fine, 10 is
        // reported.
        if (next < reach)
            problems.push_back("the header's next free block " + n(next) +
                               " lies before the end of the last memo (block " + n(reach) +
                               "): the next memo another program writes would go over it");
        return out;
    }
    // A link at or past this block ends the chain, including the 0x7FFFFFFF that AllocateBlocks
    // stores for an open length.
    const std::uint64_t endBlock = std::max<std::uint64_t>(out.blocks, m->firstDataBlock);
    std::uint64_t cur = codec::getLe32(field);
    std::uint64_t prev = 0;
    std::uint64_t prevEnd = m->firstDataBlock;
    const auto link = [&] {
        return prev == 0
                   ? std::string("the header's first free block")
                   : "the free group at block " + n(prev) + " links to block " + n(cur) + ", which";
    };
    // The chain ascends, so the walk ends within the file.
    while (cur < endBlock) {
        if (cur < m->firstDataBlock) {
            problems.push_back("free chain: " + link() + " points into the header (block " +
                               n(cur) + ")");
            break;
        }
        // Stricter than the allocation walk, which compares only starting blocks: a group of 5
        // blocks at 10 must link to 15 or later, so a link to 12 stops here.
        if (cur < prevEnd) {
            problems.push_back("free chain: " + link() +
                               " does not come after it: the chain must ascend");
            break;
        }
        std::uint8_t g[kGroupHeaderSize];
        if (m->file.readAt(cur * bs, g, sizeof g, got) != 0 || got < sizeof g) {
            problems.push_back("free chain: the free group at block " + n(cur) +
                               " is cut off by the end of the file");
            break;
        }
        // Must come before the fields are decoded, or a memo's header would be taken for a link
        // and a count.
        if (std::memcmp(g, kGroupMark.data(), kGroupMark.size()) == 0) {
            problems.push_back("free chain: block " + n(cur) +
                               " holds a memo's group header, not a free group");
            break;
        }
        const std::uint64_t next = codec::getLe32(g);
        const std::uint64_t count = codec::getLe32(g + 4);
        // Besides being useless, an empty group that links to itself would pass the ascending test
        // and keep the walk from ending.
        if (count == 0) {
            problems.push_back("free chain: the free group at block " + n(cur) + " has no blocks");
            break;
        }
        if (count > endBlock - cur) {
            problems.push_back("free chain: the free group at block " + n(cur) + " (" + n(count) +
                               " blocks) runs past the end of the file (" + n(endBlock) +
                               " blocks)");
            break;
        }
        // An overlap does not stop this walk, so one run reports all memos that reach into the
        // group; AllocateBlocks ends its walk at such a group.
        for (const Extent& e : extents) {
            if (e.first < cur + count && cur < e.end)
                problems.push_back("free chain: the free group at block " + n(cur) + " (" +
                                   n(count) + " blocks) holds block " + n(std::max(cur, e.first)) +
                                   " of the memo of " + where(*e.owner));
        }
        // Counts the groups passed so far, those overlapping a memo included; a walk broken off
        // above leaves the rest uncounted.
        out.freeBlocks += count;
        prev = cur;
        prevEnd = cur + count;
        cur = next;
    }
    return out;
}

}  // namespace qx
