// The process-wide settings and clock as the call model reads them: each reads the live GlobalObject, and
// gives the default (off, 0, client type 42) while there is none.
#pragma once

#include <cstdint>

#include "foundation/lnq/lnq_state.h"

namespace call_env {

uint64_t Now();
bool TraceCallStatus();
bool TraceSimplified();
bool DisplayCSTACallEventMsg();
bool TracePeriphVars();
int32_t KQClientType();
// Trace mask bits of the LNQ library.
inline bool TraceMaskBit(uint32_t bit) {
    return (LNQGetTraceMask() & bit) != 0;
}

}  // namespace call_env

class Peripheral;
class QTFCtrlBlock;

namespace call_env {
// The peripheral's QTF control block, else the block found by its id and client type; none without one.
QTFCtrlBlock* QtfBlockOf(const Peripheral* peripheral);
}  // namespace call_env
