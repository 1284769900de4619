/*
 * Holds the current server pointer and a started flag, both atomic. LnqStartServer initialises
 * whichever server is installed at that moment; one installed later gets no Init from here.
 */
#include "foundation/lnq/lnq_server.h"

#include <atomic>

namespace {
LNQServer g_defaultServer;
std::atomic<LNQServer*> g_server{&g_defaultServer};
std::atomic<bool> g_started{false};
}  // namespace

void LNQServer::Init(const char*, const char*) {}

void LNQServer::DisconnectForLoad(const uint8_t*) {}

void LnqSetServer(LNQServer* server) {
    g_server.store(server != nullptr ? server : &g_defaultServer);
}

LNQServer& LnqGetServer() {
    return *g_server.load();
}

bool LnqStartServer(const char* registryBase, const char* processName) {
    // The exchange lets just one of several simultaneous callers go on to Init.
    if (g_started.exchange(true)) return false;
    LnqGetServer().Init(registryBase, processName);
    return true;
}

bool LnqServerStarted() {
    return g_started.load();
}

void LnqResetServerForTest() {
    g_started.store(false);
    LnqSetServer(nullptr);
}
