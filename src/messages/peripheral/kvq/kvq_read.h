// Where the readers of KVQ images report a refusal, and the codes they report: one table with each code's
// name and text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/error_table.h"

enum KVQReadError : uint32_t {
    kKVQReadUnknownType = 1,         // no KVQ class has this message type
    kKVQReadShort = 2,               // fewer bytes than the fixed part
    kKVQReadListOverrun = 3,         // a list count below 0 or reaching past the image
    kKVQReadStringOverrun = 4,       // a floating string reaching past the image
    kKVQReadStringUnterminated = 5,  // no NUL inside a floating string's space
    kKVQReadECCLength = 6,           // an ECC length below 0 or a block reaching past the image
};

inline constexpr platform::ErrorInfo kKVQReadErrors[] = {
    {kKVQReadUnknownType, "KVQ_E_UNKNOWN_TYPE", "not a KVQ message type"},
    {kKVQReadShort, "KVQ_E_SHORT", "image shorter than its fixed part"},
    {kKVQReadListOverrun, "KVQ_E_LIST_OVERRUN", "list count outside the image"},
    {kKVQReadStringOverrun, "KVQ_E_STRING_OVERRUN", "floating string outside the image"},
    {kKVQReadStringUnterminated, "KVQ_E_STRING_UNTERMINATED", "floating string without a NUL in its space"},
    {kKVQReadECCLength, "KVQ_E_ECC_LENGTH", "expanded call context length negative or outside the image"},
};

class KVQReadReporter {
  public:
    virtual ~KVQReadReporter() = default;
    virtual void Refused(uint32_t code, const char* reason) = 0;
};
