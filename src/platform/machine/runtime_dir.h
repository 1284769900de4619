// The runtime directory under which the process keeps everything on disk (registry file, pipes,
// lock files, logs, state and capture files). Taken from the command line's root argument (set by
// the program's start-up) or from the environment variable QVO_RUNTIME_DIR.
#pragma once

#include <string>

namespace platform {

// The directory set by SetRuntimeDir; else QVO_RUNTIME_DIR; else the current directory ".".
std::string RuntimeDir();
// Sets the directory for this process; empty falls back to the environment again.
void SetRuntimeDir(const std::string& dir);
// The path of a name inside the runtime directory.
std::string RuntimePath(const std::string& name);

}  // namespace platform
