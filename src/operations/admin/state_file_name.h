// The name of a state file that the admin tool asks for: a plain file name (no directory part, not "." or
// "..", no control characters), NUL-terminated within its first 256 bytes. The file is created in the
// configured state-file directory, never elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace state_file_name {

inline constexpr size_t kMaxName = 255;

// Reads the name at the start of the record → null when it is acceptable (name set), else why it is
// refused. Reads nothing past record + length.
const char* Read(const uint8_t* record, size_t length, std::string* name);

}  // namespace state_file_name
