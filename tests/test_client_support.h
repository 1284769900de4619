// Helpers shared by the XRB test clients that the end-to-end tests start (xrb-test-client, gis-client,
// registry-sync-client): the "@ " answer lines the tests wait for, the count of registered objects, the
// removal of the machine's buffer quota table, the short waits of tests and the registration.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "foundation/object/std_object.h"
#include "platform/machine/shared_memory.h"
#include "transport/xrb/xrb_client.h"

namespace test_client {

// Prints one answer line "@ <text>" and flushes it (any thread).
inline void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Say(const char* format, ...) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    va_list args;
    va_start(args, format);
    std::fputs("@ ", stdout);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline int RegisteredObjects() {
    int count = 0;
    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object))
        count += object->IsRegistered() ? 1 : 0;
    return count;
}

// A test client is the one process of its simulated machine: its buffer quota table goes with it, however
// it ends (also usable as an LNQ exit handler).
inline void RemoveQuotaTable(void* = nullptr) {
    platform::SharedMemory::Unlink("Global\\MBUF Limit Table");
}

// The short waits of a test: register retry and reconnect after 50 ms; the stop-acknowledgement wait
// stays as it is when stopAckMs is 0.
inline void UseQuickTiming(uint32_t stopAckMs = 0) {
    XrbClientTiming timing;
    timing.registerRetryMs = 50;
    timing.reconnectMs = 50;
    if (stopAckMs != 0) timing.stopAckMs = stopAckMs;
    XrbSetClientTiming(timing);
}

// Registers with both handlers set to `handler` and answers "registered <status> <handle>" (a refused
// registration ends the process).
inline void RegisterAndSay(const std::string& name, const std::string& base, int32_t sideA,
                           XRBMessageHandler handler) {
    XRBRegistration registration;
    registration.processName = name.c_str();
    registration.registryBase = base.c_str();
    registration.sideA = sideA;
    registration.class0Handler = handler;
    registration.defaultHandler = handler;
    uint8_t handle = kXrbNoHandle;
    const uint32_t status = XrbRegisterClientOrExit(&registration, &handle);
    Say("registered 0x%08X %d", status, handle);
}

}  // namespace test_client
