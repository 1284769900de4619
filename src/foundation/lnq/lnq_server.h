// The LNQ pipe server seam. The library starts the server once, at the end of LNQInitialize, and hands
// it every event record it writes out; the monitor server of the operations layer implements LNQServer
// and installs it with LnqSetServer before LNQInitialize. Until one is installed the default does
// nothing: no pipe is served and records go nowhere beyond the other outputs.
#pragma once

#include <cstdint>

class LNQServer {
  public:
    virtual ~LNQServer() = default;
    // Starts serving the process's LNQ pipe. Called once per process.
    virtual void Init(const char* registryBase, const char* processName);
    // Passes one event record to every connected session under the server's load limit. The record
    // stays the caller's: an implementation copies what it keeps.
    virtual void DisconnectForLoad(const uint8_t* record);
};

// Installs the server (not owned; it must outlive its use); null restores the do-nothing default.
void LnqSetServer(LNQServer* server);
LNQServer& LnqGetServer();

// The library's start of the server: the first call runs Init and returns true; a later one changes
// nothing and returns false (LNQInitialize then traces "LNQServer: Already initialized").
bool LnqStartServer(const char* registryBase, const char* processName);
bool LnqServerStarted();
// Forgets the start and restores the default server (tests).
void LnqResetServerForTest();
