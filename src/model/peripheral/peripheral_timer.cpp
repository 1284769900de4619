#include "model/peripheral/peripheral_timer.h"

#include <cstdio>

#include "foundation/lnq/lnq.h"
#include "model/peripheral/peripheral.h"

IMPLEMENT_STD_CLASS(PeripheralTimer, Timer)

void PeripheralTimer::DefineFields(int16_t version, int32_t withStatics) {
    Timer::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_Type, FT_LONG);
    STD_FIELD(m_Pending, FT_BOOL);
    (void)withStatics;
}

const char* PeripheralTimer::KindName(int32_t kind) {
    switch (kind) {
        case kStartPD:
            return "StartPDTimer";
        case kStartRC:
            return "StartRCTimer";
        case kAgentGroupRT:
            return "AgentGroupRTTimer";
        case kTrunkGroupRT:
            return "TrunkGroupRTTimer";
        case kServiceRT:
            return "ServiceRTTimer";
        case kRouteRT:
            return "RouteRTTimer";
        case kInactive:
            return "InactiveTimer";
        case kFlushTerminationCallDetail:
            return "FlushTerminationCallDetail";
        case kPeripheralRT:
            return "PeripheralRTTimer";
        case kTrunkState:
            return "TrunkStateTimer";
        case kAgentStateRT:
            return "AgentStateRT";
        case kFlushAgentLogout:
            return "FlushAgentLogout";
        case kFlushAgentSGLogout:
            return "FlushAgentSGLogout";
        case kQTFDLYHalfHour:
            return "QTFDLYHalfHour";
        case kQTFInterval:
            return "QTFIntervalTimer";
        case kAgentAttributeSGA:
            return "AgentAttributeSGATimer";
        case kQexSnapshot:
            return "QexSnapshotTimer";
        default:
            return "Unknown";
    }
}

void PeripheralTimer::WriteName(char* buffer, size_t bufferSize) {
    std::snprintf(buffer, bufferSize, "PeripheralTimer(%d) - %s",
                  m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1, KindName(m_Type));
}

void PeripheralTimer::Execute() {
    m_Pending = 0;
    if (m_Peripheral == nullptr || !m_Peripheral->TimerExpired(*this)) {
        LNQEventDataI1(kEventUnknownKind, 0, 0, 0, nullptr, m_Type);
    }
}

void PeripheralTimer::Reschedule() {
    m_Pending = 1;
    Timer::Reschedule();
}

void PeripheralTimer::Cancel() {
    m_Pending = 0;
    Timer::Cancel();
}

void PeripheralTimer::StartSeconds(uint32_t seconds) {
    m_Pending = 1;
    SetSeconds(seconds);
}

void PeripheralTimer::StartSecondsOnBoundary(uint32_t seconds) {
    m_Pending = 1;
    SetSecondsOnBoundary(seconds);
}

void PeripheralTimer::StartMilliseconds(uint32_t milliseconds) {
    m_Pending = 1;
    SetMilliseconds(milliseconds);
}
