// The FWZ packet and handshake readers fed with what a peer could send. The first byte chooses the side
// (0: a server reading a client's handshake; 1 and 2: a client reading a pre-QoS or QoS-enabled server
// handshake; 3: no handshake) and the receive buffer size; the rest is the handshake and then the packet
// stream, whose RTT packets are taken into an RTT state as a connection would.
#include <cstddef>
#include <cstdint>

#include "transport/fwz/fwz_packet.h"
#include "transport/fwz/runtime/fwz_rtt.h"

namespace {

struct Ignore final : FwzReadReporter {
    void Refused(uint32_t, const char*) override {}
};

// Reads the handshake of the chosen side → the bytes it took, or -1 when refused.
long ReadHandshake(uint8_t side, const uint8_t* cursor, const uint8_t* end, FwzReadReporter* reporter) {
    switch (side) {
        case 0: {
            bool qosForm = false;
            if (!ReadClientHandshakeStart(cursor, end, &qosForm, reporter)) return -1;
            if (qosForm) {
                FwzQosClientHandshake client;
                uint8_t agreed = 0;
                if (!ReadQosClientHandshake(cursor, end, &client, &agreed, reporter)) return -1;
                return static_cast<long>(kFwzQosClientSize);
            }
            uint16_t units = 0, port = 0;
            if (!ReadPreQosClientHandshake(cursor, end, &units, &port, reporter)) return -1;
            FwzHeartbeatFromUnits(units);
            return static_cast<long>(kFwzPreQosClientSize);
        }
        case 1: {
            uint16_t port = 0;
            if (!ReadPreQosServerHandshake(cursor, end, &port, reporter)) return -1;
            return static_cast<long>(kFwzPreQosServerSize);
        }
        case 2: {
            if (!ReadQosServerHandshakeStart(cursor, end, reporter)) return -1;
            uint8_t version = 0;
            FwzFlowSpec flow;
            if (!ReadQosServerHandshake(cursor, end, &version, &flow, reporter)) return -1;
            return static_cast<long>(kFwzQosServerSize);
        }
        default:
            return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const uint8_t* cursor = data + 1;
    const uint8_t* end = data + size;
    Ignore reporter;
    long taken = ReadHandshake(choice & 3, cursor, end, &reporter);
    if (taken < 0) return 0;
    cursor += taken;

    const uint32_t bufferSize = (choice & 4) ? 64 : static_cast<uint32_t>(kFwzMaxPacketSize);
    FwzRttState rtt;
    rtt.historySize = 10 + (choice >> 3);
    uint64_t nowMicros = 5000000000ull;
    uint32_t nowTick = 100000;
    FwzPacketHeader header;
    while (ReadPacketHeader(cursor, end, &header, &reporter)) {
        cursor += kFwzPacketHeaderSize;
        const size_t left = static_cast<size_t>(end - cursor);
        switch (FwzClassifyPacket(header, bufferSize)) {
            case FwzPacketKind::kBadRtt:
                return 0;  // the connection is broken here
            case FwzPacketKind::kRtt: {
                if (left < kFwzRttRecordSize) return 0;
                FwzProcessRttRecord(rtt, DecodeRttRecord(cursor), nowMicros);
                cursor += kFwzRttRecordSize;
                FwzRttRecord reply;
                if (FwzBuildRttRecord(rtt, FwzRttProbeDue(rtt, nowTick), nowMicros, nowTick, &reply)) {
                    uint8_t packet[kFwzRttPacketSize];
                    EncodeRttPacket(reply, packet);
                }
                break;
            }
            case FwzPacketKind::kTooSmall:
            case FwzPacketKind::kData:
                if (left < header.length) return 0;
                cursor += header.length;
                break;
        }
        nowMicros += 997;
        nowTick += 1;
    }
    FwzComputeHistoryStats(rtt.localHistory);
    FwzComputeHistoryStats(rtt.remoteHistory);
    return 0;
}
