// For fuzz targets whose reader may end the process through the LNQ exit path: an exit handler ends the input
// there instead. An exit the reader is designed to take (one of the controller's own exit codes: a refused
// state or table) passes; the failure exit (an assertion or a fatal message, kLnqExitCodeFailure) is a fault
// and fails the input as a crash does, unless the target's reader refuses its input through the failure
// exit by design (the XRB client refusing the XRB process's answers, the buffer-quota manager refusing the
// table it finds): such a target passes &fuzz_support::kFailureExitDesigned as the handler's user data.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "foundation/lnq/lnq_exit.h"

namespace fuzz_support {

struct ProcessEnded {};

inline bool kFailureExitDesigned = true;

// The exit handler: LNQAddExitHandler(&fuzz_support::EndInputOnDesignedExit, nullptr, 0, 0).
inline void EndInputOnDesignedExit(void* failureExitDesigned) {
    const uint32_t code = LnqExitCodeUnderWay();
    if (code == kLnqExitCodeFailure && failureExitDesigned == nullptr) {
        std::fprintf(stderr, "the input ended the process through its failure exit (code %u)\n", code);
        std::abort();
    }
    throw ProcessEnded{};
}

}  // namespace fuzz_support
