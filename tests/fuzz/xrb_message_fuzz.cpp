// The XRB client's readers of received bytes against arbitrary input: the first byte chooses the reader.
// 0: a whole packet and, for a data packet, its XRB header; otherwise the bytes are a state stream cut into
// frames (each frame a 2-byte length and that many bytes). Besides never crashing, over-reading or hanging:
// an accepted data message fills its packet exactly, and a stream re-framed from the records it gave
// reassembles into the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "transport/xrb/xrb_message.h"

namespace {

class NullReporter : public XrbReporter {
  public:
    void Refused(const char*) override { ++refusals; }
    int refusals = 0;
};

void Packet(const uint8_t* data, size_t size) {
    NullReporter reporter;
    XrbPacketView packet;
    if (!ReadXrbPacket(data, data + size, &packet, &reporter)) return;
    if (packet.subtype != kXrbData) return;
    XrbHeader header;
    if (!ReadXrbDataMessage(packet, &header, &reporter)) return;
    if (kXrbHeaderSize + header.bodyLength != packet.bodyLength || header.bodyLength > kXrbMaxBody)
        std::abort();
}

void Stream(const uint8_t* data, size_t size) {
    NullReporter reporter;
    std::vector<std::vector<uint8_t>> records;
    XrbRecordAssembler assembler(
        [&](const uint8_t* record, uint32_t length) {
            records.emplace_back(record, record + length);
            return true;
        },
        1 << 16, &reporter);
    size_t at = 0;
    bool taken = true;
    while (taken && at + 2 <= size) {
        const size_t length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
        at += 2;
        const size_t part = length < size - at ? length : size - at;
        taken = assembler.PutFrame(data + at, static_cast<uint32_t>(part));
        at += part;
    }
    if (!taken || !assembler.End()) return;
    // What was accepted frames again and comes back the same.
    std::vector<std::vector<uint8_t>> frames;
    XrbFrameWriter writer([&](const uint8_t* frame, uint32_t length) {
        frames.emplace_back(frame, frame + length);
        return true;
    });
    for (const auto& record : records) writer.PutRecord(record.data(), static_cast<uint32_t>(record.size()));
    writer.Flush();
    std::vector<std::vector<uint8_t>> again;
    XrbRecordAssembler second(
        [&](const uint8_t* record, uint32_t length) {
            again.emplace_back(record, record + length);
            return true;
        },
        1 << 16, &reporter);
    for (const auto& frame : frames) {
        if (frame.empty() || frame.size() > kXrbStateFrameCapacity) std::abort();
        if (!second.PutFrame(frame.data(), static_cast<uint32_t>(frame.size()))) std::abort();
    }
    if (!second.End() || again != records) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] == 0)
        Packet(data + 1, size - 1);
    else
        Stream(data + 1, size - 1);
    return 0;
}
