#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qx::platform {

namespace {

class SystemClock final : public Clock {
  public:
    // The monotonic clock, so that a change of the wall clock never makes a wait end early or
    // last forever.
    std::uint64_t tickMs() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
               static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    }

    LocalDateTime localNow() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        LocalDateTime result;
        result.year = local.tm_year + 1900;
        result.month = local.tm_mon + 1;
        result.day = local.tm_mday;
        result.hour = local.tm_hour;
        result.minute = local.tm_min;
        // A leap second shows as :60; Windows never reports one.
        result.second = local.tm_sec > 59 ? 59 : local.tm_sec;
        result.millisecond = static_cast<int>(now.tv_nsec / 1000000);
        result.dayOfWeek = local.tm_wday;
        return result;
    }
};

SystemClock systemClock;
std::atomic<Clock*> installed{nullptr};

}  // namespace

void Clock::sleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Clock& clock() {
    Clock* replacement = installed.load(std::memory_order_acquire);
    return replacement ? *replacement : systemClock;
}

void setClock(Clock* replacement) {
    installed.store(replacement, std::memory_order_release);
}

}  // namespace qx::platform
