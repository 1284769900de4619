/*
 * Keeps a peripheral's timer in step with its kind and its pending mark. Starting or rescheduling
 * sets the mark, and cancelling or expiring clears it. An expiry is handed to the peripheral,
 * which chooses the operation, and an information event is raised if nobody handles it. Kind
 * numbers depend on one process-wide switch, so code that interprets them goes through CommonKind.
 */
#include "model/peripheral/peripheral_timer.h"

#include <cstdio>

#include "foundation/lnq/lnq.h"
#include "model/peripheral/peripheral.h"

IMPLEMENT_STD_CLASS(PeripheralTimer, Timer)

namespace {

// The kind list of the program (process-wide, set before any peripheral is made).
bool g_TVLKinds = true;

// qvo-tdm's Zelvo snapshot timer.
constexpr int32_t kTdmSnapshotKind = 19;

}  // namespace

// Existing timers keep their stored number, so switching later would change what a kind 19 timer
// means.
void PeripheralTimer::SetTVLKinds(bool tvl) {
    g_TVLKinds = tvl;
}

bool PeripheralTimer::IsTVLKinds() {
    return g_TVLKinds;
}

int32_t PeripheralTimer::SnapshotKind() {
    return g_TVLKinds ? kQexSnapshot : kTdmSnapshotKind;
}

int32_t PeripheralTimer::CommonKind(int32_t kind) {
    // Numbers outside 1 to 21 give 0 in both lists. In the qvo-tdm list 18 stays 18, 19 becomes
    // 20, and 20 and 21 give 0.
    if (kind < kStartPD || kind > kMediaLoginRequest) return 0;
    if (g_TVLKinds || kind < kTdmSnapshotKind) return kind;
    return kind == kTdmSnapshotKind ? kQexSnapshot : 0;
}

void PeripheralTimer::DefineFields(int16_t version, int32_t withStatics) {
    Timer::DefineFields(version, 0);
    // At version 0 or below only the base timer's fields are defined.
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_Type, FT_LONG);
    STD_FIELD(m_Pending, FT_BOOL);
    (void)withStatics;
}

const char* PeripheralTimer::KindName(int32_t kind) {
    // Translating first gives kind 19 the right name in each list: "AgentAttributeSGATimer" for
    // qvo-tvl, "QexSnapshotTimer" for qvo-tdm.
    switch (CommonKind(kind)) {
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
    // The ID is -1 without a peripheral, and a name too long for the buffer is cut off.
    std::snprintf(buffer, bufferSize, "PeripheralTimer(%d) - %s",
                  m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1, KindName(m_Type));
}

void PeripheralTimer::Execute() {
    // Cleared before the operation runs, because that may start this timer again; clearing it
    // afterwards would wipe out the new mark.
    m_Pending = 0;
    if (m_Peripheral == nullptr || !m_Peripheral->TimerExpired(*this)) {
        // Reports the stored number, not the translated one, and also covers a timer without a
        // peripheral.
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
