/*
 * Does the KQ's periodic work: Expired sends the trunk group and route changes and moves their
 * buckets on, steps in with a simulated time change while no router is connected, and decides
 * whether snapshots may be written. SyncTable only sets bit 0 of a table's flags; the next send of
 * that table becomes a full update and clears the bit. The check timer sets DiskWriteEnabled,
 * which SendRTDeltas reads before a snapshot, and collects samples that the status timer sums up
 * and clears, so both must run on the same object.
 */
#include "kqwide/kq_reporting/kq_real_time_timers.h"

#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/operations_services.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "kqwide/kq_reporting/kq_statistics_support.h"
#include "kqwide/router_time/router_time_change.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/central/wzu_trace/wzu_trace.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "reporting/hist/disk_io.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/kq_statistics/kq_real_time.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"

namespace {

using kq_statistics::Now;

// These numbers select the flags in KQTableFlags; the controller's is also written into its
// message as the table number.
constexpr int32_t kRouteTable = 6;
constexpr int32_t kNTGTable = 13;
constexpr int32_t kControllerTable = 15;
constexpr uint32_t kTraceRealTime = 0x8;
constexpr uint32_t kTraceController = 0x80;
constexpr uint32_t kTraceInvalidTable = 32;
constexpr int32_t kSnapshotTags[2] = {static_cast<int32_t>(0xFFAFBF7Du), static_cast<int32_t>(0xFFAEBF7Du)};
// One second in the 100-nanosecond units of the process clock; dividing such a time by 10000 gives
// milliseconds.
constexpr uint64_t kSecond = 10000000ull;

// `text` is the format string and `table` its one argument, so a text passed here needs exactly
// one %s.
void TraceMask(uint32_t bit, const char* text, const char* table) {
    if ((LNQGetTraceMask() & bit) != 0) LNQTraceMessage(text, table);
}

// The real-time message display of the process: the default trace sink while DisplayRealTimeMsg is on.
WZUTraceSink* RealTimeDisplay(bool* detail) {
    // Without a global object the display counts as off. `detail` is written in either case, also
    // when null is returned.
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    *detail = global != nullptr && global->GetTracePeriphVars() != 0;
    return global != nullptr && global->GetDisplayRealTimeMsg() != 0 ? &DefaultWZUTraceSink() : nullptr;
}

void StartTimer(QVOCtrlBlock& block, int32_t kind, uint32_t seconds) {
    // A kind for which the block has no timer is skipped without a trace.
    if (QVOTimer* timer = block.GetTimer(kind)) timer->Start(seconds);
}

// The current local time as a calendar time (false: the conversion failed, traced).
bool LocalNow(platform::CalendarTime* cal) {
    if (platform::FileTimeToCalendar(GetGlobalInformation()->GetLocalTime(), cal)) return true;
    LNQTraceMessage("Error from FileTimeToSystemTime!");
    return false;
}

// A central-controller time change for the KQ's own boundary (the central controller's time is the
// process's time base; the local half hour follows from it): no acknowledgement.
void SimulateRouterTimeChange(QVOCtrlBlock& block, uint32_t dateTime) {
    RouterTimeChangeInd ind;
    ind.routerTime = dateTime;
    ind.ackValue = -1;
    ind.controllerID = static_cast<uint16_t>(block.GetPhysicalControllerID());
    ProcessRouterTimeChangeInd(block, &ind);
}

// The current time truncated to its boundary of `minutes`, as a packed DOS date-time with `seconds`.
uint32_t BoundaryNow(int32_t minutes, int32_t seconds) {
    platform::CalendarTime cal{};
    if (!platform::FileTimeToCalendar(Now(), &cal)) LNQTraceMessage("Error from FileTimeToSystemTime!");
    // Cuts down and never rounds up, so the result stays in the running interval: with 15 minutes,
    // 10:47:13 becomes 10:45 plus the given seconds.
    cal.minute -= cal.minute % minutes;
    cal.second = seconds;
    return platform::PackDosDateTime(cal);
}

void KQHalfHourTimerExpired(QVOCtrlBlock& block) {
    if (block.IsRouterConnected()) return;
    platform::CalendarTime local{};
    LocalNow(&local);
    // Half hours count from local midnight: 10:47 gives 10 * 2 + 1 = 21.
    const int32_t hh = local.hour * 2 + local.minute / 30;
    LNQTraceMessage("QVOCtrlBlock::KQHalfHourTimer: RouterTimeChangeInd timed out. Current HH %d",
                    block.GetCurHHBucket());
    // An equal number means the block is already in this half hour, so no time change is
    // simulated.
    if (hh == block.GetCurHHBucket()) return;
    LNQTraceMessage("QVOCtrlBlock::KQHalfHourTimer: RouterTimeChangeInd timed out. Activating new HH %d", hh);
    SimulateRouterTimeChange(block, BoundaryNow(30, 0));
}

void KQIntervalTimerExpired(QVOCtrlBlock& block) {
    if (block.IsRouterConnected()) {
        // With a router connected, this only sets the timer again for the next quarter hour, from
        // the local minute and second; no time change is simulated.
        platform::CalendarTime local{};
        LocalNow(&local);
        KQRealTimeTimers::SetKQIntervalTimer(block, local.minute, local.second);
        return;
    }
    if ((LNQGetTraceMask() & 0x40) != 0) {
        LNQTraceMessage(
            "QVOCtrlBlock::KQIntervalTimer: RouterTimeChangeInd timed out. Current HH %d .Simulating "
            "RouterTimeChangeInd processing.",
            block.GetCurHHBucket());
    }
    SimulateRouterTimeChange(block, BoundaryNow(15, 2));  // the seconds field 1 (two seconds)
}

}  // namespace

int32_t KQRealTimeTimers::SyncTable(QVOCtrlBlock& block, int32_t tableType) {
    if ((LNQGetTraceMask() & kTraceController) != 0)
        LNQTraceMessage("SyncTable %d request on KQ.", tableType);
    if (tableType != kRouteTable && tableType != kNTGTable && tableType != kControllerTable) {
        LNQTraceMessage("QVOCtrlBlock::SyncTable invalid TableType %d", tableType);
        return 5;
    }
    // The request is only noted here and nothing is sent. Several requests before the next send of
    // the table therefore lead to one full update.
    block.KQTableFlags(tableType) |= 1;
    return 0;
}

void KQRealTimeTimers::SendControllerRTDelta(QVOCtrlBlock& block, uint32_t dateTime) {
    SendControllerTable(block, dateTime, true);
}

void KQRealTimeTimers::SendControllerTableUpdate(QVOCtrlBlock& block) {
    SendControllerTable(block, static_cast<uint32_t>(block.GetHHDateTime()), false);
}

void KQRealTimeTimers::SendControllerTable(QVOCtrlBlock& block, uint32_t dateTime, bool withHalfHour) {
    TraceMask(kTraceController, "BEGIN SendRTDeltas for %s", "CONTROLLER_TABLE");
    int32_t& flags = block.KQTableFlags(kControllerTable);
    // The type has to be chosen before the bit is cleared. `flags` refers to the block's own
    // value, so clearing it makes the following update an ordinary one again.
    const int32_t type = (flags & 1) != 0 ? kPDCtrlrTableUpdateSync : kPDCtrlrTableUpdate;
    flags &= ~1;
    const uint16_t id = static_cast<uint16_t>(block.GetPhysicalControllerID());
    // The message is built in this buffer, and both the display and SendPD read it from here, so
    // it must live until the end of the method.
    uint8_t buffer[kWZUMsgBufferLength] = {};
    WZUMsg message;
    message.InitTableUpdateMsg(kWZUPDRevision, type, id, 0, 0xFFFF, kControllerTable, buffer, sizeof buffer);
    // A CTI server's change of state carries the half hour only in a full update.
    if (withHalfHour || type == kPDCtrlrTableUpdateSync)
        message.QuickAddUpdateRecordIntegerElement(kControllerTable, id, 2, static_cast<int32_t>(dateTime));
    message.QuickAddUpdateRecordIntegerElement(kControllerTable, id, 3,
                                               block.GetNumActiveCTIServers() > 0 ? 1 : 0);
    message.QuickAddEndOfRecord(kControllerTable, id);
    const bool traced = (LNQGetTraceMask() & kTraceRealTime) != 0;
    if (traced)
        LNQTraceMessage("BEGIN FlushWZURealTimeMsg - (%d)%s update=%s", kControllerTable, "CONTROLLER_TABLE",
                        KQRealTimeMessageName(type));
    // Closes the table before the length is read for the display and the send. The display shows
    // the message even while the data service is down; only SendPD depends on the service.
    message.QuickAddEndOfTable(kControllerTable);
    bool detail = false;
    if (WZUTraceSink* display = RealTimeDisplay(&detail))
        PrintWZUPDMessage(type, message.GetMsgLength(), buffer, kWZUPDRevision, detail, *display);
    // The transport type is 24 for a full update too.
    if (block.GetCDServiceStatus() != 0)
        GetKQStatisticsOutput().SendPD(kPDCtrlrTableUpdate, buffer, message.GetMsgLength());
    if (traced)
        LNQTraceMessage("END   FlushWZURealTimeMsg - (%d)%s NumRecs=%d MsgLen=%d", kControllerTable,
                        "CONTROLLER_TABLE", 1, static_cast<int>(message.GetMsgLength()));
    TraceMask(kTraceController, "END   SendRTDeltas for %s", "CONTROLLER_TABLE");
}

void KQRealTimeTimers::SendRTDeltas(QVOCtrlBlock& block, int32_t tableType) {
    if (tableType != kRouteTable && tableType != kNTGTable) {
        QVOTraceMessage(kTraceInvalidTable, "QVOCtrlBlock::SendRTDeltas - Invalid TableType %d specified.",
                        tableType);
        return;
    }
    // A pending full update of the controller table goes out ahead of the trunk group or route
    // update, whichever timer comes first.
    if ((block.KQTableFlags(kControllerTable) & 1) != 0)
        SendControllerRTDelta(block, static_cast<uint32_t>(block.GetHHDateTime()));
    const char* name = tableType == kNTGTable ? "NETWORK_TRUNK_GROUP_TABLE" : "ROUTE_TABLE";
    TraceMask(kTraceRealTime, "BEGIN SendRTDeltas for shared %s", name);
    int32_t& count =
        tableType == kNTGTable ? block.NumNetworkTrunkGroupRTUpdates() : block.NumRouteRTUpdates();
    ++count;
    int32_t& flags = block.KQTableFlags(tableType);
    KQRealTimeCycle cycle;
    cycle.physicalControllerID = block.GetPhysicalControllerID();
    cycle.fullUpdate = (flags & 1) != 0;
    flags &= ~1;
    cycle.serviceActive = block.GetCDServiceStatus() != 0;
    const int32_t frequency = block.GetRTTmpFileFrequency();
    // With a frequency of 10, the updates counted 10, 20, 30 and so on are due. Zero turns
    // snapshots off and must be tested first, since the remainder would otherwise divide by zero.
    cycle.snapshotDue = frequency != 0 && count % frequency == 0 && block.DiskWriteEnabled() != 0;
    cycle.currentHalfHour = static_cast<uint32_t>(block.GetHHDateTime());
    cycle.nowMs = static_cast<int64_t>(Now() / 10000);
    cycle.display = RealTimeDisplay(&cycle.displayDetail);
    if (cycle.snapshotDue) {
        // Each table has its own toggle, which flips only when a snapshot is due, so successive
        // snapshots of one table alternate between the two tags.
        int32_t& toggle = block.KQSnapshotToggle(tableType == kNTGTable ? 0 : 1);
        cycle.snapshotTag = kSnapshotTags[toggle];
        toggle ^= 1;
        // Held over the whole send until the matching Unlock below; a return added in between
        // would leave it locked. KQRTCheckTimerExpired takes the same lock to change
        // DiskWriteEnabled.
        DiskIO::Process().Lock();
    }
    if (tableType == kNTGTable) {
        SendNetworkTrunkGroupRTDeltas(cycle, NetworkTrunkGroups::All(block));
    } else {
        SendRouteRTDeltas(cycle, GetKQRoutes().ConfiguredRoutes(block));
    }
    if (cycle.snapshotDue) DiskIO::Process().Unlock();
    TraceMask(kTraceRealTime, "END   SendRTDeltas for shared %s", name);
}

void KQRealTimeTimers::ActivateNextRTBucket(QVOCtrlBlock& block, int32_t tableType) {
    if (tableType == kNTGTable) {
        ActivateNextNetworkTrunkGroupRTBucket(NetworkTrunkGroups::All(block));
    } else if (tableType == kRouteTable) {
        ActivateNextRouteRTBucket(GetKQRoutes().ConfiguredRoutes(block));
    } else {
        QVOTraceMessage(kTraceInvalidTable, "QVOCtrlBlock::ActivateNextRTBucket - invalid table %d",
                        tableType);
    }
}

void KQRealTimeTimers::StartKQRTTimers(QVOCtrlBlock& block) {
    // The route timer gets one second more than the trunk group timer, so their first expiries do
    // not fall together.
    StartTimer(block, kTimerNetworkTrunkGroupRT, 1);
    StartTimer(block, kTimerRouteRT, 2);
    StartTimer(block, kTimerNTGState, 1);
}

void KQRealTimeTimers::StopKQTimers(QVOCtrlBlock& block) {
    // The check and status timers are not in this list, so stopping the KQ timers does not cancel
    // them.
    for (int32_t kind : {kTimerNetworkTrunkGroupRT, kTimerRouteRT, kTimerKQDLYHalfHour, kTimerKQHalfHour,
                         kTimerKQInterval, kTimerNTGState}) {
        if (QVOTimer* timer = block.GetTimer(kind)) timer->Cancel();
    }
}

void KQRealTimeTimers::SetKQHalfHourTimer(QVOCtrlBlock& block, int32_t minute, int32_t second) {
    // Runs to one minute past the next half hour, leaving the router that long to announce it: at
    // 10:12:20, 18 * 60 - 20 = 1060, plus 60 is 1120 seconds, which ends at 10:31:00.
    int32_t d = (30 - minute % 30) * 60 - second;
    if (d <= 0) d = 1800;
    StartTimer(block, kTimerKQHalfHour, static_cast<uint32_t>(d + 60));
}

void KQRealTimeTimers::SetKQIntervalTimer(QVOCtrlBlock& block, int32_t minute, int32_t second) {
    // Runs to 30 seconds past the next quarter hour: at 10:07:10, 930 - 420 - 10 = 500 seconds,
    // which ends at 10:15:30.
    const int32_t seconds = 930 - (minute % 15) * 60 - second;
    StartTimer(block, kTimerKQInterval, static_cast<uint32_t>(seconds > 0 ? seconds : 1));
}

void KQRealTimeTimers::KQRTCheckTimerExpired(QVOCtrlBlock& block) {
    // Three snapshot periods, taking the frequency as seconds: 10 gives 300,000,000 units, or 30
    // seconds. A frequency of zero gives an empty window, so there is no backlog and writing is
    // enabled.
    const uint64_t window = 3ull * static_cast<uint64_t>(block.GetRTTmpFileFrequency()) * kSecond;
    DiskIO::Process().Lock();
    const uint64_t now = Now();
    // A snapshot time inside the window means backlog and turns writing off. The first comparison
    // keeps the unsigned subtraction from wrapping when that time lies ahead of now; such a time
    // counts as no backlog.
    const bool backlog = now >= block.DiskQueueSnapshotTime() && now - block.DiskQueueSnapshotTime() < window;
    int32_t& enabled = block.DiskWriteEnabled();
    if (backlog && enabled != 0) LNQTraceMessage("DiskWriteEnabled --> FALSE");
    if (!backlog && enabled == 0) LNQTraceMessage("DiskWriteEnabled --> TRUE");
    enabled = backlog ? 0 : 1;
    // Each check adds one sample, also when the state has not changed; the two traces above appear
    // only on a change.
    m_DiskWriteSamples.push_back(!backlog);
    DiskIO::Process().Unlock();
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global != nullptr && global->GetTraceDiskIO() != 0)
        LNQTraceMessage("DiskWritesEnabled : %s", backlog ? "FALSE" : "TRUE");
}

void KQRealTimeTimers::KQRTStatusTimerExpired(QVOCtrlBlock& block) {
    // Counts checks, not single disk writes: 360 samples, 20 of them with a backlog, are reported
    // as 360 total, 340 written and 20 skipped.
    int32_t written = 0;
    for (bool sample : m_DiskWriteSamples) written += sample ? 1 : 0;
    const int32_t total = static_cast<int32_t>(m_DiskWriteSamples.size());
    m_DiskWriteSamples.clear();
    LNQTraceMessage("QVO Trace Mask: 0x%x", LNQGetTraceMask());
    char text[512];
    block.FormatDebugControlFlags1(text, sizeof text);
    LNQTraceMessage("%s", text);
    block.FormatDebugControlFlags2(text, sizeof text);
    LNQTraceMessage("%s", text);
    LNQTraceMessage("Real Time Disk IO Writes in last %d seconds : %d Total, %d written, %d skipped.\n", 3600,
                    total, written, total - written);
    block.LogCaptureState();
}

void KQRealTimeTimers::Expired(QVOCtrlBlock& block, QVOTimer& timer) {
    switch (timer.GetKind()) {
        case kTimerNetworkTrunkGroupRT:
            // The send comes before the switch, so the deltas are taken while the current bucket
            // is still the active one. The route timer keeps the same order.
            SendRTDeltas(block, kNTGTable);
            ActivateNextRTBucket(block, kNTGTable);
            break;
        case kTimerRouteRT:
            SendRTDeltas(block, kRouteTable);
            ActivateNextRTBucket(block, kRouteTable);
            break;
        case kTimerNTGState:
            NetworkTrunkGroups::UpdateTrunkStateTimes(block, static_cast<int64_t>(Now() / 10000));
            break;
        case kTimerKQHalfHour:
            KQHalfHourTimerExpired(block);
            break;
        case kTimerKQInterval:
            KQIntervalTimerExpired(block);
            break;
        case kTimerKQDLYHalfHour:
            LNQTraceMessage("SendHalfHourRecords: Sending KQ HH bucket");
            break;
        case kTimerKQRTCheck:
            KQRTCheckTimerExpired(block);
            break;
        case kTimerKQRTStatus:
            KQRTStatusTimerExpired(block);
            break;
        default:
            break;
    }
}

bool KQDiskQueueWatch::SendDiskQueueSnapshotTime(uint64_t now) {
    // A negative frequency counts as zero; converted directly to unsigned it would become an
    // enormous interval and block further messages.
    const uint64_t frequency = static_cast<uint64_t>(m_Frequency.load() > 0 ? m_Frequency.load() : 0);
    // Limits the rate: with a frequency of 10, a call exactly 10 seconds after the last message is
    // still refused and a later one goes through. Zero in m_LastSent means nothing was sent yet,
    // and a clock that went back does not hold the message up.
    if (m_LastSent != 0 && now >= m_LastSent && now - m_LastSent <= frequency * kSecond) return false;
    if ((LNQGetTraceMask() & kTraceController) != 0)
        LNQTraceMessage("Sending message SetDiskQueueSnapshotTime");
    m_LastSent = now;
    uint8_t body[8] = {};
    // The 64-bit time travels as two 32-bit halves, the low one first; a reader of the message
    // must join them in that order.
    platform::StoreU32(body, static_cast<uint32_t>(now));
    platform::StoreU32(body + 4, static_cast<uint32_t>(now >> 32));
    constexpr uint8_t kClassOwnInput = 6;
    constexpr uint8_t kSetDiskQueueSnapshotTime = 17;
    GetOperationsServices().SendToOwnInput(kClassOwnInput, kSetDiskQueueSnapshotTime, body, sizeof body);
    return true;
}

KQRealTimeTimers& ProcessKQRealTimeTimers() {
    // Created on first use and then shared, so the samples collected by the check timer are still
    // there when the status timer reports them.
    static KQRealTimeTimers timers;
    return timers;
}

void KQControllerTableUpdates::SendControllerRTDeltas() {
    // Does nothing while there is no control block. This path leaves the half hour out unless a
    // full update is pending.
    if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
        KQRealTimeTimers::SendControllerTableUpdate(*block);
}
