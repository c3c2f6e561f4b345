#include "platform/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace qx::platform {
namespace {

int pipeFds[2] = {-1, -1};

extern "C" void onEndSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Nothing but write(2) and errno here, both async-signal-safe. A write cut short by another
    // signal is tried again; a full pipe (EAGAIN) already holds a request, and one more byte
    // would change nothing.
    while (::write(pipeFds[1], &byte, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}

}  // namespace

int watchEndSignals() {
    if (pipeFds[0] >= 0) return pipeFds[0];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    return pipeFds[0];
}

int takeEndSignal() {
    if (pipeFds[0] < 0) return 0;
    unsigned char byte = 0;
    ssize_t n = 0;
    do {
        n = ::read(pipeFds[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? byte : 0;
}

}  // namespace qx::platform
