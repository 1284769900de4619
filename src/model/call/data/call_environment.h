// The process-wide settings and clock as the call model reads them: each reads the live GlobalObject, and
// gives the default (off, 0, client type 42) while there is none.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq_state.h"

namespace call_env {

namespace detail {
// The process's information block once it has been looked up: it lives as long as the process, so the
// settings below read it inline, without a call, on every road after the first.
extern std::atomic<GlobalInformation*> g_information;
GlobalInformation& LookUpInformation();
inline GlobalInformation& Information() {
    GlobalInformation* information = g_information.load(std::memory_order_acquire);
    return information != nullptr ? *information : LookUpInformation();
}
inline GlobalObject* Object() {
    return Information().PeekGlobalObject();
}
}  // namespace detail

inline uint64_t Now() {
    const GlobalObject* object = detail::Object();
    return object != nullptr ? object->GetCurrentTime() : 0;
}
inline bool TraceCallStatus() {
    const GlobalObject* object = detail::Object();
    return object != nullptr && object->GetTraceCallStatus() != 0;
}
inline bool TraceSimplified() {
    const GlobalObject* object = detail::Object();
    return object != nullptr && object->GetTraceSimplified() != 0;
}
inline bool DisplayCSTACallEventMsg() {
    const GlobalObject* object = detail::Object();
    return object != nullptr && object->GetDisplayCSTACallEventMsg() != 0;
}
// Whether a call alerting at an agent puts itself on the agent's line.
inline bool CallAlertingConnectsAgentLine() {
    const GlobalObject* object = detail::Object();
    return object != nullptr && object->GetCallAlertingConnectsAgentLine() != 0;
}
inline bool TracePeriphVars() {
    const GlobalObject* object = detail::Object();
    return object != nullptr && object->GetTracePeriphVars() != 0;
}
inline int32_t KQClientType() {
    return detail::Information().GetClientType();
}
// Trace mask bits of the LNQ library.
inline bool TraceMaskBit(uint32_t bit) {
    return (LNQGetTraceMask() & bit) != 0;
}
// A time of the clock (100 ns ticks) in whole seconds, rounded half up, at most INT32_MAX.
inline int32_t SecondsOf(uint64_t time) {
    const uint64_t seconds = time / 10'000'000ull + (time % 10'000'000ull >= 5'000'000ull ? 1 : 0);
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}
// The time from `from` to `to`, none when `from` lies ahead (never a difference that wraps): the
// subtraction's borrow decides, one subtraction and a conditional move.
inline uint64_t Elapsed(uint64_t from, uint64_t to) {
    uint64_t elapsed;
    return __builtin_sub_overflow(to, from, &elapsed) ? 0 : elapsed;
}

}  // namespace call_env

class Peripheral;
class QTFCtrlBlock;

namespace call_env {
// The peripheral's QTF control block, else the block found by its id and client type; none without one.
QTFCtrlBlock* QtfBlockOf(const Peripheral* peripheral);
}  // namespace call_env
