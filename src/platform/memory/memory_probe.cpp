#include "platform/memory/memory_probe.h"

#include <link.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

constexpr size_t kChunk = 256;

// ---- memory known to be mapped, checked without a system call ----------------------------------------

struct Range {
    uintptr_t low = 0;
    uintptr_t high = 0;  // one past the end
};

// The readable segments of the program itself (never unmapped) and the start of the heap grown by brk,
// taken once.
struct KnownMemory {
    static constexpr int kMaxSegments = 8;
    Range segments[kMaxSegments];
    int segmentCount = 0;
    uintptr_t heapLow = 0;

    KnownMemory() {
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                auto* self = static_cast<KnownMemory*>(data);
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& header = info->dlpi_phdr[i];
                    if (header.p_type != PT_LOAD || !(header.p_flags & PF_R) ||
                        self->segmentCount == kMaxSegments)
                        continue;
                    const uintptr_t low = info->dlpi_addr + header.p_vaddr;
                    self->segments[self->segmentCount++] = {low, low + header.p_memsz};
                }
                return 1;  // the program only: it comes first
            },
            this);
        // The heap's first byte: what brk grows is mapped from there up to the current break.
        if (std::FILE* maps = std::fopen("/proc/self/maps", "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, maps) != nullptr) {
                if (std::strstr(line, "[heap]") == nullptr) continue;
                unsigned long low = 0;
                if (std::sscanf(line, "%lx-", &low) == 1) heapLow = low;
                break;
            }
            std::fclose(maps);
        }
    }
};

const KnownMemory& Known() {
    static const KnownMemory known;
    return known;
}

// Made as the program loads: finding the segments and the heap allocates and opens a file, which a probe
// from a signal handler (the crash report) must not be the first to do.
[[maybe_unused]] const KnownMemory& g_knownAtLoad = Known();

// The calling thread's stack, as its attributes give it: from the caller's frame to the top is mapped.
Range ThreadStack() {
    thread_local Range stack = [] {
        pthread_attr_t attributes;
        Range result;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* base = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
                result.low = reinterpret_cast<uintptr_t>(base);
                result.high = result.low + size;
            }
            pthread_attr_destroy(&attributes);
        }
        return result;
    }();
    return stack;
}

bool Within(uintptr_t at, size_t length, uintptr_t low, uintptr_t high) {
    return at >= low && at < high && length <= high - at;
}

// True when [at, at + length) lies in memory that stays mapped while the caller runs: its own stack above
// the current frame, the program's segments, or the brk heap below the current break. Memory there was
// readable before any probe too: a text found there is read directly.
bool KnownMapped(uintptr_t at, size_t length) {
    // Only while running on the thread's own stack (not a signal stack of its own elsewhere).
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const Range stack = ThreadStack();
    if (frame >= stack.low && frame < stack.high && Within(at, length, frame, stack.high)) return true;
    const KnownMemory& known = Known();
    for (int i = 0; i < known.segmentCount; ++i)
        if (Within(at, length, known.segments[i].low, known.segments[i].high)) return true;
    if (known.heapLow != 0) {
        const auto brk = reinterpret_cast<uintptr_t>(sbrk(0));
        if (brk != static_cast<uintptr_t>(-1) && Within(at, length, known.heapLow, brk)) return true;
    }
    return false;
}

// This process's id without a system call per probe (taken again in a forked child).
std::atomic<pid_t> g_pid{0};

pid_t OwnPid() {
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, [] { g_pid.store(getpid(), std::memory_order_relaxed); });
        g_pid.store(getpid(), std::memory_order_relaxed);
        return true;
    }();
    (void)registered;
    return g_pid.load(std::memory_order_relaxed);
}

// Copies up to `length` bytes of this process's memory through the kernel, which reports EFAULT
// instead of faulting. Returns the number of bytes copied (short when the memory ends being readable).
// Where the kernel refuses that call (a sandbox), a write into a pipe does the same check.
size_t ProbeCopy(const void* address, void* out, size_t length) {
    struct iovec local = {out, length};
    struct iovec remote = {const_cast<void*>(address), length};
    ssize_t n = process_vm_readv(OwnPid(), &local, 1, &remote, 1, 0);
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
        if (!KnownMapped(at, chunk) && ProbeCopy(reinterpret_cast<const void*>(at), buffer, chunk) != chunk)
            return false;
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
        const char* read = reinterpret_cast<const char*>(at);
        if (!KnownMapped(at, chunk)) {
            if (ProbeCopy(reinterpret_cast<const void*>(at), buffer, chunk) != chunk) return false;
            read = buffer;
        }
        const void* nul = memchr(read, '\0', chunk);
        if (nul != nullptr) {
            *length = seen + static_cast<size_t>(static_cast<const char*>(nul) - read);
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
