/*
 * Accepts a pipe read only when it is exactly one complete XRB message, and writes the caller's
 * header only after the last check has passed.
 */
#include "controller/pipe_input/pipe_message.h"

namespace pipe_input {

namespace {

constexpr const char* kTexts[] = {
    "QVOInput::ProcessInputPipe.1 - decoding error.",
    "QVOInput::ProcessInputPipe.2 - decoding error.",
    "QVOInput::ProcessInputPipe.3 - decoding error.",
};

bool Refuse(PipeMessageReporter* reporter, int check) {
    if (reporter != nullptr) reporter->Refused(check, kTexts[check - 1]);
    return false;
}

}  // namespace

bool CheckPipeMessage(const uint8_t* data, size_t read, XrbHeader* header, PipeMessageReporter* reporter) {
    // Must come first, as DecodeXrbHeader needs the full 16 bytes.
    if (read < kXrbHeaderSize) return Refuse(reporter, 1);
    const XrbHeader decoded = DecodeXrbHeader(data);
    if (decoded.headerLength != kXrbHeaderSize) return Refuse(reporter, 2);
    if (decoded.bodyLength > kXrbMaxBody || read > kPipeBufferSize) return Refuse(reporter, 3);
    // A body length of 100 needs read to be 116.
    if (decoded.headerLength + static_cast<size_t>(decoded.bodyLength) != read) return Refuse(reporter, 1);
    *header = decoded;
    return true;
}

}  // namespace pipe_input
