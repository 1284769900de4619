// Machine-wide shared memory and the synchronisation that lives inside it: POSIX shared-memory objects
// whose names derive from the runtime directory (two simulated machines on one host never meet), created
// exclusively with mode 0600 and opened only when they belong to this user; robust process-shared
// mutexes (a holder that died leaves the mutex "abandoned" to the next taker); futex waits on 32-bit
// words of a segment; and a watch on another process that becomes readable when the process ends.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The shared-memory object name of a machine-wide name such as "Global\GJV.PID:0.PORT:40000.FileMap":
// "/qvo.<16 hex digits of a hash of the canonical runtime directory>.<name>", every character of the
// name other than letters, digits, '.', '-' and '_' becoming '_', cut to the system's name length.
std::string SharedMemoryName(const std::string& name);
// Removes every shared-memory object of the runtime directory `runtimeDir` (which must still exist): what
// the processes of a simulated machine left when they ended without their exit path. → how many.
int RemoveSharedMemoryOf(const std::string& runtimeDir);
// Removes the names of the objects this process created and neither removed nor disowned: for the
// process's exit path, so that a process that ends leaves none behind; a creation under way finishes first,
// and a later one (another thread while the process ends) is refused. → how many.
int RemoveCreatedSharedMemory();
// The names (without the leading "/") of the shared-memory objects of that runtime directory, sorted.
std::vector<std::string> SharedMemoryObjectsOf(const std::string& runtimeDir);

enum class SharedMemoryResult { kOk, kExists, kNotFound, kRefused, kFailed };

// One mapping of a shared-memory object. Unmapped and closed by Close or the destructor; the name stays
// until Unlink.
class SharedMemory {
  public:
    SharedMemory() = default;
    ~SharedMemory() { Close(); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the object of a machine-wide name, which must not exist yet (kExists), with mode 0600 and
    // `size` zero bytes, and maps it.
    SharedMemoryResult Create(const std::string& name, size_t size);
    // Opens and maps an existing object (kNotFound when there is none). kRefused when it belongs to another
    // user, is open to group or others, or is smaller than minSize. The whole object is mapped.
    SharedMemoryResult Open(const std::string& name, size_t minSize);
    void Close();
    // Removes the name of the object created or opened last (mappings stay valid); false when gone.
    bool Unlink();
    static bool Unlink(const std::string& name);
    // Leaves the object created last to outlive this process: RemoveCreatedSharedMemory passes it by
    // (an object other processes still use, whose last user removes it).
    void Disown();

    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    bool IsMapped() const { return data_ != nullptr; }
    // errno of the last failure.
    int LastErrno() const { return errno_; }

  private:
    SharedMemoryResult Map(int fd, size_t size);

    std::string objectName_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int errno_ = 0;
};

// A robust process-shared mutex placed at `place` inside a segment (kSharedMutexBytes bytes, 8-aligned).
inline constexpr size_t kSharedMutexBytes = 40;
enum class SharedMutexResult { kAcquired, kAbandoned, kFailed };
bool SharedMutexInit(void* place);
// kAbandoned: taken, and the previous holder ended without releasing it (the mutex is usable again).
SharedMutexResult SharedMutexLock(void* place);
bool SharedMutexUnlock(void* place);

// One step of a busy wait: tells the processor that this thread spins (a pause), so that its sibling
// hardware thread and the memory system are not starved.
void CpuRelax();

// Waits while the 32-bit word at `word` (4-aligned, in shared memory) holds `expected`, up to timeoutMs
// milliseconds (0xFFFFFFFF: no limit). Returns at once when the word differs; may return spuriously.
// false when the time ran out.
bool FutexWait(uint32_t* word, uint32_t expected, uint32_t timeoutMs);
// As FutexWait, telling how it ended: kDiffered when the word no longer held `expected` as the wait began
// (another thread changed it meanwhile, so nothing slept).
enum class FutexWaitResult { kWoken, kDiffered, kTimedOut };
FutexWaitResult FutexSleep(uint32_t* word, uint32_t expected, uint32_t timeoutMs);
// Wakes every waiter on the word, in every process.
void FutexWakeAll(uint32_t* word);
// Waits while each of the `count` (at most 8) words holds its expected value, up to timeoutMs
// milliseconds: returns when any of them is woken or differs, or the time ran out (false). May return
// spuriously. Where the system cannot wait on several words at once, waits on the first alone.
bool FutexWaitAny(uint32_t* const* words, const uint32_t* expected, int count, uint32_t timeoutMs);

// Watch on another process of this user: Readable() (or poll on Fd()) tells that it has ended.
class ProcessWatch {
  public:
    ProcessWatch() = default;
    ~ProcessWatch() { Close(); }
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    // false when the process does not exist (any more) or belongs to another user.
    bool Open(pid_t pid);
    void Close();
    int Fd() const { return fd_; }
    // Waits up to timeoutMs for the process to end → true when it has ended.
    bool WaitEnded(uint32_t timeoutMs);

  private:
    int fd_ = -1;
};

}  // namespace platform
