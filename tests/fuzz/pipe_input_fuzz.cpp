// The pipe-mode input reader against arbitrary input: the bytes are cut into pipe messages (each a 2-byte
// length and that many bytes, at most the 4028-byte read buffer) and queued as the reader thread queues
// them. Besides never crashing or over-reading: an accepted message's header and body are exactly the
// bytes read, its body at most 4012 bytes, and every accepted message is delivered once, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controller/pipe_input/pipe_intake.h"

namespace {

class Sink : public pipe_input::PipeIntakeSink {
  public:
    void Deliver(const XrbHeader& header, const uint8_t* body) override {
        if (header.headerLength != kXrbHeaderSize || header.bodyLength > kXrbMaxBody) std::abort();
        if (delivered >= expected.size()) std::abort();
        const std::vector<uint8_t>& want = expected[delivered++];
        if (want.size() != kXrbHeaderSize + header.bodyLength) std::abort();
        if (header.bodyLength != 0 && std::memcmp(want.data() + kXrbHeaderSize, body, header.bodyLength) != 0)
            std::abort();
    }
    void InputClosed() override {}
    void Refused(int check, const char*) override {
        if (check < 1 || check > 3) std::abort();
    }
    std::vector<std::vector<uint8_t>> expected;
    size_t delivered = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sink sink;
    pipe_input::PipeIntake intake(&sink);
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = data[at] | (data[at + 1] << 8);
        at += 2;
        if (length > size - at) length = size - at;
        if (length > pipe_input::kPipeBufferSize) length = pipe_input::kPipeBufferSize;
        // A copy of exactly the bytes read, so that a read past them is seen by the sanitizer.
        std::vector<uint8_t> message(data + at, data + at + length);
        if (intake.Queue(message.data(), message.size())) sink.expected.push_back(message);
        at += length;
    }
    intake.RunOnce(0);
    if (sink.delivered != sink.expected.size()) std::abort();
    return 0;
}
