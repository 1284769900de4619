/*
 * Runs a controller timer from start to expiry and decides what follows. Start and Reschedule mark
 * the timer pending; Execute clears the mark, passes the expiry to the installed services and then
 * picks the follow-up by kind. A timer stores only a number, whose meaning depends on one
 * process-wide numbering switch, so Execute and WriteName translate it through GetKind before they
 * look anything up. The lookups by kind therefore work on common kinds in both numberings.
 */
#include "controller/qvo_timer.h"

#include <cstdio>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer_services.h"
#include "foundation/lnq/lnq.h"

IMPLEMENT_STD_CLASS(QVOTimer, Timer)

void QVOTimer::DefineFields(int16_t version, int32_t withStatics) {
    Timer::DefineFields(version, 0);
    // Version 0 or lower describes the base timer's fields only; the three fields below need at
    // least version 1.
    if (version <= 0) return;
    STD_FIELD(m_Type, FT_LONG);
    STD_FIELD(m_Pending, FT_BOOL);
    STD_FIELD(m_ExecutionCount, FT_LONG);
    (void)withStatics;
}

namespace {

bool g_TDMNumbering = false;
constexpr int32_t kCommonKinds = 31;
constexpr int32_t kTDMKinds = 29;

}  // namespace

// Timers that already exist keep their stored number, so the switch belongs before the first timer
// is built: a 28 stored under the common numbering would read back as kind 29 under TDM.
void QVOTimer::UseTDMNumbering(bool tdm) {
    g_TDMNumbering = tdm;
    // The control block's member list follows the numbering: its table is built again on its next use.
    ClassInfo& info = QVOCtrlBlock::StaticClassInfo();
    info.members = FieldTable();
    info.statics = FieldTable();
    info.version = -1;
}

bool QVOTimer::TDMNumbering() {
    return g_TDMNumbering;
}

int32_t QVOTimer::NumberOf(int32_t kind) {
    // Kinds outside 1 to 31 pass through unchanged, so 0 stays 0 and 32 stays 32.
    if (!g_TDMNumbering || kind < 1 || kind > kCommonKinds) return kind;
    if (kind == kTimerGetXRBTime || kind == kTimerPreCallDelay) return 0;
    // Closes the gap left by the XRB time kind: under TDM, 26 stays 26, 28 becomes 27 and 30
    // becomes 29.
    return kind > kTimerGetXRBTime ? kind - 1 : kind;
}

int32_t QVOTimer::KindOf(int32_t number) {
    const int32_t last = g_TDMNumbering ? kTDMKinds : kCommonKinds;
    if (number < 1 || number > last) return 0;
    // Reverses the shift in NumberOf: TDM number 27 gives kind 28 and 29 gives 30, while 30 was
    // already rejected above.
    return g_TDMNumbering && number >= kTimerGetXRBTime ? number + 1 : number;
}

void QVOTimer::Execute() {
    // Cleared before the handler runs, so that a handler calling Start or Reschedule leaves the
    // timer marked pending.
    m_Pending = 0;
    const int32_t kind = GetKind();
    if (kind == 0) {
        LNQEventDataI1(kEventUnknownKind, 0, 0, 0, nullptr, m_Type);
        return;
    }
    GetQVOTimerServices().Expired(this);
    switch (AfterwardsOf(kind)) {
        case Afterwards::kRepeat:
            // A handler that started or re-timed the timer itself keeps that schedule.
            if (!IsScheduled()) Reschedule();
            break;
        case Afterwards::kBoundary:
            SetSecondsOnBoundary(BoundarySeconds(kind));
            break;
        // One-shot and handler-driven kinds stay just as the handler left them.
        default:
            break;
    }
}

void QVOTimer::Cancel() {
    // Dropping the mark here keeps IsPending from reporting a cancelled timer as started.
    m_Pending = 0;
    Timer::Cancel();
}

QVOTimer::Afterwards QVOTimer::AfterwardsOf(int32_t kind) {
    switch (kind) {
        case kTimerQTFHeartBeat:
        case kTimerPeripheralMonitor:
        case kTimerKQHeartBeatInd:
        case kTimerCTIMonitor:
        case kTimerCTIHeartBeat:
        case kTimerGetXRBTime:
        case kTimerPreCallDelay:
            return Afterwards::kRepeat;
        case kTimerNetworkTrunkGroupRT:
        case kTimerRouteRT:
        case kTimerKQRTStatus:
        case kTimerKQRTCheck:
        case kTimerKQHalfHour:
        case kTimerNTGState:
            return Afterwards::kBoundary;
        case kTimerQEXServiceRegistrationSideA:
        case kTimerQEXServiceRegistrationSideB:
            return Afterwards::kByHandler;
        default:
            return Afterwards::kOnce;
    }
}

uint32_t QVOTimer::BoundarySeconds(int32_t kind) {
    switch (kind) {
        case kTimerNetworkTrunkGroupRT:
        case kTimerRouteRT:
            return 3;
        case kTimerKQRTStatus:
            return 3600;
        case kTimerKQRTCheck: {
            const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
            // A missing control block or a frequency of 0 or less yields period 0, which also
            // keeps a negative value out of the unsigned cast. A frequency of 20 gives 60 seconds.
            const int32_t frequency = block != nullptr ? block->GetRTTmpFileFrequency() : 0;
            return frequency > 0 ? static_cast<uint32_t>(frequency) * 3u : 0u;
        }
        case kTimerKQHalfHour:
            return 1800;
        case kTimerNTGState:
            return 1;
        default:
            return 0;
    }
}

void QVOTimer::Reschedule() {
    // Sets the mark again after Execute cleared it, since a repeating timer is waiting for its
    // next expiry.
    m_Pending = 1;
    Timer::Reschedule();
}

void QVOTimer::Start(uint32_t seconds) {
    m_Pending = 1;
    SetSeconds(seconds);
}

// Expects a common kind, not a stored number: TDM number 27 must first become 28 to find its name.
// Kinds 2, 27, 30 and 31 have no case and end in the default.
const char* QVOTimer::KindName(int32_t kind) {
    switch (kind) {
        case 1:
            return "Configuration";
        case 3:
            return "QTFHeartBeat";
        case 4:
            return "PeripheralMonitor";
        case 5:
            return "ProfileTimeout";
        case 6:
            return "KQAgentInitializeTimer";
        case 7:
            return "KQHeartBeatIndTimer";
        case 8:
            return "NetworkTrunkGroupRTTimer";
        case 9:
            return "RouteRTTimer";
        case 10:
            return "KQRTStatusTimer";
        case 11:
            return "KQRTCheckpTimer";
        case 12:
            return "KQHalfHourTimer";
        case 13:
            return "KQIntervalTimer";
        case 14:
            return "KQDLYHalfHourTimer";
        case 15:
            return "NetworkTrunkGroupStateTimer";
        case 16:
            return "AgentTableSyncTimer";
        case 17:
            return "SkillGroupDataSyncTimer";
        case 18:
            return "ServiceDataSyncTimer";
        case 19:
            return "RouteDataSyncTimer";
        case 20:
            return "TrunkGroupDataSyncTimer";
        case 21:
            return "PeripheralDataSyncTimer";
        case 22:
            return "ControllerDataSyncTimer";
        case 23:
            return "NetworkTrunkGroupDataSyncTimer";
        case 24:
            return "CTIMonitor";
        case 25:
            return "CTIHeartBeat";
        case 26:
            return "Get TaskIDBlockTimer";
        case 28:
            return "MachineDetailsSideATimer";
        case 29:
            return "MachineDetailsSideBTimer";
        default:
            return "Unknown";
    }
}

void QVOTimer::WriteName(char* buffer, size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    // snprintf cuts a name that is too long and still terminates the buffer.
    std::snprintf(buffer, bufferSize, "QVOTimer - %s", KindName(GetKind()));
}
