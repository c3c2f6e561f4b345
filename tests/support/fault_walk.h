// Walks an operation through every file-changing call it makes: first it runs once to count the
// calls, then once per call N with the platform's fault plan set to that call. A crash runs the
// operation in a forked child that the plan ends at call N (or that ends by itself when N lies
// past its last call); the parent then looks at the files. A failure runs it in this process,
// where the operation must come back with its error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/fault.h"

namespace qx::test {

// Runs `body` in a child process with `plan` installed and returns how the child ended: its exit
// status (platform::kFaultExitStatus when the plan crashed it, 0 when the body returned, 1 when
// it threw), or 128 + the signal that ended it.
inline int runInChild(const platform::FaultPlan& plan, const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        platform::setFaultPlan(plan);
        try {
            body();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The calls of kind `calls` that `body` makes, counted in a child so that this process's files
// stay as they are.
inline std::uint64_t countFaultCalls(std::uint32_t calls, const std::function<void()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    platform::FaultPlan plan;
    plan.calls = calls;
    runInChild(plan, [&] {
        body();
        const std::uint64_t n = platform::faultCallsSeen();
        if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(2);
    });
    std::uint64_t n = 0;
    if (::read(fds[0], &n, sizeof n) != sizeof n) n = 0;
    ::close(fds[0]);
    ::close(fds[1]);
    return n;
}

// For N = 1 .. the number of calls: `setUp` lays the files out afresh, `body` runs in a child
// that a crash ends at call N, and `check` looks at what is left (N is given for messages).
inline void walkCrashes(std::uint32_t calls, const std::function<void()>& setUp,
                        const std::function<void()>& body,
                        const std::function<void(std::uint64_t n, int status)>& check,
                        std::uint64_t step = 1) {
    setUp();
    const std::uint64_t total = countFaultCalls(calls, body);
    for (std::uint64_t n = 1; n <= total; n += step) {
        setUp();
        platform::FaultPlan plan;
        plan.calls = calls;
        plan.at = n;
        plan.action = platform::FaultAction::Crash;
        check(n, runInChild(plan, body));
    }
}

}  // namespace qx::test
