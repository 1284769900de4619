/*
 * Converts WZU RC messages between an internal form with fixed offsets and the wire form. Each
 * message body is described by a table of items; Select chooses the table from type and revision,
 * and Walk follows it in either direction, so encoding and decoding share one description. The
 * internal header holds the type in its first four bytes and the revision in the next two, and the
 * caller has to supply the revision even before decoding, because the choice of layout depends on
 * it. A refused message shows as length 0 from the encoder and as type 0 from the decoder.
 */
#include "messages/central/rc/wzu_rc_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "foundation/lnq/lnq_trace.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "platform/byte_order.h"

namespace wzu_rc {
namespace {

// Align acts on the wire position only and touches no body byte; the other kinds move data.
enum class I : uint8_t { U8, U16, U32, Text4, Align };

// One step of a layout. Offsets count from the end of the header, and repeat r lies at offset + r
// * stride. T4(160, 40, 10), for example, covers ten texts at 160, 200 and so on up to 520.
struct Item {
    I kind;
    uint16_t offset = 0;
    uint16_t width = 0;  // text width
    uint16_t repeat = 1;
    uint16_t stride = 0;  // body distance between repeats
};

constexpr Item U8(uint16_t o) {
    return {I::U8, o};
}
constexpr Item U16(uint16_t o) {
    return {I::U16, o};
}
// The stride of 4 puts repeated values side by side: U32(8, 8) covers body bytes 8 to 39.
constexpr Item U32(uint16_t o, uint16_t n = 1) {
    return {I::U32, o, 0, n, 4};
}
constexpr Item T4(uint16_t o, uint16_t w, uint16_t n = 1) {
    return {I::Text4, o, w, n, w};
}
constexpr Item Align() {
    return {I::Align};
}

// In all these tables the order of the items is the order on the wire, while the offsets say where
// a field lies in the body. Reordering items changes the wire format even if every offset stays
// the same. Body bytes that no item names, such as 2 and 3 here, are neither sent nor set by
// decoding.
constexpr Item kConfigureReq[] = {U16(0), U16(4)};
constexpr Item kConfigureResp[] = {U16(0),  U16(4),  U16(8),     U16(12),    U16(16),
                                   U16(20), U16(24), T4(28, 32), T4(60, 256)};
constexpr Item kConfigureUpdate[] = {U16(0), U16(4), U16(8), U16(12), T4(16, 32), T4(48, 256)};
constexpr Item kOneU16[] = {U16(0)};
constexpr Item kStartResp[] = {U16(0), U8(4)};
constexpr Item kRouteReq[] = {U16(0),  U32(4),  U32(8),  T4(12, 40), T4(52, 40), T4(92, 40), U32(132),
                              U8(136), U8(137), U8(140), Align(),    T4(146, 8), U32(156),   T4(160, 40, 10)};
constexpr Item kRouteReqOld[] = {U16(0),   U32(4),  U32(8),  T4(12, 40), T4(52, 40), T4(92, 40),
                                 U32(132), U8(136), U8(137), Align(),    T4(140, 8), T4(148, 40, 5)};
// The value at 28 travels before the single bytes at 20 and 24, so the items must not be sorted by
// offset.
constexpr Item kRouteResp[] = {U16(0),  U32(4), U32(8), U32(12),    U32(16),
                               U32(28), U8(20), U8(24), T4(32, 48), T4(80, 40, 11)};
// Against the newer layout the field at 16 is two bytes wide, the value at 28 is absent, the texts
// therefore start 4 bytes earlier, and 6 trailing texts replace 11.
constexpr Item kRouteRespOld[] = {U16(0), U32(4), U32(8),     U32(12),      U16(16),
                                  U8(20), U8(24), T4(28, 48), T4(76, 40, 6)};
constexpr Item kTransferReq[] = {U16(0),     U32(4),     U32(8),      U32(12),  U32(16),        U32(20),
                                 T4(24, 40), T4(64, 40), T4(104, 40), U32(144), U8(148),        U8(149),
                                 U8(152),    Align(),    T4(158, 8),  U32(168), T4(172, 40, 10)};
constexpr Item kTransferReqOld[] = {U16(0),     U32(4),      U32(8),   U32(12),        U32(16), T4(20, 40),
                                    T4(60, 40), T4(100, 40), U32(140), U8(144),        U8(145), U8(148),
                                    Align(),    T4(154, 8),  U32(164), T4(168, 40, 10)};
// The values at 120 and 124 come before the twenty at 40 to 119 on the wire, although they follow
// them in the body.
constexpr Item kMeters[] = {U16(0), U16(4), U32(8, 8), U32(120), U32(124), U32(40, 20)};
constexpr Item kMetersOld[] = {U16(0), U16(4), U32(8, 8), U32(40, 20)};
constexpr Item kReleaseRoute[] = {U16(0), U32(4), U16(8)};

struct Layout {
    const char* name;
    std::span<const Item> items;
    // Differs from the requested type only for CALL_REROUTE_REQ. The encoder alone uses it.
    int32_t wireType;  // the type code written
};

// None is a type without a layout here, Obsolete one that is known but no longer permitted at this
// revision. The encoder and the decoder treat the two differently.
enum class Choice : uint8_t { None, Layout, Obsolete };

struct Selected {
    Choice choice = Choice::None;
    Layout layout{"", {}, 0};
    const char* obsolete = nullptr;
};

constexpr const char* kPrerouteObsolete = "CALL_PREROUTE_IND obsolete in WZU RC Rev 1.6";
constexpr const char* kReleaseObsolete = "RELEASE_TRANSLATION_ROUTE_IND obsolete in WZU RC Rev 1.6";

// The layout of a type at a revision: one row per type, newer and older layout where it has two.
Selected Select(int32_t type, uint16_t revision) {
    const bool from16 = WZUCursor::IsRevisionAtLeast(kRCRevision16, revision);
    const bool from19 = WZUCursor::IsRevisionAtLeast(kRCRevision19, revision);
    // A wireType of 0 stands for the type itself, so only a type sent under another code has to
    // pass one.
    auto pick = [type](const char* name, std::span<const Item> items, int32_t wireType = 0) {
        return Selected{Choice::Layout, {name, items, wireType != 0 ? wireType : type}, nullptr};
    };
    switch (type) {
        case CONFIGURE_RC_REQ:
        case RC_MESSAGE_ERROR_IND:
            return pick("two uint16", kConfigureReq);
        case CONFIGURE_RC_RESP:
            return pick("configure resp", kConfigureResp);
        case CONFIGURE_RC_UPDATE_IND:
            return pick("configure update", kConfigureUpdate);
        case START_RC_REQ:
        case STOP_RC_REQ:
        case STOP_RC_RESP:
            return pick("one uint16", kOneU16);
        case START_RC_RESP:
            return pick("start resp", kStartResp);
        case CALL_ROUTE_REQ:
            return from16 ? pick("route req", kRouteReq) : pick("route req below 0x106", kRouteReqOld);
        case CALL_REROUTE_REQ:
            // Sent under the code of CALL_ROUTE_REQ, so a receiver decodes it as that type and
            // cannot tell that it was a reroute.
            return pick("route req", kRouteReq, CALL_ROUTE_REQ);
        case CALL_ROUTE_RESP:
            return from16 ? pick("route resp", kRouteResp) : pick("route resp below 0x106", kRouteRespOld);
        case CALL_TRANSFER_RESP:
            return pick("route resp", kRouteResp);
        case CALL_TRANSFER_REQ:
            return from19 ? pick("transfer req", kTransferReq)
                          : pick("transfer req below 0x109", kTransferReqOld);
        case CALL_PREROUTE_IND:
            return {Choice::Obsolete, {"", {}, 0}, kPrerouteObsolete};
        case CALL_METERS_IND:
            return from16 ? pick("meters", kMeters) : pick("meters below 0x106", kMetersOld);
        case RELEASE_TRANSLATION_ROUTE_IND:
            // Obsolete only from revision 0x106 on; older revisions still have a layout, unlike
            // CALL_PREROUTE_IND, which is refused at every revision.
            if (from16) return {Choice::Obsolete, {"", {}, 0}, kReleaseObsolete};
            return pick("release route below 0x106", kReleaseRoute);
        default:
            return {};
    }
}

// Meant for the numeric kinds only: Walk handles Text4 and Align before it asks for a width.
size_t Width(I kind) {
    return kind == I::U8 ? 1 : kind == I::U16 ? 2 : 4;
}

// One walk over a layout; the first refusal ends it.
template <bool kEncoding>
bool Walk(WZUCursor& cursor, uint8_t* body, size_t bodyLength, std::span<const Item> items) {
    // Nothing is rolled back on a refusal: fields already moved stay in the output or the body, so
    // callers must go by the reported result and not by the buffer.
    for (const Item& item : items) {
        if (item.kind == I::Align) {
            if (!cursor.Align(4)) return false;
            continue;
        }
        for (uint16_t r = 0; r < item.repeat; ++r) {
            const size_t at = item.offset + static_cast<size_t>(r) * item.stride;
            if (item.kind == I::Text4) {
                // The internal body has to hold the whole field, or the walk stops before the
                // cursor moves. For T4(160, 40, 10) the last repeat starts at 520, so a body below
                // 560 bytes is refused.
                if (at + item.width > bodyLength) return false;
                if constexpr (kEncoding) {
                    if (!cursor.WriteTextAligned(reinterpret_cast<const char*>(body + at), item.width))
                        return false;
                } else {
                    // Only a negative result counts as a refusal; the other results are not used.
                    if (cursor.ReadTextAligned(reinterpret_cast<char*>(body + at), item.width) < 0)
                        return false;
                }
                continue;
            }
            const size_t width = Width(item.kind);
            if (at + width > bodyLength) return false;
            bool done;
            if constexpr (kEncoding) {
                done = width == 1   ? cursor.WriteByte(body[at])
                       : width == 2 ? cursor.WriteShort(platform::LoadU16(body + at))
                                    : cursor.WriteLong(platform::LoadU32(body + at));
            } else if (width == 1) {
                done = cursor.ReadByte(body + at);
            } else if (width == 2) {
                uint16_t v;
                done = cursor.ReadShort(&v);
                platform::StoreU16(body + at, v);
            } else {
                uint32_t v;
                done = cursor.ReadLong(&v);
                platform::StoreU32(body + at, v);
            }
            if (!done) return false;
        }
    }
    return true;
}

// The format has to take %s, %d and %zu in exactly this order, as the arguments are fixed here.
// Text beyond 159 characters is cut.
void Refuse(WZUReporter& reporter, const char* format, int32_t type, size_t length) {
    char text[160];
    std::snprintf(text, sizeof text, format, WZURCMsgName(type), type, length);
    reporter.Refused(text);
}

}  // namespace

size_t EncodeWZURCMsg(const uint8_t* internal, size_t internalLength, uint8_t* out, size_t capacity,
                      WZUReporter& reporter) {
    if (internal == nullptr || internalLength < kHeaderSize) return 0;
    const int32_t type = static_cast<int32_t>(platform::LoadU32(internal));
    const uint16_t revision = platform::LoadU16(internal + 4);
    const Selected selected = Select(type, revision);
    // An obsolete type ends the process here, after the trace, whereas the decoder merely reports
    // it. Callers must not pass such a type for the given revision.
    if (selected.choice == Choice::Obsolete) {
        LNQFailMessage("%s", selected.obsolete);
        std::abort();
    }
    // Returns 0 without a report, unlike a message that does not fit.
    if (selected.choice == Choice::None) return 0;
    WZUCursor cursor;
    // A null output is attached with no room at all, and a capacity beyond 32 bits is capped
    // because the cursor takes a 32-bit size.
    cursor.AttachForWriting(
        out, out != nullptr ? static_cast<uint32_t>(std::min<size_t>(capacity, UINT32_MAX)) : 0);
    // The body is read in place; the walk only loads from it.
    uint8_t* body = const_cast<uint8_t*>(internal) + kHeaderSize;
    if (!cursor.WriteShort(static_cast<uint16_t>(selected.layout.wireType)) ||
        !Walk<true>(cursor, body, internalLength - kHeaderSize, selected.layout.items)) {
        Refuse(reporter,
               "EncodeWZURCMsg: %s (%d) does not fit: internal form of %zu bytes or output too small", type,
               internalLength);
        return 0;
    }
    return cursor.Offset();
}

void DecodeWZURCMsg(const uint8_t* wire, size_t length, uint8_t* internal, size_t capacity,
                    WZUReporter& reporter) {
    if (internal == nullptr || capacity < kHeaderSize) return;
    // The type is cleared first and stored only at the very end, so a non-zero type tells the
    // caller that decoding ran through. Only the first four bytes are written, which keeps the
    // caller's revision at offset 4 intact for Select.
    platform::StoreU32(internal, 0);
    // A length of 1 passes this check and is refused below, when the two-byte type cannot be read.
    if (wire == nullptr || length < 1 || length > 65536) {
        Refuse(reporter, "DecodeWZURCMsg: %s (%d) of length %zu refused", 0, length);
        return;
    }
    WZUCursor cursor;
    cursor.AttachForReading(wire, static_cast<uint32_t>(length));
    uint16_t raw = 0;
    if (!cursor.ReadShort(&raw)) {
        Refuse(reporter, "DecodeWZURCMsg: %s (%d) of length %zu refused", 0, length);
        return;
    }
    // The wire code is taken as signed, so 0xFFFF becomes -1 and not 65535.
    const int32_t type = static_cast<int16_t>(raw);
    const uint16_t revision = platform::LoadU16(internal + 4);
    const Selected selected = Select(type, revision);
    if (selected.choice == Choice::Obsolete) {
        reporter.Refused(selected.obsolete);
        return;
    }
    // A type without a layout skips the walk and is not refused: its type is still stored below,
    // with the body left as the caller passed it.
    if (selected.choice == Choice::Layout &&
        !Walk<false>(cursor, internal + kHeaderSize, capacity - kHeaderSize, selected.layout.items)) {
        Refuse(reporter, "DecodeWZURCMsg: %s (%d) shorter than its layout: %zu bytes", type, length);
        return;
    }
    platform::StoreU32(internal, static_cast<uint32_t>(type));
}

// Gives an empty name both for unknown types and for those obsolete at the revision.
const char* WZURCLayoutName(int32_t type, uint16_t revision) {
    return Select(type, revision).layout.name;
}

}  // namespace wzu_rc
