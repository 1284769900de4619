/*
 * Converts three control records between structs and little-endian bytes, one Encode and one
 * Decode overload per record. Encode trusts the caller to supply kSize writable bytes, while
 * Decode takes an end pointer and checks the range first.
 */
#include "messages/central/wzu/pd_control_messages.h"

#include <cstring>

#include "platform/byte_order.h"

namespace pd_control {
namespace {

// Null and reversed ranges are refused before the subtraction, whose negative result would become
// a huge size_t. A longer range passes, and the bytes beyond the record are ignored.
bool Fits(const uint8_t* p, const uint8_t* end, size_t size) {
    return p != nullptr && end != nullptr && end >= p && static_cast<size_t>(end - p) >= size;
}

}  // namespace

void Encode(const StartPDResp& m, uint8_t* out) {
    platform::StoreU16(out + StartPDResp::kPeripheralID, m.peripheralID);
    out[StartPDResp::kStatus] = m.status;
}

void Encode(const MaintModePeripheralClosedReq& m, uint8_t* out) {
    // The three stores cover bytes 0 to 7 only; without this, bytes 8 to 11 would keep whatever
    // the buffer held.
    std::memset(out, 0, MaintModePeripheralClosedReq::kSize);
    platform::StoreU16(out + MaintModePeripheralClosedReq::kPeripheralID, m.peripheralID);
    platform::StoreU16(out + MaintModePeripheralClosedReq::kClosed, m.closed);
    // The cast keeps the bit pattern, so -1 goes out as four FF bytes and Decode restores -1.
    platform::StoreU32(out + MaintModePeripheralClosedReq::kMRDID, static_cast<uint32_t>(m.mrdID));
}

void Encode(const MaintModePeripheralClosedResp& m, uint8_t* out) {
    platform::StoreU16(out + MaintModePeripheralClosedResp::kPeripheralID, m.peripheralID);
    platform::StoreU16(out + MaintModePeripheralClosedResp::kClosed, m.closed);
    platform::StoreU32(out + MaintModePeripheralClosedResp::kMRDID, static_cast<uint32_t>(m.mrdID));
}

bool Decode(const uint8_t* p, const uint8_t* end, StartPDResp* m) {
    // Returns before any assignment, so a refused record leaves *m as it was.
    if (!Fits(p, end, StartPDResp::kSize)) return false;
    m->peripheralID = platform::LoadU16(p + StartPDResp::kPeripheralID);
    m->status = p[StartPDResp::kStatus];
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, MaintModePeripheralClosedReq* m) {
    if (!Fits(p, end, MaintModePeripheralClosedReq::kSize)) return false;
    m->peripheralID = platform::LoadU16(p + MaintModePeripheralClosedReq::kPeripheralID);
    m->closed = platform::LoadU16(p + MaintModePeripheralClosedReq::kClosed);
    m->mrdID = static_cast<int32_t>(platform::LoadU32(p + MaintModePeripheralClosedReq::kMRDID));
    return true;
}

bool Decode(const uint8_t* p, const uint8_t* end, MaintModePeripheralClosedResp* m) {
    if (!Fits(p, end, MaintModePeripheralClosedResp::kSize)) return false;
    m->peripheralID = platform::LoadU16(p + MaintModePeripheralClosedResp::kPeripheralID);
    m->closed = platform::LoadU16(p + MaintModePeripheralClosedResp::kClosed);
    m->mrdID = static_cast<int32_t>(platform::LoadU32(p + MaintModePeripheralClosedResp::kMRDID));
    return true;
}

}  // namespace pd_control
