// The memo checker on the three layouts, and when a record write gives memo blocks back: only
// after it succeeded, only what no record points at any more.
#include "engine/memo_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/memo.h"
#include "engine/pack.h"
#include "support/engine_fixture.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;

class MemoCheckTest : public test::EngineTest {
  protected:
    // NAME C(10), NOTE M, ALSO M; `records` empty records. The table stays closed.
    std::string table(const std::string& name, int records) {
        const std::string path =
            create(name, {{"name", 'C', 10, 0}, {"note", 'M', 10, 0}, {"also", 'M', 10, 0}});
        use(path + " EXCLUSIVE");
        for (int i = 0; i < records; ++i) {
            ClearRecord();
            setC(1, "r" + std::to_string(i + 1));
            Append();
        }
        USE("");
        return path;
    }
    static std::int32_t streamWrite(std::int32_t oldBlock, std::string text) {
        const std::int32_t block = CreateBlobDescriptor(false, oldBlock, 2);
        EXPECT_EQ(WriteBlobStream(text.data(), static_cast<std::int32_t>(text.size())),
                  static_cast<std::int32_t>(text.size()));
        DestroyBlobDescriptor();
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return block;
    }
    static std::int32_t lineWrite(const std::string& text) {
        MemoLines() = {{text, false}};
        const std::int32_t block = EditMemo_CloseMemo(0);
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return block;
    }
    // Record r's fields 2 and 3 take these pointers, written with Replace under the record lock.
    static void storePointers(std::int32_t r, std::int32_t note, std::int32_t also) {
        GO(r);
        ASSERT_TRUE(RLock());
        setInt(2, note);
        setInt(3, also);
        Replace();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        Unlock();
    }
    static std::vector<std::string> problems() {
        const MemoFileCheck check = CheckMemoFile();
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return check.problems;
    }
    static bool mentions(const std::vector<std::string>& problems, const std::string& text) {
        return std::any_of(problems.begin(), problems.end(),
                           [&](const std::string& p) { return p.find(text) != std::string::npos; });
    }
    static void patch(const std::string& path, std::size_t at, const Bytes& bytes) {
        Bytes f = readFile(path);
        if (f.size() < at + bytes.size()) f.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        writeFile(path, f);
    }
};

TEST_F(MemoCheckTest, ASoundDbase4FileAndWhatItCounts) {
    use(table("notes.dbf", 3));
    const std::int32_t first = streamWrite(0, std::string(1000, 'a'));
    const std::int32_t also = streamWrite(0, "also");
    storePointers(1, first, also);
    storePointers(2, lineWrite("lines"), 0);
    // Record 3's memo rewritten: its old group becomes the free chain.
    const std::int32_t old = streamWrite(0, std::string(1500, 'c'));
    storePointers(3, old, 0);
    storePointers(3, streamWrite(old, "new"), 0);
    const MemoFileCheck check = CheckMemoFile();
    EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    EXPECT_TRUE(check.problems.empty());
    EXPECT_EQ(check.memos, 4);
    EXPECT_EQ(check.freeBlocks, 3u);
    EXPECT_EQ(check.blocks, (readFile(dir_.file("notes.dbt")).size() + 511) / 512);
    // A table without memo file.
    USE("");
    use(create("plain.dbf", {{"name", 'C', 10, 0}}));
    CheckMemoFile();
    EXPECT_EQ(EngineErrorCode(), 1019);
}

TEST_F(MemoCheckTest, DbaseThreeTextsEndWithTheirMarkAndTheNextFreeBlockLiesPastThem) {
    engineSettings().memoVersionByte = 0x83;
    const std::string path = table("old.dbf", 2);
    const std::string dbt = dir_.file("old.dbt");
    use(path);
    const std::int32_t lines = lineWrite("old style");
    const std::int32_t streamed = streamWrite(0, "streamed");
    ASSERT_EQ(lines, 1);
    ASSERT_EQ(streamed, -2);
    storePointers(1, lines, streamed);
    storePointers(2, lineWrite(std::string(700, 't')), 0);
    EXPECT_TRUE(problems().empty());
    USE("");
    // The last text loses its end mark; the header's next free block goes back over it.
    Bytes f = readFile(dbt);
    ASSERT_EQ(f.back(), 0x1A);
    f.pop_back();
    f[0] = 2;
    writeFile(dbt, f);
    use(path);
    const std::vector<std::string> found = problems();
    EXPECT_TRUE(
        mentions(found, "record 2, field NOTE: block 3 has no end mark (1A) before the end"));
    EXPECT_TRUE(mentions(found,
                         "the header's next free block 2 lies before the end of the last "
                         "memo (block 5)"));
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(MemoCheckTest, FoxProMemosHaveATypeAndALengthTheFileHolds) {
    engineSettings().memoVersionByte = 0xF5;
    engineSettings().memoBlockSize = 64;
    const std::string path = table("fox.dbf", 3);
    const std::string fpt = dir_.file("fox.fpt");
    use(path);
    const std::int32_t first = streamWrite(0, std::string(100, 'f'));
    const std::int32_t second = lineWrite("second");
    storePointers(1, first, 0);
    storePointers(2, second, 0);
    EXPECT_TRUE(problems().empty());
    storePointers(3, 3, 0);  // inside the 512-byte header
    USE("");
    patch(fpt, static_cast<std::size_t>(second) * 64, {0, 0, 0, 9});
    use(path);
    const std::vector<std::string> found = problems();
    EXPECT_TRUE(mentions(found, "record 3, field NOTE: block 3 lies in the header"));
    EXPECT_TRUE(mentions(found, "record 2, field NOTE: block " + std::to_string(second) +
                                    " has no memo header (type 9)"));
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(MemoCheckTest, AMemoPointerThatIsNoNumberIsNamed) {
    const std::string path = table("notes.dbf", 1);
    use(path + " EXCLUSIVE");
    Poke("  12x     ", 2, 1);
    EXPECT_TRUE(
        mentions(problems(), "record 1, field NOTE: the memo pointer is not a block number"));
}

// A record write gives back the groups its fields no longer point at, after it succeeded: a
// write refused (no record lock) gives nothing back; pointers moved between the record's two
// memo fields are still the record's.
TEST_F(MemoCheckTest, ARecordWriteGivesBackOnlyWhatNoFieldPointsAtAfterItSucceeded) {
    const std::string path = table("notes.dbf", 2);
    const std::string dbt = dir_.file("notes.dbt");
    use(path);
    const std::int32_t a = streamWrite(0, std::string(700, 'a'));
    const std::int32_t b = streamWrite(0, std::string(700, 'b'));
    storePointers(1, a, b);
    storePointers(1, b, a);
    Bytes f = readFile(dbt);
    EXPECT_EQ(codec::getLe32(&f[a * 512]), 0x0008FFFFu);
    EXPECT_EQ(codec::getLe32(&f[b * 512]), 0x0008FFFFu);

    const std::int32_t c = streamWrite(a, "c");
    f = readFile(dbt);
    GO(1);
    setInt(2, c);
    Replace();  // shared, without the record lock: refused
    EXPECT_EQ(EngineErrorCode(), 1200);
    EXPECT_EQ(readFile(dbt), f);
    // Written under the lock, the record lets go of b (its NOTE) and keeps a (its ALSO).
    storePointers(1, c, a);
    f = readFile(dbt);
    EXPECT_EQ(codec::getLe32(&f[a * 512]), 0x0008FFFFu);
    EXPECT_EQ(codec::getLe32(&f[0]), static_cast<std::uint32_t>(b));
    EXPECT_EQ(codec::getLe32(&f[b * 512 + 4]), 2u);
    EXPECT_TRUE(problems().empty());
    // The record deleted keeps its memos.
    GO(1);
    ASSERT_TRUE(RLock());
    DeleteRec();
    Unlock();
    storePointers(2, a, 0);
    EXPECT_TRUE(mentions(problems(), "record 1, field ALSO and record 2, field NOTE share block " +
                                         std::to_string(a)));
}

}  // namespace
}  // namespace qx
