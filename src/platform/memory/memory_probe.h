// Checks whether memory of this process can be read, without faulting: used to refuse arguments
// that point to unreadable memory before they are formatted.
#pragma once

#include <cstddef>

namespace platform {

// True when all `length` bytes at `address` can be read.
bool IsReadable(const void* address, size_t length);
// Length of the NUL-terminated text at `text` when it is readable up to its NUL or up to `maxLength`
// characters, whichever comes first (then *length = maxLength); false when the text is not readable.
bool ReadableTextLength(const char* text, size_t maxLength, size_t* length);
// The same for a wide text; lengths in characters.
bool ReadableWideTextLength(const wchar_t* text, size_t maxLength, size_t* length);

}  // namespace platform
