/*
 * Serves requests for missing half-hour data, one at a time, on a worker thread. A request that
 * arrives while one is running waits in a slot for its kind: restore, router or logger.
 * StartThread copies what the worker needs into a job and notes the request as active; when the
 * run ends, MissingHHThreadTerminated clears it, sends the held-back records after a restore and
 * starts the next waiting request. Active and waiting requests are kept as raw bytes in the
 * control block, where a count of 0 means empty.
 */
#include "kqwide/kq_reporting/kq_missing_data.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "kqwide/kq_reporting/kq_statistics_support.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"

namespace {

using kq_statistics::TraceMissingData;

// Indexed by the slot numbers that SlotOf returns, so the order must match; used for traces.
const char* const kSlotNames[3] = {"Restore data", "Router", "Logger"};

}  // namespace

// Hands out a parsed copy, so the result can still be used after the bytes in the control block
// have been cleared.
std::optional<MissingDataRequest> KQMissingData::Active(QVOCtrlBlock& block) {
    const MissingDataRequest active =
        MissingDataRequest::Parse(block.ActiveGetMissingDataInd(), MissingDataRequest::kSize);
    if (active.count == 0) return std::nullopt;
    return active;
}

// Tells the current run from an earlier one: with run 8 active, a question about run 7 gets false.
// Run 0 is refused because no run is given that number.
bool KQMissingData::IsRunInProgress(QVOCtrlBlock& block, uint32_t run) {
    return ThreadRunning(block) && run != 0 && run == static_cast<uint32_t>(block.MissingHHRunNumber());
}

// The order of the tests decides when several flags are set: a restore goes to slot 0 even if the
// router flag is set too, and a request that is neither restore nor router goes to slot 2.
int32_t KQMissingData::SlotOf(const MissingDataRequest& request) {
    if (request.IsRestore()) return 0;
    return (request.flags & MissingDataRequest::kRouter) != 0 ? 1 : 2;
}

// Everything the worker needs is gathered before it starts. The control block is changed only
// after a successful start, so a failed one returns false and leaves the active request and the
// run number as they were.
bool KQMissingData::StartThread(QVOCtrlBlock& block, const MissingDataRequest& request) {
    MissingHHJob job;
    job.request = request;
    // Each run has a number of its own (never 0), the block's, so both sides of a pair number alike.
    uint32_t run = static_cast<uint32_t>(block.MissingHHRunNumber()) + 1;
    // The number must stay positive in the block's signed field. After 0x7FFFFFFF the sum is
    // 0x80000000, which is above the limit, so counting begins again at 1.
    if (run == 0 || run > 0x7FFFFFFFu) run = 1;
    job.runNumber = run;
    job.physicalControllerID = block.GetPhysicalControllerID();
    job.sideA = GetGlobalInformation()->IsSideA() != 0;
    job.traceMissingData = TraceMissingData();
    // The temporary files are asked for with a restore only while the flag is set. It is cleared
    // below once a restore has started, so a failed start leaves it for the next attempt.
    job.restoreTempFiles = request.IsRestore() && m_RestoreTempFiles;
    // The ids of all groups and configured routes are collected, shared or not, unlike the daily
    // records below, which are taken from shared ones.
    for (NetworkTrunkGroupPerform* group : NetworkTrunkGroups::All(block))
        job.networkTrunkGroupIDs.insert(group->GetNetworkTrunkGroupID());
    for (KQRoute* route : GetKQRoutes().ConfiguredRoutes(block)) job.routeIDs.insert(route->RouteID());
    // The daily data a router request asks for, taken here: the thread never reads the live tables.
    if ((request.flags & MissingDataRequest::kRouter) != 0 &&
        (request.flags & MissingDataRequest::kDaily) != 0) {
        for (NetworkTrunkGroupPerform* group : NetworkTrunkGroups::All(block)) {
            const int32_t dailyTime = group->Interval().GetDailyCurrentTime();
            // A daily time of -1 or missing daily data means the group has nothing to report for
            // the day.
            if (!group->IsShared() || dailyTime == -1 || group->Daily() == nullptr) continue;
            MissingHHDailyRecord daily;
            daily.table = kNetworkTrunkGroupHalfHourTable;
            daily.dateTime = static_cast<uint32_t>(dailyTime);
            daily.record.resize(kNetworkTrunkGroupRecordSize);
            group->ConstructWZUIntervalRecord(*group->Daily(), daily.record.data());
            job.dailyRecords.push_back(std::move(daily));
        }
        for (KQRoute* route : SharedKQRoutes(block)) {
            MissingHHDailyRecord daily;
            daily.table = kRouteHalfHourTable;
            daily.record.resize(kRouteRecordSize);
            // The route fills in both the record and its date; if it returns false, the prepared
            // record is dropped.
            if (route->BuildDailyRecord(daily.record.data(), &daily.dateTime))
                job.dailyRecords.push_back(std::move(daily));
        }
    }
    if (!m_Starter.Start(job)) {
        QVOTraceMessage(FAIL_MESSAGE, "Unable to _beginthread to send missing HH records");
        return false;
    }
    const auto raw = request.Bytes();
    std::copy(raw.begin(), raw.end(), block.ActiveGetMissingDataInd());
    block.MissingHHRunNumber() = static_cast<int32_t>(run);
    // In a pair in step, both sides run the request and the run ends with side A's end message; a side
    // alone (or a pair whose side A went away) ends it with its own.
    block.MissingHHEndsOnAnySide() =
        GetGlobalInformation()->IsDuplex() != 0 && block.GetSynchronized() == 0 ? 1 : 0;
    if (request.IsRestore()) m_RestoreTempFiles = false;
    return true;
}

// Entry point for a request. With the service inactive it is ignored altogether, so not even the
// logger is suspended. Otherwise it starts at once or waits in its slot.
void KQMissingData::ProcessGetMissingDataInd(QVOCtrlBlock& block, const uint8_t* bytes) {
    if (block.GetCDServiceStatus() == 0) return;
    const MissingDataRequest request = MissingDataRequest::Parse(bytes, MissingDataRequest::kSize);
    // A count of 0 marks an empty slot: such a request could neither be told running nor be queued (a
    // logger's would suspend the logger for good).
    if (request.count == 0) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "ProcessGetMissingDataInd: request of %s data with count 0 for KQ dropped.",
                        request.Source());
        return;
    }
    if ((request.flags & MissingDataRequest::kLogger) != 0) {
        if (TraceMissingData())
            LNQTraceMessage("Logger data updates suspended for KQ in ProcessGetMissingDataInd");
        // The logger is suspended as soon as its request arrives, even if that request has to
        // wait; MissingHHThreadTerminated resumes it when a logger request has finished.
        block.SetLoggerReadyToReceive(0);
    }
    if (TraceMissingData()) {
        LNQTraceMessage("GetMissingDataInd received: %s data requested from 0x%x, TableMask %x %s",
                        request.Source(), request.dateTime, request.tableMask,
                        (request.flags & MissingDataRequest::kDaily) != 0 ? "Daily Data Requested" : "");
    }
    if (!ThreadRunning(block)) {
        StartThread(block, request);
        return;
    }
    const auto raw = request.Bytes();
    // Each slot holds one request, so a newer one replaces the one waiting there: of two router
    // requests that arrive during a restore, only the second is kept.
    std::copy(raw.begin(), raw.end(), block.QueuedGetMissingDataInd(SlotOf(request)));
    if (TraceMissingData()) LNQTraceMessage("GetMissingDataInd message queued");
}

// Sends what was held back during a restore: first the trunk groups, then the routes, then the
// saved controller record, and last the completion for the router, so that the completion follows
// the data it reports.
void KQMissingData::SendPastRecords(QVOCtrlBlock& block, const std::optional<MissingDataRequest>& finished) {
    std::vector<NetworkTrunkGroupPerform*> shared;
    for (NetworkTrunkGroupPerform* group : NetworkTrunkGroups::All(block))
        if (group->IsShared()) shared.push_back(group);
    // Kept both signed, to test for -1 (nothing saved), and unsigned, to compare it as a date.
    const int32_t saved = block.SavedHHRecordTime();
    const uint32_t savedTime = static_cast<uint32_t>(saved);
    // Two passes: a group may hold a restored and a saved half hour.
    for (int32_t pass = 0; pass < 2; ++pass) {
        // Built anew in each pass, because the past half hour a group reports may differ once the
        // first one has been sent. The map is ordered by date, so older half hours go first and
        // groups of the same half hour share one call.
        std::map<uint32_t, std::vector<NetworkTrunkGroupPerform*>> byTime;
        for (NetworkTrunkGroupPerform* group : shared) {
            const uint32_t past = group->GetPastHHDateTime();
            // The value 0xFFFFFFFF means no past half hour; one that is not before the current
            // half hour is left alone.
            if (past != 0xFFFFFFFFu && past < static_cast<uint32_t>(block.GetHHDateTime()))
                byTime[past].push_back(group);
        }
        for (const auto& [time, groups] : byTime)
            SendLateHalfHourRecords(time, block.GetPhysicalControllerID(), groups, nullptr);
    }
    const std::vector<KQRoute*> routes = SharedKQRoutes(block);
    for (int32_t pass = 0; pass < 2; ++pass) {
        // Routes go the same way in calls of their own, with an empty group list and no controller
        // record.
        std::map<uint32_t, std::vector<KQRoute*>> byTime;
        for (KQRoute* route : routes) {
            const uint32_t past = route->GetPastHHDateTime();
            if (past != 0xFFFFFFFFu && past < static_cast<uint32_t>(block.GetHHDateTime()))
                byTime[past].push_back(route);
        }
        for (const auto& [time, held] : byTime)
            SendLateHalfHourRecords(time, block.GetPhysicalControllerID(), {}, nullptr, held);
    }
    if (saved != -1 && savedTime < static_cast<uint32_t>(block.GetHHDateTime())) {
        // If the logger is not ready, the call is still made for the saved half hour, but with
        // null in place of the controller record.
        SendLateHalfHourRecords(
            savedTime, block.GetPhysicalControllerID(), {},
            block.GetLoggerReadyToReceive() != 0 ? block.SavedPhysicalControllerHHRecord() : nullptr);
    }
    // The held-back half hour is complete for the router unless a router request is waiting.
    if (block.GetCDServiceStatus() != 0 && saved != -1) {
        // Slot 1 holds the waiting router request. A router request that has just finished counts
        // as pending here too, and then no completion is sent.
        const bool routerPending =
            MissingDataRequest::Parse(block.QueuedGetMissingDataInd(1), MissingDataRequest::kSize).count !=
                0 ||
            (finished.has_value() && (finished->flags & MissingDataRequest::kRouter) != 0);
        if (!routerPending) {
            block.SetLastRouterHHRecordSent(saved);
            // The id fills bytes 0 and 1 and the date bytes 4 to 7; bytes 2 and 3 stay 0.
            uint8_t body[8] = {};
            platform::StoreU16(body, static_cast<uint16_t>(block.GetPhysicalControllerID()));
            platform::StoreU32(body + 4, savedTime);
            GetKQStatisticsOutput().SendPD(kPDCtrlrHHTableUpdateComplete, body, sizeof body);
        }
        // The saved half hour is given up even when the completion was left out, so a later
        // restore does not report it again.
        block.SavedHHRecordTime() = -1;
    }
}

void KQMissingData::MissingHHThreadTerminated(QVOCtrlBlock& block, bool sideA, bool restore, bool thisSideA) {
    // Taken before the bytes are zeroed, since the flags and the content of the finished request
    // are needed further down.
    const std::optional<MissingDataRequest> finished = Active(block);
    std::fill(block.ActiveGetMissingDataInd(), block.ActiveGetMissingDataInd() + MissingDataRequest::kSize,
              uint8_t{0});
    block.MissingHHEndsOnAnySide() = 0;
    if (restore) SendPastRecords(block, finished);
    // The clearing and the late records above apply to an end message from either side. Resuming
    // the logger and starting the next request happen only if the side that ended is this one.
    if (sideA != thisSideA) return;
    if (finished.has_value()) {
        if ((finished->flags & MissingDataRequest::kLogger) != 0) {
            if (TraceMissingData())
                LNQTraceMessage(
                    "QVOCtrlBlock::MissingHHThreadTerminated: Logger Data Updates Resumed for KQ");
            block.SetLoggerReadyToReceive(1);
        }
        const auto raw = finished->Bytes();
        for (int32_t slot = 0; slot < 3; ++slot) {
            uint8_t* queued = block.QueuedGetMissingDataInd(slot);
            // A waiting request that matches the finished one byte for byte has just been served
            // and is dropped. One that differs anywhere, for example in its date, stays queued.
            if (std::memcmp(queued, raw.data(), raw.size()) == 0) {
                std::fill(queued, queued + MissingDataRequest::kSize, uint8_t{0});
                LNQTraceMessage("Queued GetMissingDataInd message for %s cleared", kSlotNames[slot]);
            }
        }
    }
    StartQueuedGetMissingDataInd(block);
}

// Starts at most one waiting request, taking a restore before a router request and that before a
// logger request. The others wait for the end of the run started here.
void KQMissingData::StartQueuedGetMissingDataInd(QVOCtrlBlock& block) {
    if (ThreadRunning(block)) return;
    for (int32_t slot = 0; slot < 3; ++slot) {
        uint8_t* queued = block.QueuedGetMissingDataInd(slot);
        const MissingDataRequest request = MissingDataRequest::Parse(queued, MissingDataRequest::kSize);
        if (request.count == 0) continue;
        if (TraceMissingData())
            LNQTraceMessage("Unqueuing GetMissingDataInd message for %s", kSlotNames[slot]);
        // The slot is emptied before the start; StartThread works from the parsed request, not
        // from these bytes.
        std::fill(queued, queued + MissingDataRequest::kSize, uint8_t{0});
        StartThread(block, request);
        return;
    }
}
