/*
 * Checks that SIGTERM, SIGINT and SIGHUP show up as something to read on a descriptor, and that
 * takeEndSignal returns the signal's number and leaves the descriptor empty again. watchEndSignals
 * has to come first, since raising the signals without it would end the test program.
 */
#include "platform/end_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

namespace qx::platform {
namespace {

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 asks about the present moment and never waits.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(EndSignals, EachEndingSignalBecomesAByteInsteadOfEndingTheProcess) {
    const int fd = watchEndSignals();
    ASSERT_GE(fd, 0);
    // A second call hands out the same descriptor.
    EXPECT_EQ(watchEndSignals(), fd);
    EXPECT_FALSE(readable(fd));
    EXPECT_EQ(takeEndSignal(), 0);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(::raise(signal), 0);
        // Still here: the signal only marked the pipe.
        EXPECT_TRUE(readable(fd)) << signal;
        EXPECT_EQ(takeEndSignal(), signal);
        EXPECT_FALSE(readable(fd));
    }
}

}  // namespace
}  // namespace qx::platform
