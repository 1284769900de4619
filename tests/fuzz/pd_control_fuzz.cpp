// Fuzz target for the peripheral-data control messages of the central controller (class 130). Input: byte 0
// is the message type (START_PD_RESP 5, MAINT_MODE_PERIPHERAL_CLOSED_REQ 54 or _RESP 55, or any other), the
// rest the body as received, sub-header included. The body goes to the class-130 handler (without a model:
// every peripheral is unknown), and its record to the reader of the type, whose fields must write back to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/ic_messages/ic_messages.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "messages/central/wzu/pd_control_messages.h"
#include "operations/pd_service/pd_service.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

template <typename Record>
void RoundTrip(const uint8_t* record, const uint8_t* end) {
    Record m;
    if (!pd_control::Decode(record, end, &m)) {
        if (end - record >= static_cast<ptrdiff_t>(Record::kSize)) __builtin_trap();
        return;
    }
    uint8_t out[Record::kSize];
    pd_control::Encode(m, out);
    // The request's reserved word is written as zero; every other byte comes back.
    const size_t compared =
        Record::kSize == pd_control::MaintModePeripheralClosedReq::kSize ? 8 : Record::kSize;
    if (std::memcmp(out, record, compared) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static bool initialised = (LNQSetOutputs(&outputs), true);
    (void)initialised;
    if (size < 1 || size > 4013) return 0;
    // The body is copied so that reading past its end is seen by the sanitizer.
    const std::vector<uint8_t> body(data + 1, data + size);
    XrbHeader header;
    header.messageClass = ic::kClassPD;
    header.messageType = data[0];
    header.bodyLength = static_cast<uint16_t>(body.size());
    pd_service::ProcessPDMsgs(header, body.data());
    const uint8_t* end = body.data() + body.size();
    const uint8_t* record = ic::SkipSubHeader(body.data(), end);
    if (record == nullptr) return 0;
    switch (data[0]) {
        case pd_control::START_PD_RESP:
            RoundTrip<pd_control::StartPDResp>(record, end);
            break;
        case pd_control::MAINT_MODE_PERIPHERAL_CLOSED_REQ:
            RoundTrip<pd_control::MaintModePeripheralClosedReq>(record, end);
            break;
        case pd_control::MAINT_MODE_PERIPHERAL_CLOSED_RESP:
            RoundTrip<pd_control::MaintModePeripheralClosedResp>(record, end);
            break;
        default:
            break;
    }
    return 0;
}
