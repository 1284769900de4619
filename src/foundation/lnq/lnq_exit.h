// The LNQ exit path through which the whole process ends, and its exit handlers. Calls the LNQ state,
// the report calls and the installed outputs and XRB client below it.
#pragma once

#include <cstdint>

// Exit codes known to the library (the controller's own codes are given by its callers).
inline constexpr uint32_t kLnqExitCodeFailure = 100002;
inline constexpr uint32_t kLnqExitCodeXrbStopped = 100008;

using LnqExitCallback = void (*)(void* userData);

// Exit handlers, called in list order by the exit path (a handler added at the front goes first;
// at-break handlers run only before a debugger break). Ignored for a null callback or while exiting.
void LNQAddExitHandler(LnqExitCallback callback, void* userData, int atFront, int atBreak);
// → 1 when the first handler with that callback was removed; 0 otherwise, while exiting or for null.
int LNQRemoveExitHandler(LnqExitCallback callback);

// Ends the process through the exit path: exit handlers, XRB stop (stop type 0 for 100008, else 1),
// the shared-memory objects the process made and still owns removed, the full exit code traced, log
// files closed. Linux keeps the low 8 bits of the code.
[[noreturn]] void LNQExitProcess(uint32_t exitCode);
[[noreturn]] void LNQFailExit();
[[noreturn]] void LNQDoExit(uint32_t exitCode, int breakAllowed);

// The exit code of the exit the exit path is taking (its handlers run within it); 0 when none is under way.
uint32_t LnqExitCodeUnderWay();

// Forgets the handlers and the exiting flag (tests).
void LnqResetExitForTest();
