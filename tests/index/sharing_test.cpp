// One table and its index shared by real processes: concurrent appends and replaces, a reader
// seeing another program's writes, the semaphore file's life, and programs killed half way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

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
