/*
 * Ties the KQ-wide statistics to the running process, from half-hour changes and missing-data
 * requests to the disk writer and the central controller. InstallKQStatisticsService builds the
 * process-wide objects once and registers them as providers and listeners; from then on
 * notifications drive the service. A completed download or a router midnight leads to
 * KickstartKQRT, which resets the reporting state held in the block, arms the timers and may
 * request a restore. Requests enter through AnswerMissingData, restored records return through
 * RestoredRecords, and MissingDataThreadCompleted closes the run. Since the queued and active
 * requests and the run number live in the block, the service itself keeps little more than the
 * pending-restore flag.
 */
#include "kqwide/kq_reporting/kq_statistics_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_tables.h"
#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/controller_notifications.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/history_files.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "kqwide/kq_reporting/kq_real_time_timers.h"
#include "kqwide/kq_reporting/kq_statistics_support.h"
#include "kqwide/kq_reporting/network_trunk_group_table.h"
#include "kqwide/kq_reporting/peripheral_interval_link.h"
#include "kqwide/router_time/router_time_change.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "transport/qvo_output.h"

namespace {

using ic::kClassIC;
using ic::kClassPD;
using kq_statistics::DateText;
using kq_statistics::TraceMissingData;

// Message type, in the kClassIC class, under which the process sends itself the restore request of
// a fresh block.
constexpr uint8_t kGetMissingDataInd = 22;
// RestoredRecords passes this type to WZUMsg::Open and drops a body for which Open returns
// anything else.
constexpr int kCtrlrTableUpdateHHInd = 27;
// Added to the closing half hour's date-time: a half hour of 10:00 gives a logger request starting
// at 8:00.
constexpr int16_t kLoggerLookBackMinutes = -120;
// A restore covers these two tables only; physical controller records are not asked for.
constexpr uint32_t kRestoreTables =
    MissingDataRequest::kRouteMask | MissingDataRequest::kNetworkTrunkGroupMask;

// Looked up on each call, so a change of the controller id applies to the next queued record.
// Before a block exists the owner is 0.
int32_t OwnerID() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? block->GetPhysicalControllerID() : 0;
}

// KQ-wide history file objects and their table kinds: 0 network trunk groups, 1 routes, 2 physical
// controller, 3 network trunk group temp file, 4 route temp file.
int32_t KindOfFile(int32_t file) {
    // Indexed by file number, so the order of the entries matters. A temp file has the same kind
    // as its history file; what tells the two apart is the WriteData overload the caller picks.
    static const int32_t kKinds[] = {kHistKindNetworkTrunkGroup, kHistKindRoute, kHistKindPhysicalController,
                                     kHistKindNetworkTrunkGroup, kHistKindRoute};
    // An unknown file number gives -1, on which both queueing methods drop the record without a
    // trace.
    return file >= 0 && file < 5 ? kKinds[file] : -1;
}

class ProcessDiskWriter : public DiskWriter {
  public:
    void StopDiskWriter() override { DiskIO::Process().Stop(); }
    void StartDiskWriter() override { DiskIO::Process().Start(); }
};

// A block built from scratch restores its newest temp files when reporting starts; one taken from the
// partner's state does not.
class KQHistoryFilesSetUp : public HistoryFiles {
  public:
    explicit KQHistoryFilesSetUp(KQStatisticsService& service) : m_Service(service) {}
    // Only notes the wish. The restore itself is requested by the next KickstartKQRT, which also
    // clears the flag.
    void SetUp(bool restore) override { m_Service.SetRestorePending(restore); }

  private:
    KQStatisticsService& m_Service;
};

}  // namespace

void KQDiskWriterRestart::RestartIfRunning() {
    DiskIO& writer = DiskIO::Process();
    if (!writer.Running()) return;
    writer.Stop();
    writer.Start();
}

// Handed to DiskIO as a plain function pointer, hence a free function. It returns 0 while there is
// no global object.
int32_t KQDiskIOBufferSize() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr ? global->GetDiskIOBufferSize() : 0;
}

void KQStatisticsWriter::SendPD(int32_t type, const uint8_t* body, uint32_t length) {
    QVOOutput output(kDestinationCentralController, GetGlobalInformation()->GetKQAgentXRBHandle(), 0,
                     kClassPD, static_cast<uint8_t>(type), 0);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
    // Without a reserved area nothing is flushed: the record is dropped and the caller is not
    // told.
    if (area == nullptr) return;
    std::memcpy(area, body, length);
    output.Flush();
}

void KQStatisticsWriter::QueueHistory(int32_t file, const uint8_t* record, size_t length, uint32_t dateTime) {
    const int32_t kind = KindOfFile(file);
    if (kind < 0) return;
    DiskIO::Process().WriteData(kind, OwnerID(), record, length, dateTime);
}

void KQStatisticsWriter::QueueTempRecord(int32_t file, const uint8_t* record, size_t length,
                                         int32_t snapshotTag, uint32_t dateTime, int32_t writeMode) {
    const int32_t kind = KindOfFile(file);
    if (kind < 0) return;
    // The snapshot tag takes the argument position where QueueHistory passes the date-time, and
    // the real date-time follows it. The cast keeps the tag's bits, as tags such as 0xFFAFBF7D are
    // negative in an int32_t.
    DiskIO::Process().WriteData(kind, OwnerID(), record, length, static_cast<uint32_t>(snapshotTag), dateTime,
                                writeMode);
}

// Queue slot 0 is the restore's, and a count of 0 marks an empty slot. Both the slot and the
// active request are checked, because a restore still waiting behind another run must hold the
// records back as well.
bool KQStatisticsService::RecordsHeldBack(QVOCtrlBlock& block) {
    if (MissingDataRequest::Parse(block.QueuedGetMissingDataInd(0), MissingDataRequest::kSize).count != 0)
        return true;
    const std::optional<MissingDataRequest> active = KQMissingData::Active(block);
    return active.has_value() && active->IsRestore();
}

// Same pattern as RecordsHeldBack, with slot 1 for the router. The active request is recognised by
// its flag bit.
bool KQStatisticsService::RouterRequestPending(QVOCtrlBlock& block) {
    if (MissingDataRequest::Parse(block.QueuedGetMissingDataInd(1), MissingDataRequest::kSize).count != 0)
        return true;
    const std::optional<MissingDataRequest> active = KQMissingData::Active(block);
    return active.has_value() && (active->flags & MissingDataRequest::kRouter) != 0;
}

// The logger request is made before the base class handles the change, while GetHHDateTime still
// gives the closing half hour. A change from 10:00 to 10:30 therefore asks for data since 8:00.
// With no current half hour (bucket -1) there is nothing to count back from, and a logger request
// already queued is not doubled at each later half hour.
void KQStatisticsService::HalfHourChange(QVOCtrlBlock& block, uint32_t routerHalfHour, int32_t hhIndex) {
    // The logger not ready to receive asks for the last two hours of the closing half hour again.
    if (hhIndex >= 0 && hhIndex <= 47 && block.GetCurHHBucket() != -1 && block.GetCDServiceStatus() != 0 &&
        block.GetLoggerReadyToReceive() == 0 && !block.IsLoggerMissingDataQueued()) {
        MissingDataRequest request;
        request.count = 1;
        request.flags = MissingDataRequest::kLogger;
        request.physicalControllerID = static_cast<uint16_t>(block.GetPhysicalControllerID());
        request.dateTime =
            AddMinutesToPackedTime(static_cast<uint32_t>(block.GetHHDateTime()), kLoggerLookBackMinutes);
        request.tableMask = 0xFFFFFFFFu;
        if (TraceMissingData()) {
            LNQTraceMessage(
                "QVOCtrlBlock::SendHalfHourRecords - GetMissingDataInd is issued by KQ since %s\n",
                DateText(request.dateTime).c_str());
        }
        const auto bytes = request.Bytes();
        // Uses the same entry as a received request, so it waits in the logger's slot if a run is
        // in progress.
        AnswerMissingData(block, bytes.data(), bytes.size());
    }
    KQHalfHourStatistics::HalfHourChange(block, routerHalfHour, hhIndex);
}

// Both timers are computed from the same minute and second. At 44:30 the half-hour timer gets 990
// seconds (930 to the hour plus 60) and the interval timer 60 (30 to the quarter plus 30).
void KQStatisticsService::RescheduleTimers(QVOCtrlBlock& block, int32_t minute, int32_t second) {
    KQRealTimeTimers::SetKQHalfHourTimer(block, minute, second);
    KQRealTimeTimers::SetKQIntervalTimer(block, minute, second);
}

void KQStatisticsService::KickstartKQRT(QVOCtrlBlock& block) {
    if (block.GetCDServiceStatus() == 0) {
        block.SetCDServiceStatus(1);
        LNQTraceMessage("Controller Data Service ACTIVATED");
    }
    const bool traceRealTime = (LNQGetTraceMask() & 0x8) != 0;
    if (traceRealTime) LNQTraceMessage("BEGIN KickstartKQRT - SetSyncPending");
    // Bit 0 asks for a full update of the controller (15), route (6) and network trunk group (13)
    // tables. It is set before the real-time timers start, so that their first expiry already
    // sends full tables.
    for (int32_t table : {15, 6, 13}) block.KQTableFlags(table) |= 1;
    if (traceRealTime) LNQTraceMessage("END   KickstartKQRT - SetSyncPending");
    platform::CalendarTime now{};
    if (!platform::FileTimeToCalendar(GetGlobalInformation()->GetLocalTime(), &now))
        LNQTraceMessage("Error from FileTimeToSystemTime!");
    KQRealTimeTimers::SetKQHalfHourTimer(block, now.minute, now.second);
    KQRealTimeTimers::SetKQIntervalTimer(block, now.minute, now.second);
    // Half-hour index of the day, 0 to 47: 10:30 gives 21. It serves only the comparison below,
    // where a difference is traced and the block's bucket is left as it is.
    const int32_t hh = now.hour * 2 + now.minute / 30;
    // The KQ-wide reporting state starts again: the queued requests and the active one are cleared in the
    // block, so both sides of a pair start from no request at one point of their input.
    block.ResetReportingState();
    // With the active request zeroed no run counts as in progress. A thread of the cleared run may
    // still be reading; its late end message is then recognised by its run number in
    // MissingDataThreadCompleted.
    std::fill(block.ActiveGetMissingDataInd(), block.ActiveGetMissingDataInd() + MissingDataRequest::kSize,
              uint8_t{0});
    // This belonged to the run just cleared; left set, it could let side B's message end a later
    // run of a pair in step.
    block.MissingHHEndsOnAnySide() = 0;
    if (block.GetCurHHBucket() != hh)
        LNQTraceMessage("QVOCtrlBlock::KickstartKQRT: Current HH %d, Datetime HH %d", block.GetCurHHBucket(),
                        hh);
    KQRealTimeTimers::StartKQRTTimers(block);
    IssueKQDataReadyInd(block, 1);
    // Must follow the reset above, which would otherwise wipe the restore out of the queue.
    if (m_RestorePending) {
        MissingDataRequest restore;
        restore.count = 1;
        // Neither the router nor the logger flag is set, which is what makes the request a
        // restore.
        restore.flags = 0;
        restore.physicalControllerID = static_cast<uint16_t>(block.GetPhysicalControllerID());
        restore.dateTime = 0xFFFFFFFFu;
        restore.tableMask = kRestoreTables;
        m_MissingData.RestoreNewestTempFilesOnce();
        // Cleared at once, so a later start of reporting on the same block does not load old
        // snapshots over live data.
        m_RestorePending = false;
        // With a route installed the request comes back later as an input message. Without one it
        // is placed in slot 0 and started by the last call of this method.
        if (m_RestoreRoute) {
            m_RestoreRoute(block, restore);
        } else {
            const auto bytes = restore.Bytes();
            std::copy(bytes.begin(), bytes.end(), block.QueuedGetMissingDataInd(0));
        }
    }
    // Kept last so that it sees a restore queued just above.
    m_MissingData.StartQueuedGetMissingDataInd(block);
}

void SetKQLastHHUpdateTime(QVOCtrlBlock& block, uint32_t dateTime) {
    // Groups that are not shared keep their time, since their own peripheral reports them.
    for (NetworkTrunkGroupPerform* group : NetworkTrunkGroups::All(block))
        if (group->IsShared()) group->SetLastHHUpdateTime(dateTime);
    for (KQRoute* route : SharedKQRoutes(block)) route->SetLastHHUpdateTime(dateTime);
}

void KQStatisticsService::RestartReporting(QVOCtrlBlock& block, uint32_t lastHHUpdateTime) {
    SetKQLastHHUpdateTime(block, lastHHUpdateTime);
    KickstartKQRT(block);
}

void KQStatisticsService::AnswerMissingData(QVOCtrlBlock& block, const uint8_t* record, size_t length) {
    // The record is read at its fixed size, so a shorter one is refused first. Bytes beyond that
    // size are ignored.
    if (length < MissingDataRequest::kSize) {
        QVOTraceMessage(FAIL_MESSAGE, "ProcessGetMissingDataInd: request of %zu bytes is too short: dropped.",
                        length);
        return;
    }
    m_MissingData.ProcessGetMissingDataInd(block, record);
}

void KQStatisticsService::RestoredRecords(QVOCtrlBlock& block, const uint8_t* body, size_t length) {
    WZUMsg message;
    // At least two bytes are required because the flags are read from body[1] below.
    if (body == nullptr || length < 2 ||
        message.Open(kWZUPDRevision, body, static_cast<uint32_t>(length), kCtrlrTableUpdateHHInd) !=
            kCtrlrTableUpdateHHInd) {
        LNQTraceMessage("QVOCtrlBlock::ProcessRestoredRecords - a body of %zu bytes does not read: dropped.",
                        length);
        return;
    }
    // A restore's body carries neither flag; answers meant for the router or the logger must not
    // become restore data.
    if ((body[1] & (MissingDataRequest::kRouter | MissingDataRequest::kLogger)) != 0) return;
    const uint32_t dateTime = message.GetDateTime();
    const int32_t table = message.GetHHTableType();
    uint8_t record[kMaxWZUHHRecordSize] = {};
    int size = static_cast<int>(sizeof record);
    int type = 0;
    // The first record of the pair holds the interval values; the second, the daily values, is left.
    if (message.ReadNextHHRecord(&type, record, &size) != 1 || size < 4) return;
    // The first word of a record is its id, hence the minimum of four bytes checked above.
    const auto id = static_cast<int32_t>(platform::LoadU32(record));
    if (table == kNetworkTrunkGroupHalfHourTable) {
        if (NetworkTrunkGroupPerform* group = NetworkTrunkGroups::Find(block, id)) {
            group->RestoreTempData(dateTime, record, static_cast<size_t>(size));
            return;
        }
    } else if (table == kRouteHalfHourTable) {
        // Goes through all configured routes, not just the shared ones: a peripheral's own route
        // gets its snapshot back too.
        for (KQRoute* route : GetKQRoutes().ConfiguredRoutes(block)) {
            if (route == nullptr || route->RouteID() != id) continue;
            // RestoreTmpData takes no length, so a record shorter than a full route record is not
            // passed on. The search still ends, as the route was found.
            if (static_cast<size_t>(size) >= kRouteRecordSize) route->RestoreTmpData(dateTime, record);
            return;
        }
    }
    if (TraceMissingData())
        LNQTraceMessage(
            "QVOCtrlBlock::ProcessRestoredRecords - table %d id %d is not configured: not restored.", table,
            id);
}

void KQStatisticsService::MissingDataThreadCompleted(QVOCtrlBlock& block, uint32_t sideA, uint32_t restore,
                                                     bool thisSideA, uint32_t run) {
    const bool duplex = GetGlobalInformation()->IsDuplex() != 0;
    (void)thisSideA;
    // The run number decides first. After run 1 is cleared and run 2 started, an end message
    // carrying 1 must not finish run 2 or resume its logger early.
    if (!KQMissingData::IsRunInProgress(block, run)) {
        const bool running = KQMissingData::ThreadRunning(block);
        LNQTraceMessage(
            "QVOCtrlBlock::MissingHHThreadTerminated: end of missing-data run %u (side %s) is not the run in "
            "progress (%s %d): dropped.",
            run, sideA != 0 ? "A" : "B", running ? "run" : "none", running ? block.MissingHHRunNumber() : 0);
        // If a newer restore is queued or running, its own end sends the held-back half hours, so
        // they are left to it. The active request is passed along so that no completion goes out
        // while a router run is in progress.
        if (restore != 0 && !RecordsHeldBack(block))
            KQMissingData::SendPastRecords(block, KQMissingData::Active(block));
        return;
    }
    // In a pair in step, side B's message (sideA 0) changes nothing and side A's ends the run. If
    // the block's flag is set, whichever message comes first ends it.
    const bool ends = !duplex || sideA != 0 || block.MissingHHEndsOnAnySide() != 0;
    if (!ends) return;
    // The run ends on both sides alike: each side takes it as the end of its own thread.
    m_MissingData.MissingHHThreadTerminated(block, sideA != 0, restore != 0, sideA != 0);
}

namespace {
MissingHHThread& ProcessMissingHHThread() {
    static MissingHHThread thread;
    return thread;
}
}  // namespace

KQStatisticsService& ProcessKQStatisticsService() {
    // The thread object is constructed first, as the constructor's argument, and so is destroyed
    // after the service that refers to it.
    static KQStatisticsService service(ProcessMissingHHThread());
    return service;
}

KQStatisticsService& InstallKQStatisticsService() {
    // These are statics so that the captureless listeners below can use them for the life of the
    // process.
    static MissingHHThread& thread = ProcessMissingHHThread();
    static KQStatisticsService& service = ProcessKQStatisticsService();
    static KQStatisticsWriter writer;
    static KQHistoryFilesSetUp historyFiles(service);
    static ProcessDiskWriter diskWriter;
    static bool installed = false;
    // Stands before the listeners are added; a second registration would make each notification
    // run its handler twice.
    if (installed) return service;
    installed = true;
    SetKQHalfHourReporting(&service);
    SetKQStatisticsOutput(&writer);
    SetKQTimers(&ProcessKQRealTimeTimers());
    static KQControllerTableUpdates controllerTable;
    SetCtiStatisticsServices(&controllerTable);
    SetHistoryFiles(&historyFiles);
    SetDiskWriter(&diskWriter);
    static KQDiskWriterRestart diskWriterRestart;
    SetDiskWriterRestart(&diskWriterRestart);
    DiskIO::Process().SetBufferSizeSource(&KQDiskIOBufferSize);
    InstallNetworkTrunkGroupTable();
    // Each peripheral's interval cycle and missing-data requests, reached from the router time change and
    // the manual recovery.
    InstallPeripheralIntervalLink(service);
    // A new download empties the model: the KQ-wide timers stop until the next start of reporting.
    config_tables::ConfigurationWipeListeners().Add(
        [](QVOCtrlBlock& block) { KQRealTimeTimers::StopKQTimers(block); });
    ControllerNotifications& notifications = GetControllerNotifications();
    notifications.partnerOutOfService.Add([](bool partnerSideA) {
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
            service.PartnerOutOfService(*block, partnerSideA);
    });
    // The restore of a fresh block goes through the synchronized input as the controller's own
    // GET_MISSING_DATA_IND, so both sides of a pair queue it at one point of their input.
    service.SetRestoreRoute([](QVOCtrlBlock&, const MissingDataRequest& restore) {
        const auto bytes = restore.Bytes();
        QVOOutput output(kDestinationOwnInput, kClassIC, kGetMissingDataInd);
        uint8_t* area = output.ReserveHeader(static_cast<int32_t>(bytes.size()));
        if (area == nullptr) return;
        std::copy(bytes.begin(), bytes.end(), area);
        output.Flush();
    });
    notifications.downloadComplete.Add([](QVOCtrlBlock& block) {
        // Set before the kickstart, which may start a missing-data thread at once; the clock tick
        // would refresh the flag only later.
        thread.SetServiceActive(true);
        service.KickstartKQRT(block);
    });
    // The router midnight of a configuration already known restarts the KQ-wide reporting from the last
    // half-hour update time (before the CTI servers' check and the peripherals' restart).
    notifications.routerMidnight.Add([](int32_t lastHHUpdateTime) {
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock()) {
            thread.SetServiceActive(true);
            service.RestartReporting(*block, static_cast<uint32_t>(lastHHUpdateTime));
        }
    });
    // The disk writer's backlog goes to the model as a message of the process's own input.
    static KQDiskQueueWatch diskQueue;
    // The thread reads the controller data service from this flag, which follows the block at each tick;
    // so do the disk writer's backlog threshold and pacing.
    notifications.clockTick.Add([](uint64_t) {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        thread.SetServiceActive(block != nullptr && block->GetCDServiceStatus() != 0);
        static int32_t threshold = 0;
        // A missing block or a threshold that is not positive counts as 0.
        const int32_t wanted =
            block != nullptr && block->GetDiskQueueThreshold() > 0 ? block->GetDiskQueueThreshold() : 0;
        // Outside the threshold test because the frequency can change on its own. The value is
        // atomic, as the writer thread reads it.
        if (block != nullptr) diskQueue.SetFrequency(block->GetRTTmpFileFrequency());
        // The last threshold applied is remembered, so the watch is set again only on a change and
        // not at every tick.
        if (wanted != threshold) {
            threshold = wanted;
            DiskIO::Process().SetBacklogWatch(static_cast<size_t>(threshold), [] {
                GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
                // Runs on the writer thread, hence the locked read of the current time. It touches
                // no block state: the time is sent as a message and stored when it comes back.
                if (global != nullptr) diskQueue.SendDiskQueueSnapshotTime(global->GetCurrentTimeLocked());
            });
        }
    });
    return service;
}

void InstallKQHalfHourStatistics() {
    InstallKQStatisticsService();
}
