// AgentGroupPerform: the statistics manager of one skill group at one priority on one peripheral. It owns
// the ring of real-time buckets (one slot per real-time period of the peripheral, spanning the five-minute
// window), the pool of unused buckets, the current and previous half-hour buckets, the skill group's WZU
// data objects, and the lists of logged-on memberships and of agents logged out in the last five minutes.
// Real-time, five-minute and interval figures are differences between these buckets.
//
// Ring invariants: m_AGPerfBucket has m_NumPerfBuckets slots, each holding a bucket whose m_NumReferenced
// counts the slots that hold it; a bucket with the changed bit (0x1) is held by the current slot alone and
// is written in place, any other may be shared and is never written through the ring (the first write of
// a period copies it: copy-on-write); the ring does not advance while the current bucket carries the
// delta-pending bit (0x2); every bucket carries the skill group's peripheral number; the unused pool holds
// only buckets no slot references.
//
// Made by the peripheral for each configured skill group and priority, registered for state transfer
// (buckets and WZU data are registered objects of their own). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "statistics/skill_group/data/agent_group.h"
#include "statistics/skill_group/data/skill_group_elements.h"
#include "statistics/skill_group/data/skill_group_wzu_data.h"

class RTAgentGroup;
class WZUMsg;
namespace config_rows {
class SkillGroupConfigRecord;
}

// The temporary history file of the interval statistics as the skill group writes to it: records queued
// for the disk writer, and the file's write frequency (1 starts the snapshot's file afresh, 2 appends).
class SkillGroupHistoryFile {
  public:
    virtual ~SkillGroupHistoryFile() = default;
    virtual void WriteDiskIOData(const uint8_t* record, size_t length, int32_t tableArgument,
                                 int32_t dateTime) = 0;
    virtual int32_t GetWriteFrequency() = 0;
    virtual void SetWriteFrequency(int32_t frequency) = 0;
};
struct MemberStateTimes;
class AgentSkillGroup;

class AgentGroupPerform : public StdObject {
    DECLARE_STD_CLASS(AgentGroupPerform)
  public:
    // Access types of GetCurrentBucket.
    static constexpr int32_t kRead = 1;
    static constexpr int32_t kWrite = 2;
    // Buckets the peripheral asks for (one more when its QTF supplies agent state times).
    static constexpr int32_t kDefaultBuckets = 100;

    // The class factory's form (state transfer): members at their initial values, nothing made.
    AgentGroupPerform();
    // A skill group of the peripheral: WZU data for the peripheral's client type, the ring of `buckets`
    // slots (+1 when the QTF supplies agent state times), fresh half-hour buckets, m_BaseHHTime now.
    AgentGroupPerform(int32_t buckets, int32_t peripheralNumber, int16_t priority, int32_t skillTargetID,
                      int32_t currentHalfHour, PeripheralBase* peripheral, int32_t mediaRoutingDomainID);
    ~AgentGroupPerform() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Files the received skill group in its peripheral's tables; without a peripheral traced (category 4).
    void TransferComplete(int16_t version) override;

    // ---- the ring ----
    // Builds the ring: bucket A in slot 0 and the last slot, bucket B in every other slot, fresh half-hour
    // buckets; the current and oldest buckets are stamped with the current half hour. Returns the result of
    // creating the call queue's pool (1).
    int32_t CreatePerfBuckets();
    // The current bucket: kRead as it is, kWrite a private copy for this period (copy-on-write), marked
    // changed and delta-pending. Another access type is traced and read.
    AgentGroup* GetCurrentBucket(int32_t accessType) {
        AgentGroup* bucket = static_cast<AgentGroup*>(m_AGPerfBucket.GetAt(m_CurrentPerfBucket));
        if (bucket->GetPeripheralNumber() == m_PeripheralNumber &&
            (accessType == kRead ||
             (accessType == kWrite && (bucket->GetStatus() & AgentGroup::kChanged) != 0)))
            return bucket;
        return CurrentBucketSlow(accessType);
    }
    // The bucket of a slot; an index outside the ring is traced and gives slot 0's bucket.
    AgentGroup* GetBucket(int32_t index) {
        if (index >= 0 && index < m_NumPerfBuckets && index < m_AGPerfBucket.GetSize())
            return m_AGPerfBucket.GetAt(index);
        return BucketOutsideRing(index);
    }
    // The slot after the current one (the value five minutes ago), the slot before it, and the slot before
    // a given index (which is decremented, wrapping).
    AgentGroup* GetOldestBucket() {
        int32_t index = m_CurrentPerfBucket + 1;
        if (index >= m_NumPerfBuckets) index = 0;
        return GetBucket(index);
    }
    AgentGroup* GetPreviousBucket();
    AgentGroup* StepBackBucket(int32_t& index);
    // Advances the ring one slot; refused (traced) while the current bucket carries the delta-pending bit.
    void SelectNextBucket();
    // The half-hour buckets; a missing one is traced and both are made afresh. The current one handed out
    // here may be written by its taker: the next real-time pass compares its values again.
    AgentGroup* GetCurrentHHBucket();
    // The current half-hour bucket for reading only (null before it is made); the pass need not look at it.
    const AgentGroup* PeekCurrentHHBucket() const { return m_CurrentHHObject; }
    AgentGroup* GetPreviousHHBucket();
    // The unused pool: reuse its last bucket, or make one.
    AgentGroup* GetFreeBucket();
    // Into the pool when the peripheral keeps released buckets, else destroyed.
    void ReleaseBucket(AgentGroup* bucket);
    // Every bucket (pool, ring, half-hour) takes the skill group's peripheral number.
    void SetBucketPeripheralNumbers();
    // The reset of the peripheral's data tables: the ring and the WZU data made afresh.
    void ResetPerfBuckets();
    // Destroys the pool, the ring's buckets (each once), the half-hour buckets and the call queue.
    void DestroyPerfBuckets();
    // Adds the current bucket's today counters and the WZU agent counts into a real-time record.
    void AddToRTAgentGroup(RTAgentGroup& record);

    // ---- element codes ----
    // Adds a delta to the statistic of the code; a code the peripheral supplies is left alone. A counter
    // still at -1 counts as 0. Codes 29, 54 and codes outside 0..92 are traced (category 1).
    void AddToElement(int32_t code, int32_t delta) {
        // The common case in place: a counter of the bucket already copied for this period.
        AgentGroup* bucket = static_cast<AgentGroup*>(m_AGPerfBucket.GetAt(m_CurrentPerfBucket));
        if ((bucket->GetStatus() & AgentGroup::kChanged) != 0 &&
            bucket->GetPeripheralNumber() == m_PeripheralNumber &&
            static_cast<uint32_t>(code) < static_cast<uint32_t>(kSkillGroupElementCodes)) {
            const SkillGroupElementInfo& info = kSkillGroupElements[code];
            if (!(info.vruSupplied && MasksVruCodes())) {
                // A counter add, also of a first-use counter already counting (>= 0).
                if (info.addRule == SkillGroupAddRule::kCounter ||
                    (info.addRule == SkillGroupAddRule::kFirstUse &&
                     bucket->GetToday(info.bucketField) >= 0)) {
                    bucket->AddToday(info.bucketField, delta);
                    return;
                }
                if (info.addRule == SkillGroupAddRule::kElement) {
                    AddToDataElement(info.dataElement, delta);
                    return;
                }
            }
        }
        AddToElementAny(code, delta);
    }
    // AddToElement for every code and bucket state.
    void AddToElementAny(int32_t code, int32_t delta);

    // Sets the statistic of the code (element setters without a base); -1 leaves an element alone.
    void SetElement(int32_t code, int32_t value);
    // The statistic of the code from the current bucket as it is; -1 (traced) for an invalid code.
    int32_t GetElement(int32_t code);
    // The element setter of an agent count (codes 0-8, 13, 15, 16) or of code 29, with an optional base
    // skill group that moves by the same delta (the larger value for code 29). -1 changes nothing.
    void SetElementValue(SkillGroupWZUData::Element element, int32_t value, AgentGroupPerform* base);
    // Whether the peripheral supplies the code itself for this skill group's media routing domain.
    int32_t IsSuppliedByPeripheral(int32_t code) const;

    // ---- interval values used by the element codes ----
    // The interval value of a counter (current bucket minus the current half-hour bucket); a half-hour
    // value at -1 first takes the current one.
    void ComputeHalfCounter(AgentGroup::TodayField field, SkillGroupWZUData::Element element, bool clamp);
    // The five-minute value of a counter (current bucket minus the oldest bucket; across the start of the
    // day through the previous half-hour bucket); an oldest value at -1 first takes the current one.
    void ComputeTo5Counter(AgentGroup::TodayField field, SkillGroupWZUData::Element element, bool clamp);
    // The same with the buckets of the pass looked up once: `previous` is the previous half-hour bucket
    // when the five minutes reach across the start of the day, else null.
    void ComputeHalfCounterOf(AgentGroup* current, AgentGroup* halfHour, AgentGroup::TodayField field,
                              SkillGroupWZUData::Element element, bool clamp);
    void ComputeTo5CounterOf(AgentGroup* current, AgentGroup* oldest, AgentGroup* previous,
                             AgentGroup::TodayField field, SkillGroupWZUData::Element element, bool clamp);
    // Whether the five minutes from `oldest` to `current` reach across the start of the peripheral's day.
    bool IsTo5AcrossDayStart(const AgentGroup* current, const AgentGroup* oldest) const;

    // ---- interval and five-minute values ----
    // Every counter's interval value (current bucket against the current half-hour bucket) and five-minute
    // value (against the oldest bucket), then the two five-minute averages.
    void ComputeHalfCounters();
    void ComputeTo5Counters();
    // The sixteen state times of the interval and of the five minutes, clamped at 0.
    // The logged-on state is left out unless asked for (its time comes from the memberships).
    void ComputeHalfStateTimeElements(AgentGroup* current, AgentGroup* halfHour, bool withLoggedOn = true);
    void ComputeTo5StateTimeElements(AgentGroup* current, AgentGroup* oldest, bool withLoggedOn = true);
    // The window crosses the start of the day: the buckets' half hours differ and the peripheral's half
    // hour of the day is 0.
    bool IsWindowAcrossDayStart(const AgentGroup* current, const AgentGroup* oldest);
    void ComputeAvgHandledCallsTalkTimeTo5();
    void ComputeAvgHandledCallsTimeTo5();
    // These three never overwrite -2 (not applicable).
    void SetAvgHandledCallsTalkTimeTo5(int32_t value) {
        SetUnlessNotApplicable(SkillGroupWZUData::kAvgHandledCallsTalkTimeTo5, value);
    }
    void SetAvgHandledCallsTimeTo5(int32_t value) {
        SetUnlessNotApplicable(SkillGroupWZUData::kAvgHandledCallsTimeTo5, value);
    }
    void SetPercentUtilizationTo5(int32_t value) {
        SetUnlessNotApplicable(SkillGroupWZUData::kPercentUtilizationTo5, value);
    }

    // ---- real-time records from the peripheral ----
    // Applies one record: its today counters to the current bucket, its agent counts and longest call to
    // the WZU data, its percent utilization; with a base skill group (that has had its first record) the
    // base moves by the same deltas. The first record also fills every other bucket of the ring and the
    // half-hour bucket, so that the first differences are 0.
    void ApplyRTAgentGroup(const RTAgentGroup& record, AgentGroupPerform* base);
    AgentGroup* GetRTWriteBucket(const RTAgentGroup* record);
    void ApplyRTAgentGroupToHHBucket(const RTAgentGroup& record);
    // Runs the state-time adjustment the real-time cycle owes (m_PendingAgentStateTimeUpdate).
    void FinishRTAgentGroup(AgentGroup* bucket);
    void SetPendingAgentStateTimeUpdate(int32_t pending) { m_PendingAgentStateTimeUpdate = pending; }
    int32_t GetLastTableUpdatePerfBucket() const { return m_LastTableUpdatePerfBucket; }
    // A received value outside the ring is set back by TransferComplete.
    void SetLastTableUpdatePerfBucket(int32_t slot) { m_LastTableUpdatePerfBucket = slot; }

    // ---- logged-on memberships and state times ----
    // A membership becomes active (joins the active list); false for none.
    bool AddActiveAgent(AgentSkillGroup* membership);
    // Empties the active list (the trace names how many memberships it held). With `notify` (the skill
    // group goes away) each membership whose agent exists first leaves the skill group in the agent model.
    void ClearActiveSkillGroupList(int32_t notify);
    // A membership leaves: its state times (seconds) go to the today counters, its logged-on seconds of
    // this interval to m_CurrentHHLogginTime, and for five minutes a LoggedOutAgent keeps them in the window.
    void RemoveActiveAgent(AgentSkillGroup* membership, uint64_t loginTime, const MemberStateTimes& seconds);
    // The same times in milliseconds to the millisecond today counters.
    void AddMSTimesToday(const MemberStateTimes& milliseconds);
    // The logged-on seconds in the window of the agents that left; expired ones are destroyed.
    int32_t GetLoggedOutTo5Time();
    void ClearLoggedOutTo5AgentList();
    int32_t GetCurrentHHLogginTime() const { return m_CurrentHHLogginTime; }
    int32_t GetNumLoggedOutTo5Agents() const { return m_NumLoggedOutTo5Agents; }
    // The five-minute and half-hour state times, scaled to add up to the logged-on time.
    void AdjustStateTimes(AgentGroup* current, AgentGroup* oldest, AgentGroup* halfHour, int32_t loginFlag);
    // The admin request: AdjustStateTimes now, when the QTF does not supply the state times.
    void AdjustStateTimesNow();
    // The five-minute state times without scaling (the QTF does not supply them).
    void ComputeTo5StateTimes(AgentGroup* current, AgentGroup* oldest, int32_t loginFlag);
    // The sixteen interval state times from the memberships' interval times (milliseconds to seconds).
    void ComputeIntervalStateTimes(int32_t dateTime, int32_t traceFlag);
    // Spreads peripheral-supplied state times over the slots that passed without a report.
    void InterpolateAgentStateTimes(AgentGroup* current);
    // value x percent (single precision) + 0.5, truncated.
    static int32_t ScaleTime(int32_t value, float percent);

    // ---- queued calls ----
    // A call queued to the skill group, and leaving its queue: the calls queued now (78), and when it leaves
    // the calls queued today (52) and the queue delay (53, with the longest call of the day). Neither counts
    // when the KQ's client type is 51 or 52 or the peripheral's is 52.
    void AddQueuedCall(StdObjectBase& call);
    void RemoveQueuedCall(StdObjectBase& call);
    // The longest call in queue (29): unless forced, only when the call reported last is no longer first
    // and queued; then sent even when the value is the same.
    void UpdateLongestCallQ(int32_t force);

    // ---- real-time deltas (table 2) ----
    // One real-time cycle of the skill group: state times every fifth cycle, the interval and five-minute
    // values, then (with the send flag) every element due and changed into the message (type 24 a delta,
    // 25 a full synchronisation: every element); the delta-pending bit is cleared in any case. Returns 0.
    int32_t BuildRTDeltas(WZUMsg& message, int32_t messageType, int32_t sendFlag);
    // The next pass computes every interval and five-minute counter and asks every element whether it
    // changed, as the first pass does (what the pass noted of the last one is dropped).
    void ForgetRTPassNotes() { m_RTPassNotes.reset(); }
    // Asks the processor to fetch the oldest bucket's today fields, which no event wrote for five minutes
    // and of which the next pass reads those marked since the values it noted (all of them when the bucket
    // cannot tell), for a walk that is a skill group ahead. Reads members of this object and one slot of
    // the ring; writes nothing.
    void PrefetchForPass() const;
    // One element of the skill group's record (a scaled percentage with `percent`), then its value is
    // the one last sent.
    void AddRTElement(int32_t id, SkillGroupWZUData::Element element, WZUMsg& message, bool percent);

    // ---- interval close and interval records (table 20) ----
    // The interval change: the closing interval's last figures, the half-hour buckets take the current
    // counters, a new day starts at day index 0, restored data of the interval are merged, the daily data
    // take the interval (made afresh at the router's midnight).
    void SelectNextHHBucket(int32_t halfHour, int32_t dayIndex, int32_t dateTime, int32_t minutes);
    // Fills the 396-byte interval record (bytes 16 to 395; bytes 0 to 15 are the packer's). Returns 1.
    static int32_t ConstructWZUIntervalRecord(const SkillGroupWZUData& data, uint8_t* record,
                                              int32_t skillTargetID, int32_t reportingInterval,
                                              int32_t reportingHalfHour);
    int32_t ConstructWZUIntervalRecord(const SkillGroupWZUData& data, uint8_t* record,
                                       int32_t reportingInterval, int32_t reportingHalfHour) const {
        return ConstructWZUIntervalRecord(data, record, m_SkillTargetID, reportingInterval,
                                          reportingHalfHour);
    }
    // The interval's data kept while sending is suspended.
    void SaveHHData(int32_t dateTime);
    // Past records, oldest first: the date-time and data of the next one, and its release.
    int32_t GetPastHHDateTime();
    SkillGroupWZUData* GetPastHHData();
    void ReleasePastHHData();
    // An interval record read back from the temporary history file (ignored for date-time -1).
    void RestoreTempData(int32_t dateTime, const uint8_t* record);
    // The record's words that are set and not computed, into the matching interval elements (state times
    // into the interval state-time elements); negative values as 0.
    static void FillWZUDataFromRecord(SkillGroupWZUData& data, const uint8_t* record);
    // Queues the interval record of the peripheral's current interval (with restored data of that interval
    // merged in) and the daily record to the temporary history file. Returns 1.
    int32_t WriteTempData(SkillGroupHistoryFile& file, int32_t tableArgument, int32_t reportingHalfHour,
                          int32_t reportingInterval);
    // A daily record read back (start date-time S): taken into the daily data when its range covers the
    // current one and starts at or after the router's midnight.
    void RestoreDailyData(int32_t startDateTime, const uint8_t* record);
    int32_t GetDailyStartTime() const { return m_DailyStartTime; }
    int32_t GetDailyCurrentTime() const { return m_DailyCurrentTime; }
    int32_t GetDailyReportInterval() const { return m_DailyReportInterval; }
    int32_t GetSaveHHDateTime() const { return m_SaveHHDateTime; }
    int32_t GetRestoreDateTime() const { return m_RestoreDateTime; }

    // ---- WZU data ----
    // Fresh current and daily WZU data for the peripheral's client type.
    void InitializeWZUData();
    SkillGroupWZUData* GetSkillGroupWZUData() const { return m_SkillGroupWZUData; }
    SkillGroupWZUData* GetDailySkillGroupWZUData() const { return m_DailySkillGroupWZUData; }

    // ---- accessors ----
    int32_t GetPeripheralNumber() const { return m_PeripheralNumber; }
    void SetPeripheralNumber(int32_t number) { m_PeripheralNumber = number; }
    int32_t GetSkillTargetID() const { return m_SkillTargetID; }
    int16_t GetPriority() const { return m_Priority; }
    int32_t GetMRDomainID() const { return m_MRDomainID; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    // The skill group's call queue (a CallQueue of the call model, made by the queue's provider on the
    // first queued call; destroyed with the performance buckets).
    StdObjectBase* GetCallQueue() const { return m_CallQueue; }
    void SetCallQueue(StdObjectBase* queue) { m_CallQueue = queue; }
    int32_t GetNumPerfBuckets() const { return m_NumPerfBuckets; }
    int32_t GetCurrentPerfBucket() const { return m_CurrentPerfBucket; }
    int32_t GetCurrentHHBucketNumber() const { return m_CurrentHHBucket; }
    void SetCurrentHHBucketNumber(int32_t halfHour) { m_CurrentHHBucket = halfHour; }
    int32_t GetHashKeyByNumber() const { return m_HashKeyByNumber; }
    int32_t GetHashKeyBySkillTargetID() const { return m_HashKeyBySkillTargetID; }
    int32_t IsFirstRTRecordApplied() const { return m_FirstBucket == 0 ? 1 : 0; }
    int32_t IsDefaultEntry() const { return m_IsDefaultEntry; }
    // The same flag under its configuration row's name.
    int32_t GetIsDefaultEntry() const { return m_IsDefaultEntry; }
    int32_t IsTracing() const { return m_Tracing; }
    uint64_t GetBaseHHTime() const { return m_BaseHHTime; }
    StdArray<AgentGroup>& GetRing() { return m_AGPerfBucket; }
    StdArray<AgentGroup>& GetUnusedPerfObjects() { return m_UnusedPerfObjects; }
    int32_t GetNumActiveAgents() const { return m_NumActiveAgents; }
    void SetNumActiveAgents(int32_t count) { m_NumActiveAgents = count; }
    ObjectList* GetActiveAgentList() { return &m_ActiveAgentList; }

    // ---- configuration and the router's queue (agent_group_perform_config.cpp) ----
    // Takes a configuration row: the last half-hour update time, texts, flags and ids; a skill target id,
    // priority or media routing domain unlike the manager's is traced (category 8) and kept as it was. A base
    // skill group (base id = own id) takes a new peripheral number into itself and every bucket; the caller
    // re-files it in the peripheral's tables.
    void SetConfiguration(const config_rows::SkillGroupConfigRecord& record);
    // A new peripheral number for the skill group, its hash keys and every bucket (out of the peripheral's
    // tables meanwhile).
    void Renumber(int32_t number);
    // The packed DOS date-time of the last half-hour record sent; an invalid one is stored as 0 (traced
    // under trace-mask bit 0x1).
    void SetLastHHUpdateTime(int32_t dosDateTime);
    // None for a text leaves no text.
    void SetEnterpriseName(const char* text);
    void SetDescription(const char* text);
    void SetPeripheralName(const char* text);
    std::string GetEnterpriseName() const { return m_EnterpriseName != nullptr ? m_EnterpriseName : ""; }
    std::string GetDescription() const { return m_Description != nullptr ? m_Description : ""; }
    std::string GetPeripheralName() const { return m_PeripheralName != nullptr ? m_PeripheralName : ""; }
    void SetDepartmentID(int32_t id) { m_DepartmentID = id; }
    int32_t GetDepartmentID() const { return m_DepartmentID; }
    void SetUserDeletable(int32_t on) { m_UserDeletable = on; }
    int32_t GetUserDeletable() const { return m_UserDeletable; }
    int32_t GetIsIPTA() const { return m_IsIPTA; }
    int32_t GetBaseSkillTargetID() const { return m_BaseSkillTargetID; }
    int32_t GetAvailableHoldoffDelay() const { return m_AvailableHoldoffDelay; }
    int32_t GetAgentTracing() const { return m_AgentTracing; }
    int32_t GetPQID() const { return m_PQID; }
    uint64_t GetLastHHUpdateTime() const { return m_LastHHUpdateTime; }
    std::string GetExtension() const { return m_Extension; }
    std::string GetConfigParam() const { return m_ConfigParam; }
    // None gives an empty text.
    void SetExtension(const char* text) { m_Extension = text != nullptr ? text : ""; }
    void SetConfigParam(const char* text) { m_ConfigParam = text != nullptr ? text : ""; }
    void SetTracing(int32_t on) { m_Tracing = on; }
    void SetAgentTracing(int32_t on) { m_AgentTracing = on; }
    void SetPQID(int32_t id) { m_PQID = id; }
    // The Zelvo snapshot request for which the skill group's call-queuing statistics were last sent
    // ("none" before the first; a member of qvo-tdm's list only, so that a partner taking over a snapshot
    // does not send the skill group again).
    const std::string& GetCurrentSnapshotRequestID() const { return m_currentSnapshotRequestID; }
    void SetCurrentSnapshotRequestID(const std::string& id) { m_currentSnapshotRequestID = id; }
    // The session times of the interval start (the today block of the CTI statistics subtracts them).
    int32_t GetBaseLoggedOnTimeSession() const { return m_BaseLoggedOnTimeSession; }
    int32_t GetBaseAvailTimeSession() const { return m_BaseAvailTimeSession; }
    int32_t GetBaseNotReadyTimeSession() const { return m_BaseNotReadyTimeSession; }
    int32_t GetRouterCallsInQueue() const { return m_RouterCallsInQueue; }
    // Adds the count with `add` set, else stores it.
    void SetRouterCallsInQueue(int32_t count, int32_t add) {
        m_RouterCallsInQueue = add != 0 ? m_RouterCallsInQueue + count : count;
    }
    // The time the router's longest queued call entered the queue: now less `seconds` when seconds > 0,
    // or 0 while the router has calls queued; else none (0).
    void SetLongestRouterCallInQueue(int32_t seconds);
    // Seconds since the router's longest queued call entered the queue; 0 when there is none.
    int32_t GetLongestRouterCallInQueueTime() const;
    // The calls in the skill group's call queue.
    int32_t GetNumCallsQueued();
    // Every slot the window holds, newest first: the current slot back to (not including) the oldest.
    // Visits at most the ring's slot count.
    template <class Visit>
    void ForEachWindowBucket(Visit visit) {
        AgentGroup* oldest = GetOldestBucket();
        int32_t index = m_CurrentPerfBucket;
        for (int32_t step = 0; step < m_NumPerfBuckets; ++step) {
            AgentGroup* bucket = GetBucket(index);
            if (bucket == oldest) return;
            visit(*bucket);
            StepBackBucket(index);
        }
    }

    // The peripheral's links of its two skill-group tables (by number, by skill target id).
    ObjectLink m_NumberHashLink;
    ObjectLink m_SkillTargetIDHashLink;

  private:
    // What the real-time pass noted at its end, so that the next pass recomputes only the interval and
    // five-minute counters whose inputs moved and asks only the elements that may have changed. In memory
    // only (a received skill group starts without): the inputs are compared by value, so that whatever
    // changed a bucket is seen, only in the today fields that a bucket marks as changed since the values
    // noted when it tells that (its content stamps); an element reached for writing in between is marked by
    // the WZU data.
    struct RTPassNotes {
        static constexpr int32_t kHalfRows = 66;
        static constexpr int32_t kTo5Rows = 21;
        static constexpr int32_t kFields = AgentGroup::kTodayFieldCount;
        // The WZU data the notes are about.
        const SkillGroupWZUData* data = nullptr;
        // The today fields of the current, half-hour and oldest buckets after the last computation.
        int32_t current[kFields];
        int32_t halfHour[kFields];
        int32_t oldest[kFields];
        // Rows whose computation would not repeat as a no-op with the same inputs (a negative difference
        // set again, a reference value taken instead of a difference): computed on every pass.
        uint64_t halfUnsettled[2] = {};
        uint64_t to5Unsettled = 0;
        bool to5Noted = false;
        // The content stamps of the current and the oldest bucket's noted values (0: none).
        uint64_t currentStamp = 0;
        uint64_t oldestStamp = 0;
        // Delta rows (by their place in the message) whose element may differ from its value last sent.
        uint64_t pendingRows = 0;
    };
    // The interval and five-minute counters of a pass, only the rows whose inputs moved when notes are
    // kept; `touched` marks the elements written from outside since the last pass.
    void ComputeCountersNoted(RTPassNotes& notes, bool noted, const uint64_t* touched);

    void SetUnlessNotApplicable(SkillGroupWZUData::Element element, int32_t value) {
        LongVariable& target = (*m_SkillGroupWZUData)[element];
        if (target.LongVariable::IsMinusTwo() == 0) target.Set(value);
    }
    // With the skill-group data display on and a logged-on time in the window: the current and the
    // oldest bucket's state times and the five-minute ones ("CURRENT StateTimes:", "TO5 StateTimes:",
    // "StateTimes:").
    void TraceTo5StateTimes(const AgentGroup* current, const AgentGroup* oldest) const;
    // The sums of the memberships' five-minute and half-hour logged-on seconds and state times.
    void SumMemberships(AgentGroup* current, int32_t loginFlag, bool withHalf, int32_t* halfLoggedOn);
    // Scales the state times of one family to add up to `maxTime`.
    // "SetTable:: ..." with the skill-group data display on (the bucket is named by its object id).
    void TraceSetTable(const AgentGroup* bucket) const;
    // `label` opens the display trace ("To5Adjust:", "HHAdjust: ").
    void ScaleFamily(const SkillGroupWZUData::Element* elements, int32_t maxTime, const char* label);
    // The first call counted by code 10, 14 or 21 (its counter still -1).
    void FirstUse(AgentGroup* bucket, int32_t code, int32_t delta);
    // LongVariable add on a WZU element; an element not set yet counts as 0 (its first event is not lost).
    void AddToDataElement(SkillGroupWZUData::Element element, int32_t delta) {
        LongVariable& value = (*m_SkillGroupWZUData)[element];
        if (value.LongVariable::IsNotSet() != 0) value.SetValue(0);
        value.Add(delta);
    }
    // Whether the VRU type's mask applies to this skill group (see SkillGroupPerformanceElement).
    bool MasksVruCodes() const {
        return m_Peripheral != nullptr &&
               SkillGroupMasksVruCodes(m_Peripheral->GetClientType(), m_MRDomainID);
    }
    void InitMembers();
    // The peripheral's id; -1 without a peripheral.
    int32_t PeripheralID() const;
    // A received ring that is not whole (slot count, current index, empty slots) is traced and made afresh;
    // missing WZU data are made afresh; a slot of the last peripheral-supplied state times outside the ring
    // is traced and taken as the current slot.
    void RepairReceivedRing();
    // A whole received ring whose buckets' reference counts, changed marks or pool disagree with its
    // slots is traced (once) and made to agree with them.
    void RepairReceivedSharing();
    void SetHashKeys();
    void CreateHHObjects();
    // GetCurrentHHBucket for the real-time pass, which notes itself what it stores into the bucket.
    AgentGroup* HHBucketForPass() {
        return m_CurrentHHObject != nullptr ? m_CurrentHHObject : GetCurrentHHBucket();
    }
    AgentGroup* MakeBucket();
    AgentGroup* CurrentBucketSlow(int32_t accessType);
    // GetBucket of an index outside the ring: traced, slot 0's bucket (none in an empty ring).
    AgentGroup* BucketOutsideRing(int32_t index);
    int32_t ClientType() const;
    void DestroyWZUData();
    void InvalidCode(const char* operation, int32_t code) const;

    int32_t m_DepartmentID = -1;
    int32_t m_PeripheralNumber = -1;
    int32_t m_SkillTargetID = -1;
    int32_t m_BaseSkillTargetID = -1;
    int32_t m_AvailableHoldoffDelay = -1;
    std::string m_Extension;
    std::string m_ConfigParam;
    std::string m_currentSnapshotRequestID = "none";
    int16_t m_Priority = 0;
    char* m_EnterpriseName = nullptr;
    char* m_PeripheralName = nullptr;
    char* m_Description = nullptr;
    int32_t m_UserDeletable = 1;
    int32_t m_HashKeyByNumber = -1;
    int32_t m_HashKeyBySkillTargetID = -1;
    int32_t m_FirstBucket = 1;
    int32_t m_CurrentPerfBucket = 0;
    int32_t m_NumPerfBuckets = 0;
    int32_t m_CurrentHHBucket = -1;
    int32_t m_LastTableUpdatePerfBucket = 0;
    StdArray<AgentGroup> m_AGPerfBucket;
    StdArray<AgentGroup> m_UnusedPerfObjects;
    AgentGroup* m_CurrentHHObject = nullptr;
    AgentGroup* m_PreviousHHObject = nullptr;
    uint64_t m_LastHHUpdateTime = 0;
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_CurrentHHLogginTime = 0;
    uint64_t m_BaseHHTime = 0;
    int32_t m_PendingAgentStateTimeUpdate = 0;
    int32_t m_NumActiveAgents = 0;
    ObjectList m_ActiveAgentList;
    int32_t m_NumLoggedOutTo5Agents = 0;
    ObjectList m_LoggedOutTo5AgentList;
    SkillGroupWZUData* m_SkillGroupWZUData = nullptr;
    SkillGroupWZUData* m_DailySkillGroupWZUData = nullptr;
    int32_t m_DailyStartTime = -1;
    int32_t m_DailyCurrentTime = -1;
    int32_t m_DailyReportInterval = -1;
    SkillGroupWZUData* m_RestoreSkillGroupWZUData = nullptr;
    SkillGroupWZUData* m_SaveHHSkillGroupWZUData = nullptr;
    int32_t m_RestoreDateTime = -1;
    int32_t m_SaveHHDateTime = -1;
    // The skill group's call queue; none until the call model provides one.
    StdObjectBase* m_CallQueue = nullptr;
    int32_t m_Tracing = 0;
    int32_t m_AgentTracing = 0;
    int32_t m_BaseLoggedOnTimeSession = 0;
    int32_t m_BaseAvailTimeSession = 0;
    int32_t m_BaseNotReadyTimeSession = 0;
    int32_t m_RouterCallsInQueue = 0;
    uint64_t m_LongestRouterCallInQueue = 0;
    int32_t m_MRDomainID = -1;
    int32_t m_IsIPTA = 0;
    int32_t m_IsDefaultEntry = 0;
    int32_t m_PQID = 0;
    std::unique_ptr<RTPassNotes> m_RTPassNotes;
    // Whether the current half-hour bucket may have been written since the real-time pass last compared
    // its values with its notes (it was handed out, made or received since). In memory only.
    bool m_HHBucketReached = true;
};
