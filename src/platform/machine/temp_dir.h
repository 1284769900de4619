// A private temporary directory that is removed with everything in it (and the shared-memory objects
// made for it as a runtime directory) when the object goes away.
// Tests use one as their runtime directory (registry store, pipes, lock files, logs), so that they
// run in parallel and leave nothing behind.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/machine/shared_memory.h"

namespace platform {

class TempDir {
  public:
    // The directory is made below $TMPDIR (else /tmp) with a name that starts with prefix.
    explicit TempDir(const std::string& prefix = "qvo") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // With the directory go the shared-memory objects of the processes that used it as their runtime
    // directory and ended without removing them.
    ~TempDir() {
        std::error_code ignored;
        if (path_.empty()) return;
        RemoveSharedMemoryOf(path_);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the directory could not be made.
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace platform
