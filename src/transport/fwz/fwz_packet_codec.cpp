/*
 * Converts packet headers and handshakes between structs and raw bytes, and vets bytes that came
 * from a peer before their fields reach the caller. The encoders and decoders work at fixed
 * offsets and trust the caller for buffer size, while the readers check length first, then mark
 * and form or version, and only then decode. Server code reads the client's start to learn its
 * form, then calls the matching full reader, which repeats the start check itself. Refusals go
 * through two small local helpers, so a reader can report and return false in one step. No state
 * is kept between calls.
 */
#include <cstring>

#include "platform/byte_order.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/fwz_packet.h"
#include "transport/fwz/runtime/fwz_rtt.h"

namespace {

// True when [cursor, end) holds `size` bytes; otherwise reports the short record.
bool Has(const uint8_t* cursor, const uint8_t* end, size_t size, uint32_t code, const char* record,
         FwzReadReporter* reporter) {
    // The order matters: end >= cursor is tested before the cast, since a negative distance would
    // turn into a huge size_t and pass as enough bytes.
    if (cursor != nullptr && end >= cursor && static_cast<size_t>(end - cursor) >= size) return true;
    if (reporter) reporter->Refused(code, record);
    return false;
}

// Returns false always, so a reader can write "return Refuse(...)" for bytes that are long enough
// but wrong.
bool Refuse(uint32_t code, const char* reason, FwzReadReporter* reporter) {
    if (reporter) reporter->Refused(code, reason);
    return false;
}

}  // namespace

void EncodePacketHeader(const FwzPacketHeader& header, uint8_t* out) {
    platform::StoreU16(out + fwz_header::kLength, header.length);
    out[fwz_header::kClass] = header.packetClass;
    out[fwz_header::kSubtype] = header.subtype;
}

// Does no length check, so the caller must hold 4 readable bytes; ReadPacketHeader makes sure of
// that first.
FwzPacketHeader DecodePacketHeader(const uint8_t* in) {
    FwzPacketHeader header;
    header.length = platform::LoadU16(in + fwz_header::kLength);
    header.packetClass = in[fwz_header::kClass];
    header.subtype = in[fwz_header::kSubtype];
    return header;
}

void EncodePreQosClientHandshake(uint16_t heartbeatUnits, uint16_t heartbeatPort, uint8_t* out) {
    out[fwz_pre_qos_client::kMark] = FWZ_HANDSHAKE_MARK;
    out[fwz_pre_qos_client::kForm] = 0;
    // Big-endian here, unlike the QoS-enabled form: 50 units (0x0032) go out as 00 32.
    platform::StoreU16BigEndian(out + fwz_pre_qos_client::kHeartbeat, heartbeatUnits);
    platform::StoreU16BigEndian(out + fwz_pre_qos_client::kPort, heartbeatPort);
}

void EncodePreQosServerHandshake(uint16_t heartbeatPort, uint8_t* out) {
    out[fwz_pre_qos_server::kMark] = FWZ_HANDSHAKE_MARK;
    out[fwz_pre_qos_server::kForm] = 0;
    platform::StoreU16BigEndian(out + fwz_pre_qos_server::kPort, heartbeatPort);
}

void EncodeQosClientHandshake(const FwzQosClientHandshake& handshake, uint8_t* out) {
    namespace f = fwz_qos_client;
    // Clears all 152 bytes first because nothing below writes kPad or the 32-bit kZero field;
    // without this they would carry whatever the buffer held.
    std::memset(out, 0, f::kSize);
    out[f::kMark] = FWZ_HANDSHAKE_MARK;
    out[f::kForm] = 1;
    out[f::kLowest] = handshake.lowestVersion;
    out[f::kHighest] = handshake.highestVersion;
    platform::StoreU16(out + f::kHeartbeat, handshake.heartbeatUnits);
    out[f::kCount] = handshake.heartbeatCount;
    platform::StoreU16(out + f::kPing, handshake.pingInterval);
    platform::StoreU16(out + f::kAck, handshake.ackInterval);
    EncodeFlowSpec(handshake.sendFlow, out + f::kSendFlow);
    EncodeFlowSpec(handshake.recvFlow, out + f::kRecvFlow);
}

// Reads neither the mark nor the form, and needs 152 readable bytes; ReadQosClientHandshake checks
// all three beforehand.
FwzQosClientHandshake DecodeQosClientHandshake(const uint8_t* in) {
    namespace f = fwz_qos_client;
    FwzQosClientHandshake handshake;
    handshake.lowestVersion = in[f::kLowest];
    handshake.highestVersion = in[f::kHighest];
    handshake.heartbeatUnits = platform::LoadU16(in + f::kHeartbeat);
    handshake.heartbeatCount = in[f::kCount];
    handshake.pingInterval = platform::LoadU16(in + f::kPing);
    handshake.ackInterval = platform::LoadU16(in + f::kAck);
    handshake.sendFlow = DecodeFlowSpec(in + f::kSendFlow);
    handshake.recvFlow = DecodeFlowSpec(in + f::kRecvFlow);
    return handshake;
}

void EncodeQosServerHandshake(uint8_t version, const FwzFlowSpec& sendFlow, const FwzFlowSpec& recvFlow,
                              uint8_t* out) {
    namespace f = fwz_qos_server;
    // Zeroes the two padding bytes at offset 2, which no later line sets.
    std::memset(out, 0, f::kSize);
    out[f::kMark] = FWZ_HANDSHAKE_MARK;
    out[f::kVersion] = version;
    EncodeFlowSpec(sendFlow, out + f::kSendFlow);
    EncodeFlowSpec(recvFlow, out + f::kRecvFlow);
}

int FwzNegotiateVersion(uint8_t lowest, uint8_t highest, uint8_t* agreed) {
    // A range that passes has highest of at least 1, so the agreed version is always 1: 0 to 1 and
    // 1 to 5 both give 1, while 2 to 3 and 0 to 0 are rejected. On rejection *agreed is left
    // untouched.
    if (highest < lowest || lowest >= 2 || highest == 0) return 0;
    *agreed = highest > 1 ? 1 : highest;
    return 1;
}

uint16_t FwzHeartbeatUnits(uint16_t intervalMs) {
    // The division rounds down, so 250 ms becomes 2 units and anything under 100 ms becomes 0. The
    // no-heartbeat value is passed through undivided, or it would turn into an ordinary interval.
    return intervalMs == FWZ_NO_HEARTBEATS ? FWZ_NO_HEARTBEATS : static_cast<uint16_t>(intervalMs / 100);
}

uint16_t FwzHeartbeatFromUnits(uint16_t units) {
    if (units == FWZ_NO_HEARTBEATS) return FWZ_NO_HEARTBEATS;
    if (units == 0) return 100;  // a 0 ms interval would make the heartbeat thread send without pause
    uint32_t ms = static_cast<uint32_t>(units) * 100;
    // 655 units give 65500 ms exactly; 656 would give 65600, which wraps to 64 ms in 16 bits. The
    // cap also keeps a real interval from equalling the no-heartbeat value.
    return static_cast<uint16_t>(ms > 65500 ? 65500 : ms);
}

bool ReadPacketHeader(const uint8_t* cursor, const uint8_t* end, FwzPacketHeader* out,
                      FwzReadReporter* reporter) {
    // Only the 4 header bytes are checked; whether the body of header.length bytes has arrived is
    // left to the caller.
    if (!Has(cursor, end, fwz_header::kSize, FWZ_WSAEDISCON, "short packet header", reporter)) return false;
    *out = DecodePacketHeader(cursor);
    return true;
}

bool ReadClientHandshakeStart(const uint8_t* cursor, const uint8_t* end, bool* qosForm,
                              FwzReadReporter* reporter) {
    // Six bytes suffice for either form, because mark and form sit at the same offsets in both.
    if (!Has(cursor, end, fwz_pre_qos_client::kSize, FWZ_E_HANDSHAKE_TIMEOUT, "short client handshake",
             reporter))
        return false;
    if (cursor[fwz_pre_qos_client::kMark] != FWZ_HANDSHAKE_MARK)
        return Refuse(FWZ_E_INVALID_HANDSHAKE, "client handshake without its mark", reporter);
    *qosForm = cursor[fwz_pre_qos_client::kForm] != 0;
    return true;
}

bool ReadPreQosClientHandshake(const uint8_t* cursor, const uint8_t* end, uint16_t* heartbeatUnits,
                               uint16_t* heartbeatPort, FwzReadReporter* reporter) {
    bool qosForm = false;
    if (!ReadClientHandshakeStart(cursor, end, &qosForm, reporter)) return false;
    if (qosForm) return Refuse(FWZ_E_INVALID_HANDSHAKE, "not a pre-QoS client handshake", reporter);
    *heartbeatUnits = platform::LoadU16BigEndian(cursor + fwz_pre_qos_client::kHeartbeat);
    *heartbeatPort = platform::LoadU16BigEndian(cursor + fwz_pre_qos_client::kPort);
    return true;
}

bool ReadQosClientHandshake(const uint8_t* cursor, const uint8_t* end, FwzQosClientHandshake* out,
                            uint8_t* agreedVersion, FwzReadReporter* reporter) {
    bool qosForm = false;
    if (!ReadClientHandshakeStart(cursor, end, &qosForm, reporter)) return false;
    if (!qosForm) return Refuse(FWZ_E_INVALID_HANDSHAKE, "not a QoS-enabled client handshake", reporter);
    // The start check covered only 6 bytes, so the full 152 are checked before decoding. With 100
    // bytes the start passes and the refusal here carries FWZ_WSAEDISCON, not the timeout code
    // used for a short start.
    if (!Has(cursor, end, fwz_qos_client::kSize, FWZ_WSAEDISCON, "short QoS-enabled client handshake",
             reporter))
        return false;
    FwzQosClientHandshake handshake = DecodeQosClientHandshake(cursor);
    // Negotiation runs on a local copy, so *out is written only once the version range is
    // accepted.
    if (!FwzNegotiateVersion(handshake.lowestVersion, handshake.highestVersion, agreedVersion))
        return Refuse(FWZ_E_INVALID_HANDSHAKE, "no handshake version in common", reporter);
    *out = handshake;
    return true;
}

bool ReadPreQosServerHandshake(const uint8_t* cursor, const uint8_t* end, uint16_t* heartbeatPort,
                               FwzReadReporter* reporter) {
    if (!Has(cursor, end, fwz_pre_qos_server::kSize, FWZ_E_HANDSHAKE_TIMEOUT, "short server handshake",
             reporter))
        return false;
    if (cursor[fwz_pre_qos_server::kMark] != FWZ_HANDSHAKE_MARK || cursor[fwz_pre_qos_server::kForm] != 0)
        return Refuse(FWZ_E_INVALID_HANDSHAKE, "not a pre-QoS server handshake", reporter);
    *heartbeatPort = platform::LoadU16BigEndian(cursor + fwz_pre_qos_server::kPort);
    return true;
}

bool ReadQosServerHandshakeStart(const uint8_t* cursor, const uint8_t* end, FwzReadReporter* reporter) {
    if (!Has(cursor, end, fwz_qos_server::kSendFlow, FWZ_E_HANDSHAKE_TIMEOUT, "short server handshake",
             reporter))
        return false;
    // Offset 1 holds the form in a pre-QoS reply and the version in this one, so requiring 1 also
    // turns away a pre-QoS server, which sends 0.
    if (cursor[fwz_qos_server::kMark] != FWZ_HANDSHAKE_MARK || cursor[fwz_qos_server::kVersion] != 1)
        return Refuse(FWZ_E_INVALID_HANDSHAKE, "not a QoS-enabled server handshake", reporter);
    return true;
}

bool ReadQosServerHandshake(const uint8_t* cursor, const uint8_t* end, uint8_t* version,
                            FwzFlowSpec* serverSendFlow, FwzReadReporter* reporter) {
    // The length covers both flows, though only the server's send flow is decoded and handed back.
    if (!Has(cursor, end, fwz_qos_server::kSize, FWZ_WSAEDISCON, "short QoS-enabled server handshake",
             reporter))
        return false;
    if (cursor[fwz_qos_server::kMark] != FWZ_HANDSHAKE_MARK)
        return Refuse(FWZ_E_INVALID_HANDSHAKE, "server handshake without its mark", reporter);
    if (cursor[fwz_qos_server::kVersion] > 1)
        return Refuse(FWZ_E_INVALID_HANDSHAKE, "server selected an unknown version", reporter);
    *version = cursor[fwz_qos_server::kVersion];
    *serverSendFlow = DecodeFlowSpec(cursor + fwz_qos_server::kSendFlow);
    return true;
}

FwzPacketKind FwzClassifyPacket(const FwzPacketHeader& header, uint32_t bufferSize) {
    // Tested before the buffer size, so an RTT-class packet is never reported as kTooSmall,
    // however small the caller's buffer.
    if (header.packetClass == FWZ_RTT_CLASS) {
        return header.subtype == FWZ_RTT_SUBTYPE && header.length == kFwzRttRecordSize
                   ? FwzPacketKind::kRtt
                   : FwzPacketKind::kBadRtt;
    }
    // The buffer must have room for the header as well as the body: a length of 100 needs 104
    // bytes, and 103 gives kTooSmall. The sum is wider than 16 bits, so a length of 65535 gives
    // 65539 without wrapping.
    return bufferSize < static_cast<uint32_t>(header.length) + kFwzPacketHeaderSize ? FwzPacketKind::kTooSmall
                                                                                    : FwzPacketKind::kData;
}
