// Message box redirection: every modal error box the process would show (its own, and the assertion
// failures of its class library, QVO_ASSERT) goes to the LNQ trace and ends the process through the LNQ
// failure path with exit code 100002. There is no system message box to patch: LNQMessageBox is the one
// entry all such boxes take, and it calls the installed replacement (a replaceable hook) once the
// redirection is installed.
#pragma once

#include <cstdint>

// Kinds of LNQRedirectMessageBox. Breakpoint and jump both install the replacement; block stops any
// later installation.
inline constexpr int kLnqMessageBoxBreakpoint = 1;
inline constexpr int kLnqMessageBoxJump = 2;
inline constexpr int kLnqMessageBoxBlock = 3;

// Kind 3 blocks any later installation; otherwise the first request while neither installed nor blocked
// installs the redirection (a later request is ignored).
void LNQRedirectMessageBox(int kind);
int LNQMessageBoxInstalled();
int LNQMessageBoxBlocked();

// The replacement: traces "MessageBox invoked by process or MFC assert.", "MessageBox parameters:",
// the window, text, caption and type, then fails with "Calling LNQFailMessage." (exit code 100002).
[[noreturn]] void LNQMessageBoxReplacement(intptr_t window, const char* text, const char* caption,
                                           uint32_t type);

// The hook that receives redirected boxes (tests may install their own); null restores the replacement.
using LnqMessageBoxHook = void (*)(intptr_t window, const char* text, const char* caption, uint32_t type);
void LnqSetMessageBoxHook(LnqMessageBoxHook hook);

// Shows a message box: redirected while installed; otherwise written to the standard error stream (this
// platform has no modal box) and answered with 1 (OK).
int LNQMessageBox(intptr_t window, const char* text, const char* caption, uint32_t type);

// The class library's assertion failure: a message box with the expression, file and line.
void LnqAssertFailed(const char* expression, const char* file, int line);

#define QVO_ASSERT(expression) \
    ((expression) ? static_cast<void>(0) : LnqAssertFailed(#expression, __FILE__, __LINE__))

// Forgets installation and blocking (tests only).
void LnqMessageBoxResetForTest();
