#include "platform/machine/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/host.h"
#include "platform/machine/runtime_dir.h"

namespace platform {
namespace {

// The holder writes its pid into the file while it holds the mutex and empties the file on release, so
// a taker that finds a pid there knows the previous holder died holding it.
bool FileHoldsOwner(int fd, bool* empty) {
    struct stat st = {};
    const bool known = fstat(fd, &st) == 0;
    *empty = known && st.st_size == 0;
    return known && st.st_size > 0;
}

// An empty file needs no truncation first (the release empties it).
void WriteOwner(int fd, bool empty) {
    char text[32];
    int n = snprintf(text, sizeof(text), "%d\n", static_cast<int>(getpid()));
    if (!empty && ftruncate(fd, 0) != 0) return;
    if (pwrite(fd, text, static_cast<size_t>(n), 0) < 0) return;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) : name_(name) {
    path_ = RuntimePath("locks/" + LockFileName(name));
}

NamedMutex::~NamedMutex() {
    if (held_) Unlock();
    if (fd_ >= 0) close(fd_);
}

std::string NamedMutex::LockFileName(const std::string& name) {
    std::string file;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        file += plain ? c : '_';
    }
    return file + ".lock";
}

bool NamedMutex::Open() {
    if (fd_ >= 0) return true;
    // The directory is made when the first open finds it missing.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno == ENOENT) {
        const std::string dir = RuntimePath("locks");
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            SetThreadLastError(static_cast<uint32_t>(errno));
            return false;
        }
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd_ < 0) {
        SetThreadLastError(static_cast<uint32_t>(errno));
        return false;
    }
    return true;
}

NamedMutexResult NamedMutex::Lock(uint32_t timeoutMs) {
    if (held_) return NamedMutexResult::kFailed;
    if (!Open()) return NamedMutexResult::kFailed;
    if (timeoutMs == 0xFFFFFFFFu) {
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                SetThreadLastError(static_cast<uint32_t>(errno));
                return NamedMutexResult::kFailed;
            }
        }
    } else {
        // flock has no time-out: poll with short, growing pauses until the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        auto pause = std::chrono::microseconds(200);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                SetThreadLastError(static_cast<uint32_t>(errno));
                return NamedMutexResult::kFailed;
            }
            if (std::chrono::steady_clock::now() >= deadline) return NamedMutexResult::kTimedOut;
            std::this_thread::sleep_for(pause);
            if (pause < std::chrono::milliseconds(10)) pause *= 2;
        }
    }
    held_ = true;
    bool empty = false;
    const bool abandoned = FileHoldsOwner(fd_, &empty);
    WriteOwner(fd_, empty);
    return abandoned ? NamedMutexResult::kAbandoned : NamedMutexResult::kAcquired;
}

bool NamedMutex::Unlock() {
    if (!held_) return false;
    if (ftruncate(fd_, 0) != 0) {
        // The mark stays; the next taker sees an abandoned mutex, which is the safe side.
    }
    flock(fd_, LOCK_UN);
    held_ = false;
    return true;
}

}  // namespace platform
