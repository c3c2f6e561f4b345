#include "index/check.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "engine/error.h"
#include "index/open_index.h"

namespace qx {
using namespace mdx;

namespace {

// Keys as byte strings (std::string orders them as unsigned bytes, like memcmp).
using Key = std::string;

const std::uint8_t* bytes(const Key& key) { return reinterpret_cast<const std::uint8_t*>(key.data()); }
std::uint8_t* bytes(Key& key) { return reinterpret_cast<std::uint8_t*>(key.data()); }

struct Walk {
    IndexState& ix;
    Tag& tag;
    std::vector<std::string>& problems;
    std::vector<std::pair<Key, std::int32_t>> entries;
    std::set<std::uint32_t> seen;
    bool broken = false;

    void problem(const std::string& text) {
        problems.push_back("tag " + tag.name + ": " + text);
    }

    // Walks the subtree at `block`; its highest key in `high`. False when it cannot go on.
    bool node(std::uint32_t block, std::size_t depth, bool root, Key& high) {
        if (depth >= kMaxDepth || !seen.insert(block).second) {
            problem("node " + std::to_string(block) + " is reached twice (a cycle)");
            return false;
        }
        Node n;
        if (!ReadNode(ix, tag, block, n)) {
            problem(TakeLastMessage());
            ClearEngineError();
            return false;
        }
        const std::uint32_t count = n.count();
        const std::size_t item = tag.itemLength;
        if (n.leaf(item)) {
            if (count == 0 && !root) problem("leaf " + std::to_string(block) + " is empty");
            for (std::uint32_t i = 0; i < count; ++i) {
                entries.emplace_back(Key(n.key(i, item), n.key(i, item) + tag.keyLength),
                                     static_cast<std::int32_t>(n.pointer(i, item)));
            }
            if (count > 0) high = entries.back().first;
            return true;
        }
        for (std::uint32_t i = 0; i <= count; ++i) {
            Key below;
            if (!node(n.pointer(i, item), depth + 1, false, below)) return false;
            if (i < count && below != Key(n.key(i, item), n.key(i, item) + tag.keyLength))
                problem("separator " + std::to_string(i) + " of node " + std::to_string(block) +
                        " is not the highest key below it (" + KeyDisplay(tag, n.key(i, item)) +
                        " against " + (below.empty() ? "nothing" : KeyDisplay(tag, bytes(below))) +
                        ")");
            if (i == count) high = below;
        }
        return true;
    }
};

void checkTag(IndexState& ix, Tag& tag, std::vector<std::string>& problems) {
    Walk walk{ix, tag, problems, {}, {}, false};
    Key high;
    tag.path.clear();
    if (!walk.node(tag.anchor.root(), 0, true, high)) return;
    const auto& entries = walk.entries;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (tag.compare(bytes(entries[i - 1].first), bytes(entries[i].first)) > 0) {
            walk.problem("keys out of order at entry " + std::to_string(i) + " (" +
                         KeyDisplay(tag, bytes(entries[i - 1].first)) + " before " +
                         KeyDisplay(tag, bytes(entries[i].first)) + ")");
            break;
        }
    }

    // What the table's records call for.
    WorkArea& a = Area();
    const std::int32_t count = a.dbf.recordCount;
    std::multiset<std::pair<Key, std::int32_t>> expected;
    std::map<Key, std::int32_t> firstOfKey;
    std::vector<Key> keyOf(static_cast<std::size_t>(count) + 1);
    std::vector<bool> qualifies(static_cast<std::size_t>(count) + 1, false);
    for (std::int32_t r = 1; r <= count; ++r) {
        Dbf4RawGo(r);
        if (EngineErrorCode() != 0) {
            walk.problem("record " + std::to_string(r) + " cannot be read");
            ClearEngineError();
            continue;
        }
        Key key(tag.keyLength, '\0');
        if (!BuildKey(ix, tag, bytes(key), "CheckIndex")) {
            walk.problem(TakeLastMessage());
            ClearEngineError();
            continue;
        }
        keyOf[static_cast<std::size_t>(r)] = key;
        if (!ForTrue(tag)) continue;
        qualifies[static_cast<std::size_t>(r)] = true;
        if (tag.unique)
            firstOfKey.emplace(key, r);
        else
            expected.emplace(key, r);
    }
    std::multiset<std::pair<Key, std::int32_t>> found;
    std::set<Key> uniqueKeys;
    for (const auto& [key, r] : entries) {
        if (r < 1 || r > count) {
            walk.problem("entry " + KeyDisplay(tag, bytes(key)) + " for record " +
                         std::to_string(r) + ", which does not exist");
            continue;
        }
        if (tag.unique) {
            if (!uniqueKeys.insert(key).second)
                walk.problem("key " + KeyDisplay(tag, bytes(key)) + " twice in a unique tag");
            if (keyOf[static_cast<std::size_t>(r)] != key || !qualifies[static_cast<std::size_t>(r)])
                walk.problem("entry " + KeyDisplay(tag, bytes(key)) + " for record " +
                             std::to_string(r) + ", whose key is not that");
        } else {
            found.emplace(key, r);
        }
    }
    if (tag.unique) {
        for (const auto& [key, r] : firstOfKey) {
            if (!uniqueKeys.count(key))
                walk.problem("key " + KeyDisplay(tag, bytes(key)) + " (record " +
                             std::to_string(r) +
                             ") is missing; a unique tag loses a key when the record that held "
                             "it changes, and a rebuild brings it back");
        }
        return;
    }
    std::vector<std::pair<Key, std::int32_t>> missing;
    std::vector<std::pair<Key, std::int32_t>> extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                        std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    for (const auto& [key, r] : missing)
        walk.problem("record " + std::to_string(r) + " with key " + KeyDisplay(tag, bytes(key)) +
                     " is missing");
    for (const auto& [key, r] : extra)
        walk.problem("entry " + KeyDisplay(tag, bytes(key)) + " for record " + std::to_string(r) +
                     " does not match the record");
}

}  // namespace

std::vector<std::string> CheckIndex() {
    std::vector<std::string> problems;
    IndexState* ix = CurrentIndex();
    if (!ix) {
        problems.push_back("no index is open");
        return problems;
    }
    WorkArea& a = Area();
    RecountFromFileSize();
    const std::int32_t recno = a.dbf.recordNumber;
    ReadSemaphore reading;
    // What another program wrote since this one last looked.
    RefreshIndex(*ix);
    for (int n = 1; n <= ix->tagCount; ++n) {
        for (auto& slot : ix->slots) {
            if (slot && slot->number == n) checkTag(*ix, *slot, problems);
        }
    }
    // Back where the area stood; the cursors follow.
    if (recno >= 1 && recno <= a.dbf.recordCount)
        GO(recno);
    else if (a.dbf.recordCount > 0) {
        Dbf4RawGo(a.dbf.recordCount + 1);
        if (ix->slots[1]) GoEof(*ix, *ix->slots[1]);
    }
    ClearEngineError();
    return problems;
}

}  // namespace qx
