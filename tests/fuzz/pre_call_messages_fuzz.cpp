// Fuzz target for the readers of the central controller's pre-route and pre-call messages (device-target
// pre-call, pre-route, legacy pre-call, call information): nothing is read past the input, what is accepted
// keeps its ECC within 2000 bytes, and what is read writes back to bytes that read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "routing/pre_calls/pre_call_messages.h"

namespace {

struct Quiet : pre_call_messages::Reporter {
    void Refused(const std::string&) override {}
};

template <class Message>
void Check(const std::vector<uint8_t>& bytes) {
    Quiet quiet;
    Message message;
    if (!pre_call_messages::Read(bytes.data(), bytes.size(), message, quiet)) return;
    if (message.ecc.size() > 2000) std::abort();
    const std::vector<uint8_t> written = pre_call_messages::Write(message);
    Message again;
    if (!pre_call_messages::Read(written.data(), written.size(), again, quiet)) std::abort();
    if (pre_call_messages::Write(again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);  // exactly the input: overreads are caught
    Check<pre_call_messages::DeviceTargetPreCall>(bytes);
    Check<pre_call_messages::CallPreRoute>(bytes);
    Check<pre_call_messages::LegacyPreCall>(bytes);
    pre_call_messages::CallInformation information;
    Quiet quiet;
    (void)pre_call_messages::Read(bytes.data(), bytes.size(), information, quiet);
    return 0;
}
