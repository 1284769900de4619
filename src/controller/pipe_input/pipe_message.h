// The check of one message read from the input pipe of pipe mode (a test or playback driver writes XRB
// messages, the 16-byte header and the body, one message per pipe message). A message is queued only when
// its header length is 16, its body at most 4012 bytes and header plus body exactly the bytes read; the
// reader never reads more than the 4028-byte buffer. A refusal is reported with its numbered text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/xrb/xrb_message.h"

namespace pipe_input {

// The reader's buffer: a header and the largest body.
inline constexpr size_t kPipeBufferSize = kXrbHeaderSize + kXrbMaxBody;
static_assert(kPipeBufferSize == 4028);

class PipeMessageReporter {
  public:
    virtual ~PipeMessageReporter() = default;
    // text: "QVOInput::ProcessInputPipe.<n> - decoding error." (1 sizes differ from the bytes read, 2 header
    // length not 16, 3 body longer than 4012).
    virtual void Refused(int check, const char* text) = 0;
};

// Checks the `read` bytes at `data` → true with *header decoded when the message may be queued (its
// header and body are then exactly the `read` bytes). Never reads past data + read; `read` may be 0.
bool CheckPipeMessage(const uint8_t* data, size_t read, XrbHeader* header, PipeMessageReporter* reporter);

}  // namespace pipe_input
