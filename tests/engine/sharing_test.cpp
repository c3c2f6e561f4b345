// Tables shared between real processes: share modes, locks, and appends seen by the other side.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "support/child_process.h"
#include "support/engine_fixture.h"

namespace qx {
namespace {

using test::ChildProcess;

class SharingTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        path_ = create("shared.dbf", {{"name", 'C', 8, 0}});
        use(path_);
        appendNames({"a", "b", "c"});
        USE("");
    }
    // Runs `body` in a child process; its result comes back to the parent. The child works in an
    // area of its own: the areas it inherited share their open files (and so their locks) with
    // the parent's, and closing them would release the parent's locks.
    static ChildProcess child(const std::function<std::uint32_t()>& body) {
        return ChildProcess([body](const ChildProcess::Report& report) {
            Select(9);
            report(body());
        });
    }
    std::string path_;
};

TEST_F(SharingTest, ExclusiveOpenFailsWhileAnotherProcessHasTheTable) {
    use(path_);
    const std::string path = path_;
    ChildProcess other = child([path] {
        USE(path + " EXCLUSIVE ALIAS OTHER");
        return EngineErrorCode();
    });
    EXPECT_EQ(other.result(), 32u);
    EXPECT_TRUE(other.finish());
    // and shared opens share
    ChildProcess reader = child([path] {
        USE(path + " ALIAS OTHER");
        return static_cast<std::uint32_t>(EngineErrorCode() ? 1000 + EngineErrorCode() : RecCount());
    });
    EXPECT_EQ(reader.result(), 3u);
}

TEST_F(SharingTest, NoOpenWhileAnotherProcessHoldsTheTableExclusively) {
    const std::string path = path_;
    ChildProcess owner = child([path] {
        USE(path + " EXCLUSIVE ALIAS OTHER");
        return EngineErrorCode();
    });
    ASSERT_EQ(owner.result(), 0u);
    USE(path_);
    EXPECT_EQ(EngineErrorCode(), 32);
    EXPECT_EQ(TakeLastMessage(), "Failure to open " + path_ + " [USE/OpenDbf]");
    EXPECT_TRUE(owner.finish());
    use(path_);  // free again once the owner is gone
}

TEST_F(SharingTest, RecordLockRefusedToTheOtherProcessWhoCanStillRead) {
    use(path_);
    GO(2);
    ASSERT_TRUE(RLock());
    const std::string path = path_;
    ChildProcess other = child([path] {
        USE(path + " ALIAS OTHER");
        GO(2);
        const bool locked = RLock();
        const bool readable = EngineErrorCode() == 0 && getC(1) == "b       ";
        const bool refusedReason = engineSettings().lastLockError == 33;
        // Without the lock the record cannot be written either.
        setC(1, "theirs");
        Replace();
        const bool replaceRefused = EngineErrorCode() == 1200;
        DeleteRec();
        const bool deleteRefused = EngineErrorCode() == 1200;
        GO(3);
        const bool otherRecord = RLock();
        return (locked ? 1u : 0u) | (readable ? 2u : 0u) | (otherRecord ? 4u : 0u) |
               (refusedReason ? 8u : 0u) | (replaceRefused ? 16u : 0u) |
               (deleteRefused ? 32u : 0u);
    });
    EXPECT_EQ(other.result(), 2u | 4u | 8u | 16u | 32u);
    EXPECT_TRUE(other.finish());
    // The append lock is one process's at a time, too.
    Unlock();
    ASSERT_TRUE(ALock());
    ChildProcess appender = child([path] {
        USE(path + " ALIAS OTHER");
        return ALock() ? 1u : 0u;
    });
    EXPECT_EQ(appender.result(), 0u);
}

// Records another process appends while this one has the table open are found by navigation,
// and closing writes a header that counts them all.
TEST_F(SharingTest, AppendsOfAnotherProcessAreSeen) {
    use(path_);
    GoBottom();
    const std::string path = path_;
    ChildProcess other = child([path] {
        USE(path + " ALIAS OTHER");
        appendNames({"d", "e"});
        USE("");
        return EngineErrorCode();
    });
    ASSERT_EQ(other.result(), 0u);
    ASSERT_TRUE(other.finish());
    SKIP(1);
    EXPECT_FALSE(dEOF());
    EXPECT_EQ(getC(1), "d       ");
    EXPECT_EQ(RecCount(), 5);
    USE("");
    const std::vector<std::uint8_t> f = readFile(path_);
    EXPECT_EQ(codec::getLe32(&f[4]), 5u);
    EXPECT_EQ(f.back(), 0x1A);
}

// A table closed after appending gets its end marker after the last record, even when another
// process appended after this one last looked at the file size.
TEST_F(SharingTest, EndMarkerNeverLandsOnAnotherProcesssRecord) {
    DbfDescriptor d;
    d.fileName = path_;
    d.openMode = 66;
    OpenDbf(d);
    ASSERT_EQ(EngineErrorCode(), 0);
    std::fill(d.raw.begin(), d.raw.end(), ' ');
    AppendDbfRecord(d);  // record 4; the descriptor's count is now 4
    ASSERT_EQ(d.recordCount, 4);
    const std::string path = path_;
    ChildProcess other = child([path] {
        USE(path + " ALIAS OTHER");
        appendNames({"theirs"});
        return EngineErrorCode();
    });
    ASSERT_EQ(other.result(), 0u);
    CloseDbf(d);  // its count is stale by one record
    ASSERT_EQ(EngineErrorCode(), 0);
    EXPECT_TRUE(other.finish());
    use(path_);
    EXPECT_EQ(RecCount(), 5);
    GO(5);
    EXPECT_EQ(CurrentArea()->dbf.raw[0], ' ');
    EXPECT_EQ(getC(1), "theirs  ");
    const std::vector<std::uint8_t> f = readFile(path_);
    EXPECT_EQ(codec::getLe32(&f[4]), 5u);
}

// The append lock serialises appending processes: nothing lost, nothing written twice.
TEST_F(SharingTest, TwoProcessesAppendingTogetherLoseNothing) {
    constexpr int kEach = 10000;
    const std::string path = path_;
    auto appender = [path](char who) {
        return [path, who](const ChildProcess::Report& report) {
            Select(9);
            USE(path + " ALIAS W" + std::string(1, who));
            std::uint32_t failures = EngineErrorCode() ? 1 : 0;
            for (int i = 0; i < kEach && failures == 0; ++i) {
                while (!ALock()) {
                }
                ClearRecord();
                char name[9];
                std::snprintf(name, sizeof name, "%c%07d", who, i);
                setC(1, name);
                Append();
                failures += EngineErrorCode() != 0;
                Unlock();
            }
            USE("");
            report(failures);
        };
    };
    // Both children start at once; each reports when it is done.
    ChildProcess first(appender('p'), ChildProcess::Start::Now);
    ChildProcess second(appender('q'), ChildProcess::Start::Now);
    EXPECT_EQ(first.wait(), 0u);
    EXPECT_EQ(second.wait(), 0u);
    ASSERT_TRUE(first.finish());
    ASSERT_TRUE(second.finish());

    use(path_);
    EXPECT_EQ(RecCount(), 3 + 2 * kEach);
    std::set<std::string> names;
    for (GoTop(); !dEOF(); SKIP(1)) names.insert(getC(1));
    EXPECT_EQ(names.size(), 3u + 2 * kEach);
    USE("");
    const std::vector<std::uint8_t> f = readFile(path_);
    EXPECT_EQ(codec::getLe32(&f[4]), 3u + 2 * kEach);
    EXPECT_EQ(f.back(), 0x1A);
}

}  // namespace
}  // namespace qx
