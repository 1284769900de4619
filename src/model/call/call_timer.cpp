#include "model/call/call_timer.h"

#include <cstdio>

#include "foundation/lnq/lnq.h"
#include "model/call/call.h"

IMPLEMENT_STD_CLASS(CallTimer, Timer)

void CallTimer::DefineFields(int16_t version, int32_t withStatics) {
    Timer::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Call, FT_OBJECT_REF);
    STD_FIELD(m_Type, FT_LONG);
    STD_FIELD(m_Pending, FT_LONG);
    (void)withStatics;
}

void CallTimer::Start(uint32_t seconds) {
    m_Pending = 1;
    SetSeconds(seconds);
}

void CallTimer::Cancel() {
    m_Pending = 0;
    // Call timers are scheduled and run on the main thread only: one that is not queued is seen so here
    // without taking the timer lock, and there is nothing to unlink.
    if (m_Scheduled == 0) return;
    Timer::Cancel();
}

void CallTimer::Execute() {
    m_Pending = 0;
    if (m_Call == nullptr) return;
    switch (m_Type) {
        case kServiceLevel:
            m_Call->ServiceLevelTimeout();
            return;
        case kWrapupData:
            m_Call->WrapupDataTimeout();
            return;
        case kShortCall:
            m_Call->ShortCallTimeout();
            return;
        default:
            LNQEventI1(kEventUnknownCallTimer, 0, 0, m_Type);
    }
}

void CallTimer::WriteName(char* buffer, size_t bufferSize) {
    const char* name = m_Type == kServiceLevel ? "CallTimer - CallServiceLevelTimer"
                       : m_Type == kWrapupData ? "CallTimer - CallWrapupDataTimer"
                       : m_Type == kShortCall  ? "CallTimer - ShortCallTimer"
                                               : "QVOCallTimer - Unknown";
    std::snprintf(buffer, bufferSize, "%s", name);
}
