#include "platform/machine/temporary_file.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

namespace platform {
namespace {

// The files this process made and still owns; never destroyed, as the exit path may run while static
// objects are destroyed. The lock is held from mkstemp until the name is noted, so the exit path never
// ends the process between the two.
std::mutex& OwnedLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::set<std::string>& Owned() {
    static auto* owned = new std::set<std::string>;
    return *owned;
}
bool g_RemovedAtExit = false;

}  // namespace

std::string MakeTemporaryFile(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    std::lock_guard<std::mutex> guard(OwnedLock());
    if (g_RemovedAtExit) return "";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return "";
    ::close(fd);
    Owned().insert(name.data());
    return name.data();
}

bool RemoveTemporaryFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(OwnedLock());
    Owned().erase(path);
    return ::unlink(path.c_str()) == 0;
}

void KeepTemporaryFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(OwnedLock());
    Owned().erase(path);
}

int RemoveTemporaryFiles() {
    std::set<std::string> names;
    {
        std::lock_guard<std::mutex> guard(OwnedLock());
        names.swap(Owned());
        g_RemovedAtExit = true;
    }
    int removed = 0;
    for (const std::string& name : names) removed += ::unlink(name.c_str()) == 0 ? 1 : 0;
    return removed;
}

}  // namespace platform
