/*
 * Gives processes that share a runtime directory common memory and the means to coordinate in it.
 * A machine-wide name becomes a system object name through a hash of that directory, so processes
 * meet only when they resolve it alike. Create notes each new object in the set behind Created(),
 * Unlink and Disown take it out again, and RemoveCreatedSharedMemory removes the rest at exit. The
 * mutex and futex functions work on raw addresses inside a mapping, which must stay mapped while
 * they are in use. ProcessWatch stands apart and follows another process through a pidfd.
 */
#include "platform/machine/shared_memory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/failed_call.h"
#include "platform/machine/owned_names.h"
#include "platform/machine/runtime_dir.h"

namespace platform {

// SharedMutexInit builds the mutex in place, so a larger pthread_mutex_t would overwrite whatever
// the segment keeps behind it.
static_assert(sizeof(pthread_mutex_t) <= kSharedMutexBytes, "robust mutex fits its place");

namespace {

// FNV-1a over the canonical runtime directory.
uint64_t HashText(const std::string& text) {
    // Processes find each other's objects through this value, so a change to the hash separates
    // them from processes still using the old one.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// An absolute directory is resolved once (a connect names several objects, each a realpath's walk of the
// path otherwise); a relative one depends on the working directory and is resolved every time. Never
// destroyed, as the exit path may name objects while static objects are destroyed.
struct ResolvedDir {
    // Guards both strings, which are written as a pair so that a reader never gets the resolution
    // of another directory.
    std::mutex lock;
    std::string dir;
    std::string resolved;
};
ResolvedDir& LastResolvedDir() {
    static auto* last = new ResolvedDir;
    return *last;
}

std::string CanonicalRuntimeDir() {
    std::string dir = RuntimeDir();
    const bool absolute = !dir.empty() && dir[0] == '/';
    ResolvedDir& last = LastResolvedDir();
    if (absolute) {
        std::lock_guard<std::mutex> hold(last.lock);
        if (dir == last.dir) return last.resolved;
    }
    char resolved[PATH_MAX];
    // The lock is not held during the walk; two threads may both resolve, which costs time only. A
    // failure returns the path as given and is not remembered, so a directory made later is still
    // resolved.
    if (::realpath(dir.c_str(), resolved) == nullptr) return dir;
    if (absolute) {
        std::lock_guard<std::mutex> hold(last.lock);
        last.dir = dir;
        last.resolved = resolved;
    }
    return resolved;
}

constexpr int kSharedMutexSpins = 256;

// Objects this process created and still owns (their system names); never destroyed, as the exit path
// may run while static objects are destroyed.
OwnedNames& Created() {
    static auto* created = new OwnedNames;
    return *created;
}

}  // namespace

int RemoveCreatedSharedMemory() {
    int removed = 0;
    // Taking the names waits for a Create in progress, which holds the same lock until its name is
    // noted. The set is emptied by this, so a second call returns 0.
    for (const std::string& name : Created().TakeAllAtExit())
        removed += ::shm_unlink(name.c_str()) == 0 ? 1 : 0;
    return removed;
}

// On other processors this does nothing, and a spin simply looks again.
void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

std::string SharedMemoryName(const std::string& name) {
    char prefix[40];
    // The prefix is always 22 characters: "/qvo." (5), 16 hex digits and a dot. "Global\Late" thus
    // ends as the prefix followed by "Global_Late".
    std::snprintf(prefix, sizeof prefix, "/qvo.%016llx.",
                  static_cast<unsigned long long>(HashText(CanonicalRuntimeDir())));
    std::string result = prefix;
    for (char c : name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        result += keep ? c : '_';
    }
    // With a NAME_MAX of 255, 233 characters of the name remain after the prefix; longer names
    // that agree up to there share one object.
    if (result.size() > NAME_MAX) result.resize(NAME_MAX);
    return result;
}

std::vector<std::string> SharedMemoryObjectsOf(const std::string& runtimeDir) {
    std::vector<std::string> names;
    char resolved[PATH_MAX];
    // Unlike CanonicalRuntimeDir there is no fallback to the unresolved path: a directory that is
    // gone yields an empty list, and RemoveSharedMemoryOf then removes nothing.
    if (::realpath(runtimeDir.c_str(), resolved) == nullptr) return names;
    char prefix[40];
    // Directory entries carry no leading slash, so the prefix has none here; RemoveSharedMemoryOf
    // puts it back for shm_unlink.
    std::snprintf(prefix, sizeof prefix, "qvo.%016llx.", static_cast<unsigned long long>(HashText(resolved)));
    DIR* objects = ::opendir("/dev/shm");
    if (objects == nullptr) return names;
    while (const dirent* entry = ::readdir(objects)) {
        if (std::strncmp(entry->d_name, prefix, std::strlen(prefix)) == 0) names.push_back(entry->d_name);
    }
    ::closedir(objects);
    std::sort(names.begin(), names.end());
    return names;
}

int RemoveSharedMemoryOf(const std::string& runtimeDir) {
    int removed = 0;
    for (const std::string& name : SharedMemoryObjectsOf(runtimeDir))
        removed += ::shm_unlink(("/" + name).c_str()) == 0 ? 1 : 0;
    return removed;
}

// Takes over fd and closes it on both paths, as the mapping alone keeps the memory alive.
// objectName_ must be set before the call, because a failure is noted under it.
SharedMemoryResult SharedMemory::Map(int fd, size_t size) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        errno_ = errno;
        NoteFailedCall("mmap", objectName_, errno_);
        ::close(fd);
        return SharedMemoryResult::kFailed;
    }
    ::close(fd);
    data_ = static_cast<uint8_t*>(data);
    size_ = size;
    return SharedMemoryResult::kOk;
}

SharedMemoryResult SharedMemory::Create(const std::string& name, size_t size) {
    Close();
    std::string objectName = SharedMemoryName(name);
    // Held until the function returns, so the exit path cannot collect the names between shm_open
    // and NoteLocked and miss this object.
    const auto held = Created().Hold();
    if (Created().EndedLocked()) {
        errno_ = ESHUTDOWN;
        NoteFailedCall("shm_open", objectName, errno_);
        return SharedMemoryResult::kFailed;
    }
    // O_EXCL lets exactly one of several simultaneous creators succeed; the others get EEXIST and
    // can turn to Open.
    int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        errno_ = errno;
        NoteFailedCall("shm_open", objectName, errno_);
        return errno_ == EEXIST ? SharedMemoryResult::kExists : SharedMemoryResult::kFailed;
    }
    // The umask can take bits away from the mode given to shm_open, so it is set again. A new
    // object has size 0, and ftruncate extends it with zero bytes.
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        errno_ = errno;
        NoteFailedCall("ftruncate", objectName, errno_);
        ::close(fd);
        ::shm_unlink(objectName.c_str());
        return SharedMemoryResult::kFailed;
    }
    objectName_ = objectName;
    SharedMemoryResult result = Map(fd, size);
    if (result != SharedMemoryResult::kOk) {
        ::shm_unlink(objectName.c_str());
    } else {
        Created().NoteLocked(objectName);
    }
    return result;
}

SharedMemoryResult SharedMemory::Open(const std::string& name, size_t minSize) {
    Close();
    std::string objectName = SharedMemoryName(name);
    int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        errno_ = errno;
        // A missing object is an ordinary answer for a caller that probes, so it is not noted as a
        // failed call.
        if (errno_ != ENOENT) NoteFailedCall("shm_open", objectName, errno_);
        return errno_ == ENOENT ? SharedMemoryResult::kNotFound : SharedMemoryResult::kFailed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        errno_ = errno;
        ::close(fd);
        return SharedMemoryResult::kFailed;
    }
    // An opener that arrives between the creator's shm_open and ftruncate sees size 0 and gets
    // kRefused, even with a minSize of 0. LastErrno is EACCES for each of these refusals, a size
    // that is too small included.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0 ||
        static_cast<size_t>(info.st_size) < minSize || info.st_size <= 0) {
        errno_ = EACCES;
        ::close(fd);
        return SharedMemoryResult::kRefused;
    }
    objectName_ = objectName;
    return Map(fd, static_cast<size_t>(info.st_size));
}

// Keeps objectName_, so Unlink and Disown still work after the unmapping. Calling it again does
// nothing.
void SharedMemory::Close() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

bool SharedMemory::Unlink() {
    if (objectName_.empty()) return false;
    // Forgotten before the unlink: once the name is free another process may create it anew, and
    // this process's exit path must not remove that object. Forget takes the lock itself, so this
    // must not run under Hold.
    Created().Forget(objectName_);
    return ::shm_unlink(objectName_.c_str()) == 0;
}

bool SharedMemory::Unlink(const std::string& name) {
    const std::string objectName = SharedMemoryName(name);
    Created().Forget(objectName);
    return ::shm_unlink(objectName.c_str()) == 0;
}

void SharedMemory::Disown() {
    if (!objectName_.empty()) Created().Forget(objectName_);
}

// To be run once per mutex, before anyone locks it. Without the shared attribute other processes
// could not use it, and without the robust one a holder's death would block the next taker
// forever.
bool SharedMutexInit(void* place) {
    pthread_mutexattr_t attributes;
    if (::pthread_mutexattr_init(&attributes) != 0) return false;
    bool ok = ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
              ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              ::pthread_mutex_init(static_cast<pthread_mutex_t*>(place), &attributes) == 0;
    ::pthread_mutexattr_destroy(&attributes);
    return ok;
}

SharedMutexResult SharedMutexLock(void* place) {
    auto* mutex = static_cast<pthread_mutex_t*>(place);
    // A robust mutex sleeps in the kernel at the first conflict, and its release then wakes the sleeper
    // with a second system call. Holders keep it for a copy of one packet: look a while first.
    // The spin reads the lock word (the holder's thread id, 0 when free) and tries only when it is free, so
    // that it does not take the line from the holder at every look.
    for (int spin = 0; spin < kSharedMutexSpins; ++spin) {
        // A dead holder's word is not 0 either, since the kernel marks it, so an abandoned mutex
        // usually passes through the whole spin and is reported by the blocking lock below.
        if (__atomic_load_n(&mutex->__data.__lock, __ATOMIC_RELAXED) != 0) {
            CpuRelax();
            continue;
        }
        int rc = ::pthread_mutex_trylock(mutex);
        if (rc == 0) return SharedMutexResult::kAcquired;
        // The mutex is already taken here. It must be marked consistent before it is unlocked, or
        // it becomes unusable for good. The data it guards may be half written, which kAbandoned
        // tells the caller.
        if (rc == EOWNERDEAD) {
            ::pthread_mutex_consistent(mutex);
            return SharedMutexResult::kAbandoned;
        }
        // EBUSY means that another thread got in between the look and the try. Other errors leave
        // the spin, and the blocking call decides the result.
        if (rc != EBUSY) break;
        CpuRelax();
    }
    int rc = ::pthread_mutex_lock(mutex);
    if (rc == 0) return SharedMutexResult::kAcquired;
    if (rc == EOWNERDEAD) {
        ::pthread_mutex_consistent(mutex);
        return SharedMutexResult::kAbandoned;
    }
    // The pthread calls return their error instead of setting errno, so it is copied there for the
    // caller.
    errno = rc;
    return SharedMutexResult::kFailed;
}

bool SharedMutexUnlock(void* place) {
    return ::pthread_mutex_unlock(static_cast<pthread_mutex_t*>(place)) == 0;
}

bool FutexWait(uint32_t* word, uint32_t expected, uint32_t timeoutMs) {
    return FutexSleep(word, expected, timeoutMs) != FutexWaitResult::kTimedOut;
}

FutexWaitResult FutexSleep(uint32_t* word, uint32_t expected, uint32_t timeoutMs) {
    timespec relative{};
    timespec* limit = nullptr;
    if (timeoutMs != 0xFFFFFFFFu) {
        // 1500 ms becomes 1 s and 500000000 ns; FUTEX_WAIT takes the time as a span, not as a
        // point in time.
        relative.tv_sec = timeoutMs / 1000;
        relative.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
        limit = &relative;
    }
    // The kernel compares the word and goes to sleep as one step, so a change followed by a wake
    // is not lost in between. The private flag is left out because the waker may be in another
    // process.
    long rc = ::syscall(SYS_futex, word, FUTEX_WAIT, expected, limit, nullptr, 0);
    if (rc == 0) return FutexWaitResult::kWoken;
    if (errno == ETIMEDOUT) return FutexWaitResult::kTimedOut;
    if (errno == EAGAIN) return FutexWaitResult::kDiffered;
    // An interrupting signal also ends here, so callers must look at the word again after kWoken.
    return FutexWaitResult::kWoken;
}

// Change the word before calling this; a waiter that still finds its expected value goes back to
// sleep.
void FutexWakeAll(uint32_t* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool FutexWaitAny(uint32_t* const* words, const uint32_t* expected, int count, uint32_t timeoutMs) {
    // The kernel's vector form takes its words as 64-bit addresses and values, and an absolute time.
    struct Waiter {
        uint64_t value;
        uint64_t address;
        uint32_t flags;
        uint32_t reserved;
    };
    constexpr uint32_t kSize32 = 0x02;  // 32-bit words, shared between processes
    constexpr long kFutexWaitv = 449;
    // Answers false without waiting, which a caller cannot tell from a time-out.
    if (count <= 0 || count > 8) return false;
    Waiter waiters[8] = {};
    for (int i = 0; i < count; ++i)
        waiters[i] = {expected[i], reinterpret_cast<uintptr_t>(words[i]), kSize32, 0};
    timespec until{};
    timespec* limit = nullptr;
    if (timeoutMs != 0xFFFFFFFFu) {
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += timeoutMs / 1000;
        until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        // The kernel rejects nanoseconds of a full second or more. At 10 s 700000000 ns, 1500 ms
        // gives 11 s 1200000000 ns, carried to 12 s 200000000 ns. Both parts are below one second,
        // so one carry is enough.
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        limit = &until;
    }
    static std::atomic<bool> unsupported{false};
    if (!unsupported.load(std::memory_order_relaxed)) {
        const long rc = ::syscall(kFutexWaitv, waiters, count, 0, limit, CLOCK_MONOTONIC);
        // The result is the index of a woken word, which is dropped; callers look at the words
        // themselves.
        if (rc >= 0) return true;
        if (errno == ETIMEDOUT) return false;
        if (errno != ENOSYS) return true;  // a word differed, or a signal came
        // Remembered for the rest of the process, so later calls skip the failing system call.
        // Relaxed order is enough, as no other data depends on the flag.
        unsupported.store(true, std::memory_order_relaxed);
    }
    return FutexWait(words[0], expected[0], timeoutMs);
}

bool ProcessWatch::Open(pid_t pid) {
    Close();
    if (pid <= 0) return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
    struct stat info {};
    if (::stat(path, &info) != 0 || info.st_uid != ::geteuid()) return false;
    // The descriptor stays tied to this process, so a later reuse of the pid does not mislead the
    // watch.
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return false;
    fd_ = static_cast<int>(fd);
    return true;
}

void ProcessWatch::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ProcessWatch::WaitEnded(uint32_t timeoutMs) {
    // A watch that is not open, also after a failed Open, counts its process as ended.
    if (fd_ < 0) return true;
    pollfd entry{fd_, POLLIN, 0};
    int timeout = timeoutMs == 0xFFFFFFFFu ? -1 : static_cast<int>(timeoutMs);
    int rc = ::poll(&entry, 1, timeout);
    // A pidfd becomes readable when its process ends. Both a time-out (0) and a failed or
    // interrupted poll (-1) give false, so false does not prove that the full time has passed.
    return rc > 0;
}

}  // namespace platform
