/*
 * Carries out a half-hour change in a fixed order. After the index check the controller table goes
 * out, the shared trunk groups and routes move to the new half hour, and the records of the
 * closing one are built and sent. The base class comes last, because until then the control block
 * still holds the index and date of the closing half hour, which the records need. What is saved
 * in the control block here is picked up later by the missing-data code.
 */
#include "kqwide/kq_reporting/kq_half_hour_statistics.h"

#include <mutex>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "kqwide/kq_reporting/kq_real_time_timers.h"
#include "kqwide/kq_reporting/kq_statistics_support.h"
#include "kqwide/router_time/router_midnight.h"
#include "platform/clock.h"
#include "platform/message_table.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"

namespace {

using kq_statistics::DateText;
using kq_statistics::Now;

constexpr int32_t kLastHalfHour = 47;

const platform::MessageText kKQHalfHourEventTexts[] = {
    {kEventKQHalfHourInvalid, "KQ half hour %1 refused (current half hour %2, %3 / %4)."},
    {kEventKQHalfHourActivated, "KQ half hour %1 activated for %2."},
};

// Called on each half-hour change, but the texts enter the message table once.
void AddEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kKQHalfHourEventTexts,
                                            sizeof kKQHalfHourEventTexts / sizeof kKQHalfHourEventTexts[0]);
    });
}

// Gives minutes since midnight and drops the seconds: 10:30 becomes 630.
int32_t MinuteOfDay(uint32_t dosDateTime) {
    const platform::CalendarTime cal = platform::UnpackDosDateTime(dosDateTime);
    return cal.hour * 60 + cal.minute;
}

// Unshared groups are left out, so nothing in this change closes their interval.
std::vector<NetworkTrunkGroupPerform*> SharedGroups(QVOCtrlBlock& block) {
    std::vector<NetworkTrunkGroupPerform*> shared;
    for (NetworkTrunkGroupPerform* group : NetworkTrunkGroups::All(block))
        if (group->IsShared()) shared.push_back(group);
    return shared;
}

}  // namespace

int32_t KQHalfHourStatistics::RouterDayIndex(QVOCtrlBlock& block, uint32_t dateTime, int32_t localIndex) {
    const uint32_t midnight = GetRouterMidnightDateTime(block);
    // Both 0 and 0xFFFFFFFF mean that the router midnight is not known.
    if (midnight == 0 || midnight == 0xFFFFFFFFu) return localIndex;
    // Adding 1440 before the remainder keeps the difference from going negative. With a router
    // midnight at 22:00 (1320) and a time of 01:30 (90), 90 - 1320 + 1440 gives 210 minutes, which
    // is index 7. The result lies between 0 and 47.
    const int32_t minutes = (MinuteOfDay(dateTime) - MinuteOfDay(midnight) + 1440) % 1440;
    return minutes / 30;
}

void KQHalfHourStatistics::HalfHourChange(QVOCtrlBlock& block, uint32_t routerHalfHour, int32_t hhIndex) {
    AddEventTexts();
    // A day has 48 half hours, 0 to 47. A bad index is refused before anything is sent or moved,
    // so the current half hour stays in force.
    if (hhIndex < 0 || hhIndex > kLastHalfHour) {
        LNQ::ReportEventI2S2(kEventKQHalfHourInvalid, 0, 0, hhIndex, block.GetCurHHBucket(),
                             DateText(routerHalfHour).c_str(),
                             DateText(static_cast<uint32_t>(block.GetHHDateTime())).c_str());
        return;
    }
    // The controller table carries the new half hour first.
    KQRealTimeTimers::SendControllerRTDelta(block, routerHalfHour);
    // The shared objects move to the new half hour also on the first change since the start (their
    // interval data then hold what was counted before it); only the records of a closing half hour wait
    // for a half hour that is known.
    const int32_t dayIndex = RouterDayIndex(block, routerHalfHour, hhIndex);
    // The same list is used for the move, the records and the final reset, so all three steps
    // treat the same groups.
    const std::vector<NetworkTrunkGroupPerform*> shared = SharedGroups(block);
    for (NetworkTrunkGroupPerform* group : shared)
        group->SelectNextHHBucket(hhIndex, dayIndex, routerHalfHour);
    const std::vector<KQRoute*> routes = SharedKQRoutes(block);
    for (KQRoute* route : routes) route->SelectNextHHBucket(hhIndex, dayIndex, routerHalfHour);
    // A bucket of -1 means that no half hour has been taken yet, so there is nothing to close.
    if (block.GetCurHHBucket() != -1) {
        KQHalfHourClose close;
        close.dateTime = static_cast<uint32_t>(block.GetHHDateTime());
        close.physicalControllerID = block.GetPhysicalControllerID();
        close.serviceActive = block.GetCDServiceStatus() != 0;
        // This and the router check below are virtual; the defaults answer false, and a derived
        // provider can hold records back.
        close.heldBack = RecordsHeldBack(block);
        close.loggerReady = block.GetLoggerReadyToReceive() != 0;
        close.routerRequestPending = RouterRequestPending(block);
        KQActiveTime a{block.GetRouterAConnectionTime(), block.ActiveKQAgentSideATimeToHalf()};
        KQActiveTime b{block.GetRouterBConnectionTime(), block.ActiveKQAgentSideBTimeToHalf()};
        KQActiveTime vkt{block.GetVKTInServiceActivatedTime(), block.VKTInServiceTimeToHalf()};
        close.controllerRecord = BuildPhysicalControllerRecord(close.physicalControllerID, a, b, vkt, Now());
        // The three counters go back to 0 only after the controller record has taken them;
        // otherwise their time would be lost, or counted again in the next half hour.
        block.ActiveKQAgentSideATimeToHalf() = 0;
        block.ActiveKQAgentSideBTimeToHalf() = 0;
        block.VKTInServiceTimeToHalf() = 0;
        const KQHalfHourSent sent = SendHalfHourRecords(close, shared, routes);
        // A record that was kept is stored with its date, so that it can be sent late once a
        // restore has ended.
        if (sent.controllerRecordSaved) {
            std::copy(close.controllerRecord.begin(), close.controllerRecord.end(),
                      block.SavedPhysicalControllerHHRecord());
            block.SavedHHRecordTime() = static_cast<int32_t>(close.dateTime);
        }
        // The date moves on only if the completion was really sent, so it names the last half hour
        // reported complete to the router.
        if (sent.completeSent) block.SetLastRouterHHRecordSent(static_cast<int32_t>(close.dateTime));
    }
    for (NetworkTrunkGroupPerform* group : shared) group->ResetAllTrunksBusyToHalf();
    // Must stay after the record step, since it replaces the half hour that the step reads from
    // the control block.
    KQHalfHourReporting::HalfHourChange(block, routerHalfHour, hhIndex);
    LNQ::ReportEventI1S1(kEventKQHalfHourActivated, 0, 0, hhIndex, DateText(routerHalfHour).c_str());
}
