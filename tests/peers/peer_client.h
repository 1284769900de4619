// The start of a simulated peer that is an XRB client of the node (central-sim, qtf-sim): it registers under
// its name with one handler for every class, names a failed registration on standard error for the one who
// reads the peer's output (its traces are not shown) and then ends as the XRB client library does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/lnq/lnq.h"
#include "platform/failed_call.h"
#include "platform/shared_memory.h"
#include "transport/xrb/xrb_client.h"

namespace peers {

// The machine-wide buffer quota table the peer's XRB client may have made; removed when the peer ends.
inline void RemoveQuotaTable(void* = nullptr) {
    platform::SharedMemory::Unlink("Global\\MBUF Limit Table");
}

// Registers `name` below the registry base `base`; `program` names the peer in the failure text. Returns the
// registration status (0 or kXrbStatusRegistered when registered) and sets *handle.
inline uint32_t RegisterClient(const char* program, const std::string& name, const std::string& base,
                               bool sideA, XRBMessageHandler handler, uint8_t* handle) {
    LNQSetDisplayToScreen(0);
    LNQAddExitHandler(RemoveQuotaTable, nullptr, 0, 0);
    XRBRegistration registration;
    registration.processName = name.c_str();
    registration.registryBase = base.c_str();
    registration.sideA = sideA;
    registration.class0Handler = handler;
    registration.defaultHandler = handler;
    *handle = kXrbNoHandle;
    platform::ForgetFailedCall();
    const uint32_t status = XRBRegisterClient(&registration, handle);
    if (status != 0 && status != kXrbStatusRegistered) {
        const std::string below = platform::DescribeLastFailedCall();
        std::fprintf(stderr, "%s: XRBRegisterClient(%s) failed with status 0x%08X%s%s\n", program,
                     name.c_str(), status, below.empty() ? "" : ": ", below.c_str());
        std::fflush(stderr);
        LNQFailMessageCode(status, "XRB: Registration with the XRB process failed.");
    }
    return status;
}

}  // namespace peers
