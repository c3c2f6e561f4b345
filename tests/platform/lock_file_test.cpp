#include "platform/lock_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qx::platform {
namespace {

// A lock file this process may not open for writing can still be held by a copy that opened it
// before: that is "held elsewhere", not a failure after which a caller would go on without the
// lock. When nobody holds it, it is the failure it seems.
TEST(LockFileTest, ALockFileThatCannotBeWrittenIsStillSeenHeld) {
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.file("copy.lock");
    using Result = LockFile::Result;
    // Root may write anything: the walk runs as another user.
    test::ChildProcess child([&](const test::ChildProcess::Report& report) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return report(99);
        std::string why;
        LockFile holder(path);
        if (holder.tryLock(why) != Result::Locked) return report(98);
        ::chmod(path.c_str(), 0400);
        LockFile other(path);
        const Result whileHeld = other.tryLock(why);
        holder.release();
        std::ofstream(path) << "left behind\n";
        ::chmod(path.c_str(), 0400);
        const Result unheld = LockFile(path).tryLock(why);
        report(static_cast<std::uint32_t>(whileHeld) * 10 + static_cast<std::uint32_t>(unheld));
    });
    EXPECT_EQ(child.result(), static_cast<std::uint32_t>(Result::HeldElsewhere) * 10 +
                                  static_cast<std::uint32_t>(Result::Failed));
    EXPECT_TRUE(child.finish());
}

}  // namespace
}  // namespace qx::platform
