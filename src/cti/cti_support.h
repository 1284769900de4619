// Small helpers the CTI sources share: the process's global information, the CTI message trace switches
// and the reading of a body's 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq_state.h"
#include "platform/byte_order.h"

namespace cti_support {

inline GlobalInformation& Info() {
    return *GetGlobalInformation();
}

inline bool TraceCTIMsg() {
    const GlobalObject* global = Info().PeekGlobalObject();
    return global != nullptr && global->GetTraceCTIMsg() != 0;
}

inline bool TraceBit(uint32_t bit) {
    return (LNQGetTraceMask() & bit) != 0;
}

// The 32-bit word at `offset` of a message body.
inline int32_t Word(const uint8_t* body, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(body + offset));
}

}  // namespace cti_support
