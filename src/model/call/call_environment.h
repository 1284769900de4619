// The process-wide settings and clock as the call model reads them: each reads the live GlobalObject, and
// gives the default (off, 0, client type 42) while there is none.
#pragma once

#include <cstdint>

namespace call_env {

uint64_t Now();
bool TraceCallStatus();
bool TraceSimplified();
bool DisplayCSTACallEventMsg();
int32_t KQClientType();
// Trace mask bits of the LNQ library.
bool TraceMaskBit(uint32_t bit);

}  // namespace call_env
