// The LNQ event record format (version 6, at most 2088 bytes; the older version 5; the forwarded copy)
// and the readers of a record. Lowest part of the LNQ library besides its state: it calls nothing else.
//
// Record layout, little-endian, offsets from the record start:
//   0 u32 record length (36 + data length + final padding + 4)   4 u8 version 6
//   5 u8 system type   6 u8 system id   7 u8 error kind   8 u32 error code
//  12 i32 XRB virtual time (-1 when not registered)   16 u32 message id (product base included)
//  20 u64 file time of building (UTC)   28 u16 data length (bytes from 36 to the end of the user data)
//  30 u16 user data length   32 u8 integer count   33 u8 string count   34 u8 side letter
//  35 u8 flags (0x80 show on the console, 0x01 forwarded while XRB is synchronised)
//  36.. data area: process name, computer name, integers as "%d" texts, strings (each NUL-terminated,
//       written only while space remains before offset 2083), zero bytes to a multiple of 4, user data
//       (ending at offset 2084 at the latest); then zero bytes to a multiple of 4 and the length again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/lnq/lnq_state.h"
#include "platform/byte_order.h"

inline constexpr size_t kLnqRecordMaxSize = 2088;
inline constexpr size_t kLnqRecordHeaderSize = 36;
inline constexpr uint8_t kLnqRecordVersion = 6;
inline constexpr uint8_t kLnqRecordVersion5 = 5;
inline constexpr size_t kLnqDataAreaLimit = 2083;  // items start only before this offset
inline constexpr size_t kLnqUserDataEndLimit = 2084;
inline constexpr size_t kLnqStringArgMaxChars = 259;

// Field offsets of a version 6 record.
namespace lnq_record {
inline constexpr size_t kLength = 0;
inline constexpr size_t kVersion = 4;
inline constexpr size_t kSystemType = 5;
inline constexpr size_t kSystemId = 6;
inline constexpr size_t kErrorKind = 7;
inline constexpr size_t kErrorCode = 8;
inline constexpr size_t kVirtualTime = 12;
inline constexpr size_t kMessageId = 16;
inline constexpr size_t kTime = 20;
inline constexpr size_t kDataLength = 28;
inline constexpr size_t kUserDataLength = 30;
inline constexpr size_t kIntegerCount = 32;
inline constexpr size_t kStringCount = 33;
inline constexpr size_t kSideLetter = 34;
inline constexpr size_t kFlags = 35;
inline constexpr size_t kData = 36;
inline constexpr uint8_t kFlagDisplay = 0x80;
inline constexpr uint8_t kFlagSynchronized = 0x01;
// The trailing copy of the length takes the last 4 bytes of the record.
inline constexpr size_t kTrailerSize = 4;
}  // namespace lnq_record
static_assert(lnq_record::kFlags + 1 == lnq_record::kData && lnq_record::kData == kLnqRecordHeaderSize,
              "the fixed part of a version 6 record is 36 bytes");
static_assert(lnq_record::kTime + 8 == lnq_record::kDataLength, "the file time is 8 bytes");

// Version 5 record, offsets from its version byte (which sits where offset 4 of a version 6 record
// does). Every field has its version 6 counterpart; the time is signed seconds since 1970 (UTC).
namespace lnq_record_v5 {
inline constexpr size_t kVersion = 0;
inline constexpr size_t kSystemType = 1;
inline constexpr size_t kSystemId = 2;
inline constexpr size_t kErrorKind = 3;
inline constexpr size_t kErrorCode = 4;
inline constexpr size_t kVirtualTime = 8;
inline constexpr size_t kTime = 12;
inline constexpr size_t kMessageId = 16;
inline constexpr size_t kDataLength = 20;
inline constexpr size_t kUserDataLength = 22;
inline constexpr size_t kIntegerCount = 24;
inline constexpr size_t kStringCount = 25;
inline constexpr size_t kSideLetter = 26;
inline constexpr size_t kFlags = 27;
inline constexpr size_t kData = 28;
// At most this many data bytes are taken over into the version 6 record.
inline constexpr size_t kMaxDataCopied = 2048;
}  // namespace lnq_record_v5
static_assert(lnq_record_v5::kFlags + 1 == lnq_record_v5::kData,
              "the fixed part of a version 5 record is 28 bytes");
static_assert(lnq_record_v5::kData + lnq_record::kVersion + lnq_record_v5::kMaxDataCopied +
                      lnq_record::kTrailerSize <=
                  kLnqRecordMaxSize,
              "a converted version 5 record fits a version 6 record");

// Forwarded copy: XRB class 128, type 1. The body is the 8-byte sub-header of messages of class 128 and
// above, then the record from its version byte (offset 4) for 32 + data length bytes: the leading length,
// the final padding and the trailing length are not sent. Body length = data length + 40.
inline constexpr uint8_t kLnqForwardClass = 128;
inline constexpr uint8_t kLnqForwardType = 1;
namespace lnq_forward {
inline constexpr size_t kSourceSystemId = 0;       // u8: the process's system id
inline constexpr size_t kDestinationSystemId = 1;  // u8: 0
inline constexpr size_t kPriority = 2;             // u8: 0 (low)
inline constexpr size_t kReserved8 = 3;            // u8: 0
inline constexpr size_t kReserved32 = 4;           // u32: 0
inline constexpr size_t kRecord = 8;               // the record from its version byte
inline constexpr size_t kRecordFixedBytes = kLnqRecordHeaderSize - lnq_record::kVersion;  // 32
// Body offsets of the fields the relay checks.
inline constexpr size_t kVersionByte = kRecord;
inline constexpr size_t kDataLength = kRecord + lnq_record::kDataLength - lnq_record::kVersion;
inline constexpr size_t kFlags = kRecord + lnq_record::kFlags - lnq_record::kVersion;
}  // namespace lnq_forward
inline constexpr size_t kLnqForwardSubHeaderSize = lnq_forward::kRecord;
// Body length without the data area.
inline constexpr size_t kLnqForwardFixedSize = lnq_forward::kRecord + lnq_forward::kRecordFixedBytes;
static_assert(lnq_forward::kReserved32 + 4 == lnq_forward::kRecord, "the sub-header is 8 bytes");
static_assert(kLnqForwardFixedSize == 40, "a forwarded event is data length + 40 bytes");
static_assert(lnq_forward::kDataLength == 32, "the relay reads the data length at body offset 32");

// Library message ids of the print calls (product base 0).
inline constexpr uint32_t kLnqTraceMessageId = 0x21010003;       // every trace line, severity 0
inline constexpr uint32_t kLnqDefaultFailId = 0xE101C003;        // the fail calls unless replaced
inline constexpr uint32_t kLnqErrorMessageId = 0xE101C006;       // LNQErrorMessage
inline constexpr uint32_t kLnqFormatFaultId = 0x2101C004;        // an argument could not be formatted
inline constexpr uint32_t kLnqFormatFaultNestedId = 0x2101C005;  // not even the format could be read

// Error kinds attached to an event.
inline constexpr int32_t kLnqErrorNone = 0;
inline constexpr int32_t kLnqErrorApi = 1;    // the thread's last system error
inline constexpr int32_t kLnqErrorErrno = 2;  // C run-time errno
inline constexpr int32_t kLnqErrorFwz = 3;
inline constexpr int32_t kLnqErrorXrb = 4;
inline constexpr int32_t kLnqErrorObz = 6;

// Trace mask bits the LNQ library tests itself.
inline constexpr uint32_t kLnqTraceInternals = 0x10000000;
inline constexpr uint32_t kLnqTraceRelayErrors = 0x200000;
inline constexpr uint32_t kLnqTraceRelayMessages = 0x400000;

// Trace lines: at most this many characters formatted, cut into five arguments of this length.
inline constexpr size_t kLnqTraceLineMax = 2048;
inline constexpr size_t kLnqTraceLinePiece = 239;

// Library event ids reported by the core.
inline constexpr uint32_t kLnqProcessStartedId = 0x61010002;
inline constexpr uint32_t kLnqWriterThreadStartedId = 0x21010004;
inline constexpr uint32_t kLnqWriterDelayId = 0xE101C007;

// An owned record buffer of kLnqRecordMaxSize bytes.
using LnqRecordBuffer = std::unique_ptr<uint8_t[]>;

// The argument texts of a record: process name, computer name, then integer count + string count
// texts (integers first); an argument that would start beyond the data area reads
// "<Event Argument Truncated>". User data starts at the next multiple of 4 after the texts.
struct LnqRecordTexts {
    const char* processName = "";
    const char* computerName = "";
    int argumentCount = 0;
    const char* arguments[10] = {};
    const uint8_t* userData = nullptr;
    uint16_t userDataLength = 0;
};
// Reads the texts of a checked version 6 record (pointers into the record).
void LnqReadRecordTexts(const uint8_t* record, LnqRecordTexts* out);

// The start of a record's console line: "hh:mm:ss " of its time (local or UTC; "[Bad time value] " when
// it has none), then, with names, the computer name padded to 15 and "Proc: " with the process name.
std::string LnqConsoleLinePrefix(const uint8_t* record, int withNames, int localTime);

// True when the record is well-formed for formatting: length at most 2088 and version 6; otherwise false
// with the reason in *problem ("Size %d of event message > max size %d" or "Version %d of event message
// does not match current version %d.").
bool LnqCheckRecord(const uint8_t* record, std::string* problem);

// Converts a version 5 record (given from its version byte, `available` bytes readable there) into a
// version 6 record in out (kLnqRecordMaxSize bytes): the time (seconds since 1970) becomes a file time;
// at most 2048 data bytes are copied.
void LnqConvertVersion5(const uint8_t* fromVersionByte, size_t available, uint8_t* out);
// Writes the record length (data area ending at dataEnd, padded to a multiple of 4, plus the trailing
// length), the data length and the trailing length.
void LnqFinishRecord(uint8_t* record, size_t dataEnd);
size_t LnqAlignUp4(size_t value);
