// What a VRU peripheral (client type 13) tells of a call offered to it, read from the data of the
// delivered event's private-data area: the service (int32 at 0), a user-to-user record (int16 type and
// int16 length at 4, text from 8), the ANI text at 140, the DID (int32 at 180) and the PTID text at 184.
// Every field is read bounded by its place in the layout and by the area's used length: a field past the
// used length is absent (service and DID -1, texts empty), a text without its terminator within its
// field is cut at the field. Nothing keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kVRUDeliveredService = 0;
inline constexpr size_t kVRUDeliveredUserToUser = 4;
inline constexpr size_t kVRUDeliveredUserToUserText = 8;
inline constexpr size_t kVRUDeliveredANI = 140;
inline constexpr size_t kVRUDeliveredDID = 180;
inline constexpr size_t kVRUDeliveredPTID = 184;
// The PTID text's field (its end is the end of the data the VRU sends).
inline constexpr size_t kVRUDeliveredPTIDField = 40;
inline constexpr size_t kVRUDeliveredSize = kVRUDeliveredPTID + kVRUDeliveredPTIDField;

struct VRUDeliveredData {
    int32_t service = -1;
    bool validUserToUser = false;  // the record passed ValidUserToUserInformation
    std::string userToUser;        // at most 131 characters
    std::string ani;
    int32_t did = -1;
    std::string ptid;  // kept only when it begins with 'P'
};

// The data of a private-data area (none: everything absent).
VRUDeliveredData ReadVRUDeliveredData(const uint8_t* area);
// The same from `length` bytes of data (fuzz targets and tests).
VRUDeliveredData ReadVRUDeliveredBytes(const uint8_t* data, size_t length);

// What a VRU tells of a call it originates, in the data of the originated event's private-data area: the
// service (int32 at 0), the user-to-user record at 4 as above, and the dialed digits (40 characters) at
// 140; read with the same bounds.
inline constexpr size_t kVRUOriginateDigitsDialed = 140;
inline constexpr size_t kVRUOriginateDigitsDialedField = 40;

struct VRUOriginateData {
    int32_t service = -1;
    bool validUserToUser = false;
    std::string userToUser;  // at most 131 characters
    std::string digitsDialed;
};

VRUOriginateData ReadVRUOriginateData(const uint8_t* area);
VRUOriginateData ReadVRUOriginateBytes(const uint8_t* data, size_t length);

// The service a VRU names for a call it diverts: the int32 at 0 of the diverted event's private-data area
// (-1 when the area holds no such field or there is none).
int32_t ReadVRUDivertedService(const uint8_t* area);
