/*
 * Keeps the current crash handler in an atomic pointer that is never null, and a flag that passes
 * only the first install request on to it; a handler set after that request is not asked to
 * install.
 */
#include "foundation/lnq/exception_handler.h"

#include <atomic>

namespace {
CExceptionHandlerEx g_defaultHandler;
std::atomic<CExceptionHandlerEx*> g_handler{&g_defaultHandler};
std::atomic<bool> g_requested{false};
}  // namespace

void CExceptionHandlerEx::InstallGlobalExceptionHandler() {}

void LnqSetExceptionHandler(CExceptionHandlerEx* handler) {
    g_handler.store(handler != nullptr ? handler : &g_defaultHandler);
}

CExceptionHandlerEx& LnqGetExceptionHandler() {
    return *g_handler.load();
}

void LnqInstallGlobalExceptionHandler() {
    // The exchange sets the flag and returns its old value in one step, so of two threads calling
    // together only one goes on.
    if (g_requested.exchange(true)) return;
    LnqGetExceptionHandler().InstallGlobalExceptionHandler();
}

bool LnqGlobalExceptionHandlerRequested() {
    return g_requested.load();
}

void LnqResetExceptionHandlerForTest() {
    g_requested.store(false);
    LnqSetExceptionHandler(nullptr);
}
