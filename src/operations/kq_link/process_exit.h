// How the profile time-out and maintenance mode end the process: the process's services are stopped, then,
// after the given delay, the process leaves through the LNQ exit path (exit handlers, XRB client stopped).
// A test that must not end replaces both steps by hooks, after which the caller carries on.
#pragma once

#include <cstdint>
#include <functional>

namespace process_exit {

void StopServices();
// Waits `delayMs` milliseconds, then ends the process with `code`.
void Exit(uint32_t code, uint32_t delayMs);

// The test hooks: set, they take the place of the two steps; empty ones restore the process's own.
struct Hooks {
    std::function<void()> stopServices;
    std::function<void(uint32_t code, uint32_t delayMs)> exit;
};
void SetTestHooks(Hooks hooks);

}  // namespace process_exit
