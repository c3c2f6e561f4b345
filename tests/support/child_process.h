// A real second process for the cross-process rules (share modes, byte-range locks). The body
// runs in a forked child and reports one number to the parent; the child then keeps everything
// the body opened until the parent calls finish(). No timing is involved: each side waits on a
// pipe for the other.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace qx::test {

class ChildProcess {
  public:
    // Sends the child's result to the parent, then blocks until the parent calls finish().
    using Report = std::function<void(std::uint32_t)>;
    // The result seen when the child ended without reporting.
    static constexpr std::uint32_t kNoReport = 0xFFFFFFFF;

    // By default the constructor returns once the child has reported; with Start::Now it returns
    // at once, and wait() gets the report.
    enum class Start { AfterReport, Now };

    explicit ChildProcess(const std::function<void(const Report&)>& body,
                          Start start = Start::AfterReport) {
        int toParent[2];
        int toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            body([&](std::uint32_t result) {
                if (::write(toParent[1], &result, sizeof result) != sizeof result) ::_exit(2);
                // One byte (or the end of the pipe) lets the child go on. A byte, not only the
                // end: a child forked later holds a copy of this pipe's writing end too.
                char ignored;
                while (::read(toChild[0], &ignored, 1) < 0 && errno == EINTR) {
                }
            });
            // _exit: the child must not run the parent's test framework or its exit handlers.
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        // A child that died already must not take the test down with it when finish() writes.
        ::signal(SIGPIPE, SIG_IGN);
        release_ = toChild[1];
        reports_ = toParent[0];
        if (start == Start::AfterReport) wait();
    }

    // Waits for the child's report and returns it.
    std::uint32_t wait() {
        if (reports_ < 0) return result_;
        if (::read(reports_, &result_, sizeof result_) != sizeof result_) result_ = kNoReport;
        ::close(reports_);
        reports_ = -1;
        return result_;
    }

    ~ChildProcess() { finish(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::uint32_t result() const { return result_; }

    // Lets the child end and waits for it; true when it exited normally with status 0.
    bool finish() {
        if (pid_ <= 0) return exitedCleanly_;
        wait();
        const char go = 1;
        if (::write(release_, &go, 1) != 1) {
            // the child is gone already; waitpid tells how it ended
        }
        ::close(release_);
        int status = 0;
        exitedCleanly_ =
            ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid_ = -1;
        return exitedCleanly_;
    }

    // Ends the child at once with SIGKILL, wherever it is, and reaps it.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        if (reports_ >= 0) ::close(reports_);
        ::close(release_);
        reports_ = release_ = -1;
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    int reports_ = -1;
    std::uint32_t result_ = kNoReport;
    bool exitedCleanly_ = false;
};

}  // namespace qx::test
