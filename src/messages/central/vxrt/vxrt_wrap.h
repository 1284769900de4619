// Building VXRT message objects by type: a new message, or a received internal buffer wrapped only after
// its lengths are checked. A received buffer is taken when it holds the 8-byte header, the type's whole
// fixed body and, for SERVICE_UPDATE and VRU_CONNECT, 2 x NumAgentServices tail bytes (the count clamped
// to what a message can carry); a negative count or an expanded call context image that the context
// refuses (over 2000 bytes or not well formed) refuses the message. Refusals go to the reporter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "messages/central/vxrt/vxrt_msg.h"
#include "platform/error_table.h"

namespace vxrt {

// X(constant, code, text)
#define VXRT_REFUSAL_LIST(X)                                                        \
    X(kVXRTShortHeader, 1, "shorter than the 8-byte header")                        \
    X(kVXRTUnknownType, 2, "type without a message class")                          \
    X(kVXRTShortBody, 3, "shorter than the header and the type's fixed body")       \
    X(kVXRTNegativeCount, 4, "a count field is negative")                           \
    X(kVXRTShortTail, 5, "shorter than the agent-service tail its count announces") \
    X(kVXRTBadContext, 6, "expanded call context longer than 2000 bytes or not well formed")

#define VXRT_REFUSAL_CONSTANT(name, code, text) inline constexpr uint32_t name = code;
VXRT_REFUSAL_LIST(VXRT_REFUSAL_CONSTANT)
#undef VXRT_REFUSAL_CONSTANT

#define VXRT_REFUSAL_ENTRY(name, code, text) {code, #name, text},
inline constexpr platform::ErrorInfo kVXRTRefusals[] = {VXRT_REFUSAL_LIST(VXRT_REFUSAL_ENTRY)};
#undef VXRT_REFUSAL_ENTRY

class VXRTReporter {
  public:
    virtual ~VXRTReporter() = default;
    // type is 0 when the header was too short to hold one.
    virtual void Refused(uint32_t reason, int32_t type, size_t length) = 0;
};

// Traces "VXRT message refused: <text> (type %d, %u bytes)".
VXRTReporter& DefaultVXRTReporter();

// A new message of the type (header {type, 0x1261, 0}, zero body, the type's defaults); null for a type
// without a class.
std::unique_ptr<VXRTBaseMSG> NewVXRTMessage(int32_t type);

// The object of the buffer's type wrapped around buffer (not copied; the caller keeps it alive longer
// than the object), or null after a refusal reported to reporter.
std::unique_ptr<VXRTBaseMSG> WrapVXRTMessage(uint8_t* buffer, size_t length,
                                             VXRTReporter& reporter = DefaultVXRTReporter());

}  // namespace vxrt
