// Fuzz target for the delayed half-hour decision message as the synchronised input brings it (class 6,
// type 16): any bytes. Nothing may crash; a body shorter than 12 bytes is refused with a reason, and a body
// that is read writes back as its first 12 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reporting/half_hour/half_hour_message.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Reasons : half_hour_message::Reporter {
    int refused = 0;
    void Refused(const char* reason) override {
        Check(reason != nullptr && reason[0] != 0);
        ++refused;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reasons reasons;
    half_hour_message::SendHHBuffer message;
    const bool read = half_hour_message::Read(data, data + size, &message, reasons);
    Check(read == (size >= half_hour_message::kSize));
    Check(reasons.refused == (read ? 0 : 1));
    if (read) {
        const auto bytes = half_hour_message::Encode(message);
        Check(std::memcmp(bytes.data(), data, bytes.size()) == 0);
    }
    return 0;
}
