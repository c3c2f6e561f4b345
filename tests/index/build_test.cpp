// Building tags: order, unique and descending tags, FOR conditions, runs spilled to a temporary
// file, progress calls, refused definitions, and damaged files refused on open.
#include <gtest/gtest.h>

#include <filesystem>

#include "index_fixture.h"
#include "platform/file.h"
#include "support/scoped_env.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::IndexTest;

// The tests build index files with MakeIndex on an open table and judge them partly by their raw
// bytes and partly by moving through the table in key order. The file is read as blocks of 512
// bytes: the tag table leads to a tag's anchor, the anchor to its root node, and the root to the
// entries. MakeIndex comes first, and SetIndexTo must then open the file before moves follow it.
// The damage test uses the same offsets to spoil one spot at a time.
std::uint32_t le32(const Bytes& b, std::size_t at) { return codec::getLe32(b.data() + at); }

class BuildTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        table_ = create("items.dbf", {{"word", 'C', 10, 0}, {"num", 'N', 6, 0}});
        use(table_);
    }
    // MakeIndex is given no file name; the index lands beside the table, under the table's name
    // with the extension mdx.
    std::string mdxPath() const { return dir_.file("items.mdx"); }
    // Leaf entries of tag n's root, which must be a leaf: (record, first key byte).
    std::vector<std::pair<int, char>> rootLeaf(int n) const {
        const Bytes f = readFile(mdxPath());
        // Tag entry n starts at 512 + 32 * n, so tag 1 is at 544. It holds the anchor's block
        // number, and the anchor begins with the root's; each is multiplied by 512 to give an
        // offset.
        const std::size_t root = le32(f, le32(f, 512 + 32 * n) * 512) * 512;
        std::vector<std::pair<int, char>> out;
        // An item is a 4-byte record number and the 10-byte key, 14 bytes filled up to 16. The
        // items start 8 bytes into the node, after the count.
        const std::size_t item = 16;
        for (std::uint32_t i = 0; i < le32(f, root); ++i)
            out.emplace_back(le32(f, root + 8 + item * i), static_cast<char>(f[root + 12 + item * i]));
        return out;
    }
    std::string table_;
};

TEST_F(BuildTest, UniqueDescendingAndForTagsKeepTheRightEntries) {
    appendNames({"B", "A", "B"});
    ASSERT_TRUE(MakeIndex({{"UNIQ", "word", "", false, true},
                           {"DESC", "word", "", true, false},
                           {"NONE", "word", "word = 'Z'", false, false},
                           {"ASC", "word", "", false, false}}))
        << ErrorMessage();
    using E = std::vector<std::pair<int, char>>;
    // Of the equal keys in records 1 and 3, a unique tag keeps the first.
    EXPECT_EQ(rootLeaf(1), (E{{2, 'A'}, {1, 'B'}}));
    // Descending turns the keys round but not the records within one key: 1 still comes before 3.
    EXPECT_EQ(rootLeaf(2), (E{{1, 'B'}, {3, 'B'}, {2, 'A'}}));
    // A condition that no record meets still gives a tag with a root, just an empty one.
    EXPECT_EQ(rootLeaf(3), E{});
    EXPECT_EQ(rootLeaf(4), (E{{2, 'A'}, {1, 'B'}, {3, 'B'}}));
    const Bytes f = readFile(mdxPath());
    const std::size_t noneAnchor = le32(f, 512 + 32 * 3) * 512;
    EXPECT_EQ(f[noneAnchor + 245], 1);
    EXPECT_EQ(f[noneAnchor + 246], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[noneAnchor + 762])), "word = 'Z'");
    // Each tag gives two strings: name, descending, unique and expression joined by commas, then
    // the FOR text, empty if there is none.
    EXPECT_EQ(TagListing(mdxPath()),
              (std::vector<std::string>{"UNIQ,F,T,word", "", "DESC,T,F,word", "", "NONE,F,F,word",
                                        "word = 'Z'", "ASC,F,F,word", ""}));
    EXPECT_TRUE(TagListing(dir_.file("nosuch.mdx")).empty());
}

TEST_F(BuildTest, EmptyTableGivesAnEmptyRootLeaf) {
    ASSERT_TRUE(MakeIndex({{"WORD", "word", "", false, false}})) << ErrorMessage();
    EXPECT_TRUE(rootLeaf(1).empty());
    EXPECT_EQ(readFile(mdxPath()).size(), 4096u);
}

TEST_F(BuildTest, LargeBuildsSpillSortedRunsAndLeaveNoTemporaryFile) {
    // A private directory for temporary files, so whatever appears in it comes from the build.
    const std::string tmp = dir_.file("tmp");
    std::filesystem::create_directory(tmp);
    test::ScopedEnv env;
    env.set("TMPDIR", tmp.c_str());
    // 20,000 records in a scrambled order.
    ASSERT_TRUE(ALock());
    for (int i = 0; i < 20000; ++i) {
        ClearRecord();
        // 7919 and 20000 share no factor, so each value from 0 to 19999 comes exactly once: 0,
        // 7919, 15838, 3757 and so on.
        const int v = (i * 7919) % 20000;
        char word[11];
        std::snprintf(word, sizeof word, "k%09d", v);
        setC(1, word);
        setInt(2, v);
        Append();
    }
    Unlock();
    int spillsSeen = 0;
    // The progress call is the one chance to look into the directory while the build runs, as the
    // file is gone again by the time MakeIndex returns.
    SetMakeIndexProgress(
        [&] {
            if (!std::filesystem::is_empty(tmp)) ++spillsSeen;
        },
        100);
    ASSERT_TRUE(MakeIndex({{"WORD", "word", "", false, false}})) << ErrorMessage();
    EXPECT_EQ(LastBuildRuns(), 3u);
    EXPECT_GT(spillsSeen, 0) << "the runs went to a temporary file";
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    SetIndexTo();
    expectSound();
    GoTop();
    EXPECT_EQ(name(), "k000000000");
    GoBottom();
    EXPECT_EQ(name(), "k000019999");

    // A build that fails half way (the table shrinks under it) still removes its file.
    int calls = 0;
    SetMakeIndexProgress(
        [&] {
            // Acts once, on the tenth call, when the build is under way. At 17 bytes a record,
            // 4096 bytes have room for at most 240 of the 20,000 records.
            if (++calls != 10) return;
            platform::File other;
            ASSERT_EQ(other.open(table_, 66), 0u);
            ASSERT_EQ(other.truncate(4096), 0u);
        },
        100);
    EXPECT_FALSE(MakeIndex({{"WORD", "word", "", false, false}}));
    EXPECT_NE(EngineErrorCode(), 0);
    // Proves that the table was really cut and the build did not fail earlier for another reason.
    EXPECT_GE(calls, 10);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(BuildTest, ProgressIsCalledExactlyTheStepCountPerTag) {
    for (int records : {0, 1, 37, 1000}) {
        // Each round starts with a reset engine, so error reporting is switched off anew.
        ResetEngine();
        SetErrorReporting(false);
        const std::string t = create("p" + std::to_string(records) + ".dbf", {{"word", 'C', 4, 0}});
        use(t);
        std::vector<std::string> names;
        for (int i = 0; i < records; ++i) names.push_back(std::to_string(i));
        appendNames(names);
        int calls = 0;
        SetMakeIndexProgress([&] { ++calls; }, 100);
        ASSERT_TRUE(MakeIndex({{"A", "word", "", false, false}, {"B", "word", "", true, true}}));
        // Two tags at 100 steps make 200 calls, whatever the table size: with 0, 1 or 37 records
        // there are fewer records than steps, and the calls are still made in full.
        EXPECT_EQ(calls, 200) << records << " records";
    }
}

TEST_F(BuildTest, RefusedDefinitionsSayWhy) {
    appendNames({"x"});
    struct Case {
        TagDef def;
        std::uint16_t code;
    };
    // Code 0 marks the definition that must be accepted. The limits are tested from just beyond
    // them: 221 characters of expression, and a key of 101.
    const Case cases[] = {
        {{"T", "word" + std::string(213, ' ') + "+''", "", false, false}, 0},     // 220 characters
        {{"T", "word" + std::string(214, ' ') + "+''", "", false, false}, 300},   // 221
        {{"T", "num > 1", "", false, false}, 254},
        {{"T", "word", "num + 1", false, false}, 362},
        {{"T", "word", "num >", false, false}, 351},
        {{"T", "space(101)", "", false, false}, 266},
        {{"T", "nosuch", "", false, false}, 351},
    };
    for (const Case& c : cases) {
        const bool ok = MakeIndex({c.def});
        EXPECT_EQ(ok, c.code == 0) << c.def.expression.size() << " " << c.def.expression;
        EXPECT_EQ(EngineErrorCode(), c.code) << c.def.expression << ": " << ErrorMessage();
    }
}

// An index file is outside input: whatever its bytes, opening and moving give the corruption
// error (222) or work, and never crash or loop.
TEST_F(BuildTest, DamagedFilesAreRefused) {
    // Keys of 100 bytes are the longest allowed. Sixty items of 104 bytes do not fit in one node,
    // so the root becomes a branch, which the child cases need.
    create("long.dbf", {{"word", 'C', 100, 0}});
    use(dir_.file("long.dbf"));
    std::vector<std::string> words;
    for (int i = 0; i < 60; ++i) words.push_back(std::to_string(100 + i));
    appendNames(words);
    ASSERT_TRUE(MakeIndex({{"WORD", "word", "", false, false}})) << ErrorMessage();
    const std::string path = dir_.file("long.mdx");
    const Bytes good = readFile(path);
    const std::size_t anchor = le32(good, 544) * 512;
    const std::uint32_t root = le32(good, anchor);
    const std::size_t rootAt = root * 512;
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
        bool onOpen;  // refused by SetIndexTo rather than by the first moves
    };
    const auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) { codec::putLe32(b.data() + at, v); };
    // Opening reads the header and the anchors, so damage there is refused at once. Damage inside
    // the root node comes out when the node is read. The first child pointer is at rootAt + 8.
    const Damage damages[] = {
        {"short file", [](Bytes& b) { b.resize(3000); }, true},
        {"too many tags", [](Bytes& b) { b[28] = 60; }, true},
        {"anchor past the end", [&](Bytes& b) { put32(b, 544, 100000); }, true},
        {"key length 0", [&](Bytes& b) { b[anchor + 12] = 0; b[anchor + 13] = 0; }, true},
        {"key length 101", [&](Bytes& b) { b[anchor + 12] = 101; }, true},
        {"expression", [&](Bytes& b) { std::memcpy(&b[anchor + 24], "wor(", 4); }, true},
        {"logical key", [&](Bytes& b) { std::memcpy(&b[anchor + 24], "word=''", 8); }, true},
        {"entry count", [&](Bytes& b) { put32(b, rootAt, 500); }, false},
        {"child past the end", [&](Bytes& b) { put32(b, rootAt + 8, 90000); }, false},
        {"child in the header", [&](Bytes& b) { put32(b, rootAt + 8, 1); }, false},
        {"cycle", [&](Bytes& b) { put32(b, rootAt + 8, root); }, false},
        {"zero child", [&](Bytes& b) { put32(b, rootAt + 8, 0); }, false},
    };
    // A branch has one more child pointer after its last item, and a value above 0 there tells it
    // from a leaf.
    ASSERT_GT(le32(good, rootAt + 8 + 104 * le32(good, rootAt)), 0u) << "the root must be a branch";
    for (const Damage& d : damages) {
        // A fresh copy each round keeps one damage from adding to the next.
        Bytes bad = good;
        d.apply(bad);
        writeFile(path, bad);
        bool raised = false;
        try {
            SetIndexTo();
        } catch (const EQuorvexError& e) {
            raised = true;
            EXPECT_NE(std::string(e.what()).find("[OpenIndex/Set_Index_To]"), std::string::npos);
        }
        EXPECT_EQ(raised, d.onOpen) << d.what;
        if (raised) {
            EXPECT_EQ(EngineErrorCode(), 222) << d.what;
            // A refused file leaves no index open, so this round needs no CloseIndex.
            EXPECT_FALSE(IndexOpen());
            continue;
        }
        // SetIndexTo may already have met the damage without raising; the moves are then skipped
        // and its code is judged.
        std::uint16_t code = EngineErrorCode();
        for (int i = 0; i < 3 && code == 0; ++i) {
            GoBottom();
            code = EngineErrorCode();
            if (code == 0) {
                GoTop();
                code = EngineErrorCode();
            }
            // The table has 60 records, so 100 steps are more than a sound tree needs, and a cycle
            // ends the loop instead of hanging the test.
            for (int step = 0; code == 0 && step < 100 && !dEOF(); ++step) {
                SKIP(1);
                code = EngineErrorCode();
            }
        }
        EXPECT_TRUE(code == 222 || code == 254) << d.what << ": " << code << " " << ErrorMessage();
        EXPECT_FALSE(CheckIndex().empty()) << d.what;
        // The index must be closed before the next round overwrites its file.
        CloseIndex();
    }
    // Rebuilt, it is sound again.
    ASSERT_TRUE(MakeIndex({{"WORD", "word", "", false, false}}));
    SetIndexTo();
    expectSound();
}

}  // namespace
}  // namespace qx
