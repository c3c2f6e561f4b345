// Nodes, keys and the cursor of a tag: reading and writing nodes, building the current record's
// key, descending to a key and stepping through the leaves.
#include <algorithm>
#include <cstring>

#include "engine/codec.h"
#include "engine/error.h"
#include "index/open_index.h"
#include "index/semaphore.h"
#include "parser/evaluator.h"
#include "platform/codepage.h"

namespace qx::mdx {

// The tag owns both compiled expressions, so they must outlive every ForTrue and BuildKey call on
// it, and no second Tag may hold the same pointers.
Tag::~Tag() {
    FreeExpr(key);
    FreeExpr(forCondition);
}

// Null when there is no current area or the area has no index; the update entry points test for
// this and then do nothing. The cast is unchecked, so whatever an area keeps in `index` must be an
// IndexState.
IndexState* CurrentIndex() {
    WorkArea* a = CurrentArea();
    return a ? static_cast<IndexState*>(a->index.get()) : nullptr;
}

// Needs a current area, since the pointer is dereferenced without a test. A non-null
// CurrentIndex() is proof enough that there is one.
WorkArea& Area() { return *CurrentArea(); }

std::string TagText(const IndexState& ix, const Tag& tag) {
    return ix.fileName + " [tag: " + tag.name + "]";
}

namespace {

// Only records error 222; the caller still has to return its own failure.
void corrupted(const IndexState& ix, const Tag& tag, const std::string& what) {
    SetEngineError(222, "Index file corrupted: " + what + ". " + TagText(ix, tag));
}

}  // namespace

// Hands out a copy of a node, looking first in the path, then in the cache, then in the file. What
// comes from the file is checked before it is cached or used. False means that the engine error is
// set.
bool ReadNode(IndexState& ix, Tag& tag, std::uint32_t block, Node& node) {
    if (block == 0) {
        SetEngineError(254, "Invalid Node Number (0) in DBF Area " +
                                std::to_string(Area().number) + ", Order 1 " + TagText(ix, tag) +
                                " [GetNode]");
        return false;
    }
    // Nodes start after the header, so a smaller block number can only come from a damaged
    // pointer.
    if (block * kBlockSize < kHeaderSize) {
        corrupted(ix, tag, "a node lies in the file header");
        return false;
    }
    // The path is searched even when caching is off: its levels are the copies that inserts and
    // removals edit in place, and WriteNode keeps them in step.
    for (const PathLevel& level : tag.path) {
        if (level.block == block) {
            node = level.node;
            return true;
        }
    }
    // Without the semaphore another program could change nodes unseen: nothing is kept then.
    const bool cacheable = ix.loggedIn || Area().exclusive;
    if (cacheable) {
        if (auto it = tag.cache.find(block); it != tag.cache.end()) {
            node = it->second;
            return true;
        }
    }
    std::size_t got = 0;
    const platform::WinError err =
        ix.file.readAt(std::uint64_t{block} * kBlockSize, node.bytes.data(), kNodeSize, got);
    if (err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err),
                       "Error reading index file: " + TagText(ix, tag) + " [SeekAndRead]");
        return false;
    }
    // A read at the end of the file can succeed and still bring fewer bytes, so the length is
    // tested apart from the error code.
    if (got < kNodeSize) {
        corrupted(ix, tag, "node " + std::to_string(block) + " lies past the end of the file");
        return false;
    }
    // The searches index entries by this count, so a count beyond the tag's maximum would lead
    // them past the entries a node can hold.
    if (node.count() > tag.maxEntries) {
        corrupted(ix, tag, "node " + std::to_string(block) + " holds too many entries");
        return false;
    }
    if (cacheable) {
        // A full cache is emptied whole instead of dropping single nodes. The cursor does not
        // suffer, because each path level has its own copy of its node.
        if (tag.cache.size() >= kCachedNodes) tag.cache.clear();
        tag.cache.emplace(block, node);
    }
    return true;
}

// Replaces every copy held in memory as well as the bytes in the file, so a later ReadNode cannot
// return the old content. A block that is not cached yet is not added here; the next read brings
// it in.
bool WriteNode(IndexState& ix, Tag& tag, std::uint32_t block, const Node& node) {
    for (PathLevel& level : tag.path) {
        if (level.block == block) level.node = node;
    }
    if (auto it = tag.cache.find(block); it != tag.cache.end()) it->second = node;
    std::size_t done = 0;
    const platform::WinError err =
        ix.file.writeAt(std::uint64_t{block} * kBlockSize, node.bytes.data(), kNodeSize, done);
    if (err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err),
                       "Error writing index file: " + TagText(ix, tag) + " [SeekAndWrite]");
        return false;
    }
    return true;
}

// Picks the block number for a node at the end of the file but writes nothing there. As the number
// comes from the file size, the caller must write the node before allocating another, or both
// would get the same block. A split that makes a new root depends on this order.
bool AllocateNode(IndexState& ix, std::uint32_t& block) {
    std::uint64_t size = 0;
    const platform::WinError err = ix.file.size(size);
    if (err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err), "Error reading index file: " +
                                                            ix.fileName + " [AppendIndex]");
        return false;
    }
    // A node takes two blocks, and a partly written node at the end counts as a whole one. With
    // three nodes in the file the new block is 6 and the header's count becomes 8; with two nodes
    // and one extra byte the result is the same.
    const std::uint64_t nodes = (size + kNodeSize - 1) / kNodeSize;
    // Block numbers and the header's count are 32 bits wide, so the end of the new node must fit
    // as well as its start.
    if (nodes * 2 + 2 > 0xFFFFFFFFull) {
        SetEngineError(217, " [AppendIndex]");
        return false;
    }
    block = static_cast<std::uint32_t>(nodes * 2);
    // The header counts the blocks the file will have once this node is written.
    ix.header.setBlockCount(block + 2);
    // The header is not written here; WriteHeader does it once the keys have gone into all tags.
    ix.headerChanged = true;
    return true;
}

// Writes the tag's own block, which holds the root's block number and the flag telling whether a
// FOR tag has entries.
bool WriteAnchor(IndexState& ix, Tag& tag) {
    std::size_t done = 0;
    const platform::WinError err = ix.file.writeAt(std::uint64_t{tag.anchorBlock} * kBlockSize,
                                                   tag.anchor.bytes.data(), kAnchorSize, done);
    if (err != 0) {
        RaiseEngineError(static_cast<std::uint16_t>(err),
                         "Error writing index file:  " + TagText(ix, tag) + " [WriteAnchor]");
    }
    tag.anchorChanged = false;
    return true;
}

void WriteHeader(IndexState& ix) {
    if (!ix.headerChanged) return;
    std::size_t done = 0;
    const platform::WinError err = ix.file.writeAt(0, ix.header.bytes.data(), kHeaderSize, done);
    // On failure headerChanged stays set, so the next call tries the write again.
    if (err != 0) {
        SetEngineError(static_cast<std::uint16_t>(err),
                       "Error writing index file: " + ix.fileName + " [WriteHeader]");
        return;
    }
    ix.headerChanged = false;
}

// Reloads the anchor of each open tag and forgets its nodes. All cursors are lost by this, so a
// tag must be positioned again before it can be stepped through. An error on one tag is recorded
// and the loop goes on with the others.
void ReadAnchorNodes(IndexState& ix) {
    for (auto& slot : ix.slots) {
        if (!slot) continue;
        Tag& tag = *slot;
        std::size_t got = 0;
        const platform::WinError err =
            ix.file.readAt(std::uint64_t{tag.anchorBlock} * kBlockSize, tag.anchor.bytes.data(),
                           kAnchorSize, got);
        if (err != 0 || got < kAnchorSize) {
            // A short read has no error code of its own and is reported as 222, the code for a
            // corrupted index.
            SetEngineError(err ? static_cast<std::uint16_t>(err) : 222,
                           "Error reading index file:  " + TagText(ix, tag) +
                               " [ReadAnchorNodes]");
        }
        tag.anchorChanged = false;
        // Every node held may have changed.
        tag.path.clear();
        tag.cache.clear();
    }
}

// A tag without a condition takes every record. A condition that yields no value counts as false.
bool ForTrue(Tag& tag) {
    if (!tag.forCondition) return true;
    const void* r = Evaluate(tag.forCondition);
    return r && *static_cast<const std::int32_t*>(r) != 0;
}

// Evaluates the key expression for the current record and stores it in the form the nodes hold.
// `out` needs room for the key; no terminating zero is written. `operation` only names the caller
// in the error message.
bool BuildKey(IndexState& ix, Tag& tag, std::uint8_t* out, const char* operation) {
    const void* value = Evaluate(tag.key);
    switch (tag.keyType) {
        case 'N':
            EncodeDecimalKey(value ? *static_cast<const double*>(value) : 0.0,
                             ExprDecimals(*tag.key), out);
            return true;
        // A date is stored as the raw double; a missing value becomes the blank date, not zero.
        case 'D':
            codec::storeUnaligned(out, value ? *static_cast<const double*>(value)
                                             : parser::kBlankDate);
            return true;
        default: {
            const char* text = value ? static_cast<const char*>(value) : "";
            const std::size_t len = std::strlen(text);
            // Text is neither padded nor cut, so an expression whose result varies in length fails
            // here, as does a missing value when the key length is not zero.
            if (len != tag.keyLength) {
                std::string expected = std::to_string(tag.keyLength);
                // Right-aligns the number in three places: 5 becomes two spaces and 5, while 100
                // stays as it is.
                expected.insert(0, expected.size() < 3 ? 3 - expected.size() : 0, ' ');
                SetEngineError(266, std::string("Incorrect key length: Must be 1 to 100.\n\r"
                                                "Expected Length= ") +
                                        expected + "\n\rKey= [" +
                                        std::string(text, std::min<std::size_t>(len, 101)) +
                                        "] " + TagText(ix, tag) + " [" + operation + "]");
                return false;
            }
            std::memcpy(out, text, len);
            // Translation works on the copy in `out`, leaving the evaluator's text alone. Keys in
            // the file are thus in the OEM character set, and search keys must be too.
            if (Area().dbf.oemTranslation) platform::ansiToOem(reinterpret_cast<char*>(out), len);
            return true;
        }
    }
}

namespace {

// Before also stands for an empty node. ExactOrAbove leaves open whether the entry is equal, so
// Seek compares once more at the end.
enum class Found { Exact, Before, ExactOrAbove, After };

// Where `key` belongs in a node: the first entry not below it, or after the last.
std::uint32_t findInNode(const Tag& tag, const Node& node, const std::uint8_t* key, Found& kind) {
    const std::uint32_t n = node.count();
    const std::size_t item = tag.itemLength;
    if (n == 0) {
        kind = Found::Before;
        return 0;
    }
    const int first = tag.compare(key, node.key(0, item));
    if (first <= 0) {
        kind = first == 0 ? Found::Exact : Found::Before;
        return 0;
    }
    // Returning n suits both kinds of node: in a branch it selects the rightmost pointer, which
    // has no key, and in a leaf it is the place for appending.
    if (tag.compare(key, node.key(n - 1, item)) > 0) {
        kind = Found::After;
        return n;
    }
    kind = Found::ExactOrAbove;
    // Entry 0 is known to be below the key and the last entry not to be, so the answer lies in 1
    // to n - 1. For keys 10, 20, 30, 40, 50 and key 30, the range 1-4 shrinks to 1-2 and then to
    // 2.
    std::uint32_t lo = 1;
    std::uint32_t hi = n - 1;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (tag.compare(node.key(mid, item), key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Pushes the node at `block` on the path; false (222) for a path that cannot be a tree.
bool push(IndexState& ix, Tag& tag, std::uint32_t block) {
    // Depth is the only guard against a loop: ReadNode would hand out a node that points to itself
    // from the path again and again.
    if (tag.path.size() >= kMaxDepth) {
        corrupted(ix, tag, "the tree does not end (a node refers back to itself)");
        return false;
    }
    PathLevel level;
    level.block = block;
    // The node is read before the level is added, so a failed read leaves the path as it was.
    if (!ReadNode(ix, tag, block, level.node)) return false;
    tag.path.push_back(level);
    return true;
}

// Descends from the node on top of the path by the first (or rightmost) pointers to a leaf.
bool descendEdge(IndexState& ix, Tag& tag, bool first) {
    for (;;) {
        PathLevel& top = tag.path.back();
        const std::uint32_t n = top.node.count();
        if (top.node.leaf(tag.itemLength)) {
            // The first entry, or the last; an empty leaf gets 0, as n - 1 would wrap around.
            top.entry = first || n == 0 ? 0 : n - 1;
            return true;
        }
        // A branch with n keys has n + 1 children, numbered 0 to n, so the rightmost is n and not
        // n - 1.
        top.entry = first ? 0 : n;
        const std::uint32_t child = top.node.pointer(top.entry, tag.itemLength);
        if (!push(ix, tag, child)) return false;
        // Only a root may be empty, and GoFirst and GoLast test for that before descending.
        // Elsewhere a leaf that loses its last entry is also taken out of its parent.
        if (tag.path.back().node.count() == 0 && tag.path.back().node.leaf(tag.itemLength)) {
            corrupted(ix, tag, "an empty node is still referred to");
            return false;
        }
    }
}

// Drops the old cursor and begins a new path at the anchor's root. On failure the path is empty,
// which callers use to tell an error from a key that was not found.
bool startAtRoot(IndexState& ix, Tag& tag) {
    tag.path.clear();
    if (!push(ix, tag, tag.anchor.root())) {
        tag.path.clear();
        return false;
    }
    return true;
}

// Needs a valid entry under the cursor, and room in savedKey for one byte more than the key.
void keepKey(Tag& tag) {
    std::memcpy(tag.savedKey.data(), tag.cursorKey(), tag.keyLength);
    tag.savedKey[tag.keyLength] = 0;
}

bool tableEmpty() { return Area().dbf.recordCount == 0; }

}  // namespace

// An empty tree sets both bof and eof and returns false with the root still on the path; a read
// error returns false with an empty path.
bool GoFirst(IndexState& ix, Tag& tag) {
    if (!startAtRoot(ix, tag)) return false;
    if (tag.path.front().node.count() == 0) {
        tag.bof = tag.eof = true;
        return false;
    }
    if (!descendEdge(ix, tag, true)) {
        tag.path.clear();
        return false;
    }
    tag.bof = tag.eof = false;
    keepKey(tag);
    return true;
}

bool GoLast(IndexState& ix, Tag& tag) {
    if (!startAtRoot(ix, tag)) return false;
    if (tag.path.front().node.count() == 0) {
        tag.bof = tag.eof = true;
        return false;
    }
    if (!descendEdge(ix, tag, false)) {
        tag.path.clear();
        return false;
    }
    tag.bof = tag.eof = false;
    keepKey(tag);
    return true;
}

void GoEof(IndexState& ix, Tag& tag) {
    GoLast(ix, tag);
    // Must follow GoLast, which clears eof when it succeeds. The cursor itself rests on the last
    // entry.
    tag.eof = true;
}

// Steps within the leaf if it can, otherwise through the parents, since the path records which
// child was taken at each level.
bool MoveNext(IndexState& ix, Tag& tag) {
    if (!tag.hasCursor()) return false;
    PathLevel& leaf = tag.path.back();
    if (leaf.entry + 1 < leaf.node.count()) {
        ++leaf.entry;
        keepKey(tag);
        return true;
    }
    // Climb to the first ancestor with a further child, then down its leftmost edge.
    std::size_t level = tag.path.size() - 1;
    while (level > 0) {
        PathLevel& up = tag.path[level - 1];
        // With 3 keys the children are 0 to 3: from entry 2 the step goes to child 3, and from
        // entry 3 the climb continues.
        if (up.entry < up.node.count()) {
            ++up.entry;
            const std::uint32_t child = up.node.pointer(up.entry, tag.itemLength);
            // Cuts the path back to the ancestor, so that the new child is pushed directly below
            // it.
            tag.path.resize(level);
            if (!push(ix, tag, child) || !descendEdge(ix, tag, true)) {
                tag.path.clear();
                return false;
            }
            keepKey(tag);
            return true;
        }
        --level;
    }
    // No level was altered on the way up, so the cursor still stands on the last entry.
    tag.eof = true;
    return false;
}

// The mirror of MoveNext: the sibling to the left is entered by its rightmost edge, where its
// highest entry lies.
bool MovePrev(IndexState& ix, Tag& tag) {
    if (!tag.hasCursor()) return false;
    PathLevel& leaf = tag.path.back();
    if (leaf.entry > 0 && leaf.node.count() > 0) {
        --leaf.entry;
        keepKey(tag);
        return true;
    }
    std::size_t level = tag.path.size() - 1;
    while (level > 0) {
        PathLevel& up = tag.path[level - 1];
        if (up.entry > 0) {
            --up.entry;
            const std::uint32_t child = up.node.pointer(up.entry, tag.itemLength);
            tag.path.resize(level);
            if (!push(ix, tag, child) || !descendEdge(ix, tag, false)) {
                tag.path.clear();
                return false;
            }
            keepKey(tag);
            return true;
        }
        --level;
    }
    // As at the other end, the path is unchanged and the cursor stays on the first entry.
    tag.bof = true;
    return false;
}

// Finds the first entry not below `key` by key alone, ignoring record numbers. True means an equal
// key; after a false the cursor may still stand on the next higher one. An empty path after a
// false means that a node could not be read.
bool Seek(IndexState& ix, Tag& tag, const std::uint8_t* key, SeekMode mode) {
    // With no records, or a FOR tag marked as having no entries, nothing can match, so only the
    // cursor is set.
    if (mode == SeekMode::Find && (tableEmpty() || (tag.anchor.hasFor() &&
                                                    !tag.anchor.forNotEmpty()))) {
        GoFirst(ix, tag);
        return false;
    }
    if (!startAtRoot(ix, tag)) return false;
    Found kind = Found::Before;
    for (;;) {
        PathLevel& top = tag.path.back();
        const std::uint32_t pos = findInNode(tag, top.node, key, kind);
        top.entry = pos;
        if (top.node.leaf(tag.itemLength)) break;
        const std::uint32_t child = top.node.pointer(pos, tag.itemLength);
        if (!push(ix, tag, child)) {
            tag.path.clear();
            return false;
        }
    }
    tag.bof = tag.eof = false;
    PathLevel& leaf = tag.path.back();
    const std::uint32_t n = leaf.node.count();
    if (kind == Found::After) {
        // The leaf's entry stays at n, one past the last, and savedKey is left alone, as no entry
        // is there to copy.
        if (mode == SeekMode::Insert) return false;
        if (n == 0) {
            tag.bof = tag.eof = true;
            return false;
        }
        // Every key in this leaf is lower, so the next higher one is the first entry of the
        // following leaf. MoveNext gets there from the last entry, or sets eof if there is none.
        leaf.entry = n - 1;
        keepKey(tag);
        if (!MoveNext(ix, tag)) return false;
    } else if (n == 0) {
        if (mode == SeekMode::Find) tag.bof = tag.eof = true;
        return false;
    } else {
        keepKey(tag);
    }
    return tag.compare(tag.cursorKey(), key) == 0;
}

namespace {

// The record number of the last entry below `block`, found down the rightmost pointers.
bool highestRecord(IndexState& ix, Tag& tag, std::uint32_t block, std::uint32_t& record) {
    Node node;
    // The path's depth check does not apply here, so the loop has its own bound against nodes that
    // refer back to themselves.
    for (std::size_t depth = 0; depth < kMaxDepth; ++depth) {
        if (!ReadNode(ix, tag, block, node)) return false;
        const std::uint32_t n = node.count();
        if (node.leaf(tag.itemLength)) {
            record = n > 0 ? node.pointer(n - 1, tag.itemLength) : 0;
            return true;
        }
        block = node.pointer(n, tag.itemLength);
    }
    corrupted(ix, tag, "the tree does not end (a node refers back to itself)");
    return false;
}

// In (key, record number) order, the first position of a node whose entry (a branch: whose
// subtree's highest entry) is not below (key, record); count when there is none.
bool placeInNode(IndexState& ix, Tag& tag, const Node& node, const std::uint8_t* key,
                 std::uint32_t record, bool newest, std::uint32_t& pos) {
    const std::uint32_t n = node.count();
    const std::size_t item = tag.itemLength;
    const auto firstWhere = [](std::uint32_t lo, std::uint32_t hi, auto&& notBelow) {
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (notBelow(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    // `from` to `to` spans the equal keys. With keys A B B B C, a search for B gives 1 to 4; if
    // the B records are 3, 7 and 9, record 8 is placed at 3 and record 10 at 4, before C.
    const std::uint32_t from =
        firstWhere(0, n, [&](std::uint32_t i) { return tag.compare(node.key(i, item), key) >= 0; });
    const std::uint32_t to = firstWhere(
        from, n, [&](std::uint32_t i) { return tag.compare(node.key(i, item), key) > 0; });
    if (node.leaf(item)) {
        pos =
            firstWhere(from, to, [&](std::uint32_t i) { return node.pointer(i, item) >= record; });
        return true;
    }
    // Children whose highest key is the key itself: the first whose highest record is not
    // below the record; none for a record above every other, which needs no reading to know.
    if (newest) {
        pos = to;
        return true;
    }
    bool ok = true;
    pos = firstWhere(from, to, [&](std::uint32_t i) {
        std::uint32_t high = 0;
        // After a failed read the test answers true without reading, so the search soon ends and
        // `ok` carries the failure out.
        if (ok && !highestRecord(ix, tag, node.pointer(i, item), high)) ok = false;
        return !ok || high >= record;
    });
    return ok;
}

}  // namespace

// Positions by key and record number together, which tells entries with equal keys apart. When the
// entry is missing, the path shows where it belongs: AppendIndex inserts at the leaf's entry, and
// a split climbs by the entries noted in the branches.
bool SeekEntry(IndexState& ix, Tag& tag, const std::uint8_t* key, std::int32_t record,
               bool newest) {
    if (!startAtRoot(ix, tag)) return false;
    const auto wanted = static_cast<std::uint32_t>(record);
    for (;;) {
        PathLevel& top = tag.path.back();
        std::uint32_t pos = 0;
        if (!placeInNode(ix, tag, top.node, key, wanted, newest, pos)) {
            tag.path.clear();
            return false;
        }
        top.entry = pos;
        if (top.node.leaf(tag.itemLength)) break;
        if (!push(ix, tag, top.node.pointer(pos, tag.itemLength))) {
            tag.path.clear();
            return false;
        }
    }
    tag.bof = tag.eof = false;
    const PathLevel& leaf = tag.path.back();
    // The place is after the last entry; the path is kept for an insert, but there is no key to
    // save.
    if (leaf.entry >= leaf.node.count()) return false;
    keepKey(tag);
    return tag.cursorRecord() == record && tag.compare(tag.cursorKey(), key) == 0;
}

// When the semaphore's counter has changed, the anchors are read again and all cursors dropped. An
// append does this first, so that it starts from the current roots.
bool RefreshIndex(IndexState& ix) {
    bool changed = false;
    KeepingError([&] { changed = SemaphoreCounterChanged(); });
    if (!changed) return false;
    ReadAnchorNodes(ix);
    return true;
}

// Saves the current record's key for slots 1 to `slots`. With `plant`, `slots` is ignored and all
// tags also keep the key and record number as they are before a replace; CompareKeysAfterReplace
// uses them to find the entry to remove.
void StoreKeys(IndexState& ix, int slots, bool plant) {
    WorkArea& a = Area();
    const bool noRecord = a.dbf.recordCount == 0 || a.dbf.recordNumber < 1 ||
                          a.dbf.recordNumber > a.dbf.recordCount;
    const int last = plant ? kMaxTags : std::min(slots, kMaxTags);
    for (int s = 1; s <= last; ++s) {
        Tag* tag = ix.slots[s].get();
        if (!tag) continue;
        std::uint8_t key[kMaxKeyLength];
        // Without a valid record the expression is not evaluated; the key becomes spaces for a
        // character tag and zero bytes for the others.
        if (noRecord) {
            std::memset(key, tag->keyType == 'C' ? ' ' : 0, tag->keyLength);
        } else if (!BuildKey(ix, *tag, key, "StoreKeys")) {
            // The key-length message tells where the table stood.
            const std::string text = TakeLastMessage();
            SetEngineError(266, text + "\n\rRecCount: " + std::to_string(a.dbf.recordCount) +
                                    " RecNo: " + std::to_string(a.dbf.recordNumber));
            // The slots after this one keep the keys they had.
            return;
        }
        std::memcpy(tag->savedKey.data(), key, tag->keyLength);
        tag->savedKey[tag->keyLength] = 0;
        if (plant) {
            // After a replace, a tag that is not unique is refused if this number differs from the
            // current record's.
            tag->plantedRecord = a.dbf.recordNumber;
            std::memcpy(tag->plantedKey.data(), key, tag->keyLength);
        }
    }
}

}  // namespace qx::mdx
