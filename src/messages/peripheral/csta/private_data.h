// Private-data areas of a CSTA image and the device-identifier helpers ("QVOLIB"). An area is a plain
// block: 32 bytes carried along untouched, the used length (uint16 at offset 32), then the data from
// offset 34. Area 1 of an image holds 1024 bytes (990 data bytes), area 2 and every free-standing area
// 2906 bytes (2872 data bytes). Every append advances the used length by its size rounded up to a
// multiple of 4, so data blocks start on 4-byte offsets; pad bytes are not written. Nothing keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"

inline constexpr size_t kPrivateDataHeaderSize = 34;
inline constexpr size_t kPrivateDataLengthOffset = 32;
inline constexpr size_t kPrivateArea1Size = 1024;
inline constexpr size_t kPrivateArea2Size = 2906;
inline constexpr size_t kPrivateArea1DataMax = kPrivateArea1Size - kPrivateDataHeaderSize;  // 990
inline constexpr size_t kPrivateArea2DataMax = kPrivateArea2Size - kPrivateDataHeaderSize;  // 2872

// Used length 0; the data stays as it was.
inline void InitPrivateData(uint8_t* area) {
    platform::StoreU16(area + kPrivateDataLengthOffset, 0);
}
inline uint16_t PrivateDataLength(const uint8_t* area) {
    return platform::LoadU16(area + kPrivateDataLengthOffset);
}
// Address of data byte `offset` (area + 34 + offset).
inline uint8_t* PrivateDataAt(uint8_t* area, size_t offset) {
    return area + kPrivateDataHeaderSize + offset;
}
inline const uint8_t* PrivateDataAt(const uint8_t* area, size_t offset) {
    return area + kPrivateDataHeaderSize + offset;
}
// `length` rounded up to a multiple of 4.
inline size_t RoundPrivateData(size_t length) {
    return (length + 3) & ~size_t{3};
}

// Copies `length` bytes behind the used data → the offset where they start (the old used length); the
// used length grows by `length` rounded up to 4 (never past the area's data: 990 bytes of area 1 may be
// used whole). `capacity` is the whole area's size (1024 or 2906): an append whose bytes would pass it is
// refused with -1 and changes nothing. A source that is already the end of
// the used data (a record built in place) is not copied, only counted.
int32_t AppendPrivateData(uint8_t* area, const void* source, size_t length, size_t capacity);
// The same, also giving the rounded size through `roundedLength` (may be null).
int32_t AppendPrivateDataEx(uint8_t* area, const void* source, size_t length, size_t capacity,
                            size_t* roundedLength);
// As the append without copying → the address of the reserved bytes (contents as they were), or null
// when the reservation would pass `capacity`.
uint8_t* ReservePrivateData(uint8_t* area, size_t length, size_t capacity);
// Copies `length` data bytes from `offset` → 1; 0 (nothing copied) when they do not lie within the used
// length.
int ReadPrivateData(const uint8_t* area, size_t offset, void* destination, size_t length);

// Switch data items that a QTF may place in area 1 with an event. A descriptor in the event's fixed part
// gives the items' total length and the offset (in area 1's data) of an index of three int32 data offsets:
// user-entered code, user-to-user data, look-ahead interflow (-1: absent). Each item starts with
// {uint16 tag; uint16 length}.
inline constexpr size_t kUserEnteredCodeItemSize = 38;     // tag 2
inline constexpr size_t kUserToUserDataItemSize = 144;     // tag 126
inline constexpr size_t kLookAheadInterflowItemSize = 48;  // tag 123
struct PrivateDataItemsDescriptor {
    int32_t totalLength = 0;
    int32_t indexOffset = 0;
};
// Zero-fills each given output, then, when the descriptor's length is above 0, copies each present item
// into its output. `image` is a whole CSTA image (area 1 at offset 1312). The index and every item must
// lie within area 1's used length: an entry outside it is traced and leaves its output zero; the result is
// then 0, else 1.
int ReadPrivateDataItems(const uint8_t* image, const PrivateDataItemsDescriptor& descriptor,
                         uint8_t* lookAheadInterflow, uint8_t* userEnteredCode, uint8_t* userToUserData);

// Ten call variables PV1 to PV10, 41 bytes each (at most 40 characters and a NUL).
inline constexpr size_t kCallVariableSize = 41;
inline constexpr size_t kCallVariableCount = 10;
inline constexpr size_t kCallVariablesSize = kCallVariableSize * kCallVariableCount;  // 410
// With a source: at most 40 characters of each and a NUL in the 41st byte; without: each field emptied.
void CopyCallVariables(uint8_t* destination, const uint8_t* source);

// Device identifiers instrument[.extension[.line]]: id at most 63 characters, instrument 63, extension
// 15, line 39. Each output may be null and receives a NUL-terminated text (64 bytes suffice).
// → 0; -1 id too long; -2 instrument too long; -3 extension too long; -4 line too long. A failure returns
// at once; outputs written before it stay.
int DisassembleDeviceID(const char* deviceId, char* instrument, char* extension, char* line, char* device);
// → 0 (an absent or empty instrument leaves the destination untouched; an absent, empty or
// instrument-equal extension ends the id); -1 no destination; -2 instrument too long; -4 extension too
// long; -5 extension does not fit; -6 line too long; -7 line does not fit. `destination` holds 64 bytes.
int AssembleDeviceID(const char* instrument, const char* extension, const char* line, char* destination);
