#include "platform/wait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/ui_hooks.h"

namespace qx::platform {
namespace {

// Time passes only when someone waits (or when the user interface takes some): the tests below
// would hang for minutes if a wait slept for real.
class ManualClock final : public Clock {
  public:
    std::uint64_t tickMs() override { return now; }
    LocalDateTime localNow() override { return {}; }
    void sleepMs(std::uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    std::uint64_t now = 1'000'000;
    std::vector<std::uint32_t> sleeps;
};

// Counts the turns of the event loop; each takes `busyMs` of the clock, and from the
// `endsAtTurn`th on the program is ending.
class TurnCounter final : public UiHooks {
  public:
    explicit TurnCounter(ManualClock& clock) : clock_(clock) {}
    void processMessages() override {
        ++turns;
        clock_.now += busyMs;
    }
    bool terminating() override { return endsAtTurn > 0 && turns >= endsAtTurn; }
    int turns = 0;
    int endsAtTurn = 0;
    std::uint32_t busyMs = 0;

  private:
    ManualClock& clock_;
};

class WaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setClock(&clock_);
        setUiHooks(&ui_);
    }
    void TearDown() override {
        setUiHooks(nullptr);
        setClock(nullptr);
    }
    std::uint64_t waited() const { return clock_.now - start_; }

    ManualClock clock_;
    TurnCounter ui_{clock_};
    const std::uint64_t start_ = clock_.now;
};

TEST_F(WaitTest, PlainWaitLetsTheClockPassAndRunsNoMessages) {
    waitMs(600'000);
    EXPECT_EQ(clock_.sleeps, std::vector<std::uint32_t>{600'000});
    EXPECT_EQ(ui_.turns, 0);
}

// Messages run before every pause; the last pause is cut to what is left, so that the wait ends
// on time, also when the messages themselves take time.
TEST_F(WaitTest, KeepingWindowsAliveRunsMessagesBetweenPausesToTheEnd) {
    const struct {
        std::uint64_t ms;
        std::uint32_t slice;
        std::uint32_t busy;
        std::vector<std::uint32_t> sleeps;
        int turns;
    } cases[] = {
        {50, 20, 0, {20, 20, 10}, 3},
        {50, 20, 15, {20}, 2},  // the second turn takes the wait to its end: no pause after it
        {3'600'000, 3'600'000, 0, {3'600'000}, 1},
        {0, 20, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        clock_.sleeps.clear();
        ui_.turns = 0;
        ui_.busyMs = c.busy;
        const std::uint64_t before = clock_.now;
        waitProcessingMessages(c.ms, c.slice, OnTerminate::Wait);
        EXPECT_EQ(clock_.sleeps, c.sleeps);
        EXPECT_EQ(ui_.turns, c.turns);
        EXPECT_EQ(clock_.now - before, c.ms);
    }
}

TEST_F(WaitTest, TheProgramsEndStopsOnlyTheWaitThatAsksForIt) {
    ui_.endsAtTurn = 2;
    waitProcessingMessages(100, 10, OnTerminate::Stop);
    EXPECT_EQ(ui_.turns, 2);
    EXPECT_EQ(waited(), 20u);

    ui_.turns = 0;
    const std::uint64_t before = clock_.now;
    waitProcessingMessages(100, 10, OnTerminate::Wait);
    EXPECT_EQ(ui_.turns, 10);
    EXPECT_EQ(clock_.now - before, 100u);
}

}  // namespace
}  // namespace qx::platform
