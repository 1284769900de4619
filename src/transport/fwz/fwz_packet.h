// FWZ packet framing and the two TCP handshake forms: the 4-byte packet header and the byte layouts of the
// pre-QoS and QoS-enabled handshakes, with the version negotiation of the QoS-enabled server. The codecs
// here are pure; the readers take a cursor and an end, check every length before use and report a refusal
// through the reporter they are given. The connection code in fwz_packet.cpp runs them over a socket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/fwz/fwz_qos.h"

// Packet header (4 bytes, little-endian).
struct FwzPacketHeader {
    uint16_t length = 0;  // body bytes, not counting the header
    uint8_t packetClass = 0;
    uint8_t subtype = 0;
};
namespace fwz_header {
constexpr size_t kLength = 0;   // 16-bit body length
constexpr size_t kClass = 2;    // 24: an RTT packet, consumed by the transport
constexpr size_t kSubtype = 3;  // 1 for an RTT packet
constexpr size_t kSize = 4;
static_assert(kSubtype + 1 == kSize, "the packet header is 4 bytes");
}  // namespace fwz_header
constexpr size_t kFwzPacketHeaderSize = fwz_header::kSize;
constexpr size_t kFwzMaxPacketSize = kFwzPacketHeaderSize + 0xFFFF;
constexpr uint8_t FWZ_HANDSHAKE_MARK = 0xCD;

void EncodePacketHeader(const FwzPacketHeader& header, uint8_t* out);
FwzPacketHeader DecodePacketHeader(const uint8_t* in);

// Pre-QoS client handshake (6 bytes; the 16-bit fields in network byte order).
namespace fwz_pre_qos_client {
constexpr size_t kMark = 0;       // 0xCD
constexpr size_t kForm = 1;       // 0: pre-QoS
constexpr size_t kHeartbeat = 2;  // heartbeat interval in 100 ms units, 0xFFFF none
constexpr size_t kPort = 4;       // the client's UDP heartbeat port
constexpr size_t kSize = 6;
static_assert(kPort + 2 == kSize, "the pre-QoS client handshake is 6 bytes");
}  // namespace fwz_pre_qos_client
// Pre-QoS server handshake (4 bytes): mark, form 0, the server's UDP heartbeat port (network order).
namespace fwz_pre_qos_server {
constexpr size_t kMark = 0;
constexpr size_t kForm = 1;
constexpr size_t kPort = 2;
constexpr size_t kSize = 4;
static_assert(kPort + 2 == kSize, "the pre-QoS server handshake is 4 bytes");
}  // namespace fwz_pre_qos_server
constexpr size_t kFwzPreQosClientSize = fwz_pre_qos_client::kSize;
constexpr size_t kFwzPreQosServerSize = fwz_pre_qos_server::kSize;
void EncodePreQosClientHandshake(uint16_t heartbeatUnits, uint16_t heartbeatPort, uint8_t* out);
void EncodePreQosServerHandshake(uint16_t heartbeatPort, uint8_t* out);

// QoS-enabled client handshake (152 bytes, little-endian).
namespace fwz_qos_client {
constexpr size_t kMark = 0;       // 0xCD
constexpr size_t kForm = 1;       // 1: QoS-enabled (any value but 0 is read as this form)
constexpr size_t kLowest = 2;     // lowest handshake version the client accepts
constexpr size_t kHighest = 3;    // highest handshake version the client accepts
constexpr size_t kHeartbeat = 4;  // 16-bit heartbeat interval in 100 ms units, 0xFFFF none
constexpr size_t kCount = 6;      // heartbeat count
constexpr size_t kPad = 7;        // 0
constexpr size_t kPing = 8;       // 16-bit ping interval (s)
constexpr size_t kAck = 10;       // 16-bit acknowledgement interval (s)
constexpr size_t kZero = 12;      // 32-bit 0
constexpr size_t kSendFlow = 16;  // the client's send flow
constexpr size_t kRecvFlow = kSendFlow + kFwzFlowSpecSize;
constexpr size_t kSize = kRecvFlow + kFwzFlowSpecSize;
static_assert(kRecvFlow == 84 && kSize == 152, "the QoS-enabled client handshake is 152 bytes");
}  // namespace fwz_qos_client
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
constexpr size_t kFwzQosClientSize = fwz_qos_client::kSize;
void EncodeQosClientHandshake(const FwzQosClientHandshake& handshake, uint8_t* out);
FwzQosClientHandshake DecodeQosClientHandshake(const uint8_t* in);

// QoS-enabled server handshake (140 bytes).
namespace fwz_qos_server {
constexpr size_t kMark = 0;      // 0xCD
constexpr size_t kVersion = 1;   // the selected version
constexpr size_t kPad = 2;       // two bytes 0
constexpr size_t kSendFlow = 4;  // the server's send flow
constexpr size_t kRecvFlow = kSendFlow + kFwzFlowSpecSize;
constexpr size_t kSize = kRecvFlow + kFwzFlowSpecSize;
static_assert(kRecvFlow == 72 && kSize == 140, "the QoS-enabled server handshake is 140 bytes");
}  // namespace fwz_qos_server
constexpr size_t kFwzQosServerSize = fwz_qos_server::kSize;
void EncodeQosServerHandshake(uint8_t version, const FwzFlowSpec& sendFlow, const FwzFlowSpec& recvFlow,
                              uint8_t* out);

// The server's choice from the client's version range → 1 and the agreed version, or 0 when rejected
// (highest below lowest, lowest 2 or more, or highest 0).
int FwzNegotiateVersion(uint8_t lowest, uint8_t highest, uint8_t* agreed);

// Heartbeat interval in milliseconds as 100 ms units for a handshake (FFFF: none).
uint16_t FwzHeartbeatUnits(uint16_t intervalMs);
// Heartbeat interval in milliseconds from a handshake's 100 ms units, held below the 16-bit limit; 0 units
// (which a peer may send) gives one unit, 100 ms.
uint16_t FwzHeartbeatFromUnits(uint16_t units);

// Where the readers report a refusal: the result code the connection gets and what was wrong.
class FwzReadReporter {
  public:
    virtual ~FwzReadReporter() = default;
    virtual void Refused(uint32_t code, const char* reason) = 0;
};

// The readers of bytes from a peer. Each reads one record at [cursor, end) → true with the fields, or false
// after reporting why (the reporter may be null). None reads past `end`.
bool ReadPacketHeader(const uint8_t* cursor, const uint8_t* end, FwzPacketHeader* out,
                      FwzReadReporter* reporter);
// A client's handshake: its first 6 bytes tell the form (*qosForm); the pre-QoS form is then whole, the
// QoS-enabled form needs kFwzQosClientSize bytes. The QoS-enabled form's version range is checked.
bool ReadClientHandshakeStart(const uint8_t* cursor, const uint8_t* end, bool* qosForm,
                              FwzReadReporter* reporter);
bool ReadPreQosClientHandshake(const uint8_t* cursor, const uint8_t* end, uint16_t* heartbeatUnits,
                               uint16_t* heartbeatPort, FwzReadReporter* reporter);
bool ReadQosClientHandshake(const uint8_t* cursor, const uint8_t* end, FwzQosClientHandshake* out,
                            uint8_t* agreedVersion, FwzReadReporter* reporter);
bool ReadPreQosServerHandshake(const uint8_t* cursor, const uint8_t* end, uint16_t* heartbeatPort,
                               FwzReadReporter* reporter);
// The first 4 bytes of a QoS-enabled server handshake (mark and form 1) tell that the rest follows.
bool ReadQosServerHandshakeStart(const uint8_t* cursor, const uint8_t* end, FwzReadReporter* reporter);
bool ReadQosServerHandshake(const uint8_t* cursor, const uint8_t* end, uint8_t* version,
                            FwzFlowSpec* serverSendFlow, FwzReadReporter* reporter);

// What a received packet header asks of a receive with a buffer of bufferSize bytes.
enum class FwzPacketKind {
    kData,      // a packet for the caller that fits the buffer
    kTooSmall,  // a packet for the caller that does not fit: it waits for a larger buffer
    kRtt,       // a well-formed RTT packet (24-byte body), consumed by the transport
    kBadRtt,    // a class-24 packet of another subtype or length
};
FwzPacketKind FwzClassifyPacket(const FwzPacketHeader& header, uint32_t bufferSize);
