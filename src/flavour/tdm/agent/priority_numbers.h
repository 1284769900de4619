// Skill-group numbers with a priority, as a TDM ACD reports them: the priority in bits 24 to 31 (0 = the
// base skill group itself), the base skill group's peripheral number in bits 0 to 23, -1 for none.
#pragma once

#include <cstdint>

namespace tdm_priority {

inline constexpr uint32_t kBaseNumberMask = 0x00FFFFFFu;
inline constexpr int kPriorityCount = 256;

// Whether the number names a priority sub-group (not -1 and, unsigned, above 0x00FFFFFF).
inline bool CarriesPriority(int32_t number) {
    return number != -1 && static_cast<uint32_t>(number) > kBaseNumberMask;
}
inline int32_t BaseNumber(int32_t number) {
    return static_cast<int32_t>(static_cast<uint32_t>(number) & kBaseNumberMask);
}
inline int PriorityOf(int32_t number) {
    return static_cast<int>(static_cast<uint32_t>(number) >> 24);
}
inline int32_t MakeNumber(int32_t baseNumber, int priority) {
    return static_cast<int32_t>((static_cast<uint32_t>(priority & 0xFF) << 24) |
                                (static_cast<uint32_t>(baseNumber) & kBaseNumberMask));
}

// The value a priority ORs into the 32-bit mask of its base membership: the priority itself for 0 and 1,
// else 1 shifted left by the priority modulo 32. The mask is kept for dumps and state transfer only; it
// cannot tell every priority apart (priorities 2 and 34 share a bit), so the exact set of active
// priorities is kept beside it.
inline uint32_t PriorityBit(int priority) {
    if (priority <= 1) return static_cast<uint32_t>(priority < 0 ? 0 : priority);
    return 1u << (static_cast<unsigned>(priority) % 32u);
}

}  // namespace tdm_priority
