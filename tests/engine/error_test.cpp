/*
 * Pins down what an engine failure leaves behind and how it is delivered. A failing call such as
 * USE records a code and a message, which EngineErrorCode and ErrorMessage read back afterwards.
 * Tests that need more first switch on reporting, so the same failure then reaches an exception, a
 * hook or a program halt. Those switches are engine state and must be set before the call that
 * fails.
 */
#include "engine/error.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "support/engine_fixture.h"

namespace qx {
namespace {

class ErrorTest : public test::EngineTest {};

// The cases sit on the edges of ranges: 1202 has its own text, 1203, 1250 and 1299 share "Network
// Error", and 1301 falls back to "Undefined error". Code 0 gives an empty text, without the "Error
// # 0" prefix.
TEST_F(ErrorTest, CodeTexts) {
    const struct {
        std::uint16_t code;
        const char* text;
    } cases[] = {
        {0, ""},
        {2, "Error # 2 (File not found)"},
        {7, "Error # 7 (Undefined error)"},
        {101, "Error # 101 (Disk write error (probable cause: Disk Full).)"},
        {227, "Error # 227 (Insufficient disk space )"},
        {1202,
         "Error # 1202 (Semaphore file error. Possible solutions: log into network or load "
         "SHARE.EXE before running Windows)"},
        {1203, "Error # 1203 (Network Error)"},
        {1250, "Error # 1250 (Network Error)"},
        {1299, "Error # 1299 (Network Error)"},
        {1300, "Error # 1300 (File format not supported)"},
        {1301, "Error # 1301 (Undefined error)"},
        {65535, "Error # 65535 (Undefined error)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorCodeText(c.code), c.text) << c.code;
}

TEST_F(ErrorTest, ErrorMessageIsReadOnceAndOutlivesLaterSuccess) {
    USE(dir_.file("missing"));
    EXPECT_EQ(EngineErrorCode(), 2);
    Select(1);  // succeeds: clears the code, keeps the message
    EXPECT_EQ(EngineErrorCode(), 0);
    // The name was passed without an extension, so the message shows ".DBF" appended; a name that
    // already has ".dbf" is reported unchanged.
    EXPECT_EQ(ErrorMessage(), "Error # 2 (File not found)\r\nFailure to open " +
                                  dir_.file("missing.DBF") + " [USE/OpenDbf]");
    EXPECT_EQ(ErrorMessage(), "");
}

TEST_F(ErrorTest, ReportingOnWithRaiseThrowsTheFullText) {
    SetErrorReporting(true);
    EXPECT_FALSE(SetRaiseErrors(true));
    try {
        USE(dir_.file("missing.dbf"));
        FAIL() << "no exception";
    } catch (const EQuorvexError& e) {
        EXPECT_EQ(std::string(e.what()), "Error # 2 (File not found)\r\nFailure to open " +
                                             dir_.file("missing.dbf") + " [USE/OpenDbf]");
    }
    EXPECT_EQ(CurrentArea(), nullptr);
}

TEST_F(ErrorTest, ErrorHookReplacesTheHandler) {
    // Static because the hook lambda captures nothing; the reset below lets the test repeat within
    // one process.
    static int calls = 0;
    calls = 0;
    SetErrorReporting(true);
    engineErrors().hook = [] { ++calls; };
    SetEngineError(220, "x");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(EngineErrorCode(), 220);
}

TEST_F(ErrorTest, FreeingAnEmptyPointerIsError9) {
    auto p = std::make_unique<int>(1);
    FreeEngineMem(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(EngineErrorCode(), 0);
    // The first call left p null without an error, so this second one takes the null path and sets
    // code 9.
    FreeEngineMem(p);
    EXPECT_EQ(EngineErrorCode(), 9);
    EXPECT_EQ(TakeLastMessage(), "Attempt to free NIL pointer [FreeMem()]");
}

// With reporting on and raise errors off, a failure shows the stop box and ends the program with
// the error code as its exit status.
TEST_F(ErrorTest, ReportingOnWithoutRaiseHaltsTheProgram) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::string missing = dir_.file("missing.dbf");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        SetErrorReporting(true);
        USE(missing);
        _exit(99);  // not reached when the handler ends the program
    }
    // Unless the parent closes its own write end, read never returns 0 and the loop below hangs.
    close(pipeFds[1]);
    std::string err;
    char buf[512];
    // Drained before waitpid, since a child blocked on a full pipe could never exit.
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) err.append(buf, n);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(err.find("Program halted."), std::string::npos) << err;
    EXPECT_NE(err.find("Failure to open"), std::string::npos) << err;
}

}  // namespace
}  // namespace qx
