// Ending the process and breaking into a debugger, behind seams the tests can observe.
#pragma once

#include <cstdint>

namespace platform {

// Flushes the C streams and ends the process at once (no static destructors, other threads stop).
// Linux keeps only the low 8 bits of the exit code.
[[noreturn]] void EndProcess(uint32_t exitCode);

// Breaks into the debugger (SIGTRAP), or runs the installed replacement.
void BreakIntoDebugger();
using DebugBreakHandler = void (*)();
// Replaces the debugger break (null restores SIGTRAP); for tests.
void SetDebugBreakHandler(DebugBreakHandler handler);

}  // namespace platform
