#include "platform/machine/runtime_dir.h"

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex& DirMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& DirValue() {
    static std::string dir;
    return dir;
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
