// Fault injection for tests: a plan that fails, or ends the process at, the Nth call that changes
// a file.
//
// Every call of the file layer that changes what is on disk passes one fault point first: a write,
// a truncate (also the emptying of a file by create), a rename, an unlink, a sync, a creation.
// Without a plan the points only count. A test that wants to know what an operation leaves behind
// after a crash or an error at each of its calls runs it once to count the calls, then once per N
// with the plan moved to the Nth call, checking the files after each run — the crash in a child
// process (fork), which the plan ends with _exit at that call, as a kill would: what was written
// before stays in the files, nothing after it happens.
//
// A plan with `sticky` fails every matching call from the Nth on, which is how a full disk
// behaves; without it only the Nth call fails and the next ones go through again.
#pragma once

#include <cstdint>

#include "platform/winerror.h"

namespace qx::platform {

enum FaultCall : std::uint32_t {
    kFaultWrite = 1u << 0,
    kFaultTruncate = 1u << 1,
    kFaultRename = 1u << 2,
    kFaultUnlink = 1u << 3,
    kFaultSync = 1u << 4,
    kFaultCreate = 1u << 5,
    kFaultAnyCall = 0x3Fu,
};

enum class FaultAction : std::uint8_t {
    Fail,   // the call does nothing and returns `error`
    Crash,  // the process ends at once (_exit(kFaultExitStatus)); a write puts half its bytes first
};

// The exit status of a process that a Crash plan ended.
inline constexpr int kFaultExitStatus = 86;

struct FaultPlan {
    std::uint32_t calls = kFaultAnyCall;  // which calls count towards `at`
    std::uint64_t at = 0;                 // the 1-based call that fails; 0: none, only counting
    FaultAction action = FaultAction::Fail;
    WinError error = kErrDiskFull;
    bool sticky = false;
};

// Installs a plan and starts counting from zero.
void setFaultPlan(const FaultPlan& plan);
// Back to counting only, from zero.
void clearFaultPlan();
// The matching calls seen since the plan was set.
std::uint64_t faultCallsSeen();
// True once the plan has fired (a Fail; a Crash never comes back).
bool faultFired();

// Called by the file layer before a call of kind `call`. kErrSuccess: go on. Anything else: the
// call must do nothing and return that. For a crashing write `partial` (when given) is set to the
// number of leading bytes to write before ending the process with faultCrashNow().
WinError faultPoint(FaultCall call, std::size_t writeLength = 0, std::size_t* partial = nullptr);
[[noreturn]] void faultCrashNow();

}  // namespace qx::platform
