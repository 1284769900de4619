// Machine-wide named mutex shared between processes: an exclusive flock on a lock file in the
// runtime directory ("Global\GISSerializeMutex" lives in <runtime>/locks/Global_GISSerializeMutex.lock).
// The kernel drops the lock when the holder dies; the next taker then learns that the mutex was
// abandoned. Not re-entrant: one holding per object; a second object of the same name in the same
// process excludes the first like another process does.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class NamedMutexResult { kAcquired, kAbandoned, kTimedOut, kFailed };

class NamedMutex {
  public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens (creating when needed) the lock file; false with the thread's last error on failure.
    bool Open();
    bool IsOpen() const { return fd_ >= 0; }
    // Takes the mutex, waiting up to timeoutMs milliseconds (0xFFFFFFFF: no limit). kAbandoned means
    // taken, but the previous holder ended without releasing it.
    NamedMutexResult Lock(uint32_t timeoutMs);
    // Releases a holding of this object; false when it holds nothing.
    bool Unlock();
    const std::string& Path() const { return path_; }

    // File name of the lock file of a mutex name: every character other than letters, digits, '.',
    // '-' and '_' becomes '_'.
    static std::string LockFileName(const std::string& name);

  private:
    std::string name_;
    std::string path_;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace platform
