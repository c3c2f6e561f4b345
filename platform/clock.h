// The clock: a monotonic millisecond tick (GetTickCount), the local wall clock and the passing of
// time (Sleep). Everything that asks for the time or waits goes through clock() (waits through
// wait.h), so a test can install its own and move time.
#pragma once

#include <cstdint>

namespace qx::platform {

struct LocalDateTime {
    int year = 0;       // four digits
    int month = 0;      // 1-12
    int day = 0;        // 1-31
    int hour = 0;       // 0-23
    int minute = 0;     // 0-59
    int second = 0;     // 0-59
    int millisecond = 0;
    int dayOfWeek = 0;  // 0 Sunday ... 6 Saturday
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t tickMs() = 0;
    virtual LocalDateTime localNow() = 0;
    // Lets `ms` milliseconds pass. The system's clock sleeps, and so does a test's that keeps
    // this; one that moves its own tick here makes every wait end without taking the time.
    virtual void sleepMs(std::uint32_t ms);
};

// The clock in force: the system's unless a test installed another.
Clock& clock();
// Installs a clock (not owned); nullptr goes back to the system's.
void setClock(Clock* replacement);

}  // namespace qx::platform
