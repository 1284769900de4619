// The LNQ monitor server: serves the process's LNQ pipe and passes every event record to the
// connected monitor sessions under its load limit. Until the monitor server is built, Init only
// records that it was called and DisconnectForLoad does nothing.
#pragma once

#include <cstdint>

class LNQServer {
  public:
    // Starts the server on the process's LNQ pipe; a second call traces "LNQServer: Already initialized".
    static void Init(const char* registryBase, const char* processName);
    // Passes one event record to every connected session; does nothing before Init. Does not keep it.
    static void DisconnectForLoad(const uint8_t* record);
    static bool IsInitialized();
    // Forgets Init (for tests).
    static void ResetForTest();
};
