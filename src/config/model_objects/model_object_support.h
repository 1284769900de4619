// Small helpers shared by the configuration model objects: the trace mask bit that switches on the
// configuration traces, and the Y/N text of a flag in the dumps.
#pragma once

#include <cstdint>

namespace model_objects {

inline constexpr uint32_t kTraceConfigBit = 0x80;

inline const char* YesNo(int32_t flag) {
    return flag != 0 ? "Y" : "N";
}

}  // namespace model_objects
