/*
 * Checks the fault plans that make a chosen file operation fail or end the process. A plan says
 * which kinds of call to count, which of them to strike and what happens there; setFaultPlan
 * starts the counting afresh. Crashes run in a child process, so the test survives and can look at
 * what was left on disk.
 */
#include "platform/fault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/fault_walk.h"
#include "support/temp_dir.h"

namespace qx::platform {
namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FaultTest : public ::testing::Test {
  protected:
    // A plan is not tied to the test object, so one left behind would strike file calls of the
    // next test.
    void TearDown() override { clearFaultPlan(); }
    test::TempDir dir_;
};

// The four kinds of change a save makes, in the order the counting sees them.
void writeTruncateSyncRename(const std::string& a, const std::string& b) {
    // When all kinds are counted, create is call 1, the write 2, truncate 3, flush 4 and rename 5.
    // The crash tests below rely on these numbers.
    File f;
    ASSERT_EQ(f.create(a), kErrSuccess);
    std::size_t done = 0;
    EXPECT_EQ(f.writeAt(0, "0123456789", 10, done), kErrSuccess);
    EXPECT_EQ(f.truncate(8), kErrSuccess);
    EXPECT_EQ(f.flush(), kErrSuccess);
    f.close();
    EXPECT_EQ(renameFile(a, b), kErrSuccess);
}

TEST_F(FaultTest, CountsOnlyTheCallsOfThePlan) {
    FaultPlan plan;
    plan.calls = kFaultWrite | kFaultRename;
    setFaultPlan(plan);
    writeTruncateSyncRename(dir_.file("a"), dir_.file("b"));
    // The plan leaves its call number unset, so it counts without striking: one write and one
    // rename out of five calls.
    EXPECT_EQ(faultCallsSeen(), 2u);
    EXPECT_FALSE(faultFired());
}

TEST_F(FaultTest, FailsTheNthCallOnceOrFromThereOn) {
    File f;
    ASSERT_EQ(f.create(dir_.file("a")), kErrSuccess);
    std::size_t done = 0;
    for (const bool sticky : {false, true}) {
        FaultPlan plan;
        plan.calls = kFaultWrite;
        plan.at = 2;
        plan.sticky = sticky;
        setFaultPlan(plan);
        EXPECT_EQ(f.writeAt(0, "a", 1, done), kErrSuccess);
        // The plan names no error of its own, and a full disk is what is reported then.
        EXPECT_EQ(f.writeAt(1, "b", 1, done), kErrDiskFull);
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(f.writeAt(1, "c", 1, done), sticky ? kErrDiskFull : kErrSuccess) << sticky;
        EXPECT_TRUE(faultFired());
    }
    f.close();
    // In the first round only "b" fails and "c" lands at offset 1. In the sticky round both fail,
    // which leaves the "c" of the first round in place.
    EXPECT_EQ(contents(dir_.file("a")), "ac");
}

TEST_F(FaultTest, ACrashEndsTheProcessAtTheCallWithHalfAWriteOnDisk) {
    const std::string a = dir_.file("a");
    const std::string b = dir_.file("b");
    // Call 2 is the write: its first five bytes land, nothing after it happens.
    FaultPlan plan;
    plan.at = 2;
    plan.action = FaultAction::Crash;
    EXPECT_EQ(test::runInChild(plan, [&] { writeTruncateSyncRename(a, b); }), kFaultExitStatus);
    EXPECT_EQ(contents(a), "01234");
    EXPECT_FALSE(fileExists(b));
    // At the rename, the last call: every change before it is there.
    plan.at = 5;
    // The file still holds "01234" from the first crash; create empties it, so the second run
    // starts from nothing.
    EXPECT_EQ(test::runInChild(plan, [&] { writeTruncateSyncRename(a, b); }), kFaultExitStatus);
    EXPECT_EQ(contents(a), "01234567");
    EXPECT_FALSE(fileExists(b));
}

TEST_F(FaultTest, AWalkVisitsEveryCall) {
    const std::string a = dir_.file("a");
    const std::string b = dir_.file("b");
    std::vector<std::string> seen;
    // The first lambda removes what the previous crash left, the second is the work to be
    // interrupted, and the third looks at the disk after each crash.
    test::walkCrashes(
        kFaultAnyCall,
        [&] {
            std::filesystem::remove(a);
            std::filesystem::remove(b);
        },
        [&] { writeTruncateSyncRename(a, b); },
        [&](std::uint64_t, int status) {
            EXPECT_EQ(status, kFaultExitStatus);
            seen.push_back(fileExists(b) ? "b" : contents(a));
        });
    // One entry for each call, showing the state just before it took full effect: nothing at
    // create, half of the write, ten bytes at truncate, then eight at flush and at rename. An
    // absent file also reads as "", so the first entry does not say whether the file exists.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "01234", "0123456789", "01234567", "01234567"}));
}

TEST_F(FaultTest, ReplaceFileAndDeleteAreFaultPoints) {
    const std::string a = dir_.file("a");
    const std::string b = dir_.file("b");
    { std::ofstream(a) << "new"; }
    { std::ofstream(b) << "old"; }
    FaultPlan plan;
    plan.at = 1;
    plan.error = kErrAccessDenied;
    setFaultPlan(plan);
    EXPECT_EQ(replaceFile(a, b), kErrAccessDenied);
    EXPECT_EQ(contents(b), "old");
    // The first strike used up call 1, so the plan is set again to make the counting start over
    // for deleteFile.
    setFaultPlan(plan);
    EXPECT_EQ(deleteFile(a), kErrAccessDenied);
    clearFaultPlan();
    EXPECT_EQ(replaceFile(a, b), kErrSuccess);
    EXPECT_EQ(contents(b), "new");
    EXPECT_FALSE(fileExists(a));
}

}  // namespace
}  // namespace qx::platform
