/*
 * Routes message boxes either to a replacement that ends the process or to standard error.
 * LnqAssertFailed builds its text and calls LNQMessageBox, which looks at the installed switch and
 * then prefers a hook over the built-in replacement. The switches and the hook are process-wide
 * atomics, so boxes may come from any thread.
 */
#include "foundation/lnq/message_box/lnq_message_box.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/lnq/lnq_trace.h"

namespace {

std::atomic<int> g_installed{0};
std::atomic<int> g_blocked{0};
std::atomic<LnqMessageBoxHook> g_hook{nullptr};

// Message box type of an assertion: abort/retry/ignore with the error icon.
constexpr uint32_t kAssertBoxType = 0x12;

}  // namespace

void LNQRedirectMessageBox(int kind) {
    if (kind == kLnqMessageBoxBlock) {
        // Blocking leaves the installed switch alone, so a redirection that is already in place
        // keeps working.
        g_blocked.store(1);
        return;
    }
    if (g_installed.load() || g_blocked.load()) {
        return;
    }
    // Both installing kinds route every box to the replacement; the installed switch is set for any kind.
    g_installed.store(1);
}

int LNQMessageBoxInstalled() {
    return g_installed.load();
}

int LNQMessageBoxBlocked() {
    return g_blocked.load();
}

void LNQMessageBoxReplacement(intptr_t window, const char* text, const char* caption, uint32_t type) {
    LNQTraceMessage("MessageBox invoked by process or MFC assert.");
    LNQTraceMessage("MessageBox parameters:");
    LNQTraceMessage("\thWnd = %d", static_cast<int>(window));
    LNQTraceMessage("\tlpText = \"%s\"", text != nullptr ? text : "");
    LNQTraceMessage("\tlpCaption = \"%s\"", caption != nullptr ? caption : "");
    LNQTraceMessage("\tuType = %d", static_cast<int>(type));
    LNQFailMessage("Calling LNQFailMessage.");
    // The fail call ends the process; should it ever return, the box still never returns.
    std::_Exit(static_cast<int>(kLnqFailExitCode & 0xFF));
}

void LnqSetMessageBoxHook(LnqMessageBoxHook hook) {
    g_hook.store(hook);
}

int LNQMessageBox(intptr_t window, const char* text, const char* caption, uint32_t type) {
    if (g_installed.load()) {
        // Read once, so that a hook cleared by another thread cannot turn null between the test
        // and the call.
        LnqMessageBoxHook hook = g_hook.load();
        if (hook != nullptr) {
            hook(window, text, caption, type);
        } else {
            LNQMessageBoxReplacement(window, text, caption, type);
        }
        return 1;
    }
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    return 1;
}

void LnqAssertFailed(const char* expression, const char* file, int line) {
    std::string text = "Assertion failed: " + std::string(expression != nullptr ? expression : "") +
                       ", file " + (file != nullptr ? file : "") + ", line " + std::to_string(line);
    // The text lives until this call returns, so a hook has to copy what it keeps. Without a
    // redirection the call returns and execution goes on after the failed assertion.
    LNQMessageBox(0, text.c_str(), "Assertion Failed", kAssertBoxType);
}

void LnqMessageBoxResetForTest() {
    g_installed.store(0);
    g_blocked.store(0);
    g_hook.store(nullptr);
}
