// The debug control flags of the admin tool: two 32-bit words kept in the control block whose upper 16
// bits hold the states of the trace switches (GlobalObject members read by the tracing code). A request
// word selects switch i with bit i and gives its new state in bit i + 16. Bit 9 of word 2 is a group: it
// sets or clears nine switches of both words together and is applied after the individual switches, so
// its state wins within one request. Main thread.
#pragma once

#include <cstdint>

class GlobalObject;

namespace debug_flags {

inline constexpr uint32_t kGroupSelect = 0x200;
inline constexpr uint32_t kGroupOn = 0x2000000;
inline constexpr uint32_t kTraceDefaultSelect = 0x1000;
inline constexpr uint32_t kTraceDefaultOn = 0x10000000;
// The value bits the group covers in each word.
inline constexpr uint32_t kGroupWord1Bits = 0x1B40000;
inline constexpr uint32_t kGroupWord2Bits = 0x1430000;
// The LNQ trace mask bit of call tracing that the group and the default tracing switch on.
inline constexpr uint32_t kCallTraceBit = 0x40;

struct Words {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// Applies a request to the switches of `global` and returns the words as they result from `current`.
Words Apply(GlobalObject& global, Words current, uint32_t request1, uint32_t request2);

// ApplyDebugControlFlags: applies the request to the running process, stores both words in the control
// block and, with save, sets the LNQ call-trace bit (when the request selects the group or the default
// tracing) and writes "DebugControlFlags1" and "DebugControlFlags2" to the registry.
void ApplyDebugControlFlags(uint32_t request1, uint32_t request2, bool save);

}  // namespace debug_flags
