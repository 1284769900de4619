// Fuzz target for the WZU routing-client codec: the first two bytes are the revision the caller sets, the
// rest a received RC message. What decodes is encoded again, and that wire form must decode and encode to
// itself (CALL_REROUTE_REQ excepted: it goes out as a CALL_ROUTE_REQ).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "messages/central/rc/wzu_rc_codec.h"
#include "platform/byte_order.h"

namespace {

struct SilentReporter : WZUReporter {
    void Refused(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    SilentReporter reporter;
    const uint16_t revision = platform::LoadU16(data);
    std::vector<uint8_t> wire(data + 2, data + size);  // exactly the received bytes
    uint8_t internal[wzu_rc::kInternalSize] = {};
    platform::StoreU16(internal + 4, revision);
    wzu_rc::DecodeWZURCMsg(wire.data(), wire.size(), internal, sizeof(internal), reporter);
    const int32_t type = static_cast<int32_t>(platform::LoadU32(internal));
    if (type < wzu_rc::kFirstRCType || type > wzu_rc::kLastRCType || type == wzu_rc::CALL_REROUTE_REQ)
        return 0;
    static uint8_t first[2048];
    const size_t length = wzu_rc::EncodeWZURCMsg(internal, sizeof(internal), first, sizeof(first), reporter);
    if (length == 0 || length > wire.size()) std::abort();  // never longer than what was read
    uint8_t again[wzu_rc::kInternalSize] = {};
    platform::StoreU16(again + 4, revision);
    wzu_rc::DecodeWZURCMsg(first, length, again, sizeof(again), reporter);
    if (static_cast<int32_t>(platform::LoadU32(again)) != type) std::abort();
    static uint8_t second[2048];
    const size_t secondLength =
        wzu_rc::EncodeWZURCMsg(again, sizeof(again), second, sizeof(second), reporter);
    if (secondLength != length || std::memcmp(first, second, length) != 0) std::abort();
    return 0;
}
