// Pack and PackMemofile killed at every file-changing call, or stopped by a full disk, in each memo
// layout and through translation hooks: the next open (USE) finds the table and its memo file
// before or after, never a mix, and nothing of the pack's own. The index engine is not linked
// here (tests/index/pack_crash_test.cpp packs with the production index).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/memo.h"
#include "engine/pack.h"
#include "platform/codepage.h"
#include "platform/fault.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/engine_fixture.h"
#include "support/fault_walk.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Records are stored XORed with a mask that depends on the position: its own inverse.
void positionalXor(char* data, std::size_t len) {
    // The mask runs from 0x5A to 0x60 and starts over every seven bytes, so byte 7 gets the same
    // mask as byte 0. Record bytes that a pack moved by one place would decode to something else,
    // so a shift shows up in the checks.
    for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<char>(data[i] ^ (0x5A + i % 7));
}

// The text follows from the id alone, so records() can work out what a memo should hold without
// keeping a copy. Ids 3 and 8 have no memo.
std::string noteOf(int id) {
    if (id % 5 == 3) return "";
    // The length varies with the id: 1 gives 211 letters 'b', 6 gives 1266 letters 'g', and 7
    // wraps round to 177 letters 'h', so memos of quite different sizes share one file.
    return "note " + std::to_string(id) + " " +
           std::string(static_cast<std::size_t>((id * 211) % 1300),
                       static_cast<char>('a' + id % 26));
}

// Returns the block number to store in the memo field. It may differ from `old`, so the caller has
// to keep the result. Empty text writes nothing and gives 0, which readMemo() takes as no memo.
std::int32_t writeMemo(std::int32_t old, const std::string& text) {
    if (text.empty()) return 0;
    const std::int32_t block = CreateBlobDescriptor(false, old, 2);
    // WriteBlobStream gets a buffer of its own, so the caller's string stays as it was whatever
    // the call does to the bytes.
    std::string copy = text;
    WriteBlobStream(copy.data(), static_cast<std::int32_t>(copy.size()));
    DestroyBlobDescriptor();
    return block;
}

std::string readMemo(std::int32_t block) {
    if (block == 0) return "";
    std::string text;
    // The marker matches no noteOf() text, so a block that cannot be opened fails the comparison
    // instead of passing for an empty memo.
    if (CreateBlobDescriptor(false, block, 1) == 0) return "<unreadable>";
    char piece[4096];
    // Reads until a call returns zero or less. A negative result ends the loop as well, and then
    // shows as text that is too short.
    for (std::int32_t n; (n = ReadBlobStream(piece, sizeof piece)) > 0;) text.append(piece, n);
    DestroyBlobDescriptor();
    return text;
}

// One test parameter: `version` goes into memoVersionByte before the table is created, `hooks`
// decides whether the table is opened with positionalXor, and `name` becomes the suffix of the
// test name.
struct Layout {
    const char* name;
    std::uint8_t version;
    bool hooks;
};

// The golden directory holds a table built once per test, and each trial works on a fresh copy in
// work. The kill tests accept records equal to before_ or after_; the full-disk test compares the
// files with the bytes in golden_.
class PackCrashTest : public test::EngineTest, public ::testing::WithParamInterface<Layout> {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        fs::create_directory(dir_.path() / "golden");
        fs::create_directory(dir_.path() / "work");
        path_ = dir_.file("work/notes.dbf");
    }

    TranslateHook hook() const { return GetParam().hooks ? positionalXor : nullptr; }
    void open(const std::string& path, const std::string& options = "") {
        // Both hook arguments get the same function, since applying the mask twice restores the
        // record. The golden and the work table are both opened here, so neither is read with the
        // wrong hooks.
        USE(path + options, nullptr, 0, hook(), hook());
    }

    // ID N(6), NAME C(12), NOTE M: records 1..count, those in `deleted` marked.
    void makeGolden(int count, const std::set<int>& deleted) {
        // Set before create(), so that the new table is made with the layout under test.
        engineSettings().memoVersionByte = GetParam().version;
        const std::string golden = dir_.file("golden/notes.dbf");
        create("golden/notes.dbf", {{"id", 'N', 6, 0}, {"name", 'C', 12, 0}, {"note", 'M', 10, 0}});
        open(golden);
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        for (int id = 1; id <= count; ++id) {
            ASSERT_TRUE(ALock());
            ClearRecord();
            setInt(1, id);
            setC(2, "name " + std::to_string(id));
            // Ids 1, 5 and 9 get a draft first, and the real text is then written with that block
            // as the old one, so the memo file has rewritten entries as well as plain ones. The
            // block from the second call is the one stored.
            std::int32_t block = id % 4 == 1 ? writeMemo(0, "first draft") : 0;
            block = writeMemo(block, noteOf(id));
            setInt(3, block);
            Append();
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            Unlock();
        }
        for (int r : deleted) {
            GO(r);
            // DeleteRec() is refused without the record lock.
            ASSERT_TRUE(RLock());
            DeleteRec();
            Unlock();
        }
        before_ = records();
        after_.clear();
        // With nine records and 2, 5 and 6 deleted, this leaves ids 1, 3, 4, 7, 8 and 9. Their
        // order counts, because expectWhole() compares the vectors element by element.
        for (const auto& r : before_)
            if (!r.second) after_.push_back(r);
        // The table is closed before its files are read, so golden_ holds what a finished close
        // leaves on disk, the same bytes that layOut() copies.
        USE("");
        for (const auto& e : fs::directory_iterator(dir_.path() / "golden"))
            golden_[e.path().filename().string()] = readFile(e.path().string());
    }

    void layOut(const std::string& from) {
        // The directory has to be emptied first: copy_file() throws when the target exists, and a
        // file left by the previous trial would turn up in leftovers().
        for (const auto& e : fs::directory_iterator(dir_.path() / "work")) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(dir_.path() / from))
            fs::copy_file(e.path(), dir_.path() / "work" / e.path().filename());
    }

    // (id, deleted) of every record in order; each record's memo must be its own text, and no
    // two records may share a memo block.
    std::vector<std::pair<int, bool>> records() {
        std::vector<std::pair<int, bool>> out;
        std::set<std::int32_t> blocks;
        for (std::int32_t r = 1; r <= RecCount(); ++r) {
            GO(r);
            EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            const int id = getInt(1);
            EXPECT_EQ(std::string(codec::trimBlanks(getC(2))), "name " + std::to_string(id));
            EXPECT_EQ(readMemo(getInt(3)), noteOf(id)) << "record " << r;
            // Block 0 stands for no memo and may occur in several records, so it is left out of
            // the sharing check.
            if (getInt(3) != 0) {
                EXPECT_TRUE(blocks.insert(getInt(3)).second) << getInt(3);
            }
            out.emplace_back(id, Deleted());
        }
        return out;
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path() / "work")) {
            // Comparing in upper case catches notes.db$ as well as Notes.DB$.
            const std::string ext = platform::ansiUpper(e.path().extension().string());
            if (ext == ".DB$" || ext == ".DT$" || ext == ".MX$" || ext == ".PK$")
                out.push_back(e.path().filename().string());
        }
        return out;
    }

    // Opens the table (which finishes what a pack left) and checks it; true when packed.
    bool expectWhole(const std::string& when) {
        SCOPED_TRACE(when);
        Select(1);
        open(path_);
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        // records() needs an open table, so the check stops here. The caller then counts the trial
        // as not packed, but the failed expectation above is already recorded.
        if (EngineErrorCode() != 0) return false;
        // Checked while the table is still open: the open itself must have cleaned up, not the
        // later close.
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        const auto now = records();
        // When before_ equals after_, as in the PackMemofile test, this is true for any whole
        // table, which is why that test ignores the result.
        const bool packed = now == after_;
        EXPECT_TRUE(packed || now == before_) << "a mix of " << now.size() << " records";
        USE("");
        return packed;
    }

    std::string path_;
    std::vector<std::pair<int, bool>> before_;
    std::vector<std::pair<int, bool>> after_;
    std::map<std::string, Bytes> golden_;
};

TEST_P(PackCrashTest, KilledAtEveryCallOfAPack) {
    makeGolden(9, {2, 5, 6});
    int calls = 0;
    int packed = 0;
    // Each trial starts from the same files, so the trials differ only in the call at which the
    // process dies.
    test::walkCrashes(
        platform::kFaultAnyCall, [&] { layOut("golden"); },
        [&] {
            Select(1);
            open(path_);
            Pack();
        },
        [&](std::uint64_t n, int status) {
            ++calls;
            EXPECT_EQ(status, platform::kFaultExitStatus) << n;
            packed += expectWhole("killed at call " + std::to_string(n)) ? 1 : 0;
        });
    // The lower bound guards against a walk that ends early and passes having tested next to
    // nothing. The two checks after it demand kills on both sides of the switch: at least one that
    // ends with the packed table and at least one that ends with the old one.
    EXPECT_GT(calls, 15);
    EXPECT_GT(packed, 0);
    EXPECT_LT(packed, calls);
}

TEST_P(PackCrashTest, KilledAtEveryCallOfPackMemofile) {
    makeGolden(7, {3});
    after_ = before_;  // nothing is dropped, only the memo file is compacted
    int calls = 0;
    test::walkCrashes(
        platform::kFaultAnyCall, [&] { layOut("golden"); },
        [&] {
            Select(1);
            open(path_);
            PackMemofile();
        },
        [&](std::uint64_t n, int status) {
            ++calls;
            EXPECT_EQ(status, platform::kFaultExitStatus) << n;
            expectWhole("killed at call " + std::to_string(n));
        });
    EXPECT_GT(calls, 10);
}

TEST_P(PackCrashTest, AFullDiskLeavesEverythingAsItWas) {
    makeGolden(9, {2, 5, 6});
    // Only writes, creates and truncates can fail here, the calls a full disk would stop. Other
    // file calls go through and do not count towards n.
    const std::uint32_t calls =
        platform::kFaultWrite | platform::kFaultCreate | platform::kFaultTruncate;
    for (const bool memoOnly : {false, true}) {
        layOut("golden");
        open(path_);
        // A plan with nothing but `calls` set lets the pack succeed and counts the matching calls,
        // which gives the range for the loop below. The count is read before the plan is cleared.
        platform::FaultPlan counting;
        counting.calls = calls;
        platform::setFaultPlan(counting);
        if (memoOnly)
            PackMemofile();
        else
            Pack();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        const std::uint64_t total = platform::faultCallsSeen();
        platform::clearFaultPlan();
        USE("");
        ASSERT_GT(total, 5u);
        for (std::uint64_t n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::string(memoOnly ? "PackMemofile" : "Pack") + ", disk full from " +
                         std::to_string(n));
            layOut("golden");
            open(path_);
            // Record 3 comes after a deleted one, so a table that had been packed after all would
            // show: id 3 would then be record 2.
            GO(3);
            platform::FaultPlan plan;
            plan.calls = calls;
            plan.at = n;
            // From call n on, each matching call fails, not just one, so the pack has to undo its
            // work without getting any more disk space.
            plan.sticky = true;
            platform::setFaultPlan(plan);
            // The outcome of PackMemofile() is taken from the error code alone, so `ok` stays true
            // for it.
            bool ok = true;
            if (memoOnly)
                PackMemofile();
            else
                ok = Pack();
            // Saved at once, so that the calls below, which read the table, cannot affect it.
            const std::uint16_t code = EngineErrorCode();
            platform::clearFaultPlan();
            EXPECT_FALSE(ok && code == 0);
            EXPECT_NE(code, 0);
            EXPECT_EQ(leftovers(), std::vector<std::string>{});
            EXPECT_EQ(RecNo(), 3);
            EXPECT_EQ(getInt(1), 3);
            EXPECT_EQ(readMemo(getInt(3)), noteOf(3));
            // Closed before the comparison, so the close is tested too: after it the table and
            // memo file must still equal the golden ones byte for byte.
            USE("");
            for (const auto& [file, bytes] : golden_)
                EXPECT_EQ(readFile(dir_.file("work/" + file)), bytes) << file;
        }
    }
}

// dBASE4 runs with and without hooks, so a failure in just one of the two points at the hooks. The
// names become part of the test names, so they have to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PackCrashTest,
    ::testing::Values(Layout{"dBASE4", 0x8B, false}, Layout{"dBASE4Hooked", 0x8B, true},
                      Layout{"dBASE3", 0x83, false}, Layout{"FoxPro", 0xF5, true}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

class PackLeftoverTest : public test::EngineTest {
  protected:
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path()))
            out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to compare with a
        // literal list.
        std::sort(out.begin(), out.end());
        return out;
    }
    static void put(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next open looks at it.
        std::ofstream(path, std::ios::binary) << text;
    }
};

// New files without a journal are what a pack that never switched left: the table is whole as it
// is. An open that cannot have the table alone leaves them; one that can removes them.
TEST_F(PackLeftoverTest, NewFilesWithoutAJournalNeverKeepTheTableClosed) {
    const std::string path = create("Notes.DBF", {{"name", 'C', 8, 0}, {"note", 'M', 10, 0}});
    use(path);
    appendNames({"one", "two"});
    USE("");
    test::ChildProcess other([path](const test::ChildProcess::Report& report) {
        Select(9);
        USE(path + " ALIAS OTHER");
        report(EngineErrorCode());
    });
    // Waiting for the child's report makes sure that it holds the table by now. Otherwise the open
    // below might have the table alone and remove the new files.
    ASSERT_EQ(other.result(), 0u);
    put(dir_.file("Notes.DB$"), "half a table");
    put(dir_.file("Notes.DT$"), "half a memo file");
    use(path);
    EXPECT_EQ(RecCount(), 2);
    USE("");
    EXPECT_EQ(files(),
              (std::vector<std::string>{"Notes.DB$", "Notes.DBF", "Notes.DBT", "Notes.DT$"}));
    ASSERT_TRUE(other.finish());
    use(path);
    EXPECT_EQ(RecCount(), 2);
    USE("");
    EXPECT_EQ(files(), (std::vector<std::string>{"Notes.DBF", "Notes.DBT"}));
}

// A journal that does not end as a complete one does (cut short, or not one at all) switches
// nothing: it goes, and the new files with it.
TEST_F(PackLeftoverTest, AJournalCutShortIsUndone) {
    const std::string path = create("notes.dbf", {{"name", 'C', 8, 0}, {"note", 'M', 10, 0}});
    use(path);
    appendNames({"one", "two", "three"});
    USE("");
    const Bytes table = readFile(path);
    const Bytes memo = readFile(dir_.file("notes.dbt"));
    // The first journal has no END line, the second has one that is not accepted, and the third is
    // no journal. The new files hold text that is no table, so a switch made by mistake would show
    // in the byte comparison.
    for (const std::string& journal :
         {std::string("QXPACK 1\nnotes.dt$\tnotes.dbt\nnotes.db$\tnotes.dbf\n"),
          std::string("QXPACK 1\nnotes.dt$\tnotes.dbt\nnotes.db$\tnotes.dbf\nEND 2 00000000\n"),
          std::string("garbage")}) {
        put(dir_.file("notes.db$"), "a new table");
        put(dir_.file("notes.dt$"), "a new memo file");
        put(dir_.file("notes.pk$"), journal);
        use(path);
        EXPECT_EQ(RecCount(), 3);
        USE("");
        EXPECT_EQ(files(), (std::vector<std::string>{"notes.dbf", "notes.dbt"}));
        EXPECT_EQ(readFile(path), table);
        EXPECT_EQ(readFile(dir_.file("notes.dbt")), memo);
    }
}

// Packing needs the table alone: PackMemofile on a shared table takes it for its duration and
// gives it back, as Pack does; another program holding it refuses it without a change.
TEST_F(PackLeftoverTest, PackMemofileTakesTheTableAloneForItsDuration) {
    const std::string path = create("notes.dbf", {{"name", 'C', 8, 0}, {"note", 'M', 10, 0}});
    use(path);
    appendNames({"one"});
    ASSERT_TRUE(RLock());
    // The draft is replaced at once, which leaves the memo file with space to win back. The size
    // check below depends on that.
    setInt(2, writeMemo(writeMemo(0, "draft"), "kept"));
    Replace();
    Unlock();
    const std::uint64_t size = readFile(dir_.file("notes.dbt")).size();
    PackMemofile();
    EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    EXPECT_LT(readFile(dir_.file("notes.dbt")).size(), size);
    EXPECT_FALSE(CurrentArea()->exclusive);
    // The block number is taken from the field again, since compacting may have moved the memo.
    EXPECT_EQ(readMemo(getInt(2)), "kept");
    test::ChildProcess other([path](const test::ChildProcess::Report& report) {
        Select(9);
        USE(path + " ALIAS OTHER");
        report(EngineErrorCode());
    });
    ASSERT_EQ(other.result(), 0u);
    const Bytes table = readFile(path);
    PackMemofile();
    // Pack() answers the same situation with false and error code 0, while PackMemofile() reports
    // the refusal as sharing error 32.
    EXPECT_EQ(EngineErrorCode(), 32);
    EXPECT_EQ(readFile(path), table);
    ASSERT_TRUE(other.finish());
}

}  // namespace
}  // namespace qx
