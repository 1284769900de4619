// The reader and writer of a GJV segment fed with a segment a faulty or hostile peer could leave: the input
// overlays the start of a freshly initialised segment (indices, ring, unit map, hint, and the first data
// units), then packets are taken and put until the ring refuses. Every result must come from inside the
// 131072 bytes; the sanitizers catch any access outside them. Every packet taken is also read as the GJV
// listener reads a connect request and a connecting side its response: a packet accepted as one must write
// back to the same twelve bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "transport/fwz/gjv_connection.h"
#include "transport/gjv/gjv_segment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> segment(gjv::kSegmentBytes);
    gjv::InitSegment(segment.data(), 1);
    size_t overlay = size < 4096 ? size : 4096;
    if (overlay > 0) std::memcpy(segment.data(), data, overlay);
    std::vector<uint8_t> buffer(gjv::kMaxPacketBytes);
    std::vector<uint8_t> packet(gjv::kMaxPacketBytes, 0x5A);
    for (int round = 0; round < 16; ++round) {
        const char* reason = nullptr;
        uint32_t length = 0;
        // A small buffer every third round: only the header may be copied.
        uint32_t room = round % 3 == 2 ? 8 : static_cast<uint32_t>(buffer.size());
        gjv::SegmentResult taken = gjv::TakePacket(segment.data(), buffer.data(), room, &length, &reason);
        if (taken == gjv::SegmentResult::kCorrupt) return 0;
        if (taken == gjv::SegmentResult::kOk) {
            for (uint8_t subtype : {kGjvConnectRequest, kGjvConnectResponse}) {
                GjvConnectMessage message;
                if (!DecodeGjvConnectMessage(buffer.data(), length, subtype, &message)) continue;
                uint8_t again[kGjvConnectMessageBytes];
                EncodeGjvConnectMessage(message, again);
                if (std::memcmp(again, buffer.data(), sizeof again) != 0) std::abort();
            }
        }
        uint16_t body = size > 4096 + 2 * static_cast<size_t>(round) + 1
                            ? platform::LoadU16(data + 4096 + 2 * round)
                            : static_cast<uint16_t>(round * 997);
        platform::StoreU16(packet.data(), body);
        if (gjv::PutPacket(segment.data(), packet.data(), &reason) == gjv::SegmentResult::kCorrupt) return 0;
    }
    return 0;
}
