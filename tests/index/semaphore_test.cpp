// Index semaphore files between real processes: logging in and out, readers and writers, the
// change counter, and what a crashed program leaves behind.
#include "index/semaphore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/engine_fixture.h"

namespace qx {
namespace {

using test::ChildProcess;
using Bytes = std::vector<std::uint8_t>;

// A clock that moves fifty seconds every time it is asked.
class LeapingClock final : public platform::Clock {
public:
    // The first reading is 50,000 ms and the third after it is 200,000, so a timeout of about a
    // hundred seconds passes within a few readings and without real waiting.
    std::uint64_t tickMs() override { return now_ += 50'000; }
    platform::LocalDateTime localNow() override { return {}; }

private:
    std::uint64_t now_ = 0;
};

class SemaphoreTest : public test::EngineTest {
protected:
    // Semaphore state is reset before the table is made and again in TearDown, so no login or
    // bracket count carries over between tests. The table is only created here; each test opens it
    // in the mode it needs.
    void SetUp() override {
        EngineTest::SetUp();
        ResetSemaphores();
        path_ = create("notes.dbf", {{"name", 'C', 8, 0}});
        sem_ = dir_.file("notes.@S@");
    }
    void TearDown() override {
        // The installed clock is a local object of a test, so the pointer to it must not outlive
        // that test.
        platform::setClock(nullptr);
        ResetSemaphores();
        EngineTest::TearDown();
    }

    // The four bytes are, in order, the count of logged-in programs, the mark of active readers or
    // a writer, and the change counter with its low byte first.
    Bytes content() const { return readFile(sem_); }
    // Packs the file into the single number a child can report, first byte lowest: {3, 1, 0, 0}
    // becomes 0x0103, or 259. Content of any other length gives 0xEEEEEEEE, so a missing or short
    // file does not pass for a valid one.
    static std::uint32_t packed(const Bytes& b) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < b.size() && i < 4; ++i) v |= std::uint32_t{b[i]} << (8 * i);
        return b.size() == 4 ? v : 0xEEEEEEEE;
    }

    // Whether a fresh open of the semaphore file could take the semaphore lock now; byte-range
    // locks conflict between two opens of one process as well.
    bool semaphoreLockFree() const {
        platform::File probe;
        // A file that cannot be opened counts as not free, so a check for a free lock also fails
        // when the file is missing.
        if (probe.open(sem_, 66) != 0) return false;
        return probe.lock(1, 4) == 0;
    }

    // Checks both channels of a raised error: the recorded code must still be readable after the
    // throw, and the message must be the code's text, a line break and then the detail. A call
    // that does not throw is reported as a failure, but the test continues.
    static void expectRaised(SemaphoreAction action, std::uint16_t code,
                             const std::string& message) {
        try {
            HandleSemafore(action);
            ADD_FAILURE() << "no exception";
        } catch (const EQuorvexError& e) {
            EXPECT_EQ(EngineErrorCode(), code);
            EXPECT_EQ(e.message(), ErrorCodeText(code) + "\r\n" + message);
        }
    }

    // Another program with the table open in its own area. `body` reports to the parent; `after`
    // runs once the parent has called finish(), and the child exits non-zero when it fails.
    ChildProcess child(const std::function<std::uint32_t()>& body,
                       const std::function<bool()>& after = {}) const {
        // A local copy of the path lets the lambda capture the string by value; naming path_
        // inside it would capture the fixture pointer instead.
        const std::string path = path_;
        return ChildProcess([=](const ChildProcess::Report& report) {
            Select(9);
            USE(path + " ALIAS OTHER");
            std::uint32_t result = 0;
            try {
                // Failures travel in the same number as results: 2000 plus the code when the table
                // did not open, 1000 plus the code when the body threw. A body that raises 254
                // thus reports 1254, well apart from the small values the bodies return.
                result = EngineErrorCode() != 0 ? 2000u + EngineErrorCode() : body();
            } catch (const EQuorvexError&) {
                result = 1000u + EngineErrorCode();
            }
            report(result);
            bool ok = true;
            try {
                // Without a second step the child simply counts as successful.
                if (after) ok = after();
            } catch (const EQuorvexError&) {
                ok = false;
            }
            // _exit ends the child at once, without running the exit handlers and static
            // destructors it inherited from the test program.
            if (!ok) ::_exit(1);
        });
    }

    std::string path_;
    std::string sem_;
};

TEST_F(SemaphoreTest, FileNameReplacesTheTablesExtension) {
    EXPECT_EQ(SemaphoreFileName("/d/notes.dbf"), "/d/notes.@S@");
    // Only the extension of the file name changes: the dot in the folder name is left alone, and
    // the name keeps its case.
    EXPECT_EQ(SemaphoreFileName("/d.x/NOTES.DBF"), "/d.x/NOTES.@S@");
}

TEST_F(SemaphoreTest, EveryProgramIsCountedAndTheLastOneOutDeletesTheFile) {
    use(path_);
    HandleSemafore(SemaphoreAction::Login);
    EXPECT_TRUE(SemaphoreLoggedIn());
    // The first login creates the file with a count of one.
    EXPECT_EQ(content(), (Bytes{1, 0, 0, 0}));
    HandleSemafore(SemaphoreAction::Login);  // logged in already
    EXPECT_EQ(content(), (Bytes{1, 0, 0, 0}));

    // The child logs in before it reports and logs out only after finish(), so the parent can look
    // at the file between the two and see the count go from 2 back to 1.
    ChildProcess other = child(
        [] {
            HandleSemafore(SemaphoreAction::Login);
            return SemaphoreLoggedIn() ? 0u : 1u;
        },
        [] {
            HandleSemafore(SemaphoreAction::Logout);
            return !SemaphoreLoggedIn();
        });
    ASSERT_EQ(other.result(), 0u);
    EXPECT_EQ(content(), (Bytes{2, 0, 0, 0}));
    EXPECT_TRUE(other.finish());
    EXPECT_EQ(content(), (Bytes{1, 0, 0, 0}));

    // The count would drop to zero here, and the file is removed rather than left holding a zero.
    HandleSemafore(SemaphoreAction::Logout);
    EXPECT_FALSE(SemaphoreLoggedIn());
    EXPECT_FALSE(platform::fileExists(sem_));
}

TEST_F(SemaphoreTest, ExclusiveTableHasNoSemaphore) {
    // With an exclusive table every action does nothing, so even the second DecRead, which has no
    // IncRead to match, must pass without an error.
    use(path_ + " EXCLUSIVE");
    for (const SemaphoreAction action :
         {SemaphoreAction::Login, SemaphoreAction::IncRead, SemaphoreAction::LockSemaphore,
          SemaphoreAction::UnlockSemaphore, SemaphoreAction::DecRead, SemaphoreAction::DecRead,
          SemaphoreAction::Logout}) {
        EXPECT_NO_THROW(HandleSemafore(action)) << static_cast<int>(action);
    }
    // On a shared table, leaving without having entered records 254; here it must record nothing.
    SetReadSemaphoreProc(0);
    SetLockSemaphoreProc(0);
    EXPECT_EQ(EngineErrorCode(), 0);
    EXPECT_FALSE(SemaphoreLoggedIn());
    EXPECT_FALSE(SemaphoreCounterChanged());
    EXPECT_FALSE(platform::fileExists(sem_));
}

TEST_F(SemaphoreTest, AreaWithoutTableIsOutOfRange) {
    // Area 2 has no table open, and the message names the area by its number.
    Select(2);
    expectRaised(SemaphoreAction::Login, 254, "Work area [2] out of range. [HandleSemafore]");
}

TEST_F(SemaphoreTest, WriteHoldsTheLockAndAdvancesTheCounterWithCarryAndWrap) {
    struct Case {
        std::uint8_t low, high, nextLow, nextHigh;
    };
    // The counter has 16 bits, low byte first: 0x00FF goes to 0x0100, which carries into the high
    // byte, and 0xFFFF wraps to 0.
    const Case cases[] = {{0x00, 0x00, 0x01, 0x00}, {0xFF, 0x00, 0x00, 0x01},
                          {0x34, 0x12, 0x35, 0x12}, {0xFF, 0xFF, 0x00, 0x00}};
    use(path_);
    HandleSemafore(SemaphoreAction::Login);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.high} << ":" << int{c.low});
        // Writing the file directly sets the starting counter without hundreds of real writes. The
        // first byte stays 1 to agree with the login already made.
        writeFile(sem_, {1, 0, c.low, c.high});
        HandleSemafore(SemaphoreAction::LockSemaphore);
        // While the write is in progress the mark is set but the counter has not moved; it
        // advances on unlocking, together with the clearing of the mark.
        EXPECT_EQ(content(), (Bytes{1, 1, c.low, c.high}));
        EXPECT_FALSE(semaphoreLockFree());
        HandleSemafore(SemaphoreAction::UnlockSemaphore);
        EXPECT_EQ(content(), (Bytes{1, 0, c.nextLow, c.nextHigh}));
        EXPECT_TRUE(semaphoreLockFree());
    }
}

TEST_F(SemaphoreTest, WrappersActOnTheOutermostBracketAndRecordAnUnbalancedLeave) {
    struct Case {
        void (*proc)(int);
        const char* name;
        bool locks;
        std::uint8_t counterAfter;
    };
    // Both wrappers set the mark in the file, but only the lock wrapper holds the lock and moves
    // the counter on.
    const Case cases[] = {{SetReadSemaphoreProc, "SetReadSemaphoreProc", false, 0},
                          {SetLockSemaphoreProc, "SetLockSemaphoreProc", true, 1}};
    use(path_);
    HandleSemafore(SemaphoreAction::Login);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(sem_, {1, 0, 0, 0});
        // A leave without an enter is recorded with its message but not thrown, unlike the same
        // mistake made through HandleSemafore.
        EXPECT_NO_THROW(c.proc(0));
        EXPECT_EQ(EngineErrorCode(), 254);
        EXPECT_EQ(TakeLastMessage(), std::string("Non-symmetrical Lock-Unlock [") + c.name + "]");

        c.proc(1);
        EXPECT_EQ(content(), (Bytes{1, 1, 0, 0}));
        // The second enter and the first leave only change the nesting depth, so the file stays as
        // it was until the last leave.
        c.proc(1);
        c.proc(0);
        EXPECT_EQ(content(), (Bytes{1, 1, 0, 0}));
        EXPECT_EQ(semaphoreLockFree(), !c.locks);
        c.proc(0);
        // The 254 recorded by the unbalanced leave is gone once a balanced bracket has run.
        EXPECT_EQ(EngineErrorCode(), 0);
        EXPECT_EQ(content(), (Bytes{1, 0, c.counterAfter, 0}));
        EXPECT_TRUE(semaphoreLockFree());
    }
}

TEST_F(SemaphoreTest, ReadersNestAndDoNotCountInsideTheirOwnWrite) {
    use(path_);
    HandleSemafore(SemaphoreAction::Login);
    HandleSemafore(SemaphoreAction::IncRead);
    EXPECT_EQ(content(), (Bytes{1, 1, 0, 0}));
    // A reader does not keep the lock; it is the mark in the second byte that makes a writer wait.
    EXPECT_TRUE(semaphoreLockFree());
    // The inner bracket is not written to the file: the mark stays 1 instead of rising to 2, and
    // the first DecRead does not clear it.
    HandleSemafore(SemaphoreAction::IncRead);
    HandleSemafore(SemaphoreAction::DecRead);
    EXPECT_EQ(content(), (Bytes{1, 1, 0, 0}));
    HandleSemafore(SemaphoreAction::DecRead);
    EXPECT_EQ(content(), (Bytes{1, 0, 0, 0}));

    // Each unbalanced call is refused without taking its count below zero. A count left at minus
    // one could make the next IncRead look like an inner one, and its mark would be missing from
    // the file.
    expectRaised(SemaphoreAction::DecRead, 254,
                 "Unbalanced IncRead/DecRead for semaphore file: " + sem_ + " DECREAD");
    expectRaised(SemaphoreAction::UnlockSemaphore, 254,
                 "Unbalanced Lock/Unlock for semaphore file: " + sem_ + " UNLOCKSEMAPHORE");
    // Both counts are back at zero.
    HandleSemafore(SemaphoreAction::IncRead);
    EXPECT_EQ(content(), (Bytes{1, 1, 0, 0}));
    HandleSemafore(SemaphoreAction::DecRead);
    EXPECT_EQ(content(), (Bytes{1, 0, 0, 0}));

    HandleSemafore(SemaphoreAction::LockSemaphore);
    HandleSemafore(SemaphoreAction::IncRead);
    // The mark is 1 for the writer alone. Reading inside its own write adds nothing to it, and the
    // DecRead must not clear it while the write goes on.
    EXPECT_EQ(content(), (Bytes{1, 1, 0, 0}));
    HandleSemafore(SemaphoreAction::DecRead);
    EXPECT_EQ(content(), (Bytes{1, 1, 0, 0}));
    HandleSemafore(SemaphoreAction::UnlockSemaphore);
    // The whole bracket counts as one write, however many reads were nested in it.
    EXPECT_EQ(content(), (Bytes{1, 0, 1, 0}));
}

TEST_F(SemaphoreTest, OtherProgramSeesAWriteOnceAndTheWriterNever) {
    use(path_);
    HandleSemafore(SemaphoreAction::Login);
    ChildProcess reader = child(
        [] {
            HandleSemafore(SemaphoreAction::Login);
            // Right after login there is no change to report, because the counter found then is
            // the starting point for later comparisons.
            return SemaphoreCounterChanged() ? 1u : 0u;
        },
        [] { return SemaphoreCounterChanged() && !SemaphoreCounterChanged(); });
    ASSERT_EQ(reader.result(), 0u);
    HandleSemafore(SemaphoreAction::LockSemaphore);
    HandleSemafore(SemaphoreAction::UnlockSemaphore);
    // A program's own write moves its remembered counter along, so it does not take its own change
    // for someone else's.
    EXPECT_FALSE(SemaphoreCounterChanged());
    EXPECT_TRUE(reader.finish());
}

TEST_F(SemaphoreTest, WriterGivesUpOnAReaderOfAnotherProgramAndLeavesNothingLocked) {
    use(path_);
    HandleSemafore(SemaphoreAction::Login);
    // The child stays inside its read bracket until finish(), which keeps the mark at 1 and blocks
    // the writer for as long as the test needs.
    ChildProcess reader = child(
        [] {
            HandleSemafore(SemaphoreAction::Login);
            HandleSemafore(SemaphoreAction::IncRead);
            return 0u;
        },
        [] {
            // takes both the table's login lock and the semaphore lock
            HandleSemafore(SemaphoreAction::Logout);
            return true;
        });
    ASSERT_EQ(reader.result(), 0u);
    ASSERT_EQ(content(), (Bytes{2, 1, 0, 0}));

    LeapingClock clock;
    // The fast clock is installed only around the failing attempt; everything after it runs on the
    // normal clock again.
    platform::setClock(&clock);
    expectRaised(SemaphoreAction::LockSemaphore, 1202,
                 "101 second timeout, cannot read: " + sem_ +
                     "\r\nPossible cause: Other user's program has terminated abnormally."
                     "\r\nCure: Log all users of this application off the network,"
                     "\r\nthen delete " +
                     sem_);
    platform::setClock(nullptr);
    // Giving up leaves the other program's mark and the change counter exactly as they were.
    EXPECT_EQ(content(), (Bytes{2, 1, 0, 0}));
    EXPECT_TRUE(semaphoreLockFree());

    // The child's logout needs the semaphore lock, so a lock left behind by the timed-out writer
    // would hold it up here.
    ASSERT_TRUE(reader.finish());
    // Its logout took its reader count along (were it left, the lock below would wait for it).
    ASSERT_EQ(content(), (Bytes{1, 0, 0, 0}));
    // The failed attempt does not count as a bracket still open.
    HandleSemafore(SemaphoreAction::LockSemaphore);
    EXPECT_EQ(content(), (Bytes{1, 1, 0, 0}));
    HandleSemafore(SemaphoreAction::UnlockSemaphore);
    // The counter stands at 1, not 2: only the write that succeeded was counted.
    EXPECT_EQ(content(), (Bytes{1, 0, 1, 0}));
}

TEST_F(SemaphoreTest, StaleFileOfACrashedProgramStartsAfresh) {
    // The file claims five programs and three readers although no program has it open, so the
    // login must discard those counts instead of making it six.
    writeFile(sem_, {5, 3, 7, 0});
    use(path_);
    HandleSemafore(SemaphoreAction::Login);
    EXPECT_EQ(content(), (Bytes{1, 0, 0, 0}));
    // The counter went from 7 to 0 when the file was started afresh, and that must not show up as
    // another program's write.
    EXPECT_FALSE(SemaphoreCounterChanged());
}

TEST_F(SemaphoreTest, LockOfAKilledWriterDoesNotHoldUpTheNextLogin) {
    use(path_);
    HandleSemafore(SemaphoreAction::Login);
    ChildProcess writer = child(
        [] {
            HandleSemafore(SemaphoreAction::Login);
            HandleSemafore(SemaphoreAction::LockSemaphore);
            return 0u;
        },
        [] {
            ::raise(SIGKILL);
            // This is not reached: SIGKILL cannot be caught, so the child ends with its login and
            // write bracket still open and none of its cleanup run.
            return false;
        });
    ASSERT_EQ(writer.result(), 0u);
    // Confirms that the child really holds the lock before it is killed; otherwise the login below
    // would prove nothing.
    ASSERT_FALSE(semaphoreLockFree());
    // Death by a signal is not a clean exit, so false is the expected answer.
    EXPECT_FALSE(writer.finish());

    // The copy lets the child's lambda own the path instead of capturing the fixture.
    const std::string sem = sem_;
    ChildProcess next = child([sem] {
        HandleSemafore(SemaphoreAction::Login);
        return packed(readFile(sem));
    });
    // The dead writer's count and mark stay; its lock went with it.
    EXPECT_EQ(next.result(), packed({3, 1, 0, 0}));
}

TEST_F(SemaphoreTest, WithoutNetworkModeCountsAreKeptButNothingIsLocked) {
    use(path_);
    // The mode is switched off before the login, so the whole sequence runs without network mode.
    engineSettings().networkMode = false;
    HandleSemafore(SemaphoreAction::Login);
    HandleSemafore(SemaphoreAction::LockSemaphore);
    EXPECT_EQ(content(), (Bytes{1, 1, 0, 0}));
    // In the middle of a write the lock is still free, though the mark and the counter are kept in
    // the file as usual.
    EXPECT_TRUE(semaphoreLockFree());
    HandleSemafore(SemaphoreAction::UnlockSemaphore);
    EXPECT_EQ(content(), (Bytes{1, 0, 1, 0}));
}

}  // namespace
}  // namespace qx
