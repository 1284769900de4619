// FWZ packet framing and the two TCP handshake forms: the 4-byte packet header and the byte layouts of the
// pre-QoS and QoS-enabled handshakes, with the version negotiation of the QoS-enabled server. The codecs
// here are pure; the connection code in fwz_packet.cpp runs them over a control block's socket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/fwz_qos.h"

// Packet header (4 bytes, little-endian): 0 body length (16-bit, not counting the header), 2 class, 3
// subtype.
struct FwzPacketHeader {
    uint16_t length = 0;
    uint8_t packetClass = 0;
    uint8_t subtype = 0;
};
constexpr size_t kFwzPacketHeaderSize = 4;
constexpr uint8_t FWZ_HANDSHAKE_MARK = 0xCD;

void EncodePacketHeader(const FwzPacketHeader& header, uint8_t* out);
FwzPacketHeader DecodePacketHeader(const uint8_t* in);

// Pre-QoS client handshake (6 bytes, network order): CD, 0, heartbeat interval in 100 ms units (FFFF none),
// the client's UDP heartbeat port. Server (4 bytes): CD, 0, the server's UDP heartbeat port.
constexpr size_t kFwzPreQosClientSize = 6;
constexpr size_t kFwzPreQosServerSize = 4;
void EncodePreQosClientHandshake(uint16_t heartbeatUnits, uint16_t heartbeatPort, uint8_t* out);
void EncodePreQosServerHandshake(uint16_t heartbeatPort, uint8_t* out);

// QoS-enabled client handshake (152 bytes, little-endian): 0 CD, 1 form 1, 2 lowest version, 3 highest
// version, 4 heartbeat interval in 100 ms units (FFFF none), 6 heartbeat count, 7 zero, 8 ping interval (s),
// 10 acknowledgement interval (s), 12 zero word, 16 send flow, 84 receive flow.
struct FwzQosClientHandshake {
    uint8_t lowestVersion = 0;
    uint8_t highestVersion = 1;
    uint16_t heartbeatUnits = 0xFFFF;
    uint8_t heartbeatCount = 5;
    uint16_t pingInterval = 30;
    uint16_t ackInterval = 1;
    FwzFlowSpec sendFlow;
    FwzFlowSpec recvFlow;
};
constexpr size_t kFwzQosClientSize = 152;
void EncodeQosClientHandshake(const FwzQosClientHandshake& handshake, uint8_t* out);
FwzQosClientHandshake DecodeQosClientHandshake(const uint8_t* in);

// QoS-enabled server handshake (140 bytes): 0 CD, 1 the selected version, 2 two zero bytes, 4 the server's
// send flow, 72 the server's receive flow.
constexpr size_t kFwzQosServerSize = 140;
void EncodeQosServerHandshake(uint8_t version, const FwzFlowSpec& sendFlow, const FwzFlowSpec& recvFlow,
                              uint8_t* out);

// The server's choice from the client's version range → 1 and the agreed version, or 0 when rejected
// (highest below lowest, lowest 2 or more, or highest 0).
int FwzNegotiateVersion(uint8_t lowest, uint8_t highest, uint8_t* agreed);

// Heartbeat interval in milliseconds as 100 ms units for a handshake (FFFF: none).
uint16_t FwzHeartbeatUnits(uint16_t intervalMs);
// Heartbeat interval in milliseconds from a handshake's 100 ms units, held below the 16-bit limit.
uint16_t FwzHeartbeatFromUnits(uint16_t units);
