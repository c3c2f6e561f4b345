// The program's clock in a test's hand: local wall-clock time is whatever the test sets, while the
// tick keeps running, so that the engine's lock waits still end.
#pragma once

#include <QDateTime>
#include <chrono>

#include "platform/clock.h"

namespace qx::test {

class FakeClock : public platform::Clock {
  public:
    QDateTime at{QDate(2027, 6, 1), QTime(12, 0)};

    std::uint64_t tickMs() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    platform::LocalDateTime localNow() override {
        platform::LocalDateTime t;
        t.year = at.date().year();
        t.month = at.date().month();
        t.day = at.date().day();
        t.hour = at.time().hour();
        t.minute = at.time().minute();
        t.second = at.time().second();
        t.millisecond = at.time().msec();
        t.dayOfWeek = at.date().dayOfWeek() % 7;
        return t;
    }
};

}  // namespace qx::test
