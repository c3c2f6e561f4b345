#include "index/check.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "engine/error.h"
#include "index/open_index.h"
#include "platform/codepage.h"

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

// The code page 437 bytes that have no ANSI equivalent, and the ANSI bytes that stand in for
// them while a key is built the way another program builds it from the stored text: bytes that
// no OEM text translates to and that upper and lower case leave alone, so that they come through
// the key expression as those characters do in a program that does not translate.
struct Untranslatable {
    std::array<bool, 256> oem{};
    std::array<bool, 256> standIn{};
    std::vector<std::uint8_t> standIns;

    Untranslatable() {
        std::array<bool, 256> reached{};
        for (int b = 0; b < 256; ++b) {
            const auto c = static_cast<std::uint8_t>(b);
            oem[c] = platform::unicodeToCp1252(platform::cp437ToUnicode(c)) < 0;
            char t = static_cast<char>(c);
            platform::oemToAnsi(&t, 1);
            reached[static_cast<std::uint8_t>(t)] = true;
        }
        for (int b = 0x80; b < 256; ++b) {
            const auto c = static_cast<std::uint8_t>(b);
            if (reached[c] || platform::ansiUpper(c) != c || platform::ansiLower(c) != c) continue;
            standIn[c] = true;
            standIns.push_back(c);
        }
    }
};

const Untranslatable& untranslatable() {
    static const Untranslatable u;
    return u;
}

// What one record calls for in a tag.
struct Expected {
    bool read = false;  // the record was read and keyed
    Key key;            // the key this engine builds from the translated text
    bool qualifies = false;
    // The record's text holds characters without an ANSI equivalent, and another program that
    // keys the stored text would make another entry of it: `other` (empty when it cannot be
    // told) if `otherQualifies`.
    bool twoForms = false;
    Key other;
    bool otherQualifies = false;

    bool native(const Key& k) const { return qualifies && k == key; }
    bool accepts(const Key& k) const {
        return native(k) || (twoForms && otherQualifies && (other.empty() || k == other));
    }
    bool needsEntry() const { return qualifies && (!twoForms || otherQualifies); }
};

// Keeps the table's OEM translation off for a while.
class TranslationOff {
public:
    explicit TranslationOff(DbfDescriptor& d) : d_(d), on_(d.oemTranslation) {
        d.oemTranslation = false;
    }
    ~TranslationOff() { d_.oemTranslation = on_; }
    TranslationOff(const TranslationOff&) = delete;
    TranslationOff& operator=(const TranslationOff&) = delete;

private:
    DbfDescriptor& d_;
    bool on_;
};

// The entry another program makes of a record whose stored text (`stored`, the record as read
// before translation) holds characters without an ANSI equivalent: the text is translated as
// this engine reads it, but those characters stand as they are (through stand-in bytes), and
// the key goes back into the OEM code page. The table's translation is off meanwhile.
void otherForm(IndexState& ix, Tag& tag, const std::vector<char>& stored, Expected& e) {
    const Untranslatable& u = untranslatable();
    WorkArea& a = Area();
    e.twoForms = true;
    std::array<std::uint8_t, 256> standInOf{};
    std::array<std::uint8_t, 256> original{};
    std::size_t used = 0;
    std::vector<char>& raw = a.dbf.raw;
    raw = stored;
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(stored[i]);
        if (!u.oem[b]) {
            platform::oemToAnsi(&raw[i], 1);
            continue;
        }
        if (standInOf[b] == 0) {
            if (used == u.standIns.size()) {
                // More such characters than stand-ins: the key cannot be told, and a FOR
                // condition cannot either.
                e.otherQualifies = !tag.forCondition;
                return;
            }
            standInOf[b] = u.standIns[used++];
            original[standInOf[b]] = b;
        }
        raw[i] = static_cast<char>(standInOf[b]);
    }
    DecodeRecord(a.dbf, a.buffer);
    Key key(tag.keyLength, '\0');
    if (!BuildKey(ix, tag, bytes(key), "CheckIndex")) {
        ClearEngineError();
        e.otherQualifies = !tag.forCondition;
        return;
    }
    if (tag.keyType == 'C') {
        for (char& c : key) {
            const auto b = static_cast<std::uint8_t>(c);
            if (u.standIn[b] && original[b] != 0)
                c = static_cast<char>(original[b]);
            else
                platform::ansiToOem(&c, 1);
        }
    }
    e.other = std::move(key);
    e.otherQualifies = ForTrue(tag);
}

// Reads record r and works out what it calls for in `tag`; a failure to read or key it is a
// problem.
Expected expect(IndexState& ix, Tag& tag, Walk& walk, std::int32_t r) {
    Expected e;
    WorkArea& a = Area();
    DbfDescriptor& d = a.dbf;
    if (!d.oemTranslation) {
        Dbf4RawGo(r);
    } else {
        // The record as stored (translation is the last step of a read), and from it the other
        // program's entry when its text holds characters without an ANSI equivalent.
        std::vector<char> stored;
        {
            TranslationOff off(d);
            Dbf4RawGo(r);
            if (EngineErrorCode() == 0) {
                stored = d.raw;
                const Untranslatable& u = untranslatable();
                if (std::any_of(stored.begin() + 1, stored.end(),
                                [&u](char c) { return u.oem[static_cast<std::uint8_t>(c)]; }))
                    otherForm(ix, tag, stored, e);
            }
        }
        if (EngineErrorCode() == 0) {
            // The record as this engine reads it.
            d.raw = stored;
            platform::oemToAnsi(d.raw.data() + 1, d.raw.size() - 1);
            DecodeRecord(d, a.buffer);
        }
    }
    if (EngineErrorCode() != 0) {
        walk.problem("record " + std::to_string(r) + " cannot be read");
        ClearEngineError();
        return Expected{};
    }
    e.key.assign(tag.keyLength, '\0');
    if (!BuildKey(ix, tag, bytes(e.key), "CheckIndex")) {
        walk.problem(TakeLastMessage());
        ClearEngineError();
        return Expected{};
    }
    e.read = true;
    e.qualifies = ForTrue(tag);
    // Characters that do not reach the entry make no other form of it.
    if (e.twoForms && !e.other.empty() && e.other == e.key && e.otherQualifies == e.qualifies)
        e.twoForms = false;
    return e;
}

std::string unjudgedNote(const Tag& tag, int n) {
    const bool one = n == 1;
    return "tag " + tag.name + ": " + std::to_string(n) + (one ? " entry" : " entries") +
           " could not be judged: " + (one ? "its key holds" : "their keys hold") +
           " characters without an ANSI equivalent, which the program that wrote " +
           (one ? "it" : "them") + " keyed as stored (no fault)";
}

void checkTag(IndexState& ix, Tag& tag, IndexFileCheck& out) {
    Walk walk{ix, tag, out.problems, {}, {}, false};
    Key high;
    tag.path.clear();
    if (!walk.node(tag.anchor.root(), 0, true, high)) return;
    const auto& entries = walk.entries;

    // What the table's records call for.
    const std::int32_t count = Area().dbf.recordCount;
    std::vector<Expected> records(static_cast<std::size_t>(count) + 1);
    for (std::int32_t r = 1; r <= count; ++r)
        records[static_cast<std::size_t>(r)] = expect(ix, tag, walk, r);
    const auto of = [&records](std::int32_t r) -> const Expected& {
        return records[static_cast<std::size_t>(r)];
    };

    // The entries, against them. An entry in the other program's form is not judged: it is
    // accepted as that program's, and its place in the order, which follows that program's
    // sorting of characters this engine cannot translate, is left out of the order check.
    std::vector<bool> judged(entries.size(), true);
    int unjudged = 0;
    const auto notJudged = [&](std::size_t i) {
        judged[i] = false;
        ++unjudged;
    };
    std::vector<std::string> found;  // the problems, after the order's
    const auto problem = [&](const std::string& text) {
        found.push_back("tag " + tag.name + ": " + text);
    };
    const auto shown = [&tag](const Key& key) { return KeyDisplay(tag, bytes(key)); };
    const auto missing = [&](std::int32_t r, const Key& key) {
        problem("record " + std::to_string(r) + " with key " + shown(key) + " is missing");
    };
    const auto mismatch = [&](const Key& key, std::int32_t r) {
        problem("entry " + shown(key) + " for record " + std::to_string(r) +
                " does not match the record");
    };
    const auto exists = [count](std::int32_t r) { return r >= 1 && r <= count; };

    if (tag.unique) {
        std::map<Key, std::int32_t> firstOfKey;
        for (std::int32_t r = 1; r <= count; ++r) {
            const Expected& e = of(r);
            if (e.read && !e.twoForms && e.qualifies) firstOfKey.emplace(e.key, r);
        }
        std::set<Key> uniqueKeys;
        std::set<std::int32_t> withEntry;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& [key, r] = entries[i];
            if (!exists(r)) {
                problem("entry " + shown(key) + " for record " + std::to_string(r) +
                        ", which does not exist");
                continue;
            }
            withEntry.insert(r);
            if (!uniqueKeys.insert(key).second)
                problem("key " + shown(key) + " twice in a unique tag");
            const Expected& e = of(r);
            if (!e.accepts(key))
                problem("entry " + shown(key) + " for record " + std::to_string(r) +
                        ", whose key is not that");
            else if (!e.native(key))
                notJudged(i);
        }
        const auto lost = [&](const Key& key, std::int32_t r) {
            problem("key " + shown(key) + " (record " + std::to_string(r) +
                    ") is missing; a unique tag loses a key when the record that held it "
                    "changes, and a rebuild brings it back");
        };
        for (const auto& [key, r] : firstOfKey)
            if (!uniqueKeys.count(key)) lost(key, r);
        for (std::int32_t r = 1; r <= count; ++r) {
            const Expected& e = of(r);
            if (!e.twoForms || !e.needsEntry()) continue;
            const bool held = uniqueKeys.count(e.key) != 0 ||
                              (e.other.empty() ? withEntry.count(r) != 0
                                               : uniqueKeys.count(e.other) != 0);
            if (!held) lost(e.key, r);
        }
    } else {
        std::multiset<std::pair<Key, std::int32_t>> wanted;
        for (std::int32_t r = 1; r <= count; ++r) {
            const Expected& e = of(r);
            if (e.read && !e.twoForms && e.qualifies) wanted.emplace(e.key, r);
        }
        std::multiset<std::pair<Key, std::int32_t>> held;
        std::map<std::int32_t, std::vector<std::size_t>> twoFormEntries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& [key, r] = entries[i];
            if (!exists(r)) {
                problem("entry " + shown(key) + " for record " + std::to_string(r) +
                        ", which does not exist");
            } else if (of(r).twoForms) {
                twoFormEntries[r].push_back(i);
            } else {
                held.emplace(key, r);
            }
        }
        std::vector<std::pair<Key, std::int32_t>> lacking;
        std::vector<std::pair<Key, std::int32_t>> extra;
        std::set_difference(wanted.begin(), wanted.end(), held.begin(), held.end(),
                            std::back_inserter(lacking));
        std::set_difference(held.begin(), held.end(), wanted.begin(), wanted.end(),
                            std::back_inserter(extra));
        for (const auto& [key, r] : lacking) missing(r, key);
        for (const auto& [key, r] : extra) mismatch(key, r);
        // A record with two forms has one entry in either, or none where either form has none.
        for (std::int32_t r = 1; r <= count; ++r) {
            const Expected& e = of(r);
            if (!e.twoForms) continue;
            bool matched = false;
            for (const std::size_t i : twoFormEntries[r]) {
                const Key& key = entries[i].first;
                if (matched || !e.accepts(key)) {
                    mismatch(key, r);
                    continue;
                }
                matched = true;
                if (!e.native(key)) notJudged(i);
            }
            if (!matched && e.needsEntry()) missing(r, e.key);
        }
    }

    std::size_t previous = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!judged[i]) continue;
        if (previous < entries.size() &&
            tag.compare(bytes(entries[previous].first), bytes(entries[i].first)) > 0) {
            walk.problem("keys out of order at entry " + std::to_string(i) + " (" +
                         shown(entries[previous].first) + " before " + shown(entries[i].first) +
                         ")");
            break;
        }
        previous = i;
    }
    out.problems.insert(out.problems.end(), found.begin(), found.end());
    if (unjudged > 0) out.notes.push_back(unjudgedNote(tag, unjudged));
}

}  // namespace

IndexFileCheck CheckIndexFile() {
    IndexFileCheck check;
    IndexState* ix = CurrentIndex();
    if (!ix) {
        check.problems.push_back("no index is open");
        return check;
    }
    WorkArea& a = Area();
    RecountFromFileSize();
    const std::int32_t recno = a.dbf.recordNumber;
    ReadSemaphore reading;
    // What another program wrote since this one last looked.
    RefreshIndex(*ix);
    for (int n = 1; n <= ix->tagCount; ++n) {
        for (auto& slot : ix->slots) {
            if (slot && slot->number == n) checkTag(*ix, *slot, check);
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
    return check;
}

std::vector<std::string> CheckIndex() { return CheckIndexFile().problems; }

}  // namespace qx
