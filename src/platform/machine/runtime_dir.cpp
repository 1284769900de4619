#include "platform/machine/runtime_dir.h"

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// Both never destroyed: objects that write below the runtime directory as the process exits (the history
// files' writer) still find it after the static strings are gone.
std::mutex& DirMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::string& DirValue() {
    static auto* dir = new std::string;
    return *dir;
}

}  // namespace

std::string RuntimeDir() {
    {
        std::lock_guard<std::mutex> guard(DirMutex());
        if (!DirValue().empty()) return DirValue();
    }
    const char* env = std::getenv("QVO_RUNTIME_DIR");
    if (env != nullptr && env[0] != '\0') return env;
    return ".";
}

void SetRuntimeDir(const std::string& dir) {
    std::lock_guard<std::mutex> guard(DirMutex());
    DirValue() = dir;
}

std::string RuntimePath(const std::string& name) {
    std::string dir = RuntimeDir();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + name;
}

}  // namespace platform
