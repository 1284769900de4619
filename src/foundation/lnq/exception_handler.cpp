#include "foundation/lnq/exception_handler.h"

#include <atomic>

namespace {
std::atomic<bool> g_installed{false};
}  // namespace

void CExceptionHandlerEx::InstallGlobalExceptionHandler() {
    g_installed.store(true);
}

bool CExceptionHandlerEx::IsInstalled() {
    return g_installed.load();
}
