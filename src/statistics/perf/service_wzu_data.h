// ServiceWZUData: the values a service reports to the central controller: the values of the current
// interval (Half), the rolling five minutes (To5), snapshots (Now), averages and service levels. A
// service's statistics manager owns up to four: the current data, the daily data since the router
// midnight, the data restored from the temporary file and the data kept while interval transmission is
// suspended (perf_interval_data.h). Statistic variables hold -1 for not set and -2 for not applicable;
// counts are calls, times seconds, service levels per mille. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/variables/variable.h"
#include "foundation/object/std_object.h"

class ServiceWZUData : public StdObject {
    DECLARE_STD_CLASS(ServiceWZUData)
  public:
    // How Add merges a member: kSum interval counters with -1 as unset, kMaximum the larger value,
    // kSnapshot a source value of 0 or more (snapshot flag only), kCopy whatever the source holds
    // (snapshot flag only), kNotMerged left alone (To5 values, averages, service levels).
    enum Merge : int32_t { kSum, kMaximum, kSnapshot, kCopy, kNotMerged };
    // One member in description order: a statistic variable or a plain long (the other is null), its
    // merge rule, its element in the service real-time table (-1 none) and its offset in the 268-byte
    // interval record (-1 none).
    struct MemberInfo {
        const char* name;
        LongVariable ServiceWZUData::*variable;
        int32_t ServiceWZUData::*plain;
        Merge merge;
        int32_t element;
        int32_t recordOffset;
    };
    static constexpr int32_t kMemberCount = 113;
    static constexpr size_t kIntervalRecordSize = 268;
    static const MemberInfo* Members();  // kMemberCount entries in description order

    // Every variable -1; the longest-call times and the agents-talking longs 0.
    ServiceWZUData() = default;
    // As above, but the two longest-call times are -1 for an MRD other than voice (1).
    explicit ServiceWZUData(int32_t mrDomainID);
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Merges other into this by each member's rule; snapshot (non-zero) also takes the snapshot and copy
    // members.
    void Add(ServiceWZUData& other, int32_t snapshot);
    // Every summed member takes the record's value at its offset unless that is -1 (a negative value as
    // 0); the two longest-call times take the larger of member and record. A record shorter than
    // kIntervalRecordSize is traced and not read; returns 1 when applied.
    int32_t RestoreFromIntervalRecord(const uint8_t* record, size_t length);
    // The count the interval traces show.
    int32_t GetCallsAnsweredHalf() { return m_CallsAnsweredHalf.GetLong(); }

    LongVariable m_CallsOfferedHalf;
    LongVariable m_CallsIncomingHalf;
    LongVariable m_CallsHandledHalf;
    LongVariable m_CallsAbandQHalf;
    LongVariable m_PeripheralServiceLevelCallsHalf;
    LongVariable m_PeripheralServiceLevelCallsOfferedHalf;
    LongVariable m_ServiceLevelCallsOfferedHalf;
    LongVariable m_ServiceLevelCallsHalf;
    LongVariable m_ServiceLevelAbandsHalf;
    LongVariable m_CallsAnsweredHalf;
    LongVariable m_AnswerWaitTimeHalf;
    LongVariable m_DelayQTimeHalf;
    LongVariable m_DelayQAbandTimeHalf;
    LongVariable m_CallsQHalf;
    LongVariable m_CallsHandleTimeHalf;
    LongVariable m_CallsTalkTimeHalf;
    LongVariable m_ShortCallsHalf;
    LongVariable m_ShortCallsTimeHalf;
    LongVariable m_ForcedClosedCallsHalf;
    LongVariable m_OverflowInHalf;
    LongVariable m_OverflowOutHalf;
    int32_t m_LongestCallAbandTime = 0;
    int32_t m_LongestCallDelayQTime = 0;
    LongVariable m_ServiceModeIndicator;
    LongVariable m_OverflowInNow;
    LongVariable m_OverflowOutNow;
    LongVariable m_OverflowInMode;
    LongVariable m_OverflowOutMode;
    LongVariable m_CallsInProgress;
    LongVariable m_CallsQNow;
    LongVariable m_CallsQNowTime;
    LongVariable m_AvgDelayQNow;
    LongVariable m_LongestCallQ;
    LongVariable m_ServiceLevelCallsQHeld;
    LongVariable m_ServiceLevelHalf;
    LongVariable m_ServiceLevelTo5;
    LongVariable m_AgentsTalking;
    int32_t m_RouteAgentsTalking = 0;
    int32_t m_PeripheralAgentsTalking = 0;
    LongVariable m_ExpectedDelay;
    LongVariable m_AvgDelayQAbandTo5;
    LongVariable m_DelayQAbandTimeTo5;
    LongVariable m_CallsAbandQTo5;
    LongVariable m_AvgSpeedAnswerTo5;
    LongVariable m_AnswerWaitTimeTo5;
    LongVariable m_CallsAnsweredTo5;
    LongVariable m_CallsOfferedTo5;
    LongVariable m_AvgTalkTimeTo5;
    LongVariable m_CallsTalkTimeTo5;
    LongVariable m_CallsHandledTo5;
    LongVariable m_AvgHandleTimeTo5;
    LongVariable m_CallsHandleTimeTo5;
    LongVariable m_CallsLeftQTo5;
    LongVariable m_ServiceLevelCallsOfferedTo5;
    LongVariable m_ServiceLevelCallsTo5;
    LongVariable m_ServiceLevelAbandTo5;
    LongVariable m_PeripheralServiceLevelCallsOfferedTo5;
    LongVariable m_PeripheralServiceLevelCallsTo5;
    LongVariable m_PeripheralServiceLevelToday;
    LongVariable m_PeripheralServiceLevelHalf;
    LongVariable m_PeripheralServiceLevelTo5;
    LongVariable m_OverflowInTo5;
    LongVariable m_OverflowOutTo5;
    LongVariable m_CallsInNow;
    LongVariable m_CallsOutNow;
    LongVariable m_CallsIncomingTo5;
    LongVariable m_CallsOutTo5;
    LongVariable m_TransferInCallsTo5;
    LongVariable m_TransferOutCallsTo5;
    LongVariable m_CallsTerminatedOtherTo5;
    LongVariable m_CallsOutHalf;
    LongVariable m_TransferInCallsHalf;
    LongVariable m_TransferOutCallsHalf;
    LongVariable m_CallsTerminatedOtherHalf;
    LongVariable m_AutoOutCallsNow;
    LongVariable m_AutoOutCallsTo5;
    LongVariable m_AutoOutCallsTimeTo5;
    LongVariable m_AutoOutCallsTalkTimeTo5;
    LongVariable m_AutoOutCallsOnHoldTo5;
    LongVariable m_AutoOutCallsOnHoldTimeTo5;
    LongVariable m_AutoOutCallsHalf;
    LongVariable m_AutoOutCallsTimeHalf;
    LongVariable m_AutoOutCallsTalkTimeHalf;
    LongVariable m_AutoOutCallsOnHoldHalf;
    LongVariable m_AutoOutCallsOnHoldTimeHalf;
    LongVariable m_PreviewCallsNow;
    LongVariable m_PreviewCallsTo5;
    LongVariable m_PreviewCallsTimeTo5;
    LongVariable m_PreviewCallsTalkTimeTo5;
    LongVariable m_PreviewCallsOnHoldTo5;
    LongVariable m_PreviewCallsOnHoldTimeTo5;
    LongVariable m_PreviewCallsHalf;
    LongVariable m_PreviewCallsTimeHalf;
    LongVariable m_PreviewCallsTalkTimeHalf;
    LongVariable m_PreviewCallsOnHoldHalf;
    LongVariable m_PreviewCallsOnHoldTimeHalf;
    LongVariable m_ReserveCallsNow;
    LongVariable m_ReserveCallsTo5;
    LongVariable m_ReserveCallsTimeTo5;
    LongVariable m_ReserveCallsTalkTimeTo5;
    LongVariable m_ReserveCallsOnHoldTo5;
    LongVariable m_ReserveCallsOnHoldTimeTo5;
    LongVariable m_ReserveCallsHalf;
    LongVariable m_ReserveCallsTimeHalf;
    LongVariable m_ReserveCallsTalkTimeHalf;
    LongVariable m_ReserveCallsOnHoldHalf;
    LongVariable m_ReserveCallsOnHoldTimeHalf;
    LongVariable m_HoldTimeTo5;
    LongVariable m_HoldTimeHalf;
    LongVariable m_BlindTransfersOutHalf;
    LongVariable m_NumMissingTasksHalf;
    LongVariable m_RedirectNoAnsCallsHalf;
    LongVariable m_RedirectNoAnsCallsTo5;
};
