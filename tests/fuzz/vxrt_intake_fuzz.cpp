// Fuzz target for the class-136 intake of the router's messages: the input is the XRB body (the 8-byte
// sub-header, then the VXRT wire form). A body that does not decode is dropped; one that does reaches the
// lookup of its routing client. The route request reader is fed the same bytes as a CSTA image, and the
// user data of the switch items that the image's set-up information describes is read from it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "routing/peripheral_routing.h"
#include "routing/route_answers.h"

namespace {

// Traces are formatted but go nowhere.
struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static SilentOutputs outputs;
    LNQSetOutputs(&outputs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // the exact bytes, so that a read past the end is seen
    const size_t length = std::min<size_t>(size, 0xFFFF);
    std::vector<uint8_t> body(data, data + length);
    XrbHeader header;
    header.messageClass = 136;
    header.messageType = length > 8 ? body[8] : 0;
    header.bodyLength = static_cast<uint16_t>(length);
    ProcessVXRTMsgs(header, body.data());

    static CSTAImage image{};
    std::memset(image.bytes, 0, sizeof image.bytes);
    std::memcpy(image.bytes, data, std::min(size, sizeof image.bytes));
    const RouteRequestEvent event = ReadRouteRequestEvent(image);
    if (event.currentRoute.size() > 64 || event.callingDevice.size() > 64 || event.text.size() > 33)
        __builtin_trap();
    if (ReadRouteRequestUserData(image, event).size() > 32) __builtin_trap();
    return 0;
}
