// Fuzz target for the VXRT wire decoder: arbitrary class-136 bodies are decoded into an internal buffer
// whose header holds the routing-client revision of the process (0x1261, as the router message handler
// sets it; vxrt_older_revisions_fuzz covers the other revisions); what is accepted is encoded again, and
// that wire form must decode and encode to itself; a decoded message that the wrapper takes is traced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_dispatch.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "platform/byte_order.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct SilentReporter : vxrt::VXRTReporter {
    void Refused(uint32_t, int32_t, size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static bool initialised = (LNQSetOutputs(&outputs), true);
    (void)initialised;
    SilentReporter reporter;
    std::vector<uint8_t> wire(data, data + size);  // exactly the received bytes, nothing after them
    uint8_t internal[vxrt::kInternalBufferSize] = {};
    platform::StoreU16(internal + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
    if (!vxrt::DecodeWZUMsg(wire.data(), wire.size(), internal, sizeof(internal), reporter)) {
        if (internal[0] || internal[1] || internal[2] || internal[3])
            std::abort();  // a refusal leaves type 0
        return 0;
    }
    static uint8_t first[8192];
    size_t length = vxrt::EncodeWZUMsg(internal, sizeof(internal), first, sizeof(first), reporter);
    if (length == 0) return 0;  // e.g. a text that took the place of a NUL
    uint8_t again[vxrt::kInternalBufferSize] = {};
    platform::StoreU16(again + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
    if (!vxrt::DecodeWZUMsg(first, length, again, sizeof(again), reporter)) std::abort();
    static uint8_t second[8192];
    size_t secondLength = vxrt::EncodeWZUMsg(again, sizeof(again), second, sizeof(second), reporter);
    if (secondLength != length || std::memcmp(first, second, length) != 0) std::abort();
    std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::WrapVXRTMessage(again, sizeof(again), reporter);
    if (msg) {
        std::string text;
        msg->PrintDetail(text, 1, 1);
    }
    return 0;
}
