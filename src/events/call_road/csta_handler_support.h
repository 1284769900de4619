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

}  // namespace csta_handlers
