// One table and its index shared by real processes: concurrent appends and replaces, a reader
// seeing another program's writes, the semaphore file's life, and programs killed half way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "engine/pack.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "index_fixture.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ChildProcess;
using test::IndexTest;

// A clock that moves fifty seconds every time it is asked: a wait for a dead program's readers
// would end in the timeout at once instead of after a hundred seconds.
class LeapingClock final : public platform::Clock {
public:
    std::uint64_t tickMs() override { return now_ += 50'000; }
    platform::LocalDateTime localNow() override { return {2026, 12, 15, 12, 0, 0, 0, 2}; }

private:
    std::uint64_t now_ = 0;
};

class SharingTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        table_ = create("notes.dbf", {{"word", 'C', 12, 0}, {"num", 'N', 8, 0}});
        sem_ = dir_.file("notes.@S@");
        use(table_);
        appendNames({"seed"});
        ASSERT_TRUE(MakeIndex(tags())) << ErrorMessage();
        Select(1);
        CloseAllAreas();
    }
    void TearDown() override {
        platform::setClock(nullptr);
        IndexTest::TearDown();
    }
    static std::vector<TagDef> tags() {
        return {{"WORD", "word", "", false, false},
                {"NUM", "num", "", true, false},
                {"LATE", "upper(word)", "num >= 250", false, false}};
    }
    // Opens the table shared with its index in work area `area` (a child uses another area than
    // the parent's inherited one).
    void open(int area) {
        Select(area);
        USE(table_ + " ALIAS T" + std::to_string(area));
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        SetIndexTo();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    }
    static void appendOne(const std::string& word, int num) {
        for (int tries = 0; !ALock(); ++tries) ASSERT_LT(tries, 100000);
        ClearRecord();
        setC(1, word);
        setInt(2, num);
        Append();
        ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        Unlock();
    }
    // Random appends and replaces; replaces of records another program holds are skipped.
    static void work(unsigned seed, int steps, const std::string& prefix) {
        std::mt19937 rng(seed);
        for (int i = 0; i < steps; ++i) {
            if (rng() % 2 == 0) {
                appendOne(prefix + std::to_string(rng() % 1000), static_cast<int>(rng() % 500));
                continue;
            }
            const std::int32_t count = RecCount();
            GO(1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(count)));
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            if (!RLock()) continue;
            setC(1, prefix + std::to_string(rng() % 1000));
            setInt(2, static_cast<int>(rng() % 500));
            Replace();
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            Unlock();
        }
    }
    Bytes semaphore() const { return readFile(sem_); }

    std::string table_;
    std::string sem_;
};

TEST_F(SharingTest, TwoProgramsWriteAtOnceAndTheIndexStaysSound) {
    open(1);
    EXPECT_EQ(semaphore(), (Bytes{1, 0, 0, 0}));
    ChildProcess child(
        [&](const ChildProcess::Report& report) {
            open(9);
            report(semaphore()[0]);
            work(2, 300, "c");
            Select(9);
            USE("");
            // A failure in the child shows in its exit status.
            if (HasFailure()) ::_exit(3);
        },
        ChildProcess::Start::Now);
    EXPECT_EQ(child.wait(), 2u) << "both programs are logged in";
    work(1, 300, "p");
    ASSERT_TRUE(child.finish());
    Select(1);
    expectSound();
    const std::int32_t count = RecCount();
    EXPECT_GT(count, 250);
    // Every record is found through every tag.
    for (std::int32_t r = 1; r <= count; ++r) {
        GO(r);
        const std::string word = name();
        SetOrderToTag("WORD");
        SetExactMatch(true);
        Find(word);
        SetExactMatch(false);
        ASSERT_TRUE(Found()) << word;
        EXPECT_EQ(name(), word);
    }
    EXPECT_EQ(semaphore()[0], 1) << "the child logged out";
    CloseAllAreas();
    EXPECT_FALSE(platform::fileExists(sem_)) << "the last program out deletes the file";
}

TEST_F(SharingTest, AReaderSeesAnotherProgramsAppendAtItsNextMove) {
    open(1);
    GoBottom();
    EXPECT_EQ(name(), "seed");
    ChildProcess child([&](const ChildProcess::Report& report) {
        open(9);
        appendOne("zzz", 7);
        report(static_cast<std::uint32_t>(RecCount()));
    });
    EXPECT_EQ(child.result(), 2u);
    EXPECT_EQ(semaphore(), (Bytes{2, 0, 1, 0})) << "one write counted";
    SKIP(1);
    ASSERT_FALSE(dEOF());
    EXPECT_EQ(name(), "zzz");
    EXPECT_EQ(RecNo(), 2);
    ASSERT_TRUE(child.finish());
    expectSound();
}

TEST_F(SharingTest, AKilledProgramHoldsUpNobody) {
    struct Case {
        const char* what;
        bool appending;  // killed while appending, else while only holding the index open
    };
    for (const Case c : {Case{"holding the index open", false}, Case{"appending", true}}) {
        ChildProcess child(
            [&](const ChildProcess::Report& report) {
                open(9);
                if (!c.appending) report(0);
                for (int i = 0;; ++i) appendOne("k" + std::to_string(i), i);
            },
            c.appending ? ChildProcess::Start::Now : ChildProcess::Start::AfterReport);
        if (c.appending) {
            // Until it is well into its appends.
            std::uint64_t size = 0;
            for (;;) {
                platform::File t;
                if (t.open(table_, 64) == 0 && t.size(size) == 0 && size > 20000) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        child.kill();
        ASSERT_TRUE(platform::fileExists(sem_)) << c.what;

        // The next program opens and writes at once: a wait for the dead program would run
        // into the timeout on this clock.
        LeapingClock clock;
        platform::setClock(&clock);
        open(2);
        EXPECT_EQ(semaphore()[0], 1) << c.what << ": the stale file was made anew";
        appendOne("after", 1);
        EXPECT_EQ(EngineErrorCode(), 0) << ErrorMessage();
        platform::setClock(nullptr);

        // The program's rule after an unclean end: the index goes and is built again.
        CloseIndex();
        ASSERT_EQ(platform::deleteFile(dir_.file("notes.mdx")), 0u);
        ASSERT_TRUE(MakeIndex(tags())) << ErrorMessage();
        SetIndexTo();
        expectSound();
        CloseAllAreas();
        EXPECT_FALSE(platform::fileExists(sem_));
    }
}

// Whatever a program does with its index between opening and closing it, its login is matched
// by a logout: when it is the last user, the file goes; an open that never logged in leaves
// none; and the next open in the same work area logs in afresh.
TEST_F(SharingTest, TheLastProgramOutDeletesTheFileWhateverItDidInBetween) {
    struct Case {
        const char* what;
        std::function<void()> step;
        bool indexOpenAfter;  // the step leaves the area with its index open (logged in)
    };
    const std::string elsewhere = dir_.file("elsewhere/notes.mdx");
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"a pack",
         [&] {
             appendOne("gone", 5);
             deleteRecords({2});
             ASSERT_TRUE(Pack()) << ErrorMessage();
         },
         true},
        {"a pack that finds nothing to remove",
         [&] { ASSERT_TRUE(Pack()) << ErrorMessage(); }, true},
        {"a reindex",
         [] {
             Reindex();
             ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
         },
         true},
        {"the index built anew while open",
         [] {
             ASSERT_TRUE(MakeIndex(tags())) << ErrorMessage();
             SetIndexTo();
         },
         true},
        {"a pack that rebuilds an index outside the table's folder",
         [&] {
             CloseIndex();
             ASSERT_TRUE(MakeIndex(tags(), elsewhere)) << ErrorMessage();
             SetIndexTo(elsewhere);
             ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
             appendOne("gone", 5);
             deleteRecords({2});
             ASSERT_TRUE(Pack()) << ErrorMessage();
             EXPECT_EQ(IndexFileName(), elsewhere);
         },
         true},
        {"an index that fails to open",
         [&] {
             const std::string bad = dir_.file("bad.mdx");
             Bytes bytes = readFile(dir_.file("notes.mdx"));
             bytes[28] = 60;  // more tags than a file holds
             writeFile(bad, bytes);
             EXPECT_THROW(SetIndexTo(bad), EQuorvexError);
             EXPECT_FALSE(IndexOpen());
         },
         false},
        {"an index opened without logging in",
         [] {
             CloseIndex();
             engineSettings().openModeOverride = 2;
             SetIndexTo();
             engineSettings().openModeOverride = -1;
             ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
         },
         false},
    };
    std::filesystem::create_directory(dir_.path() / "elsewhere");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(1);
        ASSERT_EQ(semaphore(), (Bytes{1, 0, 0, 0}));
        c.step();
        if (c.indexOpenAfter) {
            ASSERT_TRUE(IndexOpen());
            EXPECT_EQ(semaphore()[0], 1) << "logged in once, as before";
            expectSound();
        } else {
            EXPECT_FALSE(platform::fileExists(sem_));
        }
        CloseAllAreas();
        EXPECT_FALSE(platform::fileExists(sem_));
        // The work area has nothing left of it: the next open logs in anew.
        open(1);
        EXPECT_EQ(semaphore(), (Bytes{1, 0, 0, 0}));
        CloseAllAreas();
        EXPECT_FALSE(platform::fileExists(sem_));
    }
}

// A pack or a reindex made alone, then a second program: the file counts both, stays while
// either has the index open, and goes with the last, whichever that is.
TEST_F(SharingTest, AfterAPackOrAReindexTheCountsStayRightBetweenTwoPrograms) {
    struct Op {
        const char* what;
        void (*run)();
    };
    const Op ops[] = {{"pack",
                       [] {
                           deleteRecords({1});
                           ASSERT_TRUE(Pack()) << ErrorMessage();
                       }},
                      {"reindex", [] {
                           Reindex();
                           ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
                       }}};
    for (const Op& op : ops) {
        for (const bool childActs : {false, true}) {
            for (const bool parentClosesFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << op.what << (childActs ? " by the child" : "")
                                                << (parentClosesFirst ? ", parent out first" : ""));
                open(1);
                appendOne("seed", 1);  // something for the pack to keep
                if (childActs)
                    CloseAllAreas();
                else
                    op.run();
                ChildProcess child([&](const ChildProcess::Report& report) {
                    // A program of its own: what the fork copied of the parent's semaphore
                    // file would keep the file from going when the child is the last out.
                    ResetSemaphores();
                    open(9);
                    if (childActs) op.run();
                    report(semaphore()[0]);
                    Select(9);
                    USE("");
                    if (HasFailure()) ::_exit(3);
                });
                EXPECT_EQ(child.result(), childActs ? 1u : 2u);
                if (childActs) open(1);
                EXPECT_EQ(semaphore()[0], 2);
                if (parentClosesFirst) {
                    CloseAllAreas();
                    EXPECT_EQ(semaphore()[0], 1) << "the other program still has it open";
                    ASSERT_TRUE(child.finish());
                } else {
                    ASSERT_TRUE(child.finish());
                    EXPECT_EQ(semaphore()[0], 1) << "the other program still has it open";
                    Select(1);
                    expectSound();
                    CloseAllAreas();
                }
                EXPECT_FALSE(platform::fileExists(sem_));
            }
        }
    }
}

// A pack or a reindex that the other program's hold refuses changes no count but its own.
TEST_F(SharingTest, APackOrAReindexRefusedByAnotherProgramKeepsTheCountsRight) {
    ChildProcess child([&](const ChildProcess::Report& report) {
        open(9);
        report(0);
        Select(9);
        USE("");
    });
    open(1);
    EXPECT_EQ(semaphore()[0], 2);
    EXPECT_FALSE(Pack());
    EXPECT_TRUE(IndexOpen());
    EXPECT_EQ(semaphore()[0], 2);
    Reindex();
    EXPECT_NE(EngineErrorCode(), 0) << "the other program holds the index";
    EXPECT_FALSE(IndexOpen()) << "the reindex closed it first";
    EXPECT_EQ(semaphore()[0], 1);
    CloseAllAreas();
    EXPECT_EQ(semaphore()[0], 1);
    ASSERT_TRUE(child.finish());
    EXPECT_FALSE(platform::fileExists(sem_));
}

TEST_F(SharingTest, AnExclusiveTableHasNoSemaphoreFile) {
    Select(1);
    USE(table_ + " EXCLUSIVE");
    SetIndexTo();
    ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
    appendOne("x", 1);
    EXPECT_FALSE(platform::fileExists(sem_));
    expectSound();
}

}  // namespace
}  // namespace qx
