/*
 * Checks a file name taken from a raw record and copies it out only once it has passed each test;
 * a refusal leaves the output empty.
 */
#include "operations/admin/state_file_name.h"

#include <cstring>

namespace state_file_name {

const char* Read(const uint8_t* record, size_t length, std::string* name) {
    name->clear();
    if (record == nullptr || length == 0) return "is missing";
    // Searches at most 256 bytes, 255 for the name and one for its NUL, and fewer when the record
    // is shorter.
    const size_t bound = length < kMaxName + 1 ? length : kMaxName + 1;
    const void* nul = std::memchr(record, 0, bound);
    if (nul == nullptr) return "is not terminated within 255 characters";
    const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - record);
    if (n == 0) return "is empty";
    const std::string text(reinterpret_cast<const char*>(record), n);
    if (text == "." || text == "..") return "names a directory";
    for (unsigned char c : text) {
        if (c == '/' || c == '\\') return "has a directory part";
        if (c < 0x20 || c == 0x7F) return "holds a control character";
    }
    *name = text;
    return nullptr;
}

}  // namespace state_file_name
