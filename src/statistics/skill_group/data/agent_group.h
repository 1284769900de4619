// AgentGroup: one bucket of a skill group's statistics (one skill group at one priority on one peripheral):
// the counters and times of the day so far, the agent state times of the day and the state times that the
// agents still logged on have accumulated. Buckets are owned by the skill group's AgentGroupPerform, which
// keeps them in its ring of real-time slots (shared between slots, counted by m_NumReferenced, copied on
// the first write of a period) and as its two half-hour snapshots. The bucket knows nothing of the ring.
//
// Every counter is a 32-bit signed value; -1 means not set. Times without MS in the name are seconds,
// times with MS milliseconds. Today fields only grow during a day; a lower value given to a today setter
// is stored all the same and traced as going backwards under trace-mask bit 0x2. Every setter that
// changes a value sets m_Status bits 0x1 (changed in this real-time period) and 0x2 (delta pending).
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/object/report_base.h"
#include "foundation/object/std_object.h"
#include "statistics/skill_group/data/agent_group_fields.h"

class RTAgentGroup;

class AgentGroup : public StdObject, public ConfigReport, public PerfObject {
    DECLARE_STD_CLASS(AgentGroup)
  public:
    static constexpr int32_t kNotSet = -1;
    // m_Status bits.
    static constexpr int32_t kChanged = 0x1;
    static constexpr int32_t kDeltaPending = 0x2;
    // Trace-mask bit of the going-backwards traces.
    static constexpr uint32_t kTraceBackwardsBit = 0x2;

    // The today fields (names ending in Today of the two counter blocks), in declaration order.
    enum TodayField : int32_t {
#define QVO_AG_TODAY_ENUM(member, setter, word) k##member,
#define QVO_AG_SESSION_NONE(member)
        QVO_AGENT_GROUP_BLOCK4(QVO_AG_TODAY_ENUM, QVO_AG_SESSION_NONE)
            QVO_AGENT_GROUP_BLOCK5(QVO_AG_TODAY_ENUM, QVO_AG_SESSION_NONE) kTodayFieldCount
#undef QVO_AG_TODAY_ENUM
    };
    // The sixteen agent states with a today and a session time in seconds; their sum is the state's time
    // of the day (interval and five-minute state times are differences of such sums).
    enum TimeState : int32_t {
        kStateLoggedOn,
        kStateAvail,
        kStateNotReady,
        kStateTalk,
        kStateWorkReady,
        kStateWorkNotReady,
        kStateBusyOther,
        kStateReservedState,
        kStateHold,
        kStateTalkIn,
        kStateTalkOut,
        kStateTalkOther,
        kStateTalkAutoOut,
        kStateTalkPreview,
        kStateTalkReserve,
        kStateInterrupted,
        kTimeStateCount
    };
    // The talk states whose times add up to kStateTalk.
    static constexpr TimeState kTalkKinds[] = {kStateTalkIn,      kStateTalkOut,     kStateTalkOther,
                                               kStateTalkAutoOut, kStateTalkPreview, kStateTalkReserve};
    static TodayField TodayFieldOf(TimeState state);
    int32_t GetStateSession(TimeState state) const;
    // Stores a session time as its setter does (marks the bucket on a change).
    void SetStateSession(TimeState state, int32_t value);
    // today + session.
    int32_t GetStateTime(TimeState state) const {
        return GetToday(TodayFieldOf(state)) + GetStateSession(state);
    }

    // One today field: its member, its member name and its setter's name and trace kind word.
    struct TodayFieldInfo {
        const char* memberName;
        const char* setterName;
        const char* kindWord;
    };
    static const TodayFieldInfo& TodayInfo(TodayField field) {
        return kTodayFields[field];
    }

    // The class factory's form: peripheral number and priority -1, not configured.
    AgentGroup();
    // Configured (m_Configured 1) unless the peripheral number is -1.
    AgentGroup(int32_t peripheralNumber, int16_t priority);
    void DefineFields(int16_t version, int32_t withStatics) override;
    // A received bucket's values are known to no stamp (see GetContentStamp).
    void TransferComplete(int16_t version) override;

    // Prepares a new bucket for the peripheral's client type and the skill group's media routing domain:
    // the counters the peripheral type uses start at 0, the others stay -1. Writes the fields directly
    // (m_Status untouched). An unknown client type is traced (category 8) and changes nothing.
    void Initialize(int32_t clientType, int32_t mediaRoutingDomainID);
    // The client types whose skill groups count from 0: qvo-tvl's 30, 51, 52 and 54 (the default), or with
    // SetTVLClientTypes(false) the ACDs of qvo-tdm: every client type above 0 but the VRU types 13 and 15,
    // whose counters stay -1 in either program. Set once at start-up.
    static void SetTVLClientTypes(bool tvl);
    static bool CountsFromZero(int32_t clientType);
    // The VRU types, which report their own skill-group values.
    static bool KeepsOwnValues(int32_t clientType);

    // Makes this bucket a copy of the source: peripheral number, half-hour index and every counter and
    // time, except that m_LongestCallQToday keeps the larger of the two values. The priority and the
    // status members are not copied.
    void CopyCounters(const AgentGroup& source);
    // Start of a day: today fields that are set become 0, every session time becomes 0 (also from -1);
    // marks the bucket changed and delta-pending.
    void ResetForNewDay();
    // Adds the 58 exchanged today counters into a real-time record: a record field still negative takes
    // the bucket's value, another has it added; a bucket value below 0 is skipped.
    void AddToRTAgentGroup(RTAgentGroup& record) const;
    // Takes the record's exchanged today counters (those not -1) into this bucket through the today
    // setters; a base bucket, when given, first moves by the same delta.
    void ApplyRTAgentGroup(const RTAgentGroup& record, AgentGroup* base);

    // ---- identity ----
    int32_t GetPeripheralNumber() const {
        return m_PeripheralNumber;
    }
    int16_t GetPriority() const {
        return m_Priority;
    }
    int32_t GetAbsoluteHalfHour() const {
        return m_AbsoluteHalfHour;
    }
    void SetPeripheralNumber(int32_t number) {
        m_PeripheralNumber = number;
    }
    void SetAbsoluteHalfHour(int32_t halfHour) {
        m_AbsoluteHalfHour = halfHour;
    }
    int32_t GetStatus() const {
        return m_Status;
    }
    void SetStatusBits(int32_t bits) {
        m_Status |= bits;
    }
    void ClearStatusBits(int32_t bits) {
        m_Status &= ~bits;
    }
    int32_t GetNumReferenced() const {
        return m_NumReferenced;
    }
    // Returns the new count.
    int32_t AddReference() {
        return ++m_NumReferenced;
    }
    int32_t ReleaseReference() {
        return --m_NumReferenced;
    }
    // A received ring's own count of the slots that hold the bucket.
    void SetNumReferenced(int32_t count) {
        m_NumReferenced = count;
    }

    // ---- today fields by table ----
    // Every today field, in TodayField order.
    const int32_t* TodayValues() const {
        return m_Today;
    }
    int32_t GetToday(TodayField field) const {
        return m_Today[field];
    }
    // The going-backwards rule: a lower value is traced (mask bit 0x2) and stored; a different value marks
    // the bucket changed and delta-pending; the same value changes nothing.
    void SetToday(TodayField field, int32_t value) {
        int32_t& current = m_Today[field];
        if (value == current) return;
        if (value < current) TraceBackwards(kTodayFields[field], value, current);
        current = value;
        m_Status |= kChanged | kDeltaPending;
        NoteTodayChange(field);
    }
    // Adds a delta through the today setter; a counter still at -1 counts as 0.
    void AddToday(TodayField field, int32_t delta) {
        const int32_t current = m_Today[field];
        SetToday(field, static_cast<int32_t>(static_cast<uint32_t>(current < 0 ? 0 : current) +
                                             static_cast<uint32_t>(delta)));
    }

    // Stores a value without a trace and without marking the bucket (a reference bucket of the interval
    // or five-minute values taking its first known value; such a bucket may be shared by ring slots).
    void StoreToday(TodayField field, int32_t value) {
        if (m_Today[field] == value) return;
        m_Today[field] = value;
        NoteTodayChange(field);
    }

    // ---- content stamps (in memory only) ----
    // A content stamp names the today values as they stand when the stamp is given (by the skill group's
    // real-time pass, which keeps a copy of them under that name); 0 names nothing. Any change of a today
    // value drops the bucket's stamp. A bucket made as a copy of a stamped one knows that stamp as its base
    // and marks every today field changed since; a copy of an unstamped one takes over the source's base and
    // marks. A bucket written in bulk (made, prepared, reset for the day, received) has neither.
    uint64_t GetContentStamp() const {
        return m_ContentStamp;
    }
    void SetContentStamp(uint64_t stamp) {
        m_ContentStamp = stamp;
    }
    uint64_t GetBaseStamp() const {
        return m_BaseStamp;
    }
    // The today fields that may differ from the base's values, one bit per TodayField.
    const uint64_t* FieldsSinceBase() const {
        return m_SinceBase;
    }

    // ---- getters and setters by name ----
#define QVO_AG_TODAY_ACCESS(member, setter, word) \
    int32_t Get##member() const {                 \
        return m_Today[k##member];                \
    }                                             \
    void Set##setter(int32_t value) {             \
        SetToday(k##member, value);               \
    }
#define QVO_AG_SESSION_ACCESS(member)  \
    int32_t Get##member() const {      \
        return m_##member;             \
    }                                  \
    void Set##member(int32_t value) {  \
        StorePlain(m_##member, value); \
    }
    QVO_AGENT_GROUP_BLOCK4(QVO_AG_TODAY_ACCESS, QVO_AG_SESSION_ACCESS)
    QVO_AGENT_GROUP_BLOCK5(QVO_AG_TODAY_ACCESS, QVO_AG_SESSION_ACCESS)
#undef QVO_AG_TODAY_ACCESS
#undef QVO_AG_SESSION_ACCESS
#define QVO_AG_MS_ACCESS(state)                      \
    int64_t Get##state##MSTimeToday() const {        \
        return m_##state##MSTimeToday;               \
    }                                                \
    int64_t Get##state##MSTimeSession() const {      \
        return m_##state##MSTimeSession;             \
    }                                                \
    void Set##state##MSTimeToday(int32_t value) {    \
        StorePlain(m_##state##MSTimeToday, value);   \
    }                                                \
    void Set##state##MSTimeSession(int32_t value) {  \
        StorePlain(m_##state##MSTimeSession, value); \
    }
    QVO_AGENT_GROUP_MS_STATES(QVO_AG_MS_ACCESS)
#undef QVO_AG_MS_ACCESS

  private:
    static const TodayFieldInfo kTodayFields[kTodayFieldCount];
    // Each state's today field and session member, by TimeState.
    struct StateMembers {
        TodayField today;
        int32_t AgentGroup::*session;
    };
    static const StateMembers kStateMembers[kTimeStateCount];

    void NoteTodayChange(TodayField field) {
        m_ContentStamp = 0;
        m_SinceBase[field >> 6] |= uint64_t{1} << (field & 63);
    }
    void ForgetStamps() {
        m_ContentStamp = 0;
        m_BaseStamp = 0;
        m_SinceBase[0] = m_SinceBase[1] = 0;
    }
    void StorePlain(int32_t& field, int32_t value) {
        if (value == field) return;
        field = value;
        m_Status |= kChanged | kDeltaPending;
    }
    // "AgentGroup::<setter> - <kind> going backwards %d/%d %d %d" when trace-mask bit 0x2 is on.
    void TraceBackwards(const TodayFieldInfo& info, int32_t value, int32_t current) const;

    int32_t m_PeripheralNumber = -1;
    int16_t m_Priority = -1;
    int32_t m_AbsoluteHalfHour = -1;
#define QVO_AG_MS_MEMBERS(state) int32_t m_##state##MSTimeToday = -1;
    QVO_AGENT_GROUP_MS_STATES(QVO_AG_MS_MEMBERS)
#undef QVO_AG_MS_MEMBERS
#define QVO_AG_MS_MEMBERS(state) int32_t m_##state##MSTimeSession = -1;
    QVO_AGENT_GROUP_MS_STATES(QVO_AG_MS_MEMBERS)
#undef QVO_AG_MS_MEMBERS
    // The today fields by TodayField (each described under its own name).
    int32_t m_Today[kTodayFieldCount];
    // Content stamps (not transferred).
    static_assert(kTodayFieldCount <= 128);
    uint64_t m_ContentStamp = 0;
    uint64_t m_BaseStamp = 0;
    uint64_t m_SinceBase[2] = {};
#define QVO_AG_TODAY_MEMBER(member, setter, word)
#define QVO_AG_SESSION_MEMBER(member) int32_t m_##member = -1;
    QVO_AGENT_GROUP_BLOCK4(QVO_AG_TODAY_MEMBER, QVO_AG_SESSION_MEMBER)
    QVO_AGENT_GROUP_BLOCK5(QVO_AG_TODAY_MEMBER, QVO_AG_SESSION_MEMBER)
#undef QVO_AG_TODAY_MEMBER
#undef QVO_AG_SESSION_MEMBER
};

#define QVO_AG_STATE_MEMBERS(state) {AgentGroup::k##state##TimeToday, &AgentGroup::m_##state##TimeSession},
inline const AgentGroup::StateMembers AgentGroup::kStateMembers[AgentGroup::kTimeStateCount] = {
    QVO_AG_STATE_MEMBERS(LoggedOn) QVO_AG_STATE_MEMBERS(Avail) QVO_AG_STATE_MEMBERS(NotReady)
        QVO_AG_STATE_MEMBERS(Talk) QVO_AG_STATE_MEMBERS(WorkReady) QVO_AG_STATE_MEMBERS(WorkNotReady)
            QVO_AG_STATE_MEMBERS(BusyOther) QVO_AG_STATE_MEMBERS(ReservedState) QVO_AG_STATE_MEMBERS(Hold)
                QVO_AG_STATE_MEMBERS(TalkIn) QVO_AG_STATE_MEMBERS(TalkOut) QVO_AG_STATE_MEMBERS(TalkOther)
                    QVO_AG_STATE_MEMBERS(TalkAutoOut) QVO_AG_STATE_MEMBERS(TalkPreview)
                        QVO_AG_STATE_MEMBERS(TalkReserve) QVO_AG_STATE_MEMBERS(Interrupted)};
#undef QVO_AG_STATE_MEMBERS

inline AgentGroup::TodayField AgentGroup::TodayFieldOf(TimeState state) {
    return kStateMembers[state].today;
}
inline int32_t AgentGroup::GetStateSession(TimeState state) const {
    return this->*kStateMembers[state].session;
}
inline void AgentGroup::SetStateSession(TimeState state, int32_t value) {
    StorePlain(this->*kStateMembers[state].session, value);
}
