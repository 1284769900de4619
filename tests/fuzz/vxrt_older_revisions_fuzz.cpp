// Fuzz target for the VXRT wire layouts of older revisions: the first two bytes are the revision the
// caller puts into the output header, the rest a received class-136 body. What decodes is encoded again at
// the same revision, and that wire form must decode and encode to itself (DIALOG_FAIL between 0x109 and
// 0x1201 excepted: it is written without its router call key and read with it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/lnq/lnq_dispatch.h"
#include "messages/central/coding/wzu_cursor.h"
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
    if (size < 2) return 0;
    SilentReporter reporter;
    const uint16_t revision = platform::LoadU16(data);
    std::vector<uint8_t> wire(data + 2, data + size);  // exactly the received bytes
    static uint8_t internal[vxrt::kInternalBufferSize];
    std::memset(internal, 0, sizeof internal);
    platform::StoreU16(internal + vxrt::kHeaderRevision, revision);
    if (!vxrt::DecodeWZUMsg(wire.data(), wire.size(), internal, sizeof(internal), reporter)) {
        if (platform::LoadU32(internal) != 0) std::abort();  // a refusal leaves type 0
        return 0;
    }
    const int32_t type = static_cast<int32_t>(platform::LoadU32(internal));
    if (type == vxrt::DIALOG_FAIL && WZUCursor::IsRevisionAtLeast(0x109, revision) &&
        !WZUCursor::IsRevisionAtLeast(0x1201, revision))
        return 0;
    static uint8_t first[8192];
    const size_t length = vxrt::EncodeWZUMsg(internal, sizeof(internal), first, sizeof(first), reporter);
    if (length == 0) return 0;  // e.g. a text that took the place of a NUL
    static uint8_t again[vxrt::kInternalBufferSize];
    std::memset(again, 0, sizeof again);
    platform::StoreU16(again + vxrt::kHeaderRevision, revision);
    if (!vxrt::DecodeWZUMsg(first, length, again, sizeof(again), reporter)) std::abort();
    static uint8_t second[8192];
    const size_t secondLength = vxrt::EncodeWZUMsg(again, sizeof(again), second, sizeof(second), reporter);
    if (secondLength != length || std::memcmp(first, second, length) != 0) std::abort();
    return 0;
}
