/*
 * Checks files that follow Windows rules for sharing, range locks and error codes while running on
 * POSIX calls. The FileTest cases start with a ten-byte table in a temporary folder and often open
 * it more than once, either through several File objects in one process or with a child process
 * holding the other open. Modes appear as named flags or as hex numbers, with the access in the
 * low digit and the sharing in the high one. Where a child takes part, the parent waits for its
 * result before acting and calls finish to end its hold.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/share_lock.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace qx::platform {
namespace {

using test::ChildProcess;
namespace fs = std::filesystem;

// Start of the ranges used by the lock tests, 1 GiB into a file of ten bytes. A range need not
// contain data to be locked.
constexpr std::uint64_t kLockBase = 0x40000000;
// The largest signed 64-bit number. Adding 1 to it gives a value that is negative when read as a
// signed offset.
constexpr std::uint64_t kMaxOffset = 0x7FFFFFFFFFFFFFFF;

// The stream is a temporary, so the text is written out and the file closed by the time the
// function returns.
void writeText(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a test that expects "" does not prove
// that the file exists.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileTest : public ::testing::Test {
  protected:
    void SetUp() override { writeText(table_, "0123456789"); }

    test::TempDir dir_;
    // Its initial value uses dir_, so it has to stay declared after it.
    std::string table_ = dir_.file("NOTES.DBF");
};

// ---- share modes -------------------------------------------------------------------------

struct ShareCase {
    // The mode already held when second is tried. The order matters for a row, because the two
    // opens take different locks.
    std::uint32_t first;
    std::uint32_t second;
    WinError expected;
};

// Every sharing mode but deny-none excludes every other open; deny-none opens share.
const ShareCase kShareCases[] = {
    {0x40, 0x40, kErrSuccess},          {0x42, 0x42, kErrSuccess},
    {0x40, 0x42, kErrSuccess},          {0x42, 0x12, kErrSharingViolation},
    {0x12, 0x40, kErrSharingViolation}, {0x02, 0x42, kErrSharingViolation},
    {0x00, 0x00, kErrSharingViolation}, {0x20, 0x40, kErrSharingViolation},
    {0x30, 0x40, kErrSharingViolation}, {0x40, 0x20, kErrSharingViolation},
    {0x41, 0x10, kErrSharingViolation},
};

// A file renamed over the name of an open one: the open file is no longer what its name opens.
TEST_F(FileTest, AnOpenFileTellsWhetherItsNameStillOpensIt) {
    File f;
    ASSERT_EQ(f.open(table_, 0x42), kErrSuccess);
    EXPECT_TRUE(f.stillAtPath());
    const std::string other = dir_.file("NOTES.NEW");
    writeText(other, "new");
    File moved;
    ASSERT_EQ(moved.open(other, 0x42), kErrSuccess);
    // replaceFile goes ahead although both files are open, whereas renameFile and deleteFile
    // refuse a file that is held.
    ASSERT_EQ(replaceFile(other, table_), kErrSuccess);
    // The new file now carries the name NOTES.DBF. The file behind f has lost its name, and moved
    // still remembers NOTES.NEW, where nothing is left, so both answer no.
    EXPECT_FALSE(f.stillAtPath());
    EXPECT_FALSE(moved.stillAtPath());
    // Corrects the remembered name after the rename; the descriptor already belongs to the right
    // file.
    moved.setPath(table_);
    EXPECT_TRUE(moved.stillAtPath());
    EXPECT_EQ(moved.path(), table_);
    EXPECT_FALSE(File().stillAtPath());
}

TEST_F(FileTest, ShareModesBetweenTwoOpensOfOneProcess) {
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " second " << c.second);
        File first;
        File second;
        ASSERT_EQ(first.open(table_, c.first), kErrSuccess);
        // Classic POSIX record locks never conflict within one process, so this refusal requires
        // locks that belong to each single open.
        EXPECT_EQ(second.open(table_, c.second), c.expected);
        EXPECT_EQ(second.isOpen(), c.expected == kErrSuccess);
        // The refusal lasts only as long as the first open.
        first.close();
        // In the rows that share, second is still open at this point, so this also shows that open
        // may be called on a File that is already open.
        EXPECT_EQ(second.open(table_, c.second), kErrSuccess);
    }
}

TEST_F(FileTest, ShareModesBetweenProcesses) {
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(testing::Message() << "child " << c.first << " parent " << c.second);
        ChildProcess child([&](const ChildProcess::Report& report) {
            File held;
            // The outcome goes to the parent, which reads it with result. held is local to this
            // body, and the test depends on it staying open until finish is called.
            report(held.open(table_, c.first));
        });
        ASSERT_EQ(child.result(), kErrSuccess);
        File mine;
        EXPECT_EQ(mine.open(table_, c.second), c.expected);
        mine.close();
        ASSERT_TRUE(child.finish());
        // The same mode works once the child is gone, so no trace of its hold outlives it.
        EXPECT_EQ(mine.open(table_, c.second), kErrSuccess);
    }
}

TEST_F(FileTest, FileHeldByAnotherProcessCannotBeDeletedOrCreatedOver) {
    ChildProcess child([&](const ChildProcess::Report& report) {
        File held;
        report(held.open(table_, kAccessReadWrite | kShareDenyNone));
    });
    ASSERT_EQ(child.result(), kErrSuccess);
    File file;
    // Even an open that shares with everyone stops create and deleteFile, since both need the file
    // for themselves. The contents are compared afterwards because a refusal that came after
    // emptying the file would be too late.
    EXPECT_EQ(file.create(table_), kErrSharingViolation);
    EXPECT_EQ(deleteFile(table_), kErrSharingViolation);
    EXPECT_EQ(readText(table_), "0123456789");
    ASSERT_TRUE(child.finish());
    EXPECT_EQ(deleteFile(table_), kErrSuccess);
    EXPECT_FALSE(fs::exists(table_));
}

// What another program, or an NFS client, sees of an open: one lock on the share byte (and the
// marker after it for a read-only exclusive open), nothing over the data, no whole-file lock, and
// no flock(2) lock at all, which an NFS client would turn into a lock on the whole file.
TEST_F(FileTest, ShareModesAreLocksOnTwoBytesFarPastTheData) {
    struct Case {
        // The open to try, then the kind of lock it should leave and the number of bytes locked: 1
        // for the share byte alone, 2 when the marker is added.
        std::uint32_t mode;
        short type;
        std::uint64_t length;
    };
    // Opens that share take a read lock, which several can hold together. 0x12 takes a write lock,
    // which needs a descriptor open for writing. 0x20 and 0x00 only have read access, so they take
    // a read lock and add the marker to show that they are exclusive.
    for (const Case& c : {Case{0x40, F_RDLCK, 1}, Case{0x42, F_RDLCK, 1}, Case{0x12, F_WRLCK, 1},
                          Case{0x20, F_RDLCK, 2}, Case{0x00, F_RDLCK, 2}}) {
        SCOPED_TRACE(c.mode);
        File file;
        ASSERT_EQ(file.open(table_, c.mode), kErrSuccess);
        // The question has to come from a separate open, because a descriptor is never told about
        // locks it holds itself.
        const int probe = ::open(table_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        // Every lock from the first byte to the end: the lowest one the file holds comes back.
        struct flock seen {};
        seen.l_type = F_WRLCK;
        seen.l_whence = SEEK_SET;
        // A write lock conflicts with read and write locks alike, so asking for one misses neither
        // kind. The braces above also set l_pid to 0, which the F_OFD commands require.
        ASSERT_EQ(::fcntl(probe, F_OFD_GETLK, &seen), 0);
        EXPECT_EQ(seen.l_type, c.type);
        EXPECT_EQ(static_cast<std::uint64_t>(seen.l_start), kShareLockOffset);
        // Below the share byte nothing, and after the marker nothing either.
        struct flock below {};
        below.l_type = F_WRLCK;
        // With l_start at 0 this covers byte 0 up to the last byte before the share byte.
        below.l_len = static_cast<off_t>(kShareLockOffset);
        ASSERT_EQ(::fcntl(probe, F_OFD_GETLK, &below), 0);
        EXPECT_EQ(below.l_type, F_UNLCK);
        struct flock after {};
        after.l_type = F_WRLCK;
        // A length of 0 means up to the largest offset. For a length of 1 the question starts at
        // the marker, for 2 just behind it.
        after.l_start = static_cast<off_t>(kShareLockOffset + c.length);
        ASSERT_EQ(::fcntl(probe, F_OFD_GETLK, &after), 0);
        EXPECT_EQ(after.l_type, F_UNLCK);
        EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the open holds a flock lock";
        ::close(probe);
    }
}

// The bytes of the sharing belong to the open itself; a lock or unlock there would change it.
TEST_F(FileTest, RangesOverTheShareBytesAreRefused) {
    File file;
    ASSERT_EQ(file.open(table_, kAccessReadWrite | kShareExclusive), kErrSuccess);
    // The third range starts one byte too early and reaches the share byte with its second byte.
    // The fourth starts far below and is long enough to run across both bytes.
    for (const auto& [offset, len] : {std::pair<std::uint64_t, std::uint64_t>{kShareLockOffset, 1},
                                      {kShareMarkerOffset, 1},
                                      {kShareLockOffset - 1, 2},
                                      {kLockBase, kShareLockOffset}}) {
        EXPECT_EQ(file.lock(offset, len), kErrInvalidParameter);
        EXPECT_EQ(file.unlock(offset, len), kErrInvalidParameter);
    }
    // The direct neighbours on both sides can be locked, so exactly two bytes are kept back.
    EXPECT_EQ(file.lock(kShareLockOffset - 1, 1), kErrSuccess);
    EXPECT_EQ(file.lock(kShareMarkerOffset + 1, 1), kErrSuccess);
    File other;
    // The refused unlocks must not have released the exclusive hold, so another open still fails.
    EXPECT_EQ(other.open(table_, kAccessReadWrite | kShareDenyNone), kErrSharingViolation);
}

// Read-only exclusive opens cannot take a write lock; they and shared opens each take their lock
// before they look for the other's. Four processes open and close as fast as they can, two
// read-only exclusive, two shared: an exclusive open must never coincide with any other.
TEST_F(FileTest, ReadOnlyExclusiveOpensRacingSharedOnesNeverCoincide) {
    struct Tally {
        // The counters are used by several processes at once, so they have to be atomic. exclusive
        // and shared hold the number of files open right now, overlaps and opened only grow.
        std::atomic<int> exclusive;
        std::atomic<int> shared;
        std::atomic<int> overlaps;
        std::atomic<int> opened[2];
    };
    // A shared mapping made before the forks is the same memory in parent and children; ordinary
    // variables would be copied and the parent would see none of the counts.
    void* memory =
        ::mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* tally = new (memory) Tally{};
    constexpr int kRounds = 2000;
    std::vector<pid_t> children;
    for (int n = 0; n < 4; ++n) {
        // Children 0 and 2 open exclusively, 1 and 3 shared.
        const bool exclusive = n % 2 == 0;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it neither carries on with the test program nor runs
        // destructors, which would act on the folder the others still use.
        if (pid == 0) {
            std::atomic<int>& mine = exclusive ? tally->exclusive : tally->shared;
            for (int round = 0; round < kRounds; ++round) {
                File file;
                // Being refused is normal in this race. The round is skipped, and only successful
                // opens are counted at the end.
                if (file.open(table_, exclusive ? 0x00 : 0x40) != kErrSuccess) continue;
                // Counted after the open succeeded and taken off before file is closed at the end
                // of the round. The counters therefore never exceed the real number of holders,
                // and an overlap they show is a real one.
                mine.fetch_add(1);
                // Held for a moment, long enough for the others to try.
                for (int look = 0; look < 2; ++look) {
                    // Whoever looks here holds the file itself, so its own counter cannot drop to
                    // 0 between the loads. Two exclusive holders, or one beside a shared holder,
                    // are an overlap; several shared holders are not.
                    if (tally->exclusive.load() > 1 ||
                        (tally->exclusive.load() == 1 && tally->shared.load() > 0))
                        tally->overlaps.fetch_add(1);
                    if (look == 0) ::usleep(20);
                }
                tally->opened[exclusive ? 0 : 1].fetch_add(1);
                mine.fetch_sub(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        // All children must have ended before the totals are read, otherwise the numbers could
        // still change.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(tally->overlaps.load(), 0);
    // Both kinds got their turns.
    EXPECT_GT(tally->opened[0].load(), 0);
    EXPECT_GT(tally->opened[1].load(), 0);
    ::munmap(memory, sizeof(Tally));
}

TEST_F(FileTest, OpenReportsWindowsErrors) {
    fs::create_directory(dir_.file("folder"));
    // POSIX lets a folder be opened for reading, so the refusal with mode 0x40 has to be made by
    // File itself. A file used as a folder, as in NOTES.DBF/x, counts as a missing path. The last
    // two rows fail because of the mode alone, since the table exists and is free.
    const struct {
        std::string path;
        std::uint32_t mode;
        WinError expected;
    } cases[] = {
        {dir_.file("missing.dbf"), 0x42, kErrFileNotFound},
        {dir_.file("nofolder/NOTES.DBF"), 0x42, kErrPathNotFound},
        {dir_.file("NOTES.DBF/x"), 0x42, kErrPathNotFound},
        {dir_.file("folder"), 0x40, kErrAccessDenied},
        {dir_.file("folder"), 0x42, kErrAccessDenied},
        {table_, 0x03, kErrInvalidAccess},
        {table_, 0x50, kErrInvalidAccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
        File file;
        EXPECT_EQ(file.open(c.path, c.mode), c.expected);
        EXPECT_FALSE(file.isOpen());
    }
}

// ---- create ------------------------------------------------------------------------------

TEST_F(FileTest, CreateOverAHeldFileTouchesNothing) {
    // The list includes modes that share, because create wants the file exclusively and any holder
    // is in its way.
    for (const std::uint32_t holderMode : {0x40u, 0x42u, 0x12u, 0x00u}) {
        SCOPED_TRACE(holderMode);
        File holder;
        ASSERT_EQ(holder.open(table_, holderMode), kErrSuccess);
        File file;
        // The file may be emptied only after the share lock is won. Opening it with O_TRUNC would
        // destroy the holder's data before the refusal.
        EXPECT_EQ(file.create(table_), kErrSharingViolation);
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(readText(table_), "0123456789");
    }
}

TEST_F(FileTest, CreateEmptiesAFreeFileAndHoldsItExclusively) {
    File file;
    ASSERT_EQ(file.create(table_), kErrSuccess);
    EXPECT_EQ(file.mode(), kAccessReadWrite | kShareExclusive);
    // Starts at 99 so that a size call that leaves the variable alone is not mistaken for an empty
    // file.
    std::uint64_t size = 99;
    ASSERT_EQ(file.size(size), kErrSuccess);
    EXPECT_EQ(size, 0u);
    File other;
    EXPECT_EQ(other.open(table_, kAccessRead | kShareDenyNone), kErrSharingViolation);
}

TEST_F(FileTest, CreateMakesANewFileOrFailsOnAMissingFolder) {
    File file;
    ASSERT_EQ(file.create(dir_.file("new.dbf")), kErrSuccess);
    std::size_t done = 0;
    ASSERT_EQ(file.writeAt(0, "abc", 3, done), kErrSuccess);
    file.close();
    EXPECT_EQ(readText(dir_.file("new.dbf")), "abc");
    EXPECT_EQ(file.create(dir_.file("nofolder/new.dbf")), kErrPathNotFound);
}

TEST_F(FileTest, CreateKeepsTheSpellingOnDisk) {
    File file;
    ASSERT_EQ(file.create(dir_.file("notes.dbf")), kErrSuccess);
    // create found the table under its other spelling and took that file over, keeping the name on
    // disk.
    EXPECT_EQ(file.path(), table_);
    // fs::exists asks for exactly this spelling, unlike fileExists, so it would reveal a second
    // file beside the table.
    EXPECT_FALSE(fs::exists(dir_.file("notes.dbf")));
}

// ---- transfers ---------------------------------------------------------------------------

TEST_F(FileTest, PositionedReadsAndWrites) {
    File file;
    ASSERT_EQ(file.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
    std::size_t done = 0;
    // The write starts two bytes behind the end. Bytes 10 and 11 become a gap that reads as zeros,
    // and the size grows to 12 + 2 = 14.
    ASSERT_EQ(file.writeAt(12, "XY", 2, done), kErrSuccess);
    EXPECT_EQ(done, 2u);
    ASSERT_EQ(file.writeAt(3, "ab", 2, done), kErrSuccess);
    std::uint64_t size = 0;
    ASSERT_EQ(file.size(size), kErrSuccess);
    EXPECT_EQ(size, 14u);
    // The length is given because the expected text contains NULs, at which a plain literal would
    // end.
    EXPECT_EQ(readText(table_), std::string("012ab56789\0\0XY", 14));

    char buffer[8] = {};
    ASSERT_EQ(file.readAt(10, buffer, sizeof buffer, done), kErrSuccess);
    EXPECT_EQ(done, 4u);  // the end of the file cuts the read short without an error
    EXPECT_EQ(std::string(buffer, done), std::string("\0\0XY", 4));
    ASSERT_EQ(file.readAt(100, buffer, sizeof buffer, done), kErrSuccess);
    EXPECT_EQ(done, 0u);
    // One past the largest offset is negative as a signed number, which gives an error of its own
    // instead of an empty read.
    EXPECT_EQ(file.readAt(kMaxOffset + 1, buffer, 1, done), kErrNegativeSeek);

    ASSERT_EQ(file.truncate(5), kErrSuccess);
    ASSERT_EQ(file.flush(), kErrSuccess);
    EXPECT_EQ(readText(table_), "012ab");
}

TEST_F(FileTest, TransfersTheOpenModeForbids) {
    char buffer[4];
    // Starts at 7 to show that a refused transfer sets the count to 0.
    std::size_t done = 7;
    File reader;
    ASSERT_EQ(reader.open(table_, kAccessRead | kShareDenyNone), kErrSuccess);
    EXPECT_EQ(reader.writeAt(0, "zz", 2, done), kErrAccessDenied);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(reader.truncate(0), kErrAccessDenied);
    File writer;
    ASSERT_EQ(writer.open(table_, kAccessWrite | kShareDenyNone), kErrSuccess);
    EXPECT_EQ(writer.readAt(0, buffer, 2, done), kErrAccessDenied);
    EXPECT_EQ(readText(table_), "0123456789");

    File closed;
    std::uint64_t size = 0;
    // A File that was never opened reports an invalid handle for each of these calls, before
    // access rights come into play.
    EXPECT_EQ(closed.readAt(0, buffer, 2, done), kErrInvalidHandle);
    EXPECT_EQ(closed.size(size), kErrInvalidHandle);
    EXPECT_EQ(closed.lock(0, 1), kErrInvalidHandle);
}

TEST_F(FileTest, MovingAFileMovesItsDescriptorAndLocks) {
    File original;
    ASSERT_EQ(original.open(table_, kAccessReadWrite | kShareExclusive), kErrSuccess);
    ASSERT_EQ(original.lock(kLockBase, 1), kErrSuccess);
    // The descriptor changes owner without being closed and reopened. Reopening would drop the
    // locks for a moment and let someone else in.
    File moved(std::move(original));
    EXPECT_FALSE(original.isOpen());
    EXPECT_TRUE(moved.isOpen());
    EXPECT_EQ(moved.path(), table_);
    EXPECT_EQ(moved.mode(), kAccessReadWrite | kShareExclusive);
    File other;
    // Still refused, so the exclusive hold came along with the move.
    EXPECT_EQ(other.open(table_, kAccessRead | kShareDenyNone), kErrSharingViolation);
    original.close();  // closing the moved-from object must not close the moved descriptor
    char c = 0;
    std::size_t done = 0;
    ASSERT_EQ(moved.readAt(0, &c, 1, done), kErrSuccess);
    EXPECT_EQ(c, '0');

    // Assignment closes what the target held before.
    const std::string second = dir_.file("second.dbf");
    writeText(second, "x");
    File target;
    ASSERT_EQ(target.open(second, kAccessReadWrite | kShareExclusive), kErrSuccess);
    target = std::move(moved);
    EXPECT_EQ(target.path(), table_);
    // This would be a sharing violation if target still held second.dbf after the assignment.
    EXPECT_EQ(other.open(second, kAccessReadWrite | kShareExclusive), kErrSuccess);
}

// ---- byte-range locks --------------------------------------------------------------------

TEST_F(FileTest, RangeLockedByAnotherProcess) {
    const std::uint64_t record = kLockBase + 5;
    ChildProcess child([&](const ChildProcess::Report& report) {
        File held;
        const WinError opened = held.open(table_, kAccessReadWrite | kShareDenyNone);
        // One report covers two steps: the lock is only tried when the open worked, and otherwise
        // the open's error is sent.
        report(opened != kErrSuccess ? opened : held.lock(record, 1));
    });
    ASSERT_EQ(child.result(), kErrSuccess);

    File file;
    ASSERT_EQ(file.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
    EXPECT_EQ(file.lock(record, 1), kErrLockViolation);
    // The range covers kLockBase + 0 to + 9 and so includes the child's byte at + 5. One taken
    // byte is enough to refuse the whole range.
    EXPECT_EQ(file.lock(kLockBase, 10), kErrLockViolation);  // overlapping
    EXPECT_EQ(file.lock(record + 1, 1), kErrSuccess);        // next to it
    char buffer[10];
    std::size_t done = 0;
    // The lock lies far behind the data, so it does not get in the way of reading the ten bytes.
    ASSERT_EQ(file.readAt(0, buffer, sizeof buffer, done), kErrSuccess);
    EXPECT_EQ(std::string(buffer, done), "0123456789");

    // The child's lock ends with the child.
    ASSERT_TRUE(child.finish());
    EXPECT_EQ(file.lock(record, 1), kErrSuccess);
}

TEST_F(FileTest, RangeLocksBetweenTwoOpensOfOneProcess) {
    File a;
    File b;
    ASSERT_EQ(a.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
    ASSERT_EQ(b.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
    ASSERT_EQ(a.lock(kLockBase + 1, 1), kErrSuccess);
    EXPECT_EQ(b.lock(kLockBase + 1, 1), kErrLockViolation);
    // Two bytes from kLockBase reach the locked byte at + 1, although the first of them is free.
    EXPECT_EQ(b.lock(kLockBase, 2), kErrLockViolation);
    ASSERT_EQ(a.unlock(kLockBase + 1, 1), kErrSuccess);
    EXPECT_EQ(b.lock(kLockBase + 1, 1), kErrSuccess);
    // After the unlock b owns the byte, and the former owner is refused like anyone else.
    EXPECT_EQ(a.lock(kLockBase + 1, 1), kErrLockViolation);
}

TEST_F(FileTest, ClosingOneFileKeepsTheLocksOfAnother) {
    File holder;
    ASSERT_EQ(holder.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
    ASSERT_EQ(holder.lock(kLockBase, 1), kErrSuccess);
    {
        File passer;
        ASSERT_EQ(passer.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
        ASSERT_EQ(passer.lock(kLockBase + 1, 1), kErrSuccess);
        // Closing any descriptor of a file drops all classic POSIX locks the process has on it.
        // Here the lock of holder has to survive, which the checks below confirm.
        ASSERT_EQ(passer.close(), kErrSuccess);
    }
    File other;
    ASSERT_EQ(other.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
    EXPECT_EQ(other.lock(kLockBase, 1), kErrLockViolation);
    EXPECT_EQ(other.lock(kLockBase + 1, 1), kErrSuccess);  // the closed file's lock went with it
    // The share lock of the remaining opens stays too.
    File exclusive;
    EXPECT_EQ(exclusive.open(table_, kAccessReadWrite | kShareExclusive), kErrSharingViolation);
}

TEST_F(FileTest, ReadOnlyOpensShareARangeButExcludeWriters) {
    File reader1;
    File reader2;
    File writer;
    ASSERT_EQ(reader1.open(table_, kAccessRead | kShareDenyNone), kErrSuccess);
    ASSERT_EQ(reader2.open(table_, kAccessRead | kShareDenyNone), kErrSuccess);
    ASSERT_EQ(writer.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
    // A write lock needs write access, so a read-only open takes a read lock on the range. Read
    // locks go together, while the writer's lock conflicts with them whichever comes first.
    ASSERT_EQ(reader1.lock(kLockBase, 1), kErrSuccess);
    EXPECT_EQ(reader2.lock(kLockBase, 1), kErrSuccess);
    EXPECT_EQ(writer.lock(kLockBase, 1), kErrLockViolation);
    ASSERT_EQ(writer.lock(kLockBase + 1, 1), kErrSuccess);
    EXPECT_EQ(reader1.lock(kLockBase + 1, 1), kErrLockViolation);
}

TEST_F(FileTest, RangeLocksAtLargeOffsets) {
    // The values sit on both sides of the 32-bit limit and go up to the end of the 63-bit range,
    // so an offset cut to 32 bits or turned negative on the way would be noticed.
    const std::uint64_t offsets[] = {
        kLockBase, 0xFFFFFFFF, 0x100000000, 1ull << 62, (1ull << 62) + 0x12345678, kMaxOffset - 1};
    for (const std::uint64_t offset : offsets) {
        SCOPED_TRACE(offset);
        File a;
        File b;
        ASSERT_EQ(a.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
        ASSERT_EQ(b.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
        ASSERT_EQ(a.lock(offset, 1), kErrSuccess);
        // For the last offset, kMaxOffset - 1, these two bytes end exactly at kMaxOffset. The
        // range is therefore still valid and fails because of the other lock.
        EXPECT_EQ(b.lock(offset, 2), kErrLockViolation);
        EXPECT_EQ(b.lock(offset - 1, 1), kErrSuccess);  // the byte before is free
        ASSERT_EQ(a.unlock(offset, 1), kErrSuccess);
        EXPECT_EQ(b.lock(offset, 1), kErrSuccess);
    }
}

TEST_F(FileTest, RangesBeyondTheLargestOffsetAreRefused) {
    File file;
    ASSERT_EQ(file.open(table_, kAccessReadWrite | kShareDenyNone), kErrSuccess);
    // The rule is that the last byte of a range, offset + length - 1, may not exceed kMaxOffset.
    // Each of these three ranges ends one byte beyond it, though the first has a start that is too
    // large and the third a length that is.
    EXPECT_EQ(file.lock(kMaxOffset + 1, 1), kErrInvalidParameter);
    EXPECT_EQ(file.lock(kMaxOffset, 2), kErrInvalidParameter);
    EXPECT_EQ(file.lock(1, kMaxOffset + 1), kErrInvalidParameter);
    EXPECT_EQ(file.lock(kMaxOffset - 9, 10), kErrSuccess);  // up to the last byte is fine
}

// ---- names -------------------------------------------------------------------------------

TEST(ResolveName, FindsTheSpellingOnDisk) {
    test::TempDir dir;
    // Two of the names differ only in case, which needs a file system that tells them apart. \xC4
    // is Ä as a Windows-1252 byte, so the name on disk is not UTF-8.
    for (const char* name : {"Notes.dbf", "NOTES.DBF", "memo.DBT", "\xC4RGER.TXT"})
        writeText(dir.file(name), "");
    fs::create_directory(dir.file("Sub"));
    writeText(dir.file("Sub/x.txt"), "");

    // An exact match is preferred, then the first name in byte order that is equal apart from
    // case. Without a match the request comes back unchanged, so a caller that creates the file
    // gets the spelling it asked for.
    const struct {
        std::string request;
        std::string expected;
    } cases[] = {
        {"NOTES.DBF", "NOTES.DBF"},        // exact spelling wins
        {"Notes.dbf", "Notes.dbf"},        // exact spelling wins over the earlier byte order
        {"notes.dbf", "NOTES.DBF"},        // first in byte order: 'O' < 'o'
        {"MEMO.dbt", "memo.DBT"},          // other case
        {"\xE4rger.txt", "\xC4RGER.TXT"},  // Windows-1252 letters fold too
        {"Sub/X.TXT", "Sub/x.txt"},        // in a folder
        {"sub/x.txt", "sub/x.txt"},        // folders are never changed, so nothing is found
        {"missing.dbf", "missing.dbf"},    // no match
        {"NOTES.DB", "NOTES.DB"},          // a prefix is no match
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(resolveName(dir.file(c.request)), dir.file(c.expected));
    }
    // An empty path and one ending in a slash have no file name to look up and are returned as
    // they are.
    EXPECT_EQ(resolveName(""), "");
    EXPECT_EQ(resolveName(dir.path().string() + "/"), dir.path().string() + "/");
}

TEST_F(FileTest, OpenAndFileExistsFindOtherSpellings) {
    File file;
    ASSERT_EQ(file.open(dir_.file("notes.dbf"), kAccessRead | kShareDenyNone), kErrSuccess);
    EXPECT_EQ(file.path(), table_);
    EXPECT_TRUE(fileExists(dir_.file("Notes.Dbf")));
    EXPECT_FALSE(fileExists(dir_.file("notes.dbt")));
    EXPECT_FALSE(fileExists(dir_.path().string()));  // a folder is not a file
}

TEST_F(FileTest, DeleteFile) {
    File holder;
    ASSERT_EQ(holder.open(table_, kAccessRead | kShareDenyNone), kErrSuccess);
    // The other spelling is resolved first, so the request meets the held table and is refused
    // instead of reporting a missing file.
    EXPECT_EQ(deleteFile(dir_.file("notes.dbf")), kErrSharingViolation);
    EXPECT_TRUE(fs::exists(table_));
    holder.close();
    EXPECT_EQ(deleteFile(dir_.file("notes.dbf")), kErrSuccess);
    EXPECT_FALSE(fs::exists(table_));
    EXPECT_EQ(deleteFile(table_), kErrFileNotFound);
    EXPECT_EQ(deleteFile(dir_.file("nofolder/x")), kErrPathNotFound);
}

TEST_F(FileTest, RenameFile) {
    const std::string other = dir_.file("other.dbf");
    writeText(other, "other");
    // No file is spelled OTHER.DBF, but other.dbf matches apart from case, and that is enough for
    // the target to count as taken.
    EXPECT_EQ(renameFile(table_, dir_.file("OTHER.DBF")), kErrFileExists);
    EXPECT_EQ(renameFile(table_, other), kErrFileExists);
    EXPECT_EQ(readText(table_), "0123456789");
    EXPECT_EQ(readText(other), "other");

    {
        File holder;
        ASSERT_EQ(holder.open(table_, kAccessRead | kShareDenyNone), kErrSuccess);
        EXPECT_EQ(renameFile(table_, dir_.file("new.dbf")), kErrSharingViolation);
        EXPECT_TRUE(fs::exists(table_));
    }
    ASSERT_EQ(renameFile(dir_.file("notes.dbf"), dir_.file("new.dbf")), kErrSuccess);
    EXPECT_FALSE(fs::exists(table_));
    EXPECT_EQ(readText(dir_.file("new.dbf")), "0123456789");

    // A change of case only is a rename of the file onto itself.
    ASSERT_EQ(renameFile(dir_.file("new.dbf"), dir_.file("New.DBF")), kErrSuccess);
    // Looking up the old spelling yields the new one, so the name on disk did change. The existing
    // file must not count as a taken target here, since it is the source itself.
    EXPECT_EQ(resolveName(dir_.file("new.dbf")), dir_.file("New.DBF"));
    EXPECT_EQ(renameFile(dir_.file("New.DBF"), dir_.file("New.DBF")), kErrSuccess);
    EXPECT_TRUE(fs::exists(dir_.file("New.DBF")));

    EXPECT_EQ(renameFile(dir_.file("missing"), dir_.file("x")), kErrFileNotFound);
    EXPECT_EQ(renameFile(other, dir_.file("nofolder/x")), kErrPathNotFound);
}

TEST(AbsolutePath, NormalisesWithoutChangingCase) {
    const std::string cwd = fs::current_path().string();
    // A "." is dropped, a folder followed by ".." cancels out, and double slashes become one. A
    // slash at the end is kept, and a relative path is put behind the current folder.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"/Data/./Notes/../NOTES.DBF", "/Data/NOTES.DBF"},
        {"/a//b/", "/a/b/"},
        {"Rel/x/../Y.dbf", cwd + "/Rel/Y.dbf"},
    };
    for (const auto& c : cases) EXPECT_EQ(absolutePath(c.path), c.expected) << c.path;
}

TEST(DiskFree, AgreesWithTheFileSystem) {
    test::TempDir dir;
    const std::int64_t free = diskFreeKB(dir.path().string());
    // Bytes become whole KB, rounded down. The comparison below allows a difference of 64 * 1024
    // KB, which is 64 MiB.
    const auto expected = static_cast<std::int64_t>(fs::space(dir.path()).available / 1024);
    // Others may write to the disk between the two questions.
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(expected), 64.0 * 1024);
    // A folder that does not exist gives -1, which cannot be confused with a full disk at 0.
    EXPECT_EQ(diskFreeKB(dir.file("missing")), -1);
}

// ---- temporary files ---------------------------------------------------------------------

TEST(TempFiles, TempFolderComesFromTmpdir) {
    // The null pointer in the last row stands for a variable that is not set, which counts the
    // same as an empty one. The result ends in exactly one slash, so a file name can be appended
    // directly.
    const struct {
        const char* tmpdir;
        std::string expected;
    } cases[] = {
        {"/var/tmp", "/var/tmp/"},
        {"/var/tmp/", "/var/tmp/"},
        {"", "/tmp/"},
        {nullptr, "/tmp/"},
    };
    for (const auto& c : cases) {
        test::ScopedEnv env;
        env.set("TMPDIR", c.tmpdir);
        EXPECT_EQ(tempFolder(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

TEST(TempFiles, UniqueTempFilesAreNewPrivateAndDistinct) {
    test::TempDir dir;
    test::ScopedEnv env;
    // The empty folder name in the list below falls back on TMPDIR. Pointing it at the same folder
    // puts all six files side by side, where their names have to differ.
    env.set("TMPDIR", dir.path().c_str());
    std::vector<std::string> made;
    for (const std::string& folder :
         {dir.path().string(), dir.path().string() + "/", std::string()}) {
        for (int i = 0; i < 2; ++i) {
            std::string path;
            ASSERT_EQ(uniqueTempFile(folder, "qxt", path), kErrSuccess);
            const fs::path p(path);
            EXPECT_EQ(p.parent_path(), dir.path());
            // rfind with position 0 can only match at the very start, so this tests for the
            // prefix.
            EXPECT_EQ(p.filename().string().rfind("qxt", 0), 0u) << path;
            EXPECT_GT(p.filename().string().size(), 3u);
            ASSERT_TRUE(fs::is_regular_file(p));
            EXPECT_EQ(fs::file_size(p), 0u);
            // Only the owner may read or write the file, whatever else has access to the folder.
            EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
            made.push_back(path);
        }
    }
    // Sorting brings equal names next to each other, and adjacent_find returns the end when there
    // is no such pair.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end());

    // The output has to keep its old value on failure, so it starts with a text that no call would
    // produce.
    std::string path = "untouched";
    EXPECT_EQ(uniqueTempFile(dir.file("nofolder"), "qxt", path), kErrPathNotFound);
    EXPECT_EQ(path, "untouched");
}

}  // namespace
}  // namespace qx::platform

namespace qx::platform {
namespace {

// An open file changes between shared and exclusive use without closing; a refused change keeps
// the sharing it had.
TEST(FileShareChange, UpgradeAndDowngradeInPlace) {
    test::TempDir dir;
    const std::string path = dir.file("t.dbf");
    File maker;
    ASSERT_EQ(maker.create(path), kErrSuccess);
    // create holds the file exclusively, so the opens below would be refused without this close.
    maker.close();
    File a, b, c;
    ASSERT_EQ(a.open(path, 0x42), kErrSuccess);
    ASSERT_EQ(b.open(path, 0x42), kErrSuccess);
    // b still holds its read lock on the share byte, so a cannot turn its own into a write lock.
    EXPECT_EQ(a.changeShare(0x12), kErrSharingViolation);
    EXPECT_EQ(a.mode(), 0x42u);
    EXPECT_EQ(c.open(path, 0x12), kErrSharingViolation);  // a still holds its shared use
    b.close();
    // With b gone a is the only holder, and the change goes through on the open descriptor.
    EXPECT_EQ(a.changeShare(0x12), kErrSuccess);
    EXPECT_EQ(c.open(path, 0x42), kErrSharingViolation);
    EXPECT_EQ(a.changeShare(0x42), kErrSuccess);
    EXPECT_EQ(c.open(path, 0x42), kErrSuccess);
    // changeShare takes a whole mode, but its access digit must equal the one the file was opened
    // with: 0x42 to 0x12 is a change of sharing, 0x42 to 0x40 is not.
    EXPECT_EQ(a.changeShare(0x40), kErrInvalidAccess);  // the access cannot change
}

// The same for read-only opens, whose exclusive form is a read lock and a marker.
TEST(FileShareChange, ReadOnlyUpgradeAndDowngradeInPlace) {
    test::TempDir dir;
    const std::string path = dir.file("t.dbf");
    File maker;
    ASSERT_EQ(maker.create(path), kErrSuccess);
    maker.close();
    File a, b, c;
    ASSERT_EQ(a.open(path, 0x40), kErrSuccess);
    ASSERT_EQ(b.open(path, 0x40), kErrSuccess);
    // The upgrade needs a marker, and b's shared open stands against it. The marker must be gone
    // again after the refusal, or later shared opens would be turned away.
    EXPECT_EQ(a.changeShare(0x00), kErrSharingViolation);
    EXPECT_EQ(a.mode(), 0x40u);
    EXPECT_EQ(c.open(path, 0x42), kErrSuccess);  // the refusal left no marker behind
    c.close();
    EXPECT_EQ(c.open(path, 0x12), kErrSharingViolation);  // and a keeps its shared use
    b.close();
    EXPECT_EQ(a.changeShare(0x00), kErrSuccess);
    EXPECT_EQ(c.open(path, 0x40), kErrSharingViolation);
    // Tried with a shared and with an exclusive mode, because the two meet different obstacles:
    // the marker stops the first, the read lock on the share byte the second.
    EXPECT_EQ(c.open(path, 0x12), kErrSharingViolation);
    // Going back to shared use has to remove the marker, which the open after it confirms.
    EXPECT_EQ(a.changeShare(0x40), kErrSuccess);
    EXPECT_EQ(c.open(path, 0x40), kErrSuccess);
}

}  // namespace
}  // namespace qx::platform
