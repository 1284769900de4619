// Fuzz target for the reader of a VRU peripheral's final call data in a call-cleared event: the input is
// a private-data area 2 (its used length as the input gives it, the data cut to the area); the reader must
// stay within the used length and the area, and refuse an ECC size outside 0 to 2000.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "events/call_road/csta_call_cleared.h"
#include "messages/peripheral/csta/private_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto area = std::make_unique<uint8_t[]>(kPrivateArea2Size);
    std::memset(area.get(), 0, kPrivateArea2Size);
    std::memcpy(area.get(), data, size < kPrivateArea2Size ? size : kPrivateArea2Size);
    auto record = std::make_unique<VRUCallClearedData>();
    if (ReadVRUCallClearedData(area.get(), record.get(), nullptr)) {
        if (record->eccSize < 0 || record->eccSize > 2000) __builtin_trap();
        if (std::strlen(record->calledParty) >= sizeof record->calledParty) __builtin_trap();
    }
    return 0;
}
