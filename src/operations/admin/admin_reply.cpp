/*
 * Turns one reply text into a run of numbered messages on the debug output, and parses such a
 * message body back into its fields. The provider forwards to HandleDumpStructReply, which puts
 * the TimeLines text in front and cuts the whole to the space each new output offers. ReadChunk
 * relies on the same byte offsets, so a layout change must be made in both.
 */
#include "operations/admin/admin_reply.h"

#include <cstring>

#include "controller/global_information.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "operations/admin/status_text.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

namespace admin_reply {

std::string TimeLines(uint64_t now, uint64_t localTime) {
    return "\nQVO Current Time:   " + status_text::FormatStatusTime(now, now, false) +
           "\nQVO Local Time:     " + status_text::FormatStatusTime(localTime, now, true) + "\n";
}

void HandleDumpStructReply(uint32_t replyHandle, uint32_t replyTag, const std::string& text) {
    GlobalInformation* info = GetGlobalInformation();
    // Without a global object both times are passed as 0 and the reply still goes out.
    const bool model = info->PeekGlobalObject() != nullptr;
    const std::string whole =
        TimeLines(model ? info->GetCurrentTime() : 0, model ? info->GetLocalTime() : 0) + text;
    size_t sent = 0;
    uint16_t chunkNumber = 0;
    // The time lines keep whole from being empty, so even an empty text yields one chunk, marked
    // last.
    while (sent < whole.size()) {
        QVOOutput output(kDestinationDebug, kClassAdmin, kReplyType);
        uint8_t* header = output.ReserveHeader(kChunkHeaderSize);
        if (header == nullptr) return;
        const size_t remaining = whole.size() - sent;
        const size_t left = output.GetBytesLeft() > 0 ? static_cast<size_t>(output.GetBytesLeft()) : 0;
        const size_t n = remaining < left ? remaining : left;
        uint8_t* space = n > 0 ? output.ReserveRecord(static_cast<int32_t>(n)) : nullptr;
        // The copy below runs across the header's end, so both reservations must be adjacent. A
        // null space, as when n is 0, also ends here; otherwise sent would never advance.
        if (space != header + kChunkHeaderSize) {
            QVOTraceMessage(4, "HandleDumpStructReply - buffer encoding failed!");
            return;  // the output frees its message unsent
        }
        platform::StoreU32(header, replyHandle);
        platform::StoreU32(header + 4, replyTag);
        platform::StoreU16(header + 8, ++chunkNumber);
        header[10] = n == remaining ? 1 : 0;
        std::memcpy(header + kTextOffset, whole.data() + sent, n);
        // Text starts on the header's last byte, leaving room for the NUL: with n = 5, text fills
        // bytes 11 to 15 and the NUL takes 16, the last of 17 reserved.
        header[kTextOffset + n] = 0;
        sent += n;
        output.Flush();
    }
}

bool ReadChunk(const uint8_t* body, const uint8_t* end, Chunk* chunk) {
    if (body == nullptr || end < body ||
        static_cast<size_t>(end - body) < static_cast<size_t>(kChunkHeaderSize))
        return false;
    const uint8_t* text = body + kTextOffset;
    // The size check above leaves at least one byte to search. Text ends at the first NUL, and
    // later bytes are ignored.
    const void* nul = std::memchr(text, 0, static_cast<size_t>(end - text));
    if (nul == nullptr) return false;
    chunk->replyHandle = platform::LoadU32(body);
    chunk->replyTag = platform::LoadU32(body + 4);
    chunk->chunkNumber = platform::LoadU16(body + 8);
    chunk->lastChunk = body[10];
    chunk->text.assign(reinterpret_cast<const char*>(text), static_cast<const uint8_t*>(nul) - text);
    return true;
}

void AdminReplyProvider::DumpStructReply(uint32_t replyHandle, uint32_t replyTag, const std::string& text) {
    HandleDumpStructReply(replyHandle, replyTag, text);
}

}  // namespace admin_reply
