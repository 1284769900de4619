// One table per facility of the result codes it reports: each code with its name and its text in one
// place. A facility declares its codes as constants and its table as an array of ErrorInfo, and finds a
// code's entry with FindError.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct ErrorInfo {
    uint32_t code;
    const char* name;  // the code's constant name, e.g. "FWZ_E_BROKEN"
    const char* text;  // what it means, as traces print it
};

// The entry of `code` in table[0..count), or null when the facility has no such code.
constexpr const ErrorInfo* FindError(const ErrorInfo* table, size_t count, uint32_t code) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code == code) return &table[i];
    }
    return nullptr;
}

template <size_t N>
constexpr const ErrorInfo* FindError(const ErrorInfo (&table)[N], uint32_t code) {
    return FindError(table, N, code);
}

}  // namespace platform
