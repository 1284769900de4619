/*
 * Decodes the private data a VRU sends with delivered, originated and diverted events. The area
 * readers return the absent result for a null area; otherwise they pass the start of the data and
 * its clamped used length to a byte reader, or straight to Long. Both byte readers share Long,
 * Text and UserToUser, which check their offsets against that length, so no field depends on
 * another having been read.
 */
#include "events/dispatch/vru_delivered_data.h"

#include <algorithm>
#include <cstring>

#include "events/dispatch/csta_lookups.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

namespace {

int32_t Long(const uint8_t* data, size_t length, size_t at) {
    // With 150 bytes, the DID at 180 would need 184 and gives -1. A stored -1 reads the same as an
    // absent field.
    if (at + 4 > length) return -1;
    return static_cast<int32_t>(platform::LoadU32(data + at));
}

// The text of a field [at, end) within the data, cut at its terminator or at the field's end.
std::string Text(const uint8_t* data, size_t length, size_t at, size_t end) {
    // Must come before the subtraction below, which would wrap for a start past the data. The ANI
    // (140 to 180) with 150 bytes gets a field of 10.
    if (at >= length) return {};
    const size_t field = std::min(end, length) - at;
    const char* text = reinterpret_cast<const char*>(data + at);
    return std::string(text, strnlen(text, field));
}

// The user-to-user record at 4 (its text up to the field at 140) → whether it passed the check.
bool UserToUser(const uint8_t* data, size_t length, std::string* text) {
    if (length <= kVRUDeliveredUserToUser) return false;
    const size_t available = std::min(length, kVRUDeliveredANI) - kVRUDeliveredUserToUser;
    if (!ValidUserToUserInformation(data + kVRUDeliveredUserToUser, available)) return false;
    *text = Text(data, length, kVRUDeliveredUserToUserText, kVRUDeliveredANI);
    // The text field runs from 8 to 140, which is 132 bytes, so 131 characters leave room for a
    // terminator.
    if (text->size() > 131) text->resize(131);
    return true;
}

size_t UsedLength(const uint8_t* area) {
    // Limits the length the area states to what its data part can hold.
    return std::min<size_t>(PrivateDataLength(area), kPrivateArea2DataMax);
}

}  // namespace

VRUDeliveredData ReadVRUDeliveredBytes(const uint8_t* data, size_t length) {
    VRUDeliveredData result;
    if (data == nullptr) return result;
    result.service = Long(data, length, kVRUDeliveredService);
    result.validUserToUser = UserToUser(data, length, &result.userToUser);
    result.ani = Text(data, length, kVRUDeliveredANI, kVRUDeliveredDID);
    result.did = Long(data, length, kVRUDeliveredDID);
    std::string ptid = Text(data, length, kVRUDeliveredPTID, kVRUDeliveredSize);
    if (!ptid.empty() && ptid[0] == 'P') result.ptid = std::move(ptid);
    return result;
}

VRUDeliveredData ReadVRUDeliveredData(const uint8_t* area) {
    if (area == nullptr) return {};
    return ReadVRUDeliveredBytes(PrivateDataAt(area, 0), UsedLength(area));
}

VRUOriginateData ReadVRUOriginateBytes(const uint8_t* data, size_t length) {
    VRUOriginateData result;
    if (data == nullptr) return result;
    result.service = Long(data, length, kVRUDeliveredService);
    result.validUserToUser = UserToUser(data, length, &result.userToUser);
    result.digitsDialed = Text(data, length, kVRUOriginateDigitsDialed,
                               kVRUOriginateDigitsDialed + kVRUOriginateDigitsDialedField);
    return result;
}

VRUOriginateData ReadVRUOriginateData(const uint8_t* area) {
    if (area == nullptr) return {};
    return ReadVRUOriginateBytes(PrivateDataAt(area, 0), UsedLength(area));
}

int32_t ReadVRUDivertedService(const uint8_t* area) {
    if (area == nullptr) return -1;
    return Long(PrivateDataAt(area, 0), UsedLength(area), kVRUDeliveredService);
}
