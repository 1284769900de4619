// RouteWZUData: the values of one route as the central controller receives them: half-hour sums, the
// rolling five-minute values (To5), current levels (Now) and service levels. The route statistics
// (RoutePerform) own four: the current half hour, the day since the router midnight, the data restored from
// the temporary file and one half hour kept for a late sending. Every value is a statistic variable
// (-1 not available, -2 not computed for the peripheral type) except the two plain half-hour maxima.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/variables/variable.h"
#include "foundation/object/std_object.h"

class RouteWZUData : public StdObject {
    DECLARE_STD_CLASS(RouteWZUData)
  public:
    // How Accumulate treats a member: kHalf sums with -1 as unset, kLevel takes a value of 0 or more (levels
    // flag only), kKept is left alone (five-minute values, averages, service levels).
    enum Kind : int32_t { kHalf, kLevel, kKept };
    struct MemberInfo {
        const char* name;
        LongVariable RouteWZUData::*variable;
        Kind kind;
        int32_t recordOffset;  // in the 118-byte half-hour record; -1 none
    };
    static constexpr size_t kIntervalRecordSize = 118;
    // The statistic variables in description order (the two maxima are described between the half-hour
    // sums and the levels).
    static const MemberInfo* Members(int32_t* count);

    RouteWZUData() = default;
    // The interval side's form (perf_interval_data.h); routes keep one kind of data for every MRD.
    explicit RouteWZUData(int32_t /*mrDomainID*/) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Adds other into this: half-hour sums (a negative value takes a source of 0 or more, else a source
    // above 0 is added), the larger maxima, and with takeLevels every level of 0 or more.
    void Accumulate(RouteWZUData& other, bool takeLevels);
    // The interval side's names for the same things.
    void Add(RouteWZUData& other, int32_t snapshot) { Accumulate(other, snapshot != 0); }
    // The counts and times of a half-hour record (negative as 0), the maxima the larger. A record shorter
    // than kIntervalRecordSize is traced and not read; returns 1 when applied.
    int32_t RestoreFromIntervalRecord(const uint8_t* record, size_t length);
    int32_t GetCallsAnsweredHalf() { return m_CallsAnsweredHalf.GetLong(); }

    LongVariable m_CallsOfferedHalf;
    LongVariable m_CallsIncomingHalf;
    LongVariable m_CallsHandledHalf;
    LongVariable m_CallsAbandQHalf;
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
    LongVariable m_CallsInProgress;
    LongVariable m_CallsQNow;
    LongVariable m_CallsQNowTime;
    LongVariable m_AvgDelayQNow;
    LongVariable m_LongestCallQ;
    LongVariable m_ServiceLevelCallsQHeld;
    LongVariable m_ServiceLevelHalf;
    LongVariable m_ServiceLevelTo5;
    LongVariable m_AgentsTalking;
    LongVariable m_OverflowInNow;
    LongVariable m_OverflowOutNow;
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
    LongVariable m_HoldTimeTo5;
    LongVariable m_HoldTimeHalf;
    LongVariable m_BlindTransfersOutHalf;
    LongVariable m_RedirectNoAnsCallsHalf;
    LongVariable m_RedirectNoAnsCallsTo5;
};
