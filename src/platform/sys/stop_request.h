#pragma once
// The program was asked to end (a signal reached the host) while work waits: every wait
// gives up at once instead of running to its deadline, so the work fails as a lost link
// or a failed label fails (nothing half-stored) and the program can end.

#include <atomic>

namespace sys {

// Constant-initialised, so a signal handler may set it: no guard runs at its first use.
inline constinit std::atomic<bool> stopFlagValue{false};
inline std::atomic<bool>& stopFlag() noexcept {
    return stopFlagValue;
}
static_assert(std::atomic<bool>::is_always_lock_free);
inline void requestStop() noexcept {
    stopFlag().store(true);
}
inline bool stopRequested() noexcept {
    return stopFlag().load(std::memory_order_relaxed);
}

// The property of the application object by which the host, which handles the signal,
// tells the module: the two binaries share the application object, not their variables.
inline constexpr const char* kStopProperty = "controlpoint.stopRequested";

}  // namespace sys
