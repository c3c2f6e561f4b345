// A writer killed at any moment leaves tables that every other program can go on with.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "engine/memo.h"
#include "support/engine_fixture.h"

namespace qx {
namespace {

class CrashTest : public test::EngineTest {};

// The memo text of record r: its length varies, so memos cross block boundaries.
std::string noteOf(std::int32_t r) {
    return "record " + std::to_string(r) + " " +
           std::string(static_cast<std::size_t>((r * 397) % 1500), static_cast<char>('a' + r % 26));
}

std::int32_t writeMemo(const std::string& text) {
    const std::int32_t block = CreateBlobDescriptor(false, 0, 2);
    std::string copy = text;
    WriteBlobStream(copy.data(), static_cast<std::int32_t>(copy.size()));
    DestroyBlobDescriptor();
    return block;
}

std::string readMemo(std::int32_t block) {
    std::string text;
    if (CreateBlobDescriptor(false, block, 1) == 0) return "<unreadable>";
    char piece[4096];
    for (std::int32_t n; (n = ReadBlobStream(piece, sizeof piece)) > 0;) text.append(piece, n);
    DestroyBlobDescriptor();
    return text;
}

// The writer appends records with memos for ever, reporting each finished record on `report`.
[[noreturn]] void writer(const std::string& path, int report) {
    Select(9);
    USE(path + " ALIAS WRITER");
    for (;;) {
        while (!ALock()) {
        }
        const std::int32_t r = RecCount() + 1;
        ClearRecord();
        codec::storeUnaligned(FieldAddress(1), r);
        codec::storeUnaligned(FieldAddress(2), writeMemo(noteOf(r)));
        Append();
        Unlock();
        if (EngineErrorCode() != 0 || write(report, &r, sizeof r) != sizeof r) _exit(1);
    }
}

TEST_F(CrashTest, WriterKilledWhileAppendingRecordsWithMemos) {
    const std::string path = create("crash.dbf", {{"n", 'N', 8, 0}, {"note", 'M', 10, 0}});
    std::mt19937 random(20261215);
    std::int32_t finished = 0;
    for (int round = 0; round < 6; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFds[0]);
            writer(path, pipeFds[1]);
        }
        close(pipeFds[1]);
        // Let it finish some records, then kill it wherever it is.
        const int wanted = static_cast<int>(random() % 150) + 1;
        std::int32_t r = 0;
        for (int seen = 0; seen < wanted && read(pipeFds[0], &r, sizeof r) == sizeof r; ++seen)
            finished = r;
        usleep(static_cast<useconds_t>(random() % 3000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
        while (read(pipeFds[0], &r, sizeof r) == sizeof r) finished = r;
        close(pipeFds[0]);

        use(path);
        // The kernel released the dead writer's locks: the next writer goes on at once.
        EXPECT_TRUE(ALock());
        Unlock();
        ASSERT_GE(RecCount(), finished);
        for (std::int32_t n = 1; n <= finished; ++n) {
            GO(n);
            ASSERT_EQ(EngineErrorCode(), 0) << ErrorMessage();
            ASSERT_EQ(getInt(1), n);
            ASSERT_EQ(readMemo(getInt(2)), noteOf(n)) << "record " << n << " round " << round;
        }
        USE("");
    }
    EXPECT_GT(finished, 6);
}

}  // namespace
}  // namespace qx
