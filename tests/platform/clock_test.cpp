/*
 * Checks the platform clock against the POSIX calls it has to agree with, and the hook that puts
 * another clock in its place. The two live tests take one reading between two readings of the
 * reference clock, so they need no tolerance. The hook test installs a clock with constant answers
 * and removes it again while that object still exists.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

namespace qx::platform {
namespace {

std::uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Rounds down to whole milliseconds: 2 s and 1,999,999 ns give 2001.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

TEST(SystemClock, TickIsTheMonotonicClockInMilliseconds) {
    const std::uint64_t before = monotonicMs();
    const std::uint64_t tick = clock().tickMs();
    const std::uint64_t after = monotonicMs();
    EXPECT_LE(before, tick);
    EXPECT_LE(tick, after);
}

TEST(SystemClock, LocalNowIsTheCurrentLocalTime) {
    const time_t before = time(nullptr);
    const LocalDateTime now = clock().localNow();
    const time_t after = time(nullptr);

    tm fields{};
    fields.tm_year = now.year - 1900;
    fields.tm_mon = now.month - 1;
    fields.tm_mday = now.day;
    fields.tm_hour = now.hour;
    fields.tm_min = now.minute;
    fields.tm_sec = now.second;
    // With -1 mktime works out itself whether daylight saving time applies. It also fills in
    // tm_wday, which the weekday check below depends on.
    fields.tm_isdst = -1;
    const time_t seconds = mktime(&fields);
    EXPECT_LE(before, seconds);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(now.dayOfWeek, fields.tm_wday);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}

class FixedClock : public Clock {
  public:
    std::uint64_t tickMs() override { return 42; }
    LocalDateTime localNow() override { return {2001, 2, 3, 4, 5, 6, 7, 6}; }
};

TEST(ClockHook, InstalledClockIsUsedUntilRemoved) {
    FixedClock fixed;
    setClock(&fixed);
    EXPECT_EQ(clock().tickMs(), 42u);
    EXPECT_EQ(clock().localNow().year, 2001);
    // Has to happen before fixed goes out of scope, or the hook would point at a destroyed object.
    setClock(nullptr);
    EXPECT_NE(&clock(), &fixed);
}

}  // namespace
}  // namespace qx::platform
