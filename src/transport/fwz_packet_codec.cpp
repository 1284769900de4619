/*
 * Converts FWZ packet headers and both handshake forms between structs and wire bytes, and turns
 * heartbeat intervals into wire units and back. The functions keep no state and take no buffer
 * length, so the caller must supply the full size of each form.
 */
#include <cstring>

#include "platform/byte_order.h"
#include "transport/fwz.h"
#include "transport/fwz_packet.h"

namespace {

// High byte first, unlike the little-endian QoS form: 0x1234 goes out as 12 34.
void Put16Network(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

}  // namespace

void EncodePacketHeader(const FwzPacketHeader& header, uint8_t* out) {
    platform::StoreU16(out, header.length);
    out[2] = header.packetClass;
    out[3] = header.subtype;
}

FwzPacketHeader DecodePacketHeader(const uint8_t* in) {
    FwzPacketHeader header;
    header.length = platform::LoadU16(in);
    header.packetClass = in[2];
    header.subtype = in[3];
    return header;
}

void EncodePreQosClientHandshake(uint16_t heartbeatUnits, uint16_t heartbeatPort, uint8_t* out) {
    out[0] = FWZ_HANDSHAKE_MARK;
    out[1] = 0;
    Put16Network(out + 2, heartbeatUnits);
    Put16Network(out + 4, heartbeatPort);
}

void EncodePreQosServerHandshake(uint16_t heartbeatPort, uint8_t* out) {
    out[0] = FWZ_HANDSHAKE_MARK;
    out[1] = 0;
    Put16Network(out + 2, heartbeatPort);
}

void EncodeQosClientHandshake(const FwzQosClientHandshake& handshake, uint8_t* out) {
    // Clearing first makes the reserved byte 7 and the word at 12 go out as zero, since nothing
    // below stores them.
    std::memset(out, 0, kFwzQosClientSize);
    out[0] = FWZ_HANDSHAKE_MARK;
    out[1] = 1;
    out[2] = handshake.lowestVersion;
    out[3] = handshake.highestVersion;
    platform::StoreU16(out + 4, handshake.heartbeatUnits);
    out[6] = handshake.heartbeatCount;
    platform::StoreU16(out + 8, handshake.pingInterval);
    platform::StoreU16(out + 10, handshake.ackInterval);
    EncodeFlowSpec(handshake.sendFlow, out + 16);
    EncodeFlowSpec(handshake.recvFlow, out + 84);
}

FwzQosClientHandshake DecodeQosClientHandshake(const uint8_t* in) {
    // The mark and form bytes (0 and 1) are not looked at here, so checking them is left to the
    // caller.
    FwzQosClientHandshake handshake;
    handshake.lowestVersion = in[2];
    handshake.highestVersion = in[3];
    handshake.heartbeatUnits = platform::LoadU16(in + 4);
    handshake.heartbeatCount = in[6];
    handshake.pingInterval = platform::LoadU16(in + 8);
    handshake.ackInterval = platform::LoadU16(in + 10);
    handshake.sendFlow = DecodeFlowSpec(in + 16);
    handshake.recvFlow = DecodeFlowSpec(in + 84);
    return handshake;
}

void EncodeQosServerHandshake(uint8_t version, const FwzFlowSpec& sendFlow, const FwzFlowSpec& recvFlow,
                              uint8_t* out) {
    std::memset(out, 0, kFwzQosServerSize);
    out[0] = FWZ_HANDSHAKE_MARK;
    out[1] = version;
    EncodeFlowSpec(sendFlow, out + 4);
    EncodeFlowSpec(recvFlow, out + 72);
}

int FwzNegotiateVersion(uint8_t lowest, uint8_t highest, uint8_t* agreed) {
    // A range of 1 to 5 agrees on 1, while 0 to 0 and 2 to 3 are rejected and leave *agreed
    // untouched.
    if (highest < lowest || lowest >= 2 || highest == 0) return 0;
    *agreed = highest > 1 ? 1 : highest;
    return 1;
}

uint16_t FwzHeartbeatUnits(uint16_t intervalMs) {
    // The division rounds down: 2550 ms becomes 25 units, and anything under 100 ms becomes 0.
    return intervalMs == FWZ_NO_HEARTBEATS ? FWZ_NO_HEARTBEATS : static_cast<uint16_t>(intervalMs / 100);
}

uint16_t FwzHeartbeatFromUnits(uint16_t units) {
    if (units == FWZ_NO_HEARTBEATS) return FWZ_NO_HEARTBEATS;
    // Multiplied in 32 bits because 656 units already give 65600, past 16 bits; that is held at
    // 65500, which cannot be mistaken for the FFFF marker.
    uint32_t ms = static_cast<uint32_t>(units) * 100;
    return static_cast<uint16_t>(ms > 65500 ? 65500 : ms);
}
