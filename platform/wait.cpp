#include "platform/wait.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/ui_hooks.h"

namespace qx::platform {

void waitMs(std::uint32_t ms) {
    clock().sleepMs(ms);
}

void waitProcessingMessages(std::uint64_t ms, std::uint32_t sliceMs, OnTerminate onTerminate) {
    Clock& c = clock();
    UiHooks& ui = uiHooks();
    const std::uint64_t end = c.tickMs() + ms;
    while (c.tickMs() < end) {
        if (onTerminate == OnTerminate::Stop && ui.terminating()) return;
        ui.processMessages();
        // The messages may have taken the rest of the time.
        const std::uint64_t now = c.tickMs();
        if (now >= end) return;
        c.sleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(sliceMs, end - now)));
    }
}

}  // namespace qx::platform
