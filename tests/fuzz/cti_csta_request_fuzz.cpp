// Fuzz target for the reader of a CTI client's third-party request (CTI_CSTA_MESSAGE as the CTI server
// sends it): the input is the message body as received.
#include <cstddef>
#include <cstdint>

#include "events/third_party/cti_csta_request.h"

namespace {

struct Counting : CSTAReadReporter {
    void Refused(uint32_t code, const char*) override { last = code; }
    volatile uint32_t last = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CTICSTARequest request;
    Counting reporter;
    if (ReadCTICSTARequest(data, size, &request, &reporter)) {
        volatile size_t n = request.uniqueInstanceID.size() + request.secondText.size();
        (void)n;
    }
    return 0;
}
