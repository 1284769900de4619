// The KQ-wide half-hour records: at each half-hour close, one NETWORK_TRUNK_GROUP_HALF_HOUR_TABLE record
// (table 14, 40 bytes) per shared network trunk group, one ROUTE_HALF_HOUR_TABLE record (table 7, 118 bytes)
// per configured shared route and one PHYSICAL_CONTROLLER_HALF_HOUR_TABLE record
// (table 18, 16 bytes) for the KQ, in CTRLR_TABLE_UPDATE_HH_IND messages (PD type 27, peripheral -1,
// 30 minutes) under the physical controller id, then CTRLR_HH_TABLE_UPDATE_COMPLETE_IND (PD type 28). The
// records also go to the KQ-wide history files. While a restore is pending the network trunk group records
// are held back in their groups (SaveHHData) and the physical controller record in the caller's copy; the
// physical controller record still goes to its history file. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

class KQRoute;
class NetworkTrunkGroupPerform;

// Header flags of the KQ-wide half-hour messages.
inline constexpr uint8_t kKQHHFlagsCurrent = 6;         // network trunk group and route records
inline constexpr uint8_t kKQHHFlagsController = 4;      // physical controller record
inline constexpr uint8_t kKQHHFlagsLate = 7;            // network trunk group and route records sent late
inline constexpr uint8_t kKQHHFlagsControllerLate = 5;  // physical controller record sent late
inline constexpr int32_t kPDCtrlrTableUpdateHH = 27;
inline constexpr int32_t kPDCtrlrHHTableUpdateComplete = 28;
inline constexpr int32_t kPhysicalControllerHalfHourTable = 18;
inline constexpr size_t kPhysicalControllerRecordSize = 16;
// KQ-wide history files.
inline constexpr int32_t kKQHistoryNetworkTrunkGroups = 0;
inline constexpr int32_t kKQHistoryRoutes = 1;
inline constexpr int32_t kKQHistoryPhysicalController = 2;
inline constexpr int32_t kKQTempNetworkTrunkGroups = 3;
inline constexpr int32_t kKQTempRoutes = 4;

// Where the KQ-wide statistics go (one provider: the controller's output to the central controller and the
// disk writer of the KQ-wide history files). The default sends and writes nothing.
class KQStatisticsOutput {
  public:
    virtual ~KQStatisticsOutput() = default;
    // One PD message body (destination the central controller).
    virtual void SendPD(int32_t /*type*/, const uint8_t* /*body*/, uint32_t /*length*/) {}
    // One record for a KQ-wide history file, stamped with the half hour's date-time.
    virtual void QueueHistory(int32_t /*file*/, const uint8_t* /*record*/, size_t /*length*/,
                              uint32_t /*dateTime*/) {}
    // One record of a temp snapshot file (3 network trunk groups, 4 routes): snapshot tag, date-time, write
    // mode (1 starts the snapshot's file afresh, 2 appends).
    virtual void QueueTempRecord(int32_t /*file*/, const uint8_t* /*record*/, size_t /*length*/,
                                 int32_t /*snapshotTag*/, uint32_t /*dateTime*/, int32_t /*writeMode*/) {}
};
// The program installs the KQ-wide statistics writer (kqwide/kq_reporting/kq_statistics_service.h).
QVO_SEAM(KQStatisticsOutput)

// One side's share of the physical controller record: connected since connectedSince (controller time,
// 100 ns units; 0 not connected) plus the seconds accumulated before.
struct KQActiveTime {
    uint64_t connectedSince = 0;
    int32_t accumulated = 0;
};

// The 16-byte physical controller record: id, then side A, side B and VKT in-service seconds of the half
// hour, each min(1800, whole seconds since connected (rounded) + accumulated). The accumulated seconds are
// cleared.
std::array<uint8_t, kPhysicalControllerRecordSize> BuildPhysicalControllerRecord(
    int32_t physicalControllerID, KQActiveTime& sideA, KQActiveTime& sideB, KQActiveTime& vkt, uint64_t now);

// What the control block knows at the close.
struct KQHalfHourClose {
    uint32_t dateTime = 0;  // T: the closing half hour (packed DOS date-time)
    int32_t physicalControllerID = 0;
    bool serviceActive = false;         // the controller data service towards the central controller
    bool heldBack = false;              // a restore is queued or running
    bool loggerReady = true;            // m_LoggerReadyToReceive
    bool routerRequestPending = false;  // a router missing-data request is queued or active
    std::array<uint8_t, kPhysicalControllerRecordSize> controllerRecord{};
};

// What the close did.
struct KQHalfHourSent {
    int32_t messages = 0;                // PD 27 messages sent
    bool completeSent = false;           // PD 28
    bool controllerRecordSaved = false;  // the caller keeps controllerRecord for the late sending
};

// Sends (or holds back) the records of the closing half hour for the shared groups and then the shared
// routes given (table order): table 14, then table 7 (history file 1), then the controller record.
KQHalfHourSent SendHalfHourRecords(const KQHalfHourClose& close,
                                   const std::vector<NetworkTrunkGroupPerform*>& sharedGroups,
                                   const std::vector<KQRoute*>& sharedRoutes = {});

// The late records of one held-back half hour (flags 7 and 5): every shared group's oldest past interval
// of that date-time, every shared route's, then the saved physical controller record (none:
// controllerRecord null). Returns the number of PD 27 messages sent.
int32_t SendLateHalfHourRecords(uint32_t dateTime, int32_t physicalControllerID,
                                const std::vector<NetworkTrunkGroupPerform*>& sharedGroups,
                                const uint8_t* controllerRecord,
                                const std::vector<KQRoute*>& sharedRoutes = {});
