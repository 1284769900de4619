// For fuzz targets that need files or a runtime directory: one private directory for the whole run.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/machine/temp_dir.h"

namespace fuzz_support {

// The run's scratch directory (made at the first call, below $TMPDIR, else /tmp), removed with everything in
// it when the process exits; a run that cannot make it stops at once.
inline const std::string& ScratchDir(const std::string& prefix) {
    static auto* dir = new platform::TempDir(prefix);
    if (dir->Path().empty()) std::abort();
    static const bool removedAtExit = std::atexit([] { delete dir; }) == 0;
    (void)removedAtExit;
    return dir->Path();
}

}  // namespace fuzz_support
