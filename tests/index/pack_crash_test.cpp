// A pack killed at any moment, or stopped by a full disk, leaves the table, its memo file and its
// production index as they were before or as they are after: never a mix, never a file missing,
// and nothing of the pack's own left once the table was opened again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "engine/memo.h"
#include "engine/pack.h"
#include "index_fixture.h"
#include "platform/codepage.h"
#include "platform/fault.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/fault_walk.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The notes table's tags (app/note_store.cpp NoteIndexList), over a table with the fields they
// read, a memo and a number that names each note.
const std::vector<TagDef> kNoteTags = {
    {"BOARD", "upper(Noteboard)", "", false, false},
    {"HANDLE", "handle", "", false, false},
    {"SHOWING", "showing", "", false, false},
    {"ALARMACT", "upper(alarmact)", "", false, false},
    {"EXPIREACT", "upper(expires)", "", false, false},
};
enum Field { kDesc = 1, kMemo, kBoard, kShowing, kAlarm, kExpires, kHandle };

// The text of note h: lengths from nothing to three blocks, so that memos cross block bounds.
std::string noteOf(int h) {
    if (h % 7 == 5) return "";
    return "note " + std::to_string(h) + " " +
           std::string(static_cast<std::size_t>((h * 397) % 1400), static_cast<char>('a' + h % 26));
}

std::int32_t writeMemo(std::int32_t old, const std::string& text) {
    if (text.empty()) return 0;
    const std::int32_t block = CreateBlobDescriptor(false, old, 2);
    std::string copy = text;
    WriteBlobStream(copy.data(), static_cast<std::int32_t>(copy.size()));
    DestroyBlobDescriptor();
    return block;
}

std::string readMemo(std::int32_t block) {
    if (block == 0) return "";
    std::string text;
    if (CreateBlobDescriptor(false, block, 1) == 0)
        return "<unreadable " + std::to_string(block) + ">";
    char piece[4096];
    for (std::int32_t n; (n = ReadBlobStream(piece, sizeof piece)) > 0;) text.append(piece, n);
    DestroyBlobDescriptor();
    return text;
}

// What a table holds, record by record, as the checks compare it.
struct Note {
    int handle = 0;
    bool deleted = false;
    std::string bytes;  // every stored byte but the memo pointer
    bool operator==(const Note&) const = default;
};

class PackCrashTest : public test::IndexTest {
  protected:
    void SetUp() override {
        IndexTest::SetUp();
        fs::create_directory(dir_.path() / "golden");
        fs::create_directory(dir_.path() / "work");
        path_ = dir_.file("work/notes.dbf");
    }

    // Makes the notes table (records 1..count, those in `deleted` marked) with its production
    // index in golden/, and remembers what it holds before and after a pack.
    void makeGolden(int count, const std::set<int>& deleted) {
        const std::string golden = dir_.file("golden/notes.dbf");
        DbfDescriptor d;
        CreateDbf(d, golden,
                  std::vector<DbfFieldDef>{{"desc", 'C', 30, 0},
                                           {"memo", 'M', 10, 0},
                                           {"noteboard", 'C', 20, 0},
                                           {"showing", 'C', 1, 0},
                                           {"alarmact", 'C', 1, 0},
                                           {"expires", 'C', 1, 0},
                                           {"handle", 'N', 10, 0}});
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        use(golden);
        index(kNoteTags);
        for (int r = 1; r <= count; ++r) {
            const int h = 100 + r;
            ASSERT_TRUE(ALock());
            ClearRecord();
            setC(kDesc, "note " + std::to_string(h));
            setC(kBoard, "Board " + std::to_string(h % 3));
            setC(kShowing, h % 2 ? "Y" : "N");
            setC(kAlarm, h % 4 ? "n" : "y");
            setC(kExpires, h % 5 ? "n" : "y");
            setInt(kHandle, h);
            // Some notes were written twice: their first text's blocks are free now.
            std::int32_t block = h % 3 == 0 ? writeMemo(0, "draft of " + std::to_string(h)) : 0;
            block = writeMemo(block, noteOf(h));
            setInt(kMemo, block);
            Append();
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            Unlock();
        }
        for (int r : deleted) {
            GO(r);
            ASSERT_TRUE(RLock());
            DeleteRec();
            Unlock();
        }
        before_ = notes();
        after_.clear();
        for (const Note& n : before_)
            if (!n.deleted) after_.push_back(n);
        USE("");
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    }

    // The work folder becomes a copy of `from` (the golden table, or a state saved after a crash).
    void layOut(const std::string& from) {
        for (const auto& e : fs::directory_iterator(dir_.path() / "work")) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(dir_.path() / from))
            fs::copy_file(e.path(), dir_.path() / "work" / e.path().filename());
    }
    void save(const std::string& to) {
        fs::remove_all(dir_.path() / to);
        fs::create_directory(dir_.path() / to);
        for (const auto& e : fs::directory_iterator(dir_.path() / "work"))
            fs::copy_file(e.path(), dir_.path() / to / e.path().filename());
    }

    // The records of the current area, memo texts checked on the way: each record's memo is its
    // own note's text, and no two memos share a block.
    std::vector<Note> notes() {
        std::vector<Note> out;
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // [first, end) blocks
        for (std::int32_t r = 1; r <= RecCount(); ++r) {
            GO(r);
            EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            Note n;
            n.handle = getInt(kHandle);
            n.deleted = Peek(0, r) == "*";
            for (int f = 0; f <= FieldCount(); ++f)
                if (f != kMemo) n.bytes += Peek(f, r);
            const std::int32_t block = getInt(kMemo);
            EXPECT_EQ(readMemo(block), noteOf(n.handle)) << "record " << r;
            if (block != 0) {
                const auto length = static_cast<std::int64_t>(noteOf(n.handle).size()) + 8;
                spans.emplace_back(block, block + (length + 511) / 512);
            }
            out.push_back(std::move(n));
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].second, spans[i].first)
                << "two memos share block " << spans[i].first;
        return out;
    }

    // Files of a pack in the work folder (any case).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path() / "work")) {
            const std::string ext = platform::ansiUpper(e.path().extension().string());
            if (ext == ".DB$" || ext == ".DT$" || ext == ".MX$" || ext == ".PK$")
                out.push_back(e.path().filename().string());
        }
        return out;
    }

    // Opens the table as the program does (which finishes what a pack left) and checks it:
    // before or after the pack as a whole, each memo its record's, the index in step with the
    // table, nothing of the pack left. True when the table was packed.
    bool expectWhole(const std::string& when) {
        SCOPED_TRACE(when);
        Select(1);
        USE(path_);
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        if (EngineErrorCode() != 0) return false;
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
        EXPECT_TRUE(MdxFlag());
        try {
            SetIndexTo();
        } catch (const EQuorvexError& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        EXPECT_EQ(TagCount(), static_cast<int>(kNoteTags.size()));
        expectSound();
        Set_Order_To(0);
        const std::vector<Note> now = notes();
        const bool packed = now == after_;
        EXPECT_TRUE(packed || now == before_) << "a mix: " << now.size() << " records";
        USE("");
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        return packed;
    }

    // What the program does: open the table shared with its production index, and pack.
    void openAndPack() {
        Select(1);
        USE(path_);
        SetIndexTo();
        Pack();
    }

    std::string path_;
    std::vector<Note> before_;
    std::vector<Note> after_;
};

TEST_F(PackCrashTest, APackPacksAndKeepsTheIndexInStep) {
    makeGolden(12, {3, 6, 7, 11});
    layOut("golden");
    use(path_);
    SetIndexTo();
    SetOrderToTag("BOARD");
    ASSERT_TRUE(Pack()) << ErrorMessage();
    EXPECT_EQ(RecCount(), static_cast<int>(after_.size()));
    EXPECT_EQ(CurrentTagName(), "BOARD");
    expectSound();
    // The area goes on with the new files, shared again as before the pack: another area opens
    // the table, its memo file and its index, and both see the same notes.
    EXPECT_FALSE(CurrentArea()->exclusive);
    EXPECT_EQ(CurrentArea()->dbf.file.mode(), 66u);
    EXPECT_TRUE(CurrentArea()->dbf.file.stillAtPath());
    EXPECT_EQ(dynamic_cast<MemoContext&>(*CurrentArea()->memo).file.mode(), 66u);
    Set_Order_To(0);
    EXPECT_EQ(notes(), after_);
    Select(2);
    use(path_ + " ALIAS AGAIN");
    SetIndexTo();
    EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    EXPECT_EQ(notes(), after_);
    expectSound();
    // A write in one area goes to the files the other reads.
    GO(1);
    ASSERT_TRUE(RLock());
    setInt(kMemo, writeMemo(getInt(kMemo), noteOf(getInt(kHandle))));
    Replace();
    Unlock();
    USE("");
    Select(1);
    USE("");
    EXPECT_TRUE(expectWhole("after"));
}

TEST_F(PackCrashTest, PackingEveryRecordAwayLeavesEmptyTagsAndMemoFile) {
    makeGolden(4, {1, 2, 3, 4});
    layOut("golden");
    use(path_);
    SetIndexTo();
    ASSERT_TRUE(Pack()) << ErrorMessage();
    EXPECT_EQ(RecCount(), 0);
    EXPECT_TRUE(dEOF() && dBOF());
    expectSound();
    USE("");
    EXPECT_EQ(readFile(dir_.file("work/notes.dbt")).size(), 24u);
    EXPECT_TRUE(expectWhole("after"));
}

// An index outside the table's folder cannot be switched with it: it is rebuilt in place after
// the switch, as every index always was.
TEST_F(PackCrashTest, AnIndexElsewhereIsRebuiltAfterTheSwitch) {
    makeGolden(8, {2, 4});
    layOut("golden");
    fs::create_directory(dir_.path() / "elsewhere");
    const std::string other = dir_.file("elsewhere/other.mdx");
    use(path_);
    ASSERT_TRUE(MakeIndex({{"HANDLE", "handle", "", true, false}}, other)) << ErrorMessage();
    SetIndexTo(other);
    ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    ASSERT_TRUE(Pack()) << ErrorMessage();
    EXPECT_EQ(IndexFileName(), other);
    EXPECT_EQ(CurrentTagName(), "HANDLE");
    expectSound();
    EXPECT_TRUE(leftovers().empty());
    USE("");
}

// Every file-changing call of the program's pack (the semaphore's login before it included),
// the process killed there: the next open finds the table before or after, never between.
TEST_F(PackCrashTest, KilledAtEveryCallOfThePack) {
    makeGolden(12, {3, 6, 7, 11});
    int packed = 0;
    int calls = 0;
    test::walkCrashes(
        platform::kFaultAnyCall, [&] { layOut("golden"); }, [&] { openAndPack(); },
        [&](std::uint64_t n, int status) {
            ++calls;
            EXPECT_TRUE(status == platform::kFaultExitStatus || status == 0) << n;
            packed += expectWhole("killed at call " + std::to_string(n)) ? 1 : 0;
        });
    EXPECT_GT(calls, 30);
    EXPECT_GT(packed, 0);
    EXPECT_LT(packed, calls);
}

// A pack killed where it left something to finish, then the open that finishes it killed at
// every call of its own: the open after that still ends well.
TEST_F(PackCrashTest, KilledAgainWhileTheNextOpenFinishesThePack) {
    makeGolden(9, {2, 5});
    layOut("golden");
    const std::uint64_t total =
        test::countFaultCalls(platform::kFaultAnyCall, [&] { openAndPack(); });
    ASSERT_GT(total, 0u);
    int walked = 0;
    for (std::uint64_t n = 1; n <= total; ++n) {
        layOut("golden");
        platform::FaultPlan plan;
        plan.at = n;
        plan.action = platform::FaultAction::Crash;
        test::runInChild(plan, [&] { openAndPack(); });
        if (leftovers().empty()) continue;
        save("crashed");
        const std::uint64_t recovery = test::countFaultCalls(platform::kFaultAnyCall, [&] {
            Select(1);
            USE(path_);
        });
        for (std::uint64_t m = 1; m <= recovery; ++m) {
            layOut("crashed");
            plan.at = m;
            const int status = test::runInChild(plan, [&] {
                Select(1);
                USE(path_);
            });
            EXPECT_EQ(status, platform::kFaultExitStatus);
            expectWhole("pack killed at " + std::to_string(n) + ", open killed at " +
                        std::to_string(m));
            ++walked;
        }
    }
    EXPECT_GT(walked, 10);
}

// A full disk: from some write on, every write (and every new file) fails. The pack fails with
// the engine error set, and leaves every file exactly as it was and nothing of its own.
TEST_F(PackCrashTest, AFullDiskLeavesEverythingAsItWas) {
    makeGolden(12, {3, 6, 7, 11});
    const std::uint32_t calls =
        platform::kFaultWrite | platform::kFaultCreate | platform::kFaultTruncate;
    const std::vector<std::string> files = {"notes.dbf", "notes.dbt", "notes.mdx"};
    std::map<std::string, Bytes> golden;
    for (const std::string& f : files) golden[f] = readFile(dir_.file("golden/" + f));
    layOut("golden");
    use(path_);
    SetIndexTo();
    platform::FaultPlan counting;
    counting.calls = calls;
    platform::setFaultPlan(counting);
    ASSERT_TRUE(Pack());
    const std::uint64_t total = platform::faultCallsSeen();
    platform::clearFaultPlan();
    USE("");
    ASSERT_GT(total, 10u);
    for (std::uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("disk full from call " + std::to_string(n));
        layOut("golden");
        use(path_);
        SetIndexTo();
        SetOrderToTag("HANDLE");
        GO(4);
        platform::FaultPlan plan;
        plan.calls = calls;
        plan.at = n;
        plan.sticky = true;
        platform::setFaultPlan(plan);
        const bool ok = Pack();
        const std::uint16_t code = EngineErrorCode();
        platform::clearFaultPlan();
        EXPECT_FALSE(ok);
        EXPECT_NE(code, 0);
        EXPECT_TRUE(leftovers().empty());
        // The area goes on as it was: on its record, in its order, the memo file usable.
        EXPECT_EQ(RecNo(), 4);
        EXPECT_EQ(CurrentTagName(), "HANDLE");
        EXPECT_EQ(readMemo(getInt(kMemo)), noteOf(getInt(kHandle)));
        expectSound();
        USE("");
        EXPECT_FALSE(platform::fileExists(dir_.file("work/notes.@S@")))
            << "the pack kept the index's login and gave it up with the index";
        for (const std::string& f : files)
            EXPECT_EQ(readFile(dir_.file("work/" + f)), golden[f]) << f;
    }
}

// Another program holding the table (as a pack does) keeps an open from finishing what a pack
// left: the open is refused and touches nothing; once the table is free, the next open does.
TEST_F(PackCrashTest, AnOpenLeavesAPackItCannotHaveAloneAlone) {
    makeGolden(6, {2});
    layOut("golden");
    // Killed at the first rename: the journal is complete, the new files are all there.
    const std::uint64_t total =
        test::countFaultCalls(platform::kFaultRename, [&] { openAndPack(); });
    ASSERT_GE(total, 3u);
    platform::FaultPlan plan;
    plan.calls = platform::kFaultRename;
    plan.at = 1;
    plan.action = platform::FaultAction::Crash;
    ASSERT_EQ(test::runInChild(plan, [&] { openAndPack(); }), platform::kFaultExitStatus);
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(left.size(), 4u);
    save("crashed");
    {
        const std::string path = path_;
        test::ChildProcess holder([path](const test::ChildProcess::Report& report) {
            platform::File hold;
            report(hold.open(path, platform::kAccessReadWrite | platform::kShareExclusive));
        });
        ASSERT_EQ(holder.result(), 0u);
        Select(1);
        USE(path_);
        EXPECT_EQ(EngineErrorCode(), 32);
        EXPECT_EQ(CurrentArea(), nullptr);
        EXPECT_EQ(leftovers(), left);
        for (const auto& e : fs::directory_iterator(dir_.path() / "crashed"))
            EXPECT_EQ(readFile(dir_.file("work/" + e.path().filename().string())),
                      readFile(e.path().string()))
                << e.path().filename();
        ASSERT_TRUE(holder.finish());
    }
    EXPECT_TRUE(expectWhole("after the holder let go"));
}

// The program's pack in a real process, killed with SIGKILL at random moments.
TEST_F(PackCrashTest, PackProcessKilledAtRandomMoments) {
    makeGolden(150, {2, 3, 5, 8, 13, 21, 34, 55, 89, 90, 91, 92, 144});
    std::mt19937 random(20260415);
    // How long a whole pack takes here, so that the kills spread over it.
    long longest = 1;
    int packed = 0;
    for (int round = 0; round < 8; ++round) {
        layOut("golden");
        int toParent[2];
        ASSERT_EQ(pipe(toParent), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(toParent[0]);
            Select(1);
            USE(path_);
            SetIndexTo();
            const char go = 1;
            if (write(toParent[1], &go, 1) != 1) _exit(2);
            Pack();
            _exit(EngineErrorCode() == 0 ? 0 : 3);
        }
        close(toParent[1]);
        char go = 0;
        ASSERT_EQ(read(toParent[0], &go, 1), 1);
        close(toParent[0]);
        const auto start = std::chrono::steady_clock::now();
        if (round > 0) {
            usleep(static_cast<useconds_t>(random() % static_cast<unsigned long>(longest)));
            kill(pid, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (round == 0) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            longest = std::max<long>(
                1, static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
        }
        packed += expectWhole("round " + std::to_string(round)) ? 1 : 0;
    }
    EXPECT_GE(packed, 1);
}

}  // namespace
}  // namespace qx
