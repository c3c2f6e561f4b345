// Keeping tags in step with appends, replaces, deletions and packs.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/pack.h"
#include "index/format.h"
#include "index_fixture.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::IndexTest;

// Builds tags over a small table, changes records through the engine, and checks both the order in
// which records come back and the bytes of the index file. The fixture puts a fresh notes.dbf in
// use, and every test calls expectSound() on top of its own checks. Tests that look inside the
// file take a snapshot with mdx(), follow a tag's entry to its anchor block and go on from there
// to the root node, with le32 decoding each block number. Block numbers count units of 512 bytes,
// so they are multiplied by 512 before they serve as offsets.
std::uint32_t le32(const Bytes& b, std::size_t at) { return codec::getLe32(b.data() + at); }

class UpdateTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        // No tag here uses the second field in its key, so a test can change it and expect the
        // index to stay as it was.
        table_ = create("notes.dbf", {{"word", 'C', 40, 0}, {"other", 'C', 10, 0}});
        use(table_);
    }
    Bytes mdx() const { return readFile(dir_.file("notes.mdx")); }
    // Anchor block of tag n in the file.
    static std::size_t anchorAt(const Bytes& f, int n) { return le32(f, 512 + 32 * n) * 512; }
    // The ASSERT lines return only from this helper, not from the test that called it. A caller
    // that must stop after a failure has to check again itself.
    static void replaceWord(int recno, const std::string& word) {
        GO(recno);
        ASSERT_TRUE(RLock());
        setC(1, word);
        Replace();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        Unlock();
    }
    std::string table_;
};

TEST_F(UpdateTest, UniqueAndForTagsTakeOnlyTheirKeys) {
    appendNames({"a"});
    index({{"WORD", "word", "", false, false},
           {"UNIQ", "word", "", false, true},
           {"BIG", "word", "word >= 'm'", false, false}});
    // These become records 2 to 4. Record 2 repeats the "a" of record 1, so UNIQ leaves it out,
    // and of all four words only the "z" of record 3 satisfies the condition of BIG.
    appendNames({"a", "z", "b"});
    EXPECT_EQ(recnos(), (std::vector<int>{1, 2, 4, 3}));
    SetOrderToTag("UNIQ");
    EXPECT_EQ(recnos(), (std::vector<int>{1, 4, 3}));
    SetOrderToTag("BIG");
    EXPECT_EQ(recnos(), (std::vector<int>{3}));
    expectSound();
}

// A node takes 1024 bytes: 8 of header, then entries of 44, a 4-byte number and the 40-byte key.
// 23 entries end at 8 + 23 * 44 = 1020, and a 24th would need 1064.
TEST_F(UpdateTest, TheTwentyFourthFortyByteKeySplitsTheRootLeaf) {
    std::vector<std::string> words;
    for (int i = 0; i < 23; ++i) words.push_back(std::string(1, static_cast<char>('a' + i)));
    appendNames(words);
    index({{"WORD", "word", "", false, false}});
    const Bytes before = mdx();
    const std::size_t anchor = anchorAt(before, 1);
    ASSERT_EQ(le32(before, anchor), 4u);
    ASSERT_EQ(le32(before, 4 * 512), 23u);
    appendNames({"zz"});
    const Bytes after = mdx();
    EXPECT_EQ(after.size(), before.size() + 2048) << "a new leaf and a new root";
    EXPECT_EQ(le32(after, 32) * 512u, after.size()) << "the block count follows the file";
    const std::uint32_t root = le32(after, anchor);
    // The new root is the last node written, so it fills the final 1024 bytes and the new leaf
    // lies before it.
    EXPECT_EQ(root * 512u, after.size() - 1024);
    const std::size_t r = root * 512;
    // One key separates two children, so the root counts 1 although it holds two block numbers:
    // one at offset 8 and the next 44 bytes further on.
    ASSERT_EQ(le32(after, r), 1u);
    EXPECT_EQ(le32(after, r + 8), 4u) << "the old leaf keeps the lower half";
    const std::uint32_t upper = le32(after, r + 8 + 44);
    EXPECT_EQ(le32(after, 4 * 512), 12u);
    EXPECT_EQ(le32(after, upper * 512), 12u) << "eleven moved, and the new key";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[r + 12]), 1), "l")
        << "the separator is the old leaf's highest key";
    expectSound();
    EXPECT_EQ(names().back(), "zz");
}

TEST_F(UpdateTest, ReplacesMoveOnlyChangedKeys) {
    appendNames({"b", "d", "f"});
    index({{"WORD", "word", "", false, false}});
    const Bytes before = mdx();
    // The word of record 2 stays the same, so the key computed after the replace equals the one
    // already stored.
    GO(2);
    ASSERT_TRUE(RLock());
    setC(2, "changed");
    Replace();
    Unlock();
    EXPECT_EQ(mdx(), before) << "a replace that keeps every key writes nothing";
    replaceWord(1, "e");
    EXPECT_EQ(names(), (std::vector<std::string>{"d", "e", "f"}));
    replaceWord(3, "a");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "d", "e"}));
    expectSound();
}

TEST_F(UpdateTest, DeletedRecordsKeepTheirKeysUntilPacked) {
    appendNames({"c", "a", "b"});
    index({{"WORD", "word", "", false, false}});
    deleteRecords({2});
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    engineSettings().hideDeleted = true;
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c"}));
    engineSettings().hideDeleted = false;
    ASSERT_TRUE(Pack()) << ErrorMessage();
    // Packing drops record 2, so "c" stays record 1 and "b" moves from 3 to 2. The keys must
    // follow the new numbers, which gives 2 before 1 in word order.
    EXPECT_EQ(recnos(), (std::vector<int>{2, 1}));
    EXPECT_EQ(CurrentTagName(), "WORD");
    expectSound();
}

TEST_F(UpdateTest, TheLastKeyLeavingATagEmptiesIt) {
    appendNames({"m"});
    index({{"WORD", "word", "", false, false}, {"BIG", "word", "word >= 'm'", false, false}});
    Bytes f = mdx();
    // This byte of the anchor block is 1 while the tag holds a key and 0 once it holds none.
    EXPECT_EQ(f[anchorAt(f, 2) + 246], 1);
    replaceWord(1, "a");
    f = mdx();
    const std::size_t anchor = anchorAt(f, 2);
    EXPECT_EQ(f[anchor + 246], 0) << "no record satisfies the FOR condition any more";
    EXPECT_EQ(le32(f, le32(f, anchor) * 512), 0u) << "an empty root leaf";
    SetOrderToTag("BIG");
    EXPECT_TRUE(recnos().empty());
    // A key must be able to enter a tag whose root leaf is empty, not only one that still has
    // entries.
    replaceWord(1, "q");
    EXPECT_EQ(recnos(), (std::vector<int>{1}));
    expectSound();
}

TEST_F(UpdateTest, RemovingKeysKeepsEverySeparatorExact) {
    // Long keys, so that nine fit a node and a few dozen records make three levels; removing
    // the highest keys of rightmost leaves must carry the new highest key up every level.
    create("long.dbf", {{"word", 'C', 100, 0}});
    use(dir_.file("long.dbf"));
    std::vector<std::string> words;
    for (int i = 0; i < 120; ++i) words.push_back(std::to_string(1000 + i));
    appendNames(words);
    ASSERT_TRUE(MakeIndex({{"WORD", "word", "", false, false}})) << ErrorMessage();
    SetIndexTo();
    for (int i = 0; i < 120; i += 7) {
        // Every seventh record moves to the front, taking its key out of the middle.
        replaceWord(i + 1, "0" + std::to_string(i));
        ASSERT_EQ(EngineErrorCode(), 0);
    }
    // Going down from the highest record takes away the top of the tag again and again. The 59
    // replaced records join record 1, which already has "00", in a run of 60 equal keys that spans
    // several leaves.
    for (int i = 119; i > 60; --i) replaceWord(i + 1, "00");
    expectSound();
    std::vector<std::string> all = names();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(all.size(), 120u);
}

TEST_F(UpdateTest, EqualKeysKeepRecordOrderWhicheverWayTheTagWasMade) {
    // Long keys, nine to a node, and three words among a hundred records: runs of equal keys
    // span leaves, and every append and replace has to find its place inside a run.
    create("long.dbf", {{"word", 'C', 100, 0}});
    use(dir_.file("long.dbf"));
    appendNames({"k1", "k0", "k2", "k1"});
    index({{"WORD", "word", "", false, false}, {"DOWN", "word", "", true, false}});
    std::vector<std::string> words;
    for (int i = 0; i < 96; ++i) words.push_back("k" + std::to_string(i % 3));
    appendNames(words);
    // Record 64 turns from k2 into k1 and has to land in the middle of the k1 run, while record 1
    // is given the k1 it already had.
    for (int r : {50, 3, 99, 17, 64, 1, 100, 42}) replaceWord(r, "k" + std::to_string(r % 3));
    expectSound();
    for (const char* tag : {"WORD", "DOWN"}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(SetOrderToTag(tag));
        const std::vector<int> maintained = recnos();
        const std::vector<int> backward = recnosBackward();
        EXPECT_TRUE(
            std::equal(backward.rbegin(), backward.rend(), maintained.begin(), maintained.end()));
        Find("k1");
        const int found = RecNo();
        // The rebuild sorts all keys afresh, so comparing with the order saved above shows whether
        // one-by-one updates place equal keys as a build does.
        Reindex();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        ASSERT_TRUE(SetOrderToTag(tag));
        EXPECT_EQ(recnos(), maintained) << "the same order as a build gives";
        Find("k1");
        EXPECT_EQ(RecNo(), found) << "a search finds the same record before and after";
        EXPECT_EQ(found, 1);
    }
}

}  // namespace
}  // namespace qx
