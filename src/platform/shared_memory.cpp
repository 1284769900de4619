/*
 * Lets processes of one user share memory and wait for one another on Linux, through named
 * mappings, a robust mutex placed in shared memory, futex waits and a watch for the end of a
 * process. Create and Open derive the object name with SharedMemoryName and pass the descriptor to
 * Map, which keeps just the mapping. SharedMutexInit must have run on a mutex's place before
 * another process locks it.
 */
#include "platform/shared_memory.h"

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

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/runtime_dir.h"

namespace platform {

// The mutex is built in raw memory of kSharedMutexBytes; a larger pthread_mutex_t would run over
// whatever follows it.
static_assert(sizeof(pthread_mutex_t) <= kSharedMutexBytes, "robust mutex fits its place");

namespace {

// FNV-1a over the canonical runtime directory.
uint64_t HashText(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Resolving links lets processes that spell one directory differently reach the same hash, and so
// the same object name. If realpath fails, the path is used as it stands.
std::string CanonicalRuntimeDir() {
    std::string dir = RuntimeDir();
    char resolved[PATH_MAX];
    if (::realpath(dir.c_str(), resolved) != nullptr) return resolved;
    return dir;
}

constexpr int kSharedMutexSpins = 256;

}  // namespace

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

std::string SharedMemoryName(const std::string& name) {
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "/qvo.%016llx.",
                  static_cast<unsigned long long>(HashText(CanonicalRuntimeDir())));
    std::string result = prefix;
    for (char c : name) {
        // A shared memory name may hold no slash after the leading one, so "a/b" becomes "a_b".
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        result += keep ? c : '_';
    }
    // The prefix takes 22 characters, so with a NAME_MAX of 255 at most 233 characters of the name
    // remain.
    if (result.size() > NAME_MAX) result.resize(NAME_MAX);
    return result;
}

SharedMemoryResult SharedMemory::Map(int fd, size_t size) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        // errno is saved first because close may change it. Map takes over the descriptor and
        // closes it on both paths; a mapping stays valid without it.
        errno_ = errno;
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
    // O_EXCL makes creation atomic: of several processes racing for one name, one succeeds and the
    // others get kExists.
    int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        errno_ = errno;
        return errno_ == EEXIST ? SharedMemoryResult::kExists : SharedMemoryResult::kFailed;
    }
    // The umask may have cleared mode bits, so the mode is set again, and a new object has size
    // zero until ftruncate. On failure the name is removed, so that a half-made object does not
    // block the next Create.
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        errno_ = errno;
        ::close(fd);
        ::shm_unlink(objectName.c_str());
        return SharedMemoryResult::kFailed;
    }
    objectName_ = objectName;
    SharedMemoryResult result = Map(fd, size);
    if (result != SharedMemoryResult::kOk) ::shm_unlink(objectName.c_str());
    return result;
}

SharedMemoryResult SharedMemory::Open(const std::string& name, size_t minSize) {
    Close();
    std::string objectName = SharedMemoryName(name);
    int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        errno_ = errno;
        return errno_ == ENOENT ? SharedMemoryResult::kNotFound : SharedMemoryResult::kFailed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        errno_ = errno;
        ::close(fd);
        return SharedMemoryResult::kFailed;
    }
    // Accepts an object of this user with no group or other permission bits: 0640 & 077 is 040, so
    // that mode is refused. The size test also refuses an object its creator has not sized yet.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0 ||
        static_cast<size_t>(info.st_size) < minSize || info.st_size <= 0) {
        errno_ = EACCES;
        ::close(fd);
        return SharedMemoryResult::kRefused;
    }
    objectName_ = objectName;
    return Map(fd, static_cast<size_t>(info.st_size));
}

void SharedMemory::Close() {
    if (data_ != nullptr) ::munmap(data_, size_);
    // objectName_ is kept, so Unlink() still works after Close; clearing data_ makes a second
    // Close do nothing.
    data_ = nullptr;
    size_ = 0;
}

// Removes the name alone; existing mappings stay usable until they are unmapped.
bool SharedMemory::Unlink() {
    return !objectName_.empty() && ::shm_unlink(objectName_.c_str()) == 0;
}

bool SharedMemory::Unlink(const std::string& name) {
    return ::shm_unlink(SharedMemoryName(name).c_str()) == 0;
}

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
        // A relaxed load is enough for a hint, since the trylock below supplies the memory
        // ordering.
        if (__atomic_load_n(&mutex->__data.__lock, __ATOMIC_RELAXED) != 0) {
            CpuRelax();
            continue;
        }
        int rc = ::pthread_mutex_trylock(mutex);
        if (rc == 0) return SharedMutexResult::kAcquired;
        // The previous holder died with the lock, and the caller now owns it. The mutex must be
        // marked consistent before it is unlocked, or it becomes unusable; kAbandoned tells the
        // caller that the guarded data may be half written.
        if (rc == EOWNERDEAD) {
            ::pthread_mutex_consistent(mutex);
            return SharedMutexResult::kAbandoned;
        }
        // Errors other than "busy" will not pass by spinning; the blocking call below meets and
        // reports them.
        if (rc != EBUSY) break;
        CpuRelax();
    }
    int rc = ::pthread_mutex_lock(mutex);
    if (rc == 0) return SharedMutexResult::kAcquired;
    if (rc == EOWNERDEAD) {
        ::pthread_mutex_consistent(mutex);
        return SharedMutexResult::kAbandoned;
    }
    // pthread functions return their error code and do not set errno, so it is copied there for
    // the caller.
    errno = rc;
    return SharedMutexResult::kFailed;
}

bool SharedMutexUnlock(void* place) {
    return ::pthread_mutex_unlock(static_cast<pthread_mutex_t*>(place)) == 0;
}

// Sleeps while *word equals `expected`; the kernel compares and goes to sleep as one step, so a
// change followed by a wake is not missed. A limit of 1500 ms becomes 1 s and 500000000 ns, and
// 0xFFFFFFFF means no limit.
bool FutexWait(uint32_t* word, uint32_t expected, uint32_t timeoutMs) {
    timespec relative{};
    timespec* limit = nullptr;
    if (timeoutMs != 0xFFFFFFFFu) {
        relative.tv_sec = timeoutMs / 1000;
        relative.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
        limit = &relative;
    }
    long rc = ::syscall(SYS_futex, word, FUTEX_WAIT, expected, limit, nullptr, 0);
    // False means the time ran out. A wake, a word that already differs and a signal all give
    // true, so the caller must look at the word again.
    return !(rc != 0 && errno == ETIMEDOUT);
}

// Change the word before calling this, or a woken waiter finds the old value and sleeps again. The
// futex is not marked private, so waiters in other processes are reached.
void FutexWakeAll(uint32_t* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool ProcessWatch::Open(pid_t pid) {
    Close();
    if (pid <= 0) return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
    struct stat info {};
    if (::stat(path, &info) != 0 || info.st_uid != ::geteuid()) return false;
    // The descriptor stands for this one process, so a later reuse of the pid does not mislead
    // WaitEnded.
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
    // Without an open watch the process counts as ended, so check the result of Open first.
    if (fd_ < 0) return true;
    pollfd entry{fd_, POLLIN, 0};
    int timeout = timeoutMs == 0xFFFFFFFFu ? -1 : static_cast<int>(timeoutMs);
    int rc = ::poll(&entry, 1, timeout);
    // A pidfd becomes readable when its process ends. Both a timeout and a failed poll, such as
    // one cut short by a signal, give false.
    return rc > 0;
}

}  // namespace platform
