// NetworkTrunkGroupPerform: the statistics of one network trunk group, a set of peripheral trunk groups
// (possibly on several peripherals) that the central controller reports as one. It keeps a 5-slot ring of
// NetworkTrunkGroup buckets (statistics/perf/perf_bucket_ring.h), the current, daily, restored and saved
// interval values (statistics/perf/perf_interval_data.h) and the list of its members. Members feed their
// counts as deltas through AddToElement; the all-trunks-busy state is recomputed from the members once a
// second. A group whose members lie on more than one peripheral is shared: the controller block reports it
// KQ-wide; otherwise its peripheral does. Times of the model (all-trunks-busy) are milliseconds of the
// controller clock, passed in by the caller. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"
#include "statistics/kq_statistics/network_trunk_group.h"
#include "statistics/perf/perf_bucket_ring.h"
#include "statistics/perf/perf_interval_data.h"

class BucketTable;
class QVOCtrlBlock;
class WZUMsg;

inline constexpr int32_t kNetworkTrunkGroupPerfBuckets = 5;
inline constexpr int32_t kAnyPeripheral = 0xFFFF;

using NetworkTrunkGroupRing = PerfBucketRing<NetworkTrunkGroup>;
using NetworkTrunkGroupIntervalData = PerfIntervalData<NetworkTrunkGroupWZUData>;

// One member: a trunk group of a peripheral and the trunk group's peripheral number.
class PeripheralTrunkGroup : public StdObject {
    DECLARE_STD_CLASS(PeripheralTrunkGroup)
  public:
    PeripheralTrunkGroup() = default;
    PeripheralTrunkGroup(int32_t trunkGroupID, int32_t peripheralID, int32_t peripheralNumber)
        : m_TrunkGroupID(trunkGroupID), m_PeripheralID(peripheralID), m_PeripheralNumber(peripheralNumber) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t m_TrunkGroupID = -1;
    int32_t m_PeripheralID = -1;
    int32_t m_PeripheralNumber = -1;
};

class NetworkTrunkGroupPerform : public StdObject,
                                 public PerfRingOwner<NetworkTrunkGroup>,
                                 public PerfIntervalOwner {
    DECLARE_STD_CLASS(NetworkTrunkGroupPerform)
  public:
    // The class factory's: nothing built; the received state brings the ring and the data.
    NetworkTrunkGroupPerform();
    NetworkTrunkGroupPerform(int32_t numBuckets, int32_t networkTrunkGroupID, int32_t currentHHBucket);
    ~NetworkTrunkGroupPerform() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Recomputes the hash index and files the received group into the control block's table.
    void TransferComplete(int16_t version) override;

    // PerfRingOwner / PerfIntervalOwner.
    int32_t PerfBucketKey() override { return m_NetworkTrunkGroupID; }
    void InitializePerfBucket(NetworkTrunkGroup& bucket) override;
    int32_t KeepsUnusedPerfObjects() override { return 0; }
    int32_t PerfTraceID() override { return m_NetworkTrunkGroupID; }
    int32_t PerfMRDomainID() override { return -1; }

    // Configuration row: the id (a different one is traced, the row still applies), the peripheral id
    // (0xFFFF any) and the last half-hour update time (packed DOS date-time; invalid: traced, stored 0).
    void SetConfiguration(int32_t rowID, int32_t peripheralID, uint32_t lastHHUpdateTime);
    void SetLastHHUpdateTime(uint32_t dosDateTime);
    uint64_t GetLastHHUpdateTime() const { return m_LastHHUpdateTime; }
    // Fresh interval values, a fresh ring, no interval, no all-trunks-busy start.
    void Reset();
    // Current and daily values made anew: values the first member's peripheral does not keep are 0.
    void InitializeWZUData();

    // Members. Add: refused (false) for a duplicate or for a peripheral other than the configured one.
    bool AddPeripheralTrunkGroup(int32_t trunkGroupID, int32_t peripheralID, int32_t peripheralNumber);
    bool RemovePeripheralTrunkGroup(int32_t trunkGroupID, int32_t peripheralID);
    // 1 when a member with that peripheral number lies on the peripheral (any, for -1); *lowest: the lowest
    // peripheral number among the members looked at (-1 none).
    int32_t FindPeripheralTrunkGroup(int32_t peripheralNumber, int32_t peripheralID, int32_t* lowest);
    int32_t HasPeripheralTrunkGroupAssignment(int32_t peripheralID);
    // The distinct peripherals of the members in order of first appearance.
    std::vector<int32_t> ListPeripherals();
    int32_t GetNumPeripheralTrunkGroups() const { return m_NumPeripheralTrunkGroups; }
    PeripheralTrunkGroup* MemberAt(int32_t index) const;
    // The members held (MemberAt takes 0 to this - 1).
    int32_t GetMemberCount() const { return m_PeripheralTrunkGroups.GetSize(); }

    // Statistics.
    void AddToElement(int32_t perfElement, int32_t delta);
    // Recomputes all-trunks-busy from the members: 0 when any known member is 0, else -1 when any member
    // is unknown (or none is known), else 1.
    void UpdateTrunkStateTimes(int64_t nowMs);
    void SetAllTrunksBusyNow(int32_t value, int64_t nowMs);
    // Appends the changed elements (all, for type 25) to a table update; clears the delta-pending bit.
    void ConstructWZUDelta(WZUMsg& message, int32_t messageType, bool addElements, int64_t nowMs);
    // The 40-byte half-hour record of data.
    void ConstructWZUIntervalRecord(NetworkTrunkGroupWZUData& data, uint8_t* record);
    void ResetAllTrunksBusyToHalf();
    int32_t SelectNextBucket() { return m_Ring.SelectNextBucket(); }
    void SelectNextHHBucket(int32_t halfHour, int32_t halfHourOfRouterDay, uint32_t dateTime);
    void SaveHHData(uint32_t dateTime) { m_Interval.SaveHHData(dateTime); }
    uint32_t GetPastHHDateTime() { return m_Interval.GetPastRecordTime(); }
    NetworkTrunkGroupWZUData* GetPastHHData() { return m_Interval.GetPastRecordData(); }
    void ReleasePastHHData() { m_Interval.DiscardPastRecord(); }
    // Record 1 (current values, with restored values of the same interval) and record 2 (daily values),
    // each 40 bytes, for the temporary file of the current half hour.
    void BuildTempRecords(uint32_t currentHalfHour, uint8_t* current, uint8_t* daily);
    void RestoreTempData(uint32_t dateTime, const uint8_t* record, size_t length);

    int32_t GetNetworkTrunkGroupID() const { return m_NetworkTrunkGroupID; }
    int32_t GetPeripheralID() const { return m_PeripheralID; }
    int32_t GetHashIndex() const { return m_HashIndex; }
    bool IsShared() const { return m_Shared != 0; }
    int32_t GetPeripheralCount() const { return m_PeripheralCount; }
    void SetTracing(int32_t value) { m_Tracing = value; }
    int32_t IsTracing() const { return m_Tracing; }
    int64_t GetAllTrunksBusyStartTime() const { return m_AllTrunksBusyStartTime; }
    NetworkTrunkGroupRing& Ring() { return m_Ring; }
    NetworkTrunkGroupIntervalData& Interval() { return m_Interval; }
    NetworkTrunkGroupWZUData& Current();
    NetworkTrunkGroupWZUData* Daily() { return m_Interval.GetDailyData(); }

  private:
    bool CheckMembers(const char* operation);
    void ComputeHalfValues(NetworkTrunkGroup& cur, NetworkTrunkGroup& hh);
    void ChargeAllTrunksBusy(int64_t nowMs, bool restart);

    int32_t m_NetworkTrunkGroupID = -1;
    int32_t m_PeripheralID = -1;
    int32_t m_HashIndex = -1;
    NetworkTrunkGroupRing m_Ring;
    uint64_t m_LastHHUpdateTime = 0;
    int32_t m_NumPeripheralTrunkGroups = 0;
    StdObjectArray m_PeripheralTrunkGroups;
    NetworkTrunkGroupIntervalData m_Interval;
    int64_t m_AllTrunksBusyStartTime = 0;
    int32_t m_PeripheralCount = 0;
    int32_t m_Shared = 0;
    int32_t m_Tracing = 0;
    ObjectLink m_Link;  // chains the group into its bucket of the control block's table; not described
    BucketTable* m_FiledIn = nullptr;

    friend class NetworkTrunkGroups;
};

// The control block's KQ-wide table of network trunk groups (37 buckets, key the group id).
class NetworkTrunkGroups {
  public:
    static NetworkTrunkGroupPerform* Find(QVOCtrlBlock& block, int32_t networkTrunkGroupID);
    // A configuration row: add (1) makes and files the group (an existing one is only configured), update
    // (3) configures an existing one, delete (2) unfiles and destroys it. Returns the group, none after a
    // delete or for an unknown group.
    static NetworkTrunkGroupPerform* Configure(QVOCtrlBlock& block, int32_t operation,
                                               int32_t networkTrunkGroupID, int32_t peripheralID,
                                               uint32_t lastHHUpdateTime);
    // Every group of the table in bucket order.
    static std::vector<NetworkTrunkGroupPerform*> All(QVOCtrlBlock& block);
    // Every group's all-trunks-busy state from its members (the once-a-second job).
    static void UpdateTrunkStateTimes(QVOCtrlBlock& block, int64_t nowMs);
    static int32_t RemoveAll(QVOCtrlBlock& block);
    static BucketTable& TableOf(QVOCtrlBlock& block);
    static void File(QVOCtrlBlock& block, NetworkTrunkGroupPerform* group);
};
