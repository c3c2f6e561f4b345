#include "platform/fault.h"

#include <unistd.h>

#include <atomic>

namespace qx::platform {
namespace {

struct FaultState {
    FaultPlan plan;
    std::atomic<std::uint64_t> seen{0};
    std::atomic<bool> fired{false};
};

FaultState& state() {
    static FaultState s;
    return s;
}

}  // namespace

void setFaultPlan(const FaultPlan& plan) {
    FaultState& s = state();
    s.plan = plan;
    s.seen = 0;
    s.fired = false;
}

void clearFaultPlan() {
    setFaultPlan(FaultPlan{});
}

std::uint64_t faultCallsSeen() {
    return state().seen;
}

bool faultFired() {
    return state().fired;
}

WinError faultPoint(FaultCall call, std::size_t writeLength, std::size_t* partial) {
    FaultState& s = state();
    if ((s.plan.calls & call) == 0) return kErrSuccess;
    const std::uint64_t n = ++s.seen;
    if (s.plan.at == 0 || n < s.plan.at || (n > s.plan.at && !s.plan.sticky)) return kErrSuccess;
    s.fired = true;
    if (s.plan.action == FaultAction::Crash) {
        // A write the kill lands in the middle of: its first half reaches the file.
        if (call == kFaultWrite && partial != nullptr && writeLength > 1) {
            *partial = writeLength / 2;
            return kErrGeneralFailure;
        }
        faultCrashNow();
    }
    return s.plan.error;
}

void faultCrashNow() {
    ::_exit(kFaultExitStatus);
}

}  // namespace qx::platform
