#include "platform/ui_hooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"

namespace qx::platform {

// Headless: nobody can press OK, so the message goes where a tool's user or a test log sees it.
void UiHooks::messageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
    (void)icon;
    const std::string line = utf8FromAnsi(caption.empty() ? text : caption + ": " + text) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// std::exit flushes the C streams and runs the static destructors, as ending a Windows program
// does; the parent sees the code modulo 256, the way the system reports any exit status.
void UiHooks::terminate(int exitCode) {
    std::exit(exitCode);
}

namespace {

UiHooks headless;
std::atomic<UiHooks*> installed{nullptr};

}  // namespace

UiHooks& uiHooks() {
    UiHooks* replacement = installed.load(std::memory_order_acquire);
    return replacement ? *replacement : headless;
}

void setUiHooks(UiHooks* replacement) {
    installed.store(replacement, std::memory_order_release);
}

}  // namespace qx::platform
