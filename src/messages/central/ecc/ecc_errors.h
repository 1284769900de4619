// Result codes of the expanded call context and its bindata: every operation returns one of them as an
// int32 (0 is success). Each code's constant, name and text are written once, in ECC_ERROR_LIST; the
// constants and the table kECCErrors are both made from it. There is no code -7.
#pragma once

#include <cstdint>

#include "platform/error_table.h"

namespace ecc {

// X(constant, code, text)
#define ECC_ERROR_LIST(X)                                                                                    \
    X(ECC_ERROR_SUCCESS, 0, "done")                                                                          \
    X(ECC_ERROR_BINDATA_SIZE, -1, "SetECCBindata given a size above 2000 or below 0")                        \
    X(ECC_ERROR_VARIABLE_EXISTS, -2, "AddVariable for an id that is already defined")                        \
    X(ECC_ERROR_VARIABLE_NOT_DEFINED, -3, "no definition for the id or the enterprise name")                 \
    X(ECC_ERROR_BINDATA_TOO_LARGE, -4, "bindata image longer than 2000 bytes")                               \
    X(ECC_ERROR_BINDATA_FORMAT, -5, "bindata image not well formed")                                         \
    X(ECC_ERROR_VALUE_TOO_LONG, -6, "value longer than 210 characters or than the variable's MaximumLength") \
    X(ECC_ERROR_SCALAR_OP_ON_ARRAY, -8, "scalar operation on an array variable")                             \
    X(ECC_ERROR_ARRAY_OP_ON_SCALAR, -9, "array operation on a scalar variable")                              \
    X(ECC_ERROR_INDEX_TOO_LARGE, -10, "index above 255, or not below the variable's MaximumArraySize")       \
    X(ECC_ERROR_INDEX_NEGATIVE, -11, "index below 0")                                                        \
    X(ECC_ERROR_BINDATA_TRUNCATED, -12, "the image built from the lists would pass 2000 bytes and was cut")

#define ECC_ERROR_CONSTANT(name, code, text) inline constexpr int32_t name = code;
ECC_ERROR_LIST(ECC_ERROR_CONSTANT)
#undef ECC_ERROR_CONSTANT

#define ECC_ERROR_ENTRY(name, code, text) {static_cast<uint32_t>(code), #name, text},
inline constexpr platform::ErrorInfo kECCErrors[] = {ECC_ERROR_LIST(ECC_ERROR_ENTRY)};
#undef ECC_ERROR_ENTRY

// Limits of an image and of what the parser keeps.
inline constexpr int32_t kMaxBindataSize = 2000;
inline constexpr int32_t kMaxValueLength = 210;
inline constexpr int32_t kMaxArrayIndex = 255;
// The count byte of an array entry carries at most this many values.
inline constexpr int32_t kMaxArrayValues = 255;
// Stored ids that mark an entry as deleted: the parser skips them.
inline constexpr int32_t kDeletedScalarID = 0x7FFFFFFF;
inline constexpr int32_t kDeletedArrayID = INT32_MIN;

}  // namespace ecc
