// The reply of an admin request: the text goes to the admin tool in chunks of class 133, type 13 on the
// debug output (destination 4). Each chunk body, after the 8-byte sub-header: ReplyHandle (u32 at 0),
// ReplyTag (u32 at 4), ChunkNumber (u16 at 8, from 1), LastChunk (u8 at 10), then up to 3,992 characters
// of text from offset 11 and a NUL. The text of every reply begins with the controller's current time and
// the machine's local time. Main thread, and the newcap writer thread (it uses only its own message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/autocheck/admin_reply_seam.h"

namespace admin_reply {

inline constexpr uint8_t kClassAdmin = 133;
inline constexpr uint8_t kReplyType = 13;
inline constexpr int32_t kChunkHeaderSize = 12;
inline constexpr size_t kTextOffset = 11;
inline constexpr size_t kMaxChunkText = 3992;

// "\nQVO Current Time:   %s\n" and "QVO Local Time:     %s\n" (the local time with its distance from now).
std::string TimeLines(uint64_t now, uint64_t localTime);

// Sends the time lines and the text as numbered chunks; a chunk whose text space cannot follow its header
// is traced ("HandleDumpStructReply - buffer encoding failed!") and ends the reply.
void HandleDumpStructReply(uint32_t replyHandle, uint32_t replyTag, const std::string& text);

// One chunk as the admin tool reads it (tests): false when the body is shorter than its header or the
// text has no terminating NUL.
struct Chunk {
    uint32_t replyHandle = 0;
    uint32_t replyTag = 0;
    uint16_t chunkNumber = 0;
    uint8_t lastChunk = 0;
    std::string text;
};
bool ReadChunk(const uint8_t* body, const uint8_t* end, Chunk* chunk);

// The provider of the AdminReply seam: replies through HandleDumpStructReply.
class AdminReplyProvider : public AdminReply {
  public:
    void DumpStructReply(uint32_t replyHandle, uint32_t replyTag, const std::string& text) override;
};

}  // namespace admin_reply
