/*
 * Runs one pass of the real-time table updates, once for network trunk groups and once for routes.
 * A pass walks the objects in the order given, lets the shared ones append their elements to a
 * message, closes a record just when something was written, and flushes when the message is full
 * and again at the end. The sync-complete message of a full update must follow that last flush.
 * The same walk queues the temp records when a snapshot is due. Sending leaves the rings where
 * they are; the two Activate functions advance them in a separate call.
 */
#include "statistics/kq_statistics/kq_real_time.h"

#include <algorithm>

#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/central/wzu_trace/wzu_trace.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/kq_statistics/kqwide_statistics.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"

namespace {

using kqwide_statistics::kAllPeripherals;

constexpr int32_t kRouteTable = 6;
constexpr uint32_t kTraceRealTime = 0x8;

const char* TableName(int32_t table) {
    return table == kNetworkTrunkGroupTable ? "NETWORK_TRUNK_GROUP_TABLE"
           : table == kRouteTable           ? "ROUTE_TABLE"
                                            : "CONTROLLER_TABLE";
}

// The one message being filled for a table. The constructor and Flush both leave an initialised,
// empty update behind, so a caller can append at once. RecordAdded must follow each closed record,
// because Flush sends nothing while the count is zero. The owner must call Flush at the end;
// destroying the object drops what is pending.
class RTMessages {
  public:
    RTMessages(const KQRealTimeCycle& cycle, int32_t table, int32_t type)
        : m_Cycle(cycle), m_Table(table), m_Type(type) {
        Start();
    }
    WZUMsg& Message() { return m_Message; }
    void RecordAdded() { ++m_Records; }
    // Sends the message when it holds records (shown first when the real-time display is on, also when
    // the service is down and it goes unsent) and starts the next.
    void Flush() {
        // Read once, so the BEGIN and END traces stay paired even if the mask changes during the
        // flush.
        const bool traced = (LNQGetTraceMask() & kTraceRealTime) != 0;
        if (traced)
            LNQTraceMessage("BEGIN FlushWZURealTimeMsg - (%d)%s update=%s", m_Table, TableName(m_Table),
                            KQRealTimeMessageName(m_Type));
        uint32_t length = 0;
        if (m_Records > 0) {
            // The table is closed before the length is taken, so the printed and sent length
            // covers the complete body.
            m_Message.QuickAddEndOfTable(m_Table);
            length = m_Message.GetMsgLength();
            if (m_Cycle.display != nullptr)
                PrintWZUPDMessage(m_Type, length, m_Buffer, kWZUPDRevision, m_Cycle.displayDetail,
                                  *m_Cycle.display);
            // With the service down the records are dropped, not kept for later: the count and
            // buffer are reset below either way, and Sent() does not include the message.
            if (m_Cycle.serviceActive) {
                GetKQStatisticsOutput().SendPD(m_Type, m_Buffer, length);
                ++m_Sent;
            }
        }
        if (traced)
            LNQTraceMessage("END   FlushWZURealTimeMsg - (%d)%s NumRecs=%d MsgLen=%d", m_Table,
                            TableName(m_Table), m_Records, static_cast<int>(length));
        m_Records = 0;
        Start();
    }
    int32_t Sent() const { return m_Sent; }

  private:
    void Start() {
        // Clears the whole buffer so that no bytes of the previous, perhaps longer message remain
        // behind the new header.
        std::fill(std::begin(m_Buffer), std::end(m_Buffer), uint8_t{0});
        m_Message.InitTableUpdateMsg(kWZUPDRevision, m_Type,
                                     static_cast<uint16_t>(m_Cycle.physicalControllerID), 0, kAllPeripherals,
                                     m_Table, m_Buffer, kWZUMsgBufferLength);
    }

    // Held by reference, so the cycle must outlive this object.
    const KQRealTimeCycle& m_Cycle;
    int32_t m_Table;
    int32_t m_Type;
    int32_t m_Records = 0;
    int32_t m_Sent = 0;
    uint8_t m_Buffer[kWZUMsgBufferLength] = {};
    WZUMsg m_Message;
};

// After a full update: CTRLR_TABLE_UPDATE_SYNC_COMPLETE_IND for the table.
void SendSyncComplete(const KQRealTimeCycle& cycle, int32_t table) {
    // The number of records sent plays no part here: a full update over an empty list still ends
    // with this message.
    if (!cycle.fullUpdate || !cycle.serviceActive) return;
    uint8_t body[4] = {};
    // Bytes 0-1 carry the controller id and bytes 2-3 the table, for example 5001 and 6 after the
    // routes.
    platform::StoreU16(body, static_cast<uint16_t>(cycle.physicalControllerID));
    platform::StoreU16(body + 2, static_cast<uint16_t>(table));
    GetKQStatisticsOutput().SendPD(kPDCtrlrTableUpdateSyncComplete, body, sizeof body);
}

// The KQ's route temp file as the routes write to it: every record goes out under the pass's snapshot tag,
// the first of the pass in its write mode, every later one appended.
class KQRouteTempFile : public StatisticsTempFile {
  public:
    explicit KQRouteTempFile(int32_t tag) : m_Tag(tag) {}
    void WriteRecord(const uint8_t* record, size_t length, int32_t dateTime) override {
        GetKQStatisticsOutput().QueueTempRecord(kKQTempRoutes, record, length, m_Tag,
                                                static_cast<uint32_t>(dateTime), m_WriteMode);
        // Set after each record, so a mode given through SetWriteMode holds for the next record
        // alone.
        m_WriteMode = 2;
    }
    int32_t GetWriteMode() override { return m_WriteMode; }
    void SetWriteMode(int32_t mode) override { m_WriteMode = mode; }

  private:
    int32_t m_Tag;
    int32_t m_WriteMode = 1;
};

}  // namespace

const char* KQRealTimeMessageName(int32_t type) {
    return type == kPDCtrlrTableUpdateSync ? "CTRLR_TABLE_UPDATE_SYNC_IND" : "CTRLR_TABLE_UPDATE_IND";
}

int32_t SendNetworkTrunkGroupRTDeltas(const KQRealTimeCycle& cycle,
                                      const std::vector<NetworkTrunkGroupPerform*>& groups) {
    const int32_t type = cycle.fullUpdate ? kPDCtrlrTableUpdateSync : kPDCtrlrTableUpdate;
    RTMessages messages(cycle, kNetworkTrunkGroupTable, type);
    // Stays 1 until the first temp record is queued: two groups give four records with modes 1, 2,
    // 2, 2.
    int32_t writeMode = 1;
    // Entries must not be null here, whereas the route list may contain null entries, which are
    // skipped.
    for (NetworkTrunkGroupPerform* group : groups) {
        if (group->IsShared()) {
            // Room is checked before the group writes, so its record starts in a fresh message
            // when the current one is full.
            if (!messages.Message().HasRoomForRecord(kNetworkTrunkGroupTable, 0)) messages.Flush();
            // Taken after the possible flush, which resets the length. If the length is the same
            // after the group has written, it had nothing to report: no record end is added, and a
            // pass without changes sends no table message.
            const uint32_t before = messages.Message().GetMsgLength();
            group->ConstructWZUDelta(messages.Message(), type, true, cycle.nowMs);
            if (messages.Message().GetMsgLength() != before) {
                messages.Message().QuickAddEndOfRecord(kNetworkTrunkGroupTable,
                                                       group->GetNetworkTrunkGroupID());
                messages.RecordAdded();
            }
        }
        if (cycle.snapshotDue) {
            uint8_t current[kNetworkTrunkGroupRecordSize] = {};
            uint8_t daily[kNetworkTrunkGroupRecordSize] = {};
            group->BuildTempRecords(cycle.currentHalfHour, current, daily);
            KQStatisticsOutput& output = GetKQStatisticsOutput();
            output.QueueTempRecord(kKQTempNetworkTrunkGroups, current, sizeof current, cycle.snapshotTag,
                                   cycle.currentHalfHour, writeMode);
            writeMode = 2;
            // Stamped with the group's own daily time, not the cycle's half hour. The order
            // interval then daily matters, since SendRestore reads snapshot records as such pairs.
            output.QueueTempRecord(kKQTempNetworkTrunkGroups, daily, sizeof daily, cycle.snapshotTag,
                                   static_cast<uint32_t>(group->Interval().GetDailyCurrentTime()), writeMode);
        }
    }
    messages.Flush();
    SendSyncComplete(cycle, kNetworkTrunkGroupTable);
    return messages.Sent();
}

int32_t SendRouteRTDeltas(const KQRealTimeCycle& cycle, const std::vector<KQRoute*>& configuredRoutes) {
    const int32_t type = cycle.fullUpdate ? kPDCtrlrTableUpdateSync : kPDCtrlrTableUpdate;
    RTMessages messages(cycle, kRouteTable, type);
    // Made anew for each pass so that its write mode starts at 1 again; when no snapshot is due
    // nothing is written to it.
    KQRouteTempFile file(cycle.snapshotTag);
    for (KQRoute* route : configuredRoutes) {
        if (route == nullptr) continue;
        if (route->IsShared()) {
            if (!messages.Message().HasRoomForRecord(kRouteTable, 0)) messages.Flush();
            // Here the returned element count, not the message length, decides whether the route
            // gets a record end.
            if (route->ConstructWZUDelta(messages.Message(), type, cycle.serviceActive) > 0) {
                messages.Message().QuickAddEndOfRecord(kRouteTable, route->RouteID());
                messages.RecordAdded();
            }
        }
        if (cycle.snapshotDue) route->WriteTempFile(file, cycle.currentHalfHour);
    }
    messages.Flush();
    SendSyncComplete(cycle, kRouteTable);
    return messages.Sent();
}

void ActivateNextNetworkTrunkGroupRTBucket(const std::vector<NetworkTrunkGroupPerform*>& groups) {
    for (NetworkTrunkGroupPerform* group : groups)
        if (group->IsShared()) group->SelectNextBucket();
}

void ActivateNextRouteRTBucket(const std::vector<KQRoute*>& configuredRoutes) {
    for (KQRoute* route : configuredRoutes)
        if (route != nullptr && route->IsShared()) route->SelectNextBucket();
}
