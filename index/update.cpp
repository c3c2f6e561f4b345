// Keeping the tags in step with appends and replaces: inserting keys with node splits and new
// roots, removing keys, and moving a record's entries when its keys change.
//
// The tree's rule, kept after every change: a branch entry's key is the highest key in its
// child's subtree; the rightmost child has no key in its parent. Changed nodes are written at
// once, the anchor after them, so a new root reaches the file after the nodes it points to.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/error.h"
#include "index/index.h"
#include "index/open_index.h"

namespace qx::mdx {
namespace {

bool failed() { return EngineErrorCode() != 0; }

using Key = std::vector<std::uint8_t>;

Key keyOf(const Tag& tag, const Node& node, std::size_t i) {
    const std::uint8_t* k = node.key(i, tag.itemLength);
    return Key(k, k + tag.keyLength);
}

// An item (pointer and key) of a node as bytes.
struct Item {
    std::vector<std::uint8_t> bytes;
};

Item makeItem(const Tag& tag, std::uint32_t pointer, const std::uint8_t* key) {
    Item item;
    item.bytes.assign(tag.itemLength, 0);
    codec::putLe32(item.bytes.data(), pointer);
    std::memcpy(item.bytes.data() + 4, key, tag.keyLength);
    return item;
}

// The items of a node with `extra` placed at `pos`, followed by the pointer after the last one.
std::vector<Item> itemsWith(const Tag& tag, const Node& node, std::uint32_t pos, const Item& extra,
                            std::uint32_t& lastPointer) {
    const std::uint32_t n = node.count();
    std::vector<Item> items;
    items.reserve(n + 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i == pos) items.push_back(extra);
        Item it;
        it.bytes.assign(node.item(i, tag.itemLength), node.item(i, tag.itemLength) + tag.itemLength);
        items.push_back(std::move(it));
    }
    if (pos >= n) items.push_back(extra);
    lastPointer = node.pointer(n, tag.itemLength);
    return items;
}

void fill(const Tag& tag, Node& node, const std::vector<Item>& items, std::size_t from,
          std::size_t to, std::uint32_t lastPointer) {
    node.clear();
    std::uint32_t n = 0;
    for (std::size_t i = from; i < to; ++i, ++n)
        std::memcpy(node.item(n, tag.itemLength), items[i].bytes.data(), tag.itemLength);
    node.setCount(n);
    node.setPointer(n, tag.itemLength, lastPointer);
}

// Puts `item` at `pos` of the node at path level `level`; for a branch, the pointer after it
// then becomes `rightPointer` (the second half of a child that split). Splits upward as needed.
bool insertAt(IndexState& ix, Tag& tag, std::size_t level, std::uint32_t pos, Item item,
              std::uint32_t rightPointer) {
    for (;;) {
        PathLevel& at = tag.path[level];
        Node& node = at.node;
        const bool leaf = node.leaf(tag.itemLength);
        std::uint32_t lastPointer = 0;
        std::vector<Item> items = itemsWith(tag, node, pos, item, lastPointer);
        if (!leaf) {
            // The entry after the new one now leads to the split child's upper half.
            if (pos + 1 < items.size())
                codec::putLe32(items[pos + 1].bytes.data(), rightPointer);
            else
                lastPointer = rightPointer;
        }
        const std::uint32_t count = node.count();
        if (count < tag.maxEntries) {
            fill(tag, node, items, 0, items.size(), lastPointer);
            return WriteNode(ix, tag, at.block, node);
        }
        // Split: the upper half (count / 2 of the old entries) goes to a new node at the end of
        // the file; the new entry goes to whichever half its place falls in.
        const std::uint32_t keep = count - count / 2;
        const std::size_t lower = pos >= keep ? keep : keep + 1;
        std::uint32_t newBlock = 0;
        if (!AllocateNode(ix, newBlock)) return false;
        Node upper;
        fill(tag, upper, items, lower, items.size(), lastPointer);
        Key lowHigh(items[lower - 1].bytes.begin() + 4,
                    items[lower - 1].bytes.begin() + 4 + static_cast<std::ptrdiff_t>(tag.keyLength));
        if (leaf) {
            fill(tag, node, items, 0, lower, 0);
        } else {
            // The lower half's last entry gives up its key: its pointer becomes the rightmost.
            fill(tag, node, items, 0, lower - 1,
                 codec::getLe32(items[lower - 1].bytes.data()));
        }
        if (!WriteNode(ix, tag, newBlock, upper) || !WriteNode(ix, tag, at.block, node))
            return false;
        Item up = makeItem(tag, at.block, lowHigh.data());
        if (level == 0) {
            // A new root above the two halves.
            std::uint32_t rootBlock = 0;
            if (!AllocateNode(ix, rootBlock)) return false;
            Node root;
            root.setCount(1);
            std::memcpy(root.item(0, tag.itemLength), up.bytes.data(), tag.itemLength);
            root.setPointer(1, tag.itemLength, newBlock);
            if (!WriteNode(ix, tag, rootBlock, root)) return false;
            tag.anchor.setRoot(rootBlock);
            tag.anchorChanged = true;
            return true;
        }
        --level;
        pos = tag.path[level].entry;
        item = std::move(up);
        rightPointer = newBlock;
    }
}

// After the highest key below path level `level` changed to `high`: the separators above it
// that stand for that key follow, up to the first one that is not a rightmost child's.
bool raiseSeparators(IndexState& ix, Tag& tag, std::size_t level, const Key& high) {
    while (level > 0) {
        --level;
        PathLevel& up = tag.path[level];
        if (up.entry < up.node.count()) {
            std::memcpy(up.node.key(up.entry, tag.itemLength), high.data(), tag.keyLength);
            return WriteNode(ix, tag, up.block, up.node);
        }
    }
    return true;
}

void removeItem(const Tag& tag, Node& node, std::uint32_t i) {
    const std::uint32_t n = node.count();
    std::uint8_t* at = node.item(i, tag.itemLength);
    // The following entries and the pointer after them move one item to the left.
    std::memmove(at, at + tag.itemLength, (n - i - 1) * tag.itemLength + 4);
    node.setCount(n - 1);
}

// Removes the entry under the cursor from its leaf.
bool removeAtCursor(IndexState& ix, Tag& tag) {
    std::size_t level = tag.path.size() - 1;
    PathLevel& leaf = tag.path[level];
    const std::uint32_t n = leaf.node.count();
    const std::uint32_t i = leaf.entry;
    if (n > 1) {
        removeItem(tag, leaf.node, i);
        if (!WriteNode(ix, tag, leaf.block, leaf.node)) return false;
        if (i != n - 1 || level == 0) return true;
        return raiseSeparators(ix, tag, level, keyOf(tag, leaf.node, n - 2));
    }
    // The leaf falls empty: it stays in the file as zeros.
    leaf.node.clear();
    if (!WriteNode(ix, tag, leaf.block, leaf.node)) return false;
    if (level == 0) {
        if (tag.anchor.hasFor()) {
            tag.anchor.setForNotEmpty(false);
            tag.anchorChanged = true;
        }
        return true;
    }
    // The parent loses its entry for the leaf.
    --level;
    PathLevel& parent = tag.path[level];
    Node& p = parent.node;
    const std::uint32_t pn = p.count();
    bool highChanged = false;
    Key high;
    if (pn == 0) {
        SetEngineError(222, "Index file corrupted: a branch without keys. " + TagText(ix, tag));
        return false;
    }
    if (parent.entry < pn) {
        removeItem(tag, p, parent.entry);
    } else {
        // The leaf was the rightmost child: the last keyed child takes its place.
        high = keyOf(tag, p, pn - 1);
        p.setCount(pn - 1);
        highChanged = true;
    }
    if (p.count() > 0) {
        if (!WriteNode(ix, tag, parent.block, p)) return false;
        return !highChanged || raiseSeparators(ix, tag, level, high);
    }
    // One child left: it replaces the parent.
    const std::uint32_t only = p.pointer(0, tag.itemLength);
    if (level == 0) {
        tag.anchor.setRoot(only);
        tag.anchorChanged = true;
        return true;
    }
    // The child's highest key is the parent's: the separator changes only when that did.
    PathLevel& grand = tag.path[level - 1];
    grand.node.setPointer(grand.entry, tag.itemLength, only);
    const bool keyed = grand.entry < grand.node.count();
    if (highChanged && keyed)
        std::memcpy(grand.node.key(grand.entry, tag.itemLength), high.data(), tag.keyLength);
    if (!WriteNode(ix, tag, grand.block, grand.node)) return false;
    return keyed || !highChanged || raiseSeparators(ix, tag, level - 1, high);
}

}  // namespace

// Inserts `key` with the current record number into one tag; 0 or -1.
int AppendIndex(IndexState& ix, Tag& tag, const std::uint8_t* key, bool controlling, bool newest) {
    if (tag.forCondition) {
        if (!ForTrue(tag)) return 0;
        if (!tag.anchor.forNotEmpty()) {
            tag.anchor.setForNotEmpty(true);
            tag.anchorChanged = true;
        }
    }
    const std::int32_t record = Area().dbf.recordNumber;
    if (tag.unique) {
        const bool found = Seek(ix, tag, key, SeekMode::Insert);
        if (tag.path.empty()) return -1;
        if (found) return 0;
    }
    // After the equal keys of lower records, as a build orders them.
    SeekEntry(ix, tag, key, record, newest);
    if (tag.path.empty()) return -1;
    PathLevel& leaf = tag.path.back();
    const bool ok = insertAt(ix, tag, tag.path.size() - 1, leaf.entry,
                             makeItem(tag, static_cast<std::uint32_t>(record), key), 0);
    tag.path.clear();
    if (!ok) return -1;
    if (tag.anchorChanged) WriteAnchor(ix, tag);
    if (controlling) Locate(ix, tag, key, record, newest);
    return 0;
}

// Removes the entry (key, record) from one tag; 0 when it is gone (or never was there), -1 when
// it should have been there and is not.
int DeleteKey(IndexState& ix, Tag& tag, const std::uint8_t* key, std::int32_t record) {
    // A record may be missing from a FOR tag (its condition was false) and from a unique tag
    // (another record held the key when it came, and may have taken its key elsewhere since).
    if (!Locate(ix, tag, key, record)) {
        if (failed()) return -1;
        return tag.forCondition || tag.unique ? 0 : -1;
    }
    const bool ok = removeAtCursor(ix, tag);
    tag.path.clear();
    if (!ok) return -1;
    if (tag.anchorChanged) WriteAnchor(ix, tag);
    return 0;
}

void AppendNewKey() {
    IndexState* ix = CurrentIndex();
    if (!ix || !ix->slots[1]) return;
    WorkArea& a = Area();
    const bool natural = std::exchange(ix->natural, false);
    struct Restore {
        IndexState& ix;
        bool natural;
        ~Restore() { ix.natural = natural; }
    } restore{*ix, natural};
    RefreshIndex(*ix);
    const std::int32_t record = a.dbf.recordNumber;
    std::vector<std::pair<int, Key>> inserted;
    for (int s = 1; s <= kMaxTags; ++s) {
        Tag* tag = ix->slots[s].get();
        if (!tag) continue;
        Key key(tag->keyLength);
        if (!BuildKey(*ix, *tag, key.data(), "AppendNewKey")) return;
        if (AppendIndex(*ix, *tag, key.data(), s == 1 && !natural, true) != 0) {
            const std::uint16_t code = EngineErrorCode();
            const std::string message = TakeLastMessage();
            // Take back what went into the tags before this one.
            for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) {
                Tag& back = *ix->slots[it->first];
                if (DeleteKey(*ix, back, it->second.data(), record) != 0) {
                    SetEngineError(254, "Index file corrupted. " + TagText(*ix, back) +
                                            " [AppendNewKey]");
                    return;
                }
            }
            SetEngineError(code ? code : 254, message.empty()
                                                  ? "Index file corrupted. " +
                                                        TagText(*ix, *tag) + " [AppendNewKey]"
                                                  : message);
            return;
        }
        inserted.emplace_back(s, std::move(key));
    }
    WriteHeader(*ix);
    SyncIndex(false);
    if (!failed()) StoreKeys(*ix, 1, false);
}

void BeforeReplace() {
    IndexState* ix = CurrentIndex();
    if (!ix || !ix->slots[1]) return;
    SyncIndex(false);
    StoreKeys(*ix, kMaxTags, true);
}

void CompareKeysAfterReplace() {
    IndexState* ix = CurrentIndex();
    if (!ix || !ix->slots[1]) return;
    WorkArea& a = Area();
    const std::int32_t record = a.dbf.recordNumber;
    for (int s = 1; s <= kMaxTags; ++s) {
        Tag* tag = ix->slots[s].get();
        if (!tag) continue;
        Key key(tag->keyLength);
        if (!BuildKey(*ix, *tag, key.data(), "CompareKeys")) return;
        if (!tag->unique && tag->plantedRecord != record) {
            SetEngineError(254, "Record number " + std::to_string(record) +
                                    " not found in index. " + TagText(*ix, *tag) +
                                    " [CompareKeys]");
            return;
        }
        if (tag->compare(key.data(), tag->plantedKey.data()) == 0) continue;
        if (DeleteKey(*ix, *tag, tag->plantedKey.data(), record) != 0) {
            SetEngineError(1, "Key of record " + std::to_string(record) + " not found in " +
                                  TagText(*ix, *tag) + " [CompareKeys]");
            return;
        }
        if (AppendIndex(*ix, *tag, key.data(), s == 1 && !ix->natural) != 0) return;
        std::memcpy(tag->savedKey.data(), key.data(), tag->keyLength);
    }
    WriteHeader(*ix);
    if (ix->slots[1]->forCondition) SyncIndex(false);
    if (!failed()) StoreKeys(*ix, 1, false);
}

}  // namespace qx::mdx
