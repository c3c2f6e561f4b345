#include "platform/running_copies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/whole_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qx::platform {
namespace {

using test::ChildProcess;

class RunningCopiesTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
    std::string folder_ = dir_.path().string() + "/";
};

TEST_F(RunningCopiesTest, ACopyIsSeenByTheOthersUntilItEnds) {
    RunningCopies self;
    std::string why;
    ASSERT_TRUE(self.join(folder_, why)) << why;
    EXPECT_FALSE(self.othersRunning());

    // Another copy, which joins while it holds the folder lock of config.cfg: the two locks
    // never meet.
    ChildProcess other([&](const ChildProcess::Report& report) {
        RunningCopies copy;
        std::string ignored;
        bool joined = false;
        {
            const FolderLock writing(folder_);
            joined = writing.held() && copy.join(folder_, ignored);
        }
        report(joined && copy.othersRunning() ? 1 : 0);
    });
    ASSERT_EQ(other.result(), 1u);
    EXPECT_TRUE(self.othersRunning());
    {
        const FolderLock writing(folder_);
        EXPECT_TRUE(writing.held());
    }
    other.kill();
    EXPECT_FALSE(self.othersRunning());

    // Two in one process count as two.
    RunningCopies second;
    ASSERT_TRUE(second.join(folder_, why)) << why;
    EXPECT_TRUE(self.othersRunning());
    second.leave();
    EXPECT_FALSE(self.othersRunning());
}

TEST_F(RunningCopiesTest, ALockFileThatIsNotOneOfTheUsersIsEnough) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user is needed";
    // The lock file was made by another user, who runs now; this user may only read it.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string lockFile = folder_ + kFolderLockFile;
    std::ofstream{lockFile};
    ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
    RunningCopies owner;
    std::string why;
    ASSERT_TRUE(owner.join(folder_, why)) << why;
    ChildProcess other([&](const ChildProcess::Report& report) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) report(9);
        RunningCopies copy;
        std::string ignored;
        if (!copy.join(folder_, ignored)) report(2);
        report(copy.othersRunning() ? 1 : 0);
    });
    EXPECT_EQ(other.result(), 1u);
    EXPECT_TRUE(owner.othersRunning());
    other.kill();
    EXPECT_FALSE(owner.othersRunning());
}

}  // namespace
}  // namespace qx::platform
