// The VXRT wire codec: converts one message between its internal layout (header and body, vxrt_layout.h)
// and the packed form that crosses XRB class 136 to the router. The process works at revision 0x1261;
// seventeen types keep the layouts of older revisions too, chosen by the revision in the internal header
// (the encoder's input, the decoder's output header as the caller set it): per type a ladder of minimum
// revisions, newest first, the first one the revision reaches selecting the layout, below all of them
// (or 0xFFFF) the oldest. Older layouts read into and write from the same internal body. Each type's
// layout is written once as a list of wire items, which the encoder and the decoder both walk:
//   uint8/uint16/uint32: the low 1, 2 or 4 bytes of the field (decoded: uint8 zero-extended, uint16
//   sign-extended); text(w): the characters up to the first NUL, at most w - 1, and one NUL; text4(w):
//   text(w) padded with zeros to a multiple of 4 (counted from the message start); align; call-id set (36
//   bytes); short call id (8); media specifier; ECC block (uint16 length, then the bytes); counted lists;
//   below 0x700 (0x201 for BLIND_TRANSFER_CONF) the old call-id set: four uint16, five uint32, text4(4).
// Wire header: uint16 type, uint16 RCID, uint16 PID, and for dialogue types int32 DID, int32 DIDRelSeqNo.
//
// Both directions check every item against the room they have: an encoder without room, a decoder that
// would read past the received bytes, a count above its list's capacity and an ECC block over 2000
// bytes are refused (reported, nothing usable produced). The wire bytes are written and read through the
// cursor of a WZUMsg, the byte primitives the WZU peripheral-data messages use. Main thread; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "messages/central/vxrt/vxrt_msg.h"
#include "messages/central/vxrt/vxrt_wrap.h"

namespace vxrt {

// Room for any internal message: the header and the largest body with its tail.
inline constexpr size_t kInternalBufferSize = kHeaderSize + kMaxBodySize;

// X(constant, code, text)
#define VXRT_WIRE_REFUSAL_LIST(X)                                       \
    X(kVXRTWireUnknownType, 20, "type without a wire layout")           \
    X(kVXRTWireNoRoom, 21, "output buffer too small for the wire form") \
    X(kVXRTWireShort, 22, "wire form shorter than its layout")          \
    X(kVXRTWireLength, 23, "wire form of length 0 or above 65536")      \
    X(kVXRTWireCount, 24, "count above the capacity of its list")       \
    X(kVXRTWireECC, 25, "expanded call context block over 2000 bytes")  \
    X(kVXRTWireInternal, 26, "internal message shorter than its type's body")

#define VXRT_WIRE_REFUSAL_CONSTANT(name, code, text) inline constexpr uint32_t name = code;
VXRT_WIRE_REFUSAL_LIST(VXRT_WIRE_REFUSAL_CONSTANT)
#undef VXRT_WIRE_REFUSAL_CONSTANT

#define VXRT_WIRE_REFUSAL_ENTRY(name, code, text) {code, #name, text},
inline constexpr platform::ErrorInfo kVXRTWireRefusals[] = {VXRT_WIRE_REFUSAL_LIST(VXRT_WIRE_REFUSAL_ENTRY)};
#undef VXRT_WIRE_REFUSAL_ENTRY

// Writes the wire form of an internal message (internalLength bytes: header, body and, for VRU_CONNECT
// and SERVICE_UPDATE, the agent-service tail) into out. Returns the bytes written, or 0 after a refusal.
size_t EncodeWZUMsg(const uint8_t* internal, size_t internalLength, uint8_t* out, size_t capacity,
                    VXRTReporter& reporter = DefaultVXRTReporter());
// The same for a message object (its header and CopyBody).
size_t EncodeWZUMsg(const VXRTBaseMSG& msg, uint8_t* out, size_t capacity,
                    VXRTReporter& reporter = DefaultVXRTReporter());

// Reads length wire bytes into internal (capacity bytes, kInternalBufferSize at most needed): the type
// into the header, the fields into the body; fields the layout does not carry keep what internal held.
// The caller sets the header's revision. True when the whole layout was read; on a refusal the
// header's type is 0 and the message must be dropped.
bool DecodeWZUMsg(const uint8_t* wire, size_t length, uint8_t* internal, size_t capacity,
                  VXRTReporter& reporter = DefaultVXRTReporter());

}  // namespace vxrt
