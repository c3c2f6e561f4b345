// Waits. Every pause of the engine, the tools and the program goes through here, and through the
// clock in force (clock.h), so that a test that installs its own clock decides what a wait costs
// and can drive one without sleeping.
#pragma once

#include <cstdint>

namespace qx::platform {

// Pauses for `ms` milliseconds; nothing runs meanwhile. For the short pauses between attempts at
// something another program holds for a moment, and for programs without windows.
void waitMs(std::uint32_t ms);

// What a wait that keeps the windows alive does once the program is asked to end
// (UiHooks::terminating): stop waiting at once, or wait on to its end all the same.
enum class OnTerminate : std::uint8_t { Stop, Wait };

// Waits until `ms` milliseconds of the clock's tick have passed, and keeps the windows alive
// meanwhile: pending window messages run (UiHooks::processMessages) between pauses of at most
// `sliceMs`. The messages run first, and a wait of 0 runs none.
void waitProcessingMessages(std::uint64_t ms, std::uint32_t sliceMs, OnTerminate onTerminate);

}  // namespace qx::platform
