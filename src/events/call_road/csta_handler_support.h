// Small helpers the CSTA event handlers share: whether CTI servers are configured (the handlers then pass
// the call's events on to them) and the text of a connection's device id type in the traces.
#pragma once

#include <cstdint>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"

namespace csta_handlers {

// Inline: most handlers ask on every event.
[[gnu::always_inline]] inline bool CTIServersConfigured() {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetNumCTIServers() > 0;
}

inline const char* TypeText(int32_t type) {
    return type == 0 ? "Static" : type == 1 ? "Dynamic" : "Unknown";
}

// The name of an event's local connection state in the traces.
inline const char* LocalConnectionStateText(int32_t state) {
    static const char* const kNames[] = {"CS_NONE",    "CS_NULL", "CS_INITIATE", "CS_ALERTING",
                                         "CS_CONNECT", "CS_HOLD", "CS_QUEUED",   "CS_FAIL"};
    return state < -1 || state > 6 ? "UnkownState" : kNames[state + 1];
}

}  // namespace csta_handlers
