// Small trace helpers of the IVR link: an object's address as the traces print it (low 32 bits) and a
// peripheral's id (-1 for none).
#pragma once

#include <cstdint>

#include "controller/peripheral_base/peripheral_base.h"

namespace ivr_link {
inline unsigned Address(const void* object) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object));
}
inline int32_t PIDOf(const PeripheralBase* peripheral) {
    return peripheral != nullptr ? peripheral->GetPeripheralID() : -1;
}
}  // namespace ivr_link
