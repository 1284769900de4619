// Where the readers of CSTA records and private data report a refusal, and the codes they report: one
// table with each code's name and text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/error_table.h"

enum CSTAReadError : uint32_t {
    kCSTAReadShort = 1,         // fewer bytes than the record's header
    kCSTAReadFixedLength = 2,   // fixed-part length outside the image
    kCSTAReadAreaLength = 3,    // an area length outside its area
    kCSTAReadTruncated = 4,     // the record claims more bytes than were received
    kCSTAReadPrivateShort = 5,  // a private-data element reaches past the area's used length
    kCSTAReadPrivateArea = 6,   // the area's used length exceeds its capacity
    kCSTAReadECCLength = 7,     // (no longer raised: an ECC length is cut to 2000)
    kCSTAReadWrongMessage = 8,  // an image of another eventClass or eventType
    kCSTAReadListOverrun = 9,   // a list count or offset reaching outside its area
};

inline constexpr platform::ErrorInfo kCSTAReadErrors[] = {
    {kCSTAReadShort, "CSTA_E_SHORT", "record shorter than its header"},
    {kCSTAReadFixedLength, "CSTA_E_FIXED_LENGTH", "fixed-part length outside the image"},
    {kCSTAReadAreaLength, "CSTA_E_AREA_LENGTH", "private-data length outside its area"},
    {kCSTAReadTruncated, "CSTA_E_TRUNCATED", "record longer than the bytes received"},
    {kCSTAReadPrivateShort, "CSTA_E_PRIVATE_SHORT", "private data shorter than its record"},
    {kCSTAReadPrivateArea, "CSTA_E_PRIVATE_AREA", "private-data used length beyond the area"},
    {kCSTAReadECCLength, "CSTA_E_ECC_LENGTH", "expanded call context length out of range"},
    {kCSTAReadWrongMessage, "CSTA_E_WRONG_MESSAGE", "eventClass or eventType of another message"},
    {kCSTAReadListOverrun, "CSTA_E_LIST_OVERRUN", "list outside its private-data area"},
};

class CSTAReadReporter {
  public:
    virtual ~CSTAReadReporter() = default;
    virtual void Refused(uint32_t code, const char* reason) = 0;
};

// Reports to `reporter` when there is one.
inline void ReportCSTARefusal(CSTAReadReporter* reporter, uint32_t code, const char* reason) {
    if (reporter != nullptr) reporter->Refused(code, reason);
}
