// The WZU routing-client (RC) message codec: 16 message types between a routing client and the router,
// converted between their internal form and the packed wire form. Nothing in the process exchanges RC
// messages today (the routing client speaks VXRT); the codec completes the WZU interface's message sets.
//
// Internal form: the 8-byte header {int32 type; uint16 revision; uint16 0}, then the body, fields named by
// their body offset (kRCBodySize bytes hold every layout). Wire form: the type as uint16, then the body
// items, little-endian: uint8, uint16, uint32 (the low bytes of a field as wide as the item in memory);
// text4(w): at most w - 1 characters, a NUL, zero padding to a multiple of 4 from the message start; align.
// Types 8, 9, 14 and 16 change their layout at revision 0x106, type 11 at 0x109. CALL_REROUTE_REQ (10)
// goes out as a CALL_ROUTE_REQ (type code 8); CALL_TRANSFER_RESP (12) has the layout of CALL_ROUTE_RESP.
//
// Every item is checked against the room: an encoder without room or with an internal form shorter than
// the layout, and a decoder that would read past the received bytes, refuse (reported; 0 bytes written,
// or output type 0). CALL_PREROUTE_IND (13), and RELEASE_TRANSLATION_ROUTE_IND (16) from revision 0x106,
// are obsolete: encoding one is a caller's misuse and ends the process; a received one is traced and
// decodes to type 0. Main thread; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "messages/central/coding/wzu_cursor.h"

namespace wzu_rc {

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kRCBodySize = 572;
inline constexpr size_t kInternalSize = kHeaderSize + kRCBodySize;

enum WZURCType : int32_t {
    CONFIGURE_RC_REQ = 1,
    CONFIGURE_RC_RESP = 2,
    CONFIGURE_RC_UPDATE_IND = 3,
    START_RC_REQ = 4,
    START_RC_RESP = 5,
    STOP_RC_REQ = 6,
    STOP_RC_RESP = 7,
    CALL_ROUTE_REQ = 8,
    CALL_ROUTE_RESP = 9,
    CALL_REROUTE_REQ = 10,
    CALL_TRANSFER_REQ = 11,
    CALL_TRANSFER_RESP = 12,
    CALL_PREROUTE_IND = 13,
    CALL_METERS_IND = 14,
    RC_MESSAGE_ERROR_IND = 15,
    RELEASE_TRANSLATION_ROUTE_IND = 16,
};
inline constexpr int32_t kFirstRCType = 1;
inline constexpr int32_t kLastRCType = 16;
// The revision from which types 8, 9, 14 and 16 take their newer layout, and type 11's.
inline constexpr uint16_t kRCRevision16 = 0x106;
inline constexpr uint16_t kRCRevision19 = 0x109;

// Writes the wire form of an internal message (internalLength bytes: header and body) into out. Returns
// the bytes written; 0 for a type outside 1 to 16 or after a refusal.
size_t EncodeWZURCMsg(const uint8_t* internal, size_t internalLength, uint8_t* out, size_t capacity,
                      WZUReporter& reporter = DefaultWZUReporter());

// Reads length received bytes into internal (capacity bytes; kInternalSize hold any layout): the type
// (sign-extended) into the header, the items into the body. The caller sets the header's revision before
// the call. The output type is 0 when nothing was decoded: length 0 or above 65536, bytes missing, an
// obsolete type. A type outside 1 to 16 is stored and nothing more is read.
void DecodeWZURCMsg(const uint8_t* wire, size_t length, uint8_t* internal, size_t capacity,
                    WZUReporter& reporter = DefaultWZUReporter());

// The wire layout chosen for a type at a revision, as a name for traces and tests ("" for none).
const char* WZURCLayoutName(int32_t type, uint16_t revision);

}  // namespace wzu_rc
