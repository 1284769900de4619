// Fuzz target for the reader of an LNQ event pipe client's registration (REC) message.
#include <cstddef>
#include <cstdint>

#include "operations/lnq_pipe/lnq_pipe_server.h"

namespace {

struct Counting : LnqRecReporter {
    void Refused(const char*) override { refused = refused + 1; }
    volatile int refused = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Counting reporter;
    LnqRecMessage message;
    if (ReadLnqRecMessage(data, data + size, &message, &reporter)) {
        volatile size_t n = message.clientHost.size() + message.clientValue;
        (void)n;
    }
    return 0;
}
