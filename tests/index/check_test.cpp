// The index check on a table another dBASE program wrote: an OEM table whose text holds
// characters of code page 437 that Windows-1252 lacks (box drawing, Greek, math signs). This
// engine reads them as look-alikes and keys the translated text; the other program keyed the
// bytes as stored. Neither is wrong by the file format, and the check must still find what is.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "index_fixture.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le32(const Bytes& b, std::size_t at) { return codec::getLe32(b.data() + at); }

// A tag's only node (the fixture's trees are single leaves): where its items start, their length
// and their count.
struct Leaf {
    std::size_t items = 0;
    std::size_t itemLength = 0;
    std::uint32_t count = 0;

    Leaf(const Bytes& mdx, int tag) {
        const std::size_t anchor = std::size_t{le32(mdx, 512 + 32 * static_cast<std::size_t>(tag))} * 512;
        const std::size_t root = std::size_t{le32(mdx, anchor)} * 512;
        itemLength = codec::getLe16(mdx.data() + anchor + 18);
        count = le32(mdx, root);
        items = root + 8;
    }
    std::size_t item(std::uint32_t i) const { return items + i * itemLength; }
    // The item of record r.
    std::size_t of(const Bytes& mdx, std::uint32_t record) const {
        for (std::uint32_t i = 0; i < count; ++i)
            if (le32(mdx, item(i)) == record) return item(i);
        ADD_FAILURE() << "no entry for record " << record;
        return item(0);
    }
    void remove(Bytes& mdx, std::uint32_t record) const {
        const std::size_t at = of(mdx, record);
        const std::size_t end = item(count) + 4;  // the pointer after the last item comes along
        std::copy(mdx.begin() + static_cast<std::ptrdiff_t>(at + itemLength),
                  mdx.begin() + static_cast<std::ptrdiff_t>(end),
                  mdx.begin() + static_cast<std::ptrdiff_t>(at));
        codec::putLe32(mdx.data() + items - 8, count - 1);
    }
};

class CheckTest : public test::IndexTest {
protected:
    // Stored text of the other program, and the look-alikes this engine reads for it:
    // ╔═╗ (C9 CD BB) read as +-+, Σ (E4) as S.
    struct Row {
        std::string read;
        std::string stored;
    };
    const std::vector<Row> rows_ = {{"apple", "apple"},
                                    {"Z+-+", "Z\xC9\xCD\xBB"},
                                    {"bread", "bread"},
                                    {"cSx", "c\xE4x"},
                                    {"+box", "\xC9" "box"}};

    void SetUp() override {
        IndexTest::SetUp();
        table_ = create("box.dbf", {{"name", 'C', 8, 0}});
        mdx_ = dir_.file("box.mdx");
        use(table_);
        std::vector<std::string> names;
        for (const Row& row : rows_) names.push_back(row.read);
        appendNames(names);
        ASSERT_TRUE(MakeIndex(tags())) << ErrorMessage();
        USE("");
        ourIndex_ = readFile(mdx_);
        // The table as the other program stored it, and its index as that program keyed it.
        Bytes table = readFile(table_);
        const std::size_t header = codec::getLe16(table.data() + 8);
        const std::size_t length = codec::getLe16(table.data() + 10);
        Bytes mdx = ourIndex_;
        for (std::size_t r = 1; r <= rows_.size(); ++r) {
            const std::string& stored = rows_[r - 1].stored;
            std::copy(stored.begin(), stored.end(), table.begin() + static_cast<std::ptrdiff_t>(header + (r - 1) * length + 1));
            storeKey(mdx, 1, r, stored);
            storeKey(mdx, 2, r, upperAscii(stored));
            if (r == 5) storeKey(mdx, 3, r, stored.substr(0, 1));
        }
        writeFile(table_, table);
        writeFile(mdx_, mdx);
        theirIndex_ = mdx;
        use(table_);
    }

    static std::vector<TagDef> tags() {
        return {{"NAME", "name", "", false, false},
                {"UP", "upper(name)", "", false, false},
                {"FIRST", "upper(left(name,1))", "", false, true}};
    }
    static std::string upperAscii(std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    }
    // Puts `key` (blank-padded to the tag's key length) into the entry of record r of tag n.
    static void storeKey(Bytes& mdx, int tag, std::size_t record, const std::string& key) {
        const Leaf leaf(mdx, tag);
        const std::size_t at = leaf.of(mdx, static_cast<std::uint32_t>(record)) + 4;
        const std::size_t keyLength = tag == 3 ? 1 : 8;
        for (std::size_t i = 0; i < keyLength; ++i)
            mdx[at + i] = static_cast<std::uint8_t>(i < key.size() ? key[i] : ' ');
    }

    static std::string joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
    static std::string unjudged(const std::string& tag, int n) {
        return "tag " + tag + ": " + std::to_string(n) + (n == 1 ? " entry" : " entries") +
               " could not be judged: " + (n == 1 ? "its key holds" : "their keys hold") +
               " characters without an ANSI equivalent, which the program that wrote " +
               (n == 1 ? "it" : "them") + " keyed as stored (no fault)";
    }

    std::string table_;
    std::string mdx_;
    Bytes ourIndex_;
    Bytes theirIndex_;
};

TEST_F(CheckTest, KeysTheOtherProgramBuiltFromTheStoredTextAreNoProblem) {
    SetIndexTo();
    ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    const IndexFileCheck check = CheckIndexFile();
    EXPECT_TRUE(check.problems.empty()) << joined(check.problems);
    // Record 2 holds ╔═╗ but its key in FIRST does not: that entry is judged as any other.
    EXPECT_EQ(check.notes, (std::vector<std::string>{unjudged("NAME", 3), unjudged("UP", 3),
                                                      unjudged("FIRST", 1)}));
    EXPECT_EQ(CheckIndex(), std::vector<std::string>{});

    // This engine's own index of the same table, keyed from the translated text, is judged whole.
    CloseIndex();
    writeFile(mdx_, ourIndex_);
    SetIndexTo();
    const IndexFileCheck ours = CheckIndexFile();
    EXPECT_TRUE(ours.problems.empty()) << joined(ours.problems);
    EXPECT_TRUE(ours.notes.empty()) << joined(ours.notes);
}

TEST_F(CheckTest, RealFaultsAreStillFoundOnSuchATable) {
    USE("");
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string problem;
    };
    const Case cases[] = {
        {"an entry of a plain record removed", [](Bytes& b) { Leaf(b, 1).remove(b, 1); },
         "tag NAME: record 1 with key apple is missing"},
        {"an entry keyed from stored text removed", [](Bytes& b) { Leaf(b, 2).remove(b, 2); },
         "tag UP: record 2 with key Z+-+ is missing"},
        {"the same in a unique tag", [](Bytes& b) { Leaf(b, 3).remove(b, 5); },
         "tag FIRST: key + (record 5) is missing;"},
        {"two entries swapped",
         [](Bytes& b) {
             const Leaf leaf(b, 1);
             std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(leaf.of(b, 1)),
                              b.begin() + static_cast<std::ptrdiff_t>(leaf.of(b, 1) + leaf.itemLength),
                              b.begin() + static_cast<std::ptrdiff_t>(leaf.of(b, 3)));
         },
         "tag NAME: keys out of order at entry 3 (bread before apple)"},
        {"a stored-text key that is neither form",
         [](Bytes& b) { storeKey(b, 1, 4, "c\xE4y"); },
         "tag NAME: entry c\xE4y for record 4 does not match the record"},
        {"a stored-text key for a record that does not exist",
         [](Bytes& b) { codec::putLe32(b.data() + Leaf(b, 2).of(b, 4), 9); },
         "tag UP: entry C\xE4X for record 9, which does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = theirIndex_;
        c.damage(damaged);
        writeFile(mdx_, damaged);
        use(table_);
        SetIndexTo();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        const std::vector<std::string> problems = CheckIndex();
        EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                                [&c](const std::string& p) { return p.rfind(c.problem, 0) == 0; }))
            << joined(problems);
        USE("");
    }
}

}  // namespace
}  // namespace qx
