#include "platform/memory_probe.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr size_t kChunk = 256;

// Copies up to `length` bytes of this process's memory through the kernel, which reports EFAULT
// instead of faulting. Returns the number of bytes copied (short when the memory ends being readable).
// Where the kernel refuses that call (a sandbox), a write into a pipe does the same check.
size_t ProbeCopy(const void* address, void* out, size_t length) {
    struct iovec local = {out, length};
    struct iovec remote = {const_cast<void*>(address), length};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EFAULT) return 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    size_t copied = 0;
    if (write(fds[1], address, length) == static_cast<ssize_t>(length) &&
        read(fds[0], out, length) == static_cast<ssize_t>(length)) {
        copied = length;
    }
    close(fds[0]);
    close(fds[1]);
    return copied;
}

// Chunk that does not cross a page boundary, so that a readable page is never refused for its neighbour.
size_t ChunkAt(uintptr_t address, size_t wanted) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t toPageEnd = page - (address % page);
    return wanted < toPageEnd ? wanted : toPageEnd;
}

}  // namespace

bool IsReadable(const void* address, size_t length) {
    if (length == 0) return true;
    if (address == nullptr) return false;
    uint8_t buffer[kChunk];
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    size_t left = length;
    while (left > 0) {
        size_t chunk = ChunkAt(at, left < kChunk ? left : kChunk);
        if (ProbeCopy(reinterpret_cast<const void*>(at), buffer, chunk) != chunk) return false;
        at += chunk;
        left -= chunk;
    }
    return true;
}

bool ReadableTextLength(const char* text, size_t maxLength, size_t* length) {
    if (text == nullptr) return false;
    char buffer[kChunk];
    uintptr_t at = reinterpret_cast<uintptr_t>(text);
    size_t seen = 0;
    while (seen < maxLength) {
        size_t want = maxLength - seen < kChunk ? maxLength - seen : kChunk;
        size_t chunk = ChunkAt(at, want);
        if (ProbeCopy(reinterpret_cast<const void*>(at), buffer, chunk) != chunk) return false;
        const void* nul = memchr(buffer, '\0', chunk);
        if (nul != nullptr) {
            *length = seen + static_cast<size_t>(static_cast<const char*>(nul) - buffer);
            return true;
        }
        seen += chunk;
        at += chunk;
    }
    *length = maxLength;
    return true;
}

bool ReadableWideTextLength(const wchar_t* text, size_t maxLength, size_t* length) {
    if (text == nullptr) return false;
    size_t count = 0;
    while (count < maxLength) {
        wchar_t c;
        if (!IsReadable(text + count, sizeof(wchar_t))) return false;
        std::memcpy(&c, text + count, sizeof(wchar_t));
        if (c == L'\0') break;
        ++count;
    }
    *length = count;
    return true;
}

}  // namespace platform
