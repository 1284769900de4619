// The controller clock and the global settings as the agent model reads them; a setting reads as off
// while there is no GlobalObject.
#pragma once

#include <cstdint>

#include "controller/global_information.h"
#include "controller/global_object.h"

namespace agent_env {

inline uint64_t Now() {
    return GetGlobalInformation()->GetCurrentTime();
}

// Whether the GlobalObject's flag read by `flag` is on.
inline bool GlobalFlag(int32_t (GlobalObject::*flag)() const) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && (global->*flag)() != 0;
}

inline bool DisplayAgentChanges() {
    return GlobalFlag(&GlobalObject::GetDisplayAgentChanges);
}

inline bool TraceTaskEvents() {
    return GlobalFlag(&GlobalObject::GetTraceTaskEvents);
}

}  // namespace agent_env
