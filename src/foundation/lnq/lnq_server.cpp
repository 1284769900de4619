#include "foundation/lnq/lnq_server.h"

#include <atomic>

#include "foundation/lnq/lnq_trace.h"

namespace {
std::atomic<bool> g_initialized{false};
}  // namespace

void LNQServer::Init(const char*, const char*) {
    if (g_initialized.exchange(true)) LNQTraceMessage("LNQServer: Already initialized");
}

void LNQServer::DisconnectForLoad(const uint8_t*) {
    if (!g_initialized.load()) return;
    // No monitor sessions until the LNQ pipe server exists.
}

bool LNQServer::IsInitialized() {
    return g_initialized.load();
}

void LNQServer::ResetForTest() {
    g_initialized.store(false);
}
