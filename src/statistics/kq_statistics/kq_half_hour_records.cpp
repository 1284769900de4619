/*
 * Turns the statistics of a closed half hour into binary records, sends them as controller update
 * messages and queues them as history, both through GetKQStatisticsOutput(). A normal close goes
 * through SendHalfHourRecords: groups, then routes, then the controller record, then a completion
 * message. When the close is held back, the group and route data is kept inside those objects
 * instead, and SendLateHalfHourRecords later picks it up by its date-time. The controller record
 * is built beforehand by BuildPhysicalControllerRecord and passed in by the caller.
 */
#include "statistics/kq_statistics/kq_half_hour_records.h"

#include <algorithm>

#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/kq_statistics/kqwide_statistics.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"

QVO_SEAM_DEFINE(KQStatisticsOutput)

namespace {

using kqwide_statistics::kAllPeripherals;
using kqwide_statistics::kIntervalMinutes;
using kqwide_statistics::kTicksPerSecond;

constexpr int32_t kHalfHourSeconds = 1800;

// Rounds the connected time to the nearest second, adds the accumulated seconds and caps the sum
// at 1800. Connected for 600.5 s with 100 accumulated gives 601 + 100 = 701; 2000 accumulated
// alone gives 1800 and the other 200 are dropped. A connectedSince of 0 counts as not connected.
int32_t ActiveSeconds(KQActiveTime& side, uint64_t now) {
    int64_t seconds = 0;
    if (side.connectedSince != 0 && now > side.connectedSince)
        seconds = static_cast<int64_t>((now - side.connectedSince + kTicksPerSecond / 2) / kTicksPerSecond);
    seconds += side.accumulated;
    // Cleared so that these seconds are not counted again in the next half hour; connectedSince
    // stays, and the cap limits a connection older than the half hour.
    side.accumulated = 0;
    return static_cast<int32_t>(std::min<int64_t>(kHalfHourSeconds, seconds));
}

// One table's run of half-hour messages: a full message is sent and the next one started.
class HHMessages {
  public:
    HHMessages(int32_t physicalControllerID, int32_t table, uint32_t dateTime, uint8_t flags, bool send)
        : m_ControllerID(static_cast<uint16_t>(physicalControllerID)),
          m_Table(table),
          m_DateTime(dateTime),
          m_Flags(flags),
          m_Send(send) {
        Start();
    }
    // A result of 1 means the record did not fit, so the filled message goes out and the record is
    // added again to the fresh one. If three records fit and five are added, the fourth call sends
    // three, and the caller's final Flush sends the other two, making Sent() 2. Nothing is flushed
    // on destruction, so that last Flush is required.
    void Add(const uint8_t* record, int32_t size) {
        if (m_Message.AddHHRecord(m_Table, record, size) == 1) {
            Flush();
            m_Message.AddHHRecord(m_Table, record, size);
        }
        ++m_Records;
    }
    // Sends the message when it holds records; starts the next one.
    void Flush() {
        // With sending off, the collected records are dropped and not counted in Sent().
        if (m_Records > 0 && m_Send) {
            GetKQStatisticsOutput().SendPD(kPDCtrlrTableUpdateHH, m_Buffer, m_Message.GetMsgLength());
            ++m_Sent;
        }
        m_Records = 0;
        Start();
    }
    int32_t Sent() const { return m_Sent; }

  private:
    void Start() {
        // The buffer is reused for each message, so it is zeroed to keep bytes of the previous one
        // out; SendPD must therefore have run before this.
        std::fill(std::begin(m_Buffer), std::end(m_Buffer), uint8_t{0});
        m_Message.InitCtrlrHHMsg(kWZUPDRevision, m_ControllerID, m_Flags, kAllPeripherals, m_Table,
                                 m_DateTime, m_Buffer, kWZUMsgBufferLength, kIntervalMinutes);
    }

    uint16_t m_ControllerID;
    int32_t m_Table;
    uint32_t m_DateTime;
    uint8_t m_Flags;
    bool m_Send;
    int32_t m_Records = 0;
    int32_t m_Sent = 0;
    uint8_t m_Buffer[kWZUMsgBufferLength] = {};
    WZUMsg m_Message;
};

}  // namespace

// Layout: controller id at offset 0, then the seconds of side A, side B and the third connection
// at 4, 8 and 12. Building it clears the accumulated seconds of all three, so a second call for
// the same half hour would give lower times.
std::array<uint8_t, kPhysicalControllerRecordSize> BuildPhysicalControllerRecord(
    int32_t physicalControllerID, KQActiveTime& sideA, KQActiveTime& sideB, KQActiveTime& vkt, uint64_t now) {
    std::array<uint8_t, kPhysicalControllerRecordSize> record{};
    platform::StoreU32(record.data(), static_cast<uint32_t>(physicalControllerID));
    platform::StoreU32(record.data() + 4, static_cast<uint32_t>(ActiveSeconds(sideA, now)));
    platform::StoreU32(record.data() + 8, static_cast<uint32_t>(ActiveSeconds(sideB, now)));
    platform::StoreU32(record.data() + 12, static_cast<uint32_t>(ActiveSeconds(vkt, now)));
    return record;
}

KQHalfHourSent SendHalfHourRecords(const KQHalfHourClose& close,
                                   const std::vector<NetworkTrunkGroupPerform*>& sharedGroups,
                                   const std::vector<KQRoute*>& sharedRoutes) {
    KQStatisticsOutput& output = GetKQStatisticsOutput();
    KQHalfHourSent sent;
    const bool sendGroups = close.serviceActive && !close.heldBack;
    {
        HHMessages groups(close.physicalControllerID, kNetworkTrunkGroupHalfHourTable, close.dateTime,
                          kKQHHFlagsCurrent, sendGroups);
        for (NetworkTrunkGroupPerform* group : sharedGroups) {
            uint8_t record[kNetworkTrunkGroupRecordSize] = {};
            group->ConstructWZUIntervalRecord(group->Current(), record);
            // A held-back group gets no history entry here; SendLateHalfHourRecords writes it from
            // the saved data, so each half hour is queued once.
            if (close.heldBack) {
                group->SaveHHData(close.dateTime);
            } else {
                output.QueueHistory(kKQHistoryNetworkTrunkGroups, record, sizeof record, close.dateTime);
            }
            if (close.serviceActive) {
                // The update time moves on even when the records are held back; it depends only on
                // the service being active.
                group->SetLastHHUpdateTime(close.dateTime);
                if (!close.heldBack) groups.Add(record, static_cast<int32_t>(sizeof record));
            }
        }
        groups.Flush();
        sent.messages += groups.Sent();
    }
    {
        HHMessages routes(close.physicalControllerID, kRouteHalfHourTable, close.dateTime, kKQHHFlagsCurrent,
                          sendGroups);
        for (KQRoute* route : sharedRoutes) {
            uint8_t record[kRouteRecordSize] = {};
            // Kept before the record is built: building it starts the half hour's longest waits again.
            if (close.heldBack) route->SaveHHData(close.dateTime);
            route->ConstructWZUIntervalRecord(record);
            if (!close.heldBack) output.QueueHistory(kKQHistoryRoutes, record, sizeof record, close.dateTime);
            if (close.serviceActive) {
                route->SetLastHHUpdateTime(close.dateTime);
                if (!close.heldBack) routes.Add(record, static_cast<int32_t>(sizeof record));
            }
        }
        routes.Flush();
        sent.messages += routes.Sent();
    }
    {
        HHMessages controller(close.physicalControllerID, kPhysicalControllerHalfHourTable, close.dateTime,
                              kKQHHFlagsController,
                              close.serviceActive && close.loggerReady && !close.heldBack);
        if (close.heldBack) sent.controllerRecordSaved = true;
        // Unlike groups and routes, the controller record goes to history even when held back,
        // which is why the late sending queues none for it.
        output.QueueHistory(kKQHistoryPhysicalController, close.controllerRecord.data(),
                            close.controllerRecord.size(), close.dateTime);
        if (close.serviceActive && close.loggerReady && !close.heldBack) {
            controller.Add(close.controllerRecord.data(),
                           static_cast<int32_t>(close.controllerRecord.size()));
        }
        controller.Flush();
        sent.messages += controller.Sent();
    }
    // The completion depends on the service and the pending router request, not on loggerReady, so
    // it can follow a close whose controller record was not sent. It is left out of sent.messages:
    // one group message and one controller message count as 2 although three go out.
    if (close.serviceActive && !close.routerRequestPending) {
        uint8_t body[8] = {};
        platform::StoreU16(body, static_cast<uint16_t>(close.physicalControllerID));
        platform::StoreU32(body + 4, close.dateTime);
        output.SendPD(kPDCtrlrHHTableUpdateComplete, body, sizeof body);
        sent.completeSent = true;
    }
    return sent;
}

int32_t SendLateHalfHourRecords(uint32_t dateTime, int32_t physicalControllerID,
                                const std::vector<NetworkTrunkGroupPerform*>& sharedGroups,
                                const uint8_t* controllerRecord, const std::vector<KQRoute*>& sharedRoutes) {
    int32_t messages = 0;
    {
        HHMessages groups(physicalControllerID, kNetworkTrunkGroupHalfHourTable, dateTime, kKQHHFlagsLate,
                          true);
        for (NetworkTrunkGroupPerform* group : sharedGroups) {
            // Only data kept for exactly this half hour is sent; a group holding another one, or
            // none, is passed over.
            if (group->GetPastHHDateTime() != dateTime) continue;
            NetworkTrunkGroupWZUData* data = group->GetPastHHData();
            if (data == nullptr) continue;
            uint8_t record[kNetworkTrunkGroupRecordSize] = {};
            // The record is built before the release, because data belongs to the group and must
            // not be read afterwards.
            group->ConstructWZUIntervalRecord(*data, record);
            group->ReleasePastHHData();
            GetKQStatisticsOutput().QueueHistory(kKQHistoryNetworkTrunkGroups, record, sizeof record,
                                                 dateTime);
            groups.Add(record, static_cast<int32_t>(sizeof record));
        }
        groups.Flush();
        messages += groups.Sent();
    }
    {
        HHMessages routes(physicalControllerID, kRouteHalfHourTable, dateTime, kKQHHFlagsLate, true);
        for (KQRoute* route : sharedRoutes) {
            if (route->GetPastHHDateTime() != dateTime) continue;
            uint8_t record[kRouteRecordSize] = {};
            // A route that yields no kept record adds neither history nor a message entry.
            if (!route->TakePastHHRecord(record)) continue;
            GetKQStatisticsOutput().QueueHistory(kKQHistoryRoutes, record, sizeof record, dateTime);
            routes.Add(record, static_cast<int32_t>(sizeof record));
        }
        routes.Flush();
        messages += routes.Sent();
    }
    // A null record means no controller message is due; otherwise it is sent without checking the
    // service, as this function leaves the timing to its caller.
    if (controllerRecord != nullptr) {
        HHMessages controller(physicalControllerID, kPhysicalControllerHalfHourTable, dateTime,
                              kKQHHFlagsControllerLate, true);
        controller.Add(controllerRecord, static_cast<int32_t>(kPhysicalControllerRecordSize));
        controller.Flush();
        messages += controller.Sent();
    }
    return messages;
}
