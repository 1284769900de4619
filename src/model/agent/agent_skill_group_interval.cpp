// The interval data of a membership: its interval record, the interval state times, the move of the
// interval base, the kept (restored and saved) records and the interval-data dump.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_skill_group_tables.h"
#include "model/agent/agent_state_times.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_interval_records.h"
#include "model/agent/seams/agent_peripheral_settings.h"

using namespace agent_skill_group_tables;

// ---- interval data ----

void AgentSkillGroup::BuildRecordFields(uint8_t* record, int32_t reportingInterval,
                                        int32_t reportingHalfHour) {
    // The agent's id becomes -1 when no agent is attached, so the record can still be built.
    WriteField(record, asg_record::kAgentSkillTargetID,
               m_Agent != nullptr ? m_Agent->GetSkillTargetID() : -1);
    WriteField(record, asg_record::kSkillGroupSkillTargetID, m_SkillTargetID);
    WriteField(record, asg_record::kReportingHalfHour, reportingHalfHour);
    WriteField(record, asg_record::kReportingInterval, reportingInterval);
    WriteField(record, asg_record::kReservedZero, 0);
    // Six fields, offsets 352 to 372; the loop stops before 376, the end of the record.
    for (int32_t offset = asg_record::kFirstReservedNone; offset < asg_record::kSize; offset += 4)
        WriteField(record, offset, -1);
    // These getters create the data objects on first use, so building a record also guarantees
    // that GetIntervalStateTimes, which reads the pointers directly, finds both.
    const AgentSkillGroupWZUHHData* current = GetCurrentWZUHHData();
    const AgentSkillGroupWZUHHData* base = GetBaseWZUHHData();
    // Each counter is reported as its growth since the last boundary: current 47 and base 40 give
    // 7. State times need the open session as well, so both callers follow this with
    // WriteStateTimes.
    for (const RecordCounter& field : kRecordCounters)
        WriteField(record, field.offset, Difference(current->*field.counter, base->*field.counter));
}

// Expects times already rounded to whole seconds, since the division drops any remainder: 12000
// becomes 12, and 12999 would become 12 too. The record never shows the -1 of a time that is not
// kept; it gets 0 instead.
void AgentSkillGroup::WriteStateTimes(uint8_t* record, const IntervalStateTimes& times) {
    auto seconds = [](int32_t ms) { return ms == -1 ? 0 : ms / 1000; };
    WriteField(record, kLoggedOnField.offset, seconds(times.loggedOn));
    for (int i = 0; i < IntervalStateTimes::kCount; ++i)
        WriteField(record, kStateFields[i].offset, seconds(times.states[i]));
}

// The steps depend on their order: counters and state times are written first, because a restored
// record is added on top of what the fields then hold. Not repeatable for an interval with a
// restored record, as the first call uses that record up.
int32_t AgentSkillGroup::ConstructWZUHHRecord(uint32_t interval, uint8_t* record, int32_t reportingInterval,
                                              int32_t reportingHalfHour, int traceFlag, int32_t carry) {
    BuildRecordFields(record, reportingInterval, reportingHalfHour);
    IntervalStateTimes times;
    const int32_t result = GetIntervalStateTimes(interval, traceFlag, carry, &times);
    WriteStateTimes(record, times);
    // The pointer is tested before the date because a membership without a restored record has the
    // date -1. A record restored for another interval stays held until its own turn.
    if (m_RestoreAgentSkillGroupHistRecord != nullptr &&
        static_cast<uint32_t>(m_RestoreDateTime) == interval) {
        const uint8_t* restored = static_cast<const uint8_t*>(m_RestoreAgentSkillGroupHistRecord);
        AddRestoreRecord(record, restored);
        if (agent_env::GlobalFlag(&GlobalObject::GetTraceMissingData)) {
            LNQTraceMessage("Restore Data added to HH Data: AgentSkillGroup %-4d STID %-4d HH %s (%d)",
                            GetSkillGroupPeripheralNumber(1), m_SkillTargetID,
                            FormatDOSDateTime(interval).c_str(),
                            ReadField(restored, asg_record::kCallsAnswered));
        }
        // Released only after the trace, which still reads the block, and released at all so that
        // the same data cannot be added to a second record.
        ReleaseRestored();
    }
    // A logged-out membership has now delivered its last interval, so its reported mark is
    // dropped. Building with interval 0 leaves the mark alone, because that interval is still
    // open.
    if (interval != 0 && m_State == agent_state::LOGOUT) ClearReportedInInterval();
    return result;
}

// An interval time is what the open session and the day's closed sessions hold now, less what both
// held at the last boundary. It must therefore run before UpdateIntervalBase moves the base;
// afterwards the interval would come out near zero.
int32_t AgentSkillGroup::GetIntervalStateTimes(uint32_t interval, int traceFlag, int32_t carry,
                                               IntervalStateTimes* out) {
    // Interval 0 (the running interval of the temporary-file record) is computed afresh every time and
    // leaves the cache alone: served from the cache it would always read the cache's initial zeros.
    if (interval != 0 && interval == m_CachedInterval) {
        *out = m_CachedTimes;
        // The carry passed in is not used here: the cached values were rounded by the first call,
        // and a logged-on time replaced through SetCachedLoggedOnTime is served as it was set.
        return 0;
    }
    IntervalStateTimes raw;
    // Read without the creating getters; if either object is absent, the times start from 0 and go
    // through the rounding like any others.
    const AgentSkillGroupWZUHHData* current = m_CurrentWZUHHData;
    const AgentSkillGroupWZUHHData* base = m_BaseWZUHHData;
    // A logged-out membership still has times to report if it was logged on for part of the
    // interval, which shows as a day total above the base's. Otherwise all times start from 0.
    const bool compute =
        current != nullptr && base != nullptr &&
        (m_State != agent_state::LOGOUT || (current->m_LoggedOnMSTimeToday != -1 &&
                                            current->m_LoggedOnMSTimeToday > base->m_LoggedOnMSTimeToday));
    if (compute) {
        int32_t times[AgentStateTimes::kSlotCount];
        GetMembershipSessionTimes().GetSessionTimes(*this, AgentStateTimes::kMilliseconds, Now(), times);
        // Example: the base holds 600000 ms of session and 0 of the day. With the session open at
        // 700000 the result is 700000 + 0 - 600000 - 0 = 100000. If logout has moved those 700000
        // into the day's total, it is 0 + 700000 - 600000 - 0, again 100000. So a logout inside
        // the interval neither loses nor doubles time.
        auto value = [&](const StateField& field) -> int32_t {
            // A day total of -1 means the time is not kept, and the -1 is passed on instead of
            // being used in the sum.
            if (current->*field.msToday == -1) return -1;
            // The first operand is 64-bit, which makes the whole sum 64-bit; four 32-bit values
            // could overflow before the clamp otherwise.
            const int64_t v = int64_t{times[field.slot]} + current->*field.msToday - base->*field.msSession -
                              base->*field.msToday;
            return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        };
        raw.loggedOn = value(kLoggedOnField);
        for (int i = 0; i < IntervalStateTimes::kCount; ++i) raw.states[i] = value(kStateFields[i]);
        // Only these three talk times are raised to 0 when negative, which also turns their -1
        // into 0. The other states keep a negative value for the rounding step.
        for (int i :
             {IntervalStateTimes::kTalkIn, IntervalStateTimes::kTalkOther, IntervalStateTimes::kTalkOut})
            raw.states[i] = std::max(raw.states[i], 0);
    }
    // Rounding works on a copy so that the trace can show the exact values beside the rounded
    // ones.
    IntervalStateTimes rounded = raw;
    const int32_t newCarry = RoundIntervalTimes(carry, &rounded.loggedOn, rounded.states);
    if (traceFlag == 1 && agent_env::GlobalFlag(&GlobalObject::GetDisplayHalfHourMsg))
        TraceIntervalStateTimes(interval, rounded, raw);
    if (interval != 0) {
        m_CachedInterval = interval;
        m_CachedTimes = rounded;
    }
    *out = rounded;
    return newCarry;
}

void AgentSkillGroup::TraceIntervalStateTimes(uint32_t interval, const IntervalStateTimes& rounded,
                                              const IntervalStateTimes& raw) {
    // Shared by all memberships, so the column header is traced once per run and not once per
    // agent. The unguarded flag relies on the main-thread rule.
    static bool headerTraced = false;
    if (!headerTraced) {
        headerTraced = true;
        LNQTraceMessage(
            ",ASGHH sec/msec ,DateTime ,AG ID ,SG Number ,LoggedOn ,Available ,NotReady ,Talk ,WorkReady "
            ",WorkNotReady ,Reserved ,Hold ,Interrupted, BusyOther ,msLoggedOn ,msAvailable ,msNotReady "
            ",msTalk "
            ",msWorkReady ,msWorkNotReady ,msReserved ,msHold ,msInterrupted ,msBusyOther");
    }
    using S = IntervalStateTimes;
    // The trace has one talk column, the sum of all six talk states.
    auto talk = [](const S& t) {
        return t.states[S::kTalkIn] + t.states[S::kTalkOut] + t.states[S::kTalkOther] +
               t.states[S::kTalkAutoOut] + t.states[S::kTalkPreview] + t.states[S::kTalkReserve];
    };
    // The order here must match the columns of the header line, and it differs from the order of
    // the IntervalStateTimes indexes. A new column has to be added in the header, here, in the
    // array sizes and in the format.
    auto ten = [&](const S& t, int32_t out[10]) {
        const int32_t values[10] = {t.loggedOn,
                                    t.states[S::kAvailable],
                                    t.states[S::kNotReady],
                                    talk(t),
                                    t.states[S::kWorkReady],
                                    t.states[S::kWorkNotReady],
                                    t.states[S::kReserved],
                                    t.states[S::kHold],
                                    t.states[S::kInterrupted],
                                    t.states[S::kBusyOther]};
        std::copy(values, values + 10, out);
    };
    int32_t s[10], m[10];
    ten(rounded, s);
    ten(raw, m);
    // A local string, so that the pointer from c_str stays valid during the trace call.
    const std::string agent = m_Agent != nullptr ? m_Agent->GetPeripheralNumber() : std::string();
    // Both halves are printed in seconds: a raw 12345 ms appears as 12.345000 in the ms columns,
    // while its rounded 12000 appears as 12.
    LNQTraceMessage(
        ",ASGHH sec/msec ,%s ,%s ,%-4d ,%6d, %6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d,%6f ,%6f ,%6f ,%6f "
        ",%6f "
        ",%6f ,%6f ,%6f ,%6f ,%6f",
        FormatDOSDateTime(interval).c_str(), agent.c_str(), GetSkillGroupPeripheralNumber(1), s[0] / 1000,
        s[1] / 1000, s[2] / 1000, s[3] / 1000, s[4] / 1000, s[5] / 1000, s[6] / 1000, s[7] / 1000,
        s[8] / 1000, s[9] / 1000, m[0] / 1000.0, m[1] / 1000.0, m[2] / 1000.0, m[3] / 1000.0, m[4] / 1000.0,
        m[5] / 1000.0, m[6] / 1000.0, m[7] / 1000.0, m[8] / 1000.0, m[9] / 1000.0);
}

void AgentSkillGroup::UpdateIntervalBase() {
    AgentSkillGroupWZUHHData* current = GetCurrentWZUHHData();
    // One reading of the clock serves both calls, so the seconds and the milliseconds describe the
    // same moment.
    const uint64_t now = Now();
    int32_t seconds[AgentStateTimes::kSlotCount];
    int32_t milliseconds[AgentStateTimes::kSlotCount];
    MembershipSessionTimes& session = GetMembershipSessionTimes();
    session.GetSessionTimes(*this, AgentStateTimes::kSeconds, now, seconds);
    session.GetSessionTimes(*this, AgentStateTimes::kMilliseconds, now, milliseconds);
    // Session fields are overwritten, not added to: they hold the open session's total as of this
    // boundary, which GetIntervalStateTimes later subtracts.
    current->*kLoggedOnField.secondsSession = seconds[kLoggedOnField.slot];
    current->*kLoggedOnField.msSession = milliseconds[kLoggedOnField.slot];
    for (const StateField& field : kStateFields) {
        current->*field.secondsSession = seconds[field.slot];
        current->*field.msSession = milliseconds[field.slot];
    }
    // The copy must come last. Without the fresh session fields in the base, time from before the
    // boundary would be counted again: with 600000 ms stored, a session at 630000 yields 30000 for
    // the new interval.
    GetBaseWZUHHData()->CopyFrom(*current);
}

// Merges in place and leaves the ids, interval fields and reserved fields of the built record as
// they are. TakePastRecord uses it too, with the saved record in the place of the built one.
void AgentSkillGroup::AddRestoreRecord(uint8_t* record, const uint8_t* restored) {
    bool addStateTimes = m_MRDomainID == kVoiceMRD;
    if (!addStateTimes) {
        // Outside the voice domain, the logged-on and not-ready times are added only when the
        // agent has no entry for the domain or the entry is not initialized. The flag governs just
        // these two fields; other state times are added in either case.
        MRDListEntry* entry = m_Agent != nullptr ? m_Agent->FindMRDListEntry(m_MRDomainID) : nullptr;
        addStateTimes = entry == nullptr || !entry->IsInitialized();
    }
    for (int32_t offset = asg_record::kFirstCounter; offset <= asg_record::kLastCounter; offset += 4) {
        if (offset == asg_record::kAbandonHoldOutCalls) continue;
        if (!addStateTimes && (offset == asg_record::kLoggedOnTime || offset == asg_record::kNotReadyTime))
            continue;
        int32_t built = ReadField(record, offset);
        const int32_t add = ReadField(restored, offset);
        // A negative restored value means there is nothing to add, and the built field stays
        // untouched, even if it is negative itself.
        if (add < 0) continue;
        // A negative field must not reduce the sum: built -1 and restored 5 give 5, not 4.
        if (built < 0) built = 0;
        WriteField(record, offset, WrappingAdd(built, add));
    }
}

// Pointer and date are cleared together because they are tested separately: HasRestoreRecord looks
// at the pointer, GetPastRecordInterval at the date.
void AgentSkillGroup::ReleaseRestored() {
    FreeFieldBlock(m_RestoreAgentSkillGroupHistRecord);
    m_RestoreAgentSkillGroupHistRecord = nullptr;
    m_RestoreAgentSkillGroupHistRecordSize = 0;
    m_RestoreDateTime = -1;
}

void AgentSkillGroup::ReleaseSaved() {
    FreeFieldBlock(m_SaveAgentSkillGroupHistRecord);
    m_SaveAgentSkillGroupHistRecord = nullptr;
    m_SaveAgentSkillGroupHistRecordSize = 0;
    m_SaveHHDateTime = -1;
}

void AgentSkillGroup::RestoreTmpData(uint32_t interval, const uint8_t* record) {
    // Checked before the release, so a call without a valid interval keeps the record already
    // held.
    if (interval == kNoDosDateTime) return;
    // Only one restored record is held at a time; a second call replaces the first and does not
    // add to it.
    ReleaseRestored();
    m_RestoreAgentSkillGroupHistRecord = CopyRecordBlock(record);
    m_RestoreAgentSkillGroupHistRecordSize = asg_record::kSize;
    m_RestoreDateTime = static_cast<int32_t>(interval);
    if (agent_env::GlobalFlag(&GlobalObject::GetTraceMissingData)) {
        LNQTraceMessage("AgentSkillGroup::RestoreTmpData: AgentSkillGroup %-4d STID %-4d RecordDateTime %s",
                        GetSkillGroupPeripheralNumber(1), m_SkillTargetID,
                        FormatDOSDateTime(interval).c_str());
    }
}

// Holds one saved record, apart from the restored one, so both may be waiting at once for the same
// or for different intervals. TakePastRecord hands them out.
void AgentSkillGroup::SaveHHRecord(uint32_t interval, const uint8_t* record) {
    ReleaseSaved();
    m_SaveAgentSkillGroupHistRecord = CopyRecordBlock(record);
    m_SaveAgentSkillGroupHistRecordSize = asg_record::kSize;
    m_SaveHHDateTime = static_cast<int32_t>(interval);
}

// Names the interval of the record that TakePastRecord would deliver next, so the two switches
// must stay in step. Ask before taking, since taking a record resets its date to -1.
uint32_t AgentSkillGroup::GetPastRecordInterval() const {
    switch (
        CompareDateTime(static_cast<uint32_t>(m_SaveHHDateTime), static_cast<uint32_t>(m_RestoreDateTime))) {
        case 1:
            return static_cast<uint32_t>(m_RestoreDateTime);
        case 2:
        case 3:
            return static_cast<uint32_t>(m_SaveHHDateTime);
        default:
            return kNoDosDateTime;
    }
}

// Delivers one held record per call and frees it, so repeated calls drain the saved and restored
// records until 0 is returned. The destination needs room for 376 bytes and is left untouched when
// the result is 0.
int AgentSkillGroup::TakePastRecord(uint8_t* destination) {
    switch (
        CompareDateTime(static_cast<uint32_t>(m_SaveHHDateTime), static_cast<uint32_t>(m_RestoreDateTime))) {
        case 1:
            if (m_RestoreAgentSkillGroupHistRecord == nullptr) return 0;
            std::memcpy(destination, m_RestoreAgentSkillGroupHistRecord, asg_record::kSize);
            ReleaseRestored();
            return 1;
        case 2:
            if (m_SaveAgentSkillGroupHistRecord == nullptr) return 0;
            std::memcpy(destination, m_SaveAgentSkillGroupHistRecord, asg_record::kSize);
            ReleaseSaved();
            return 1;
        case 3: {
            if (m_SaveAgentSkillGroupHistRecord == nullptr || m_RestoreAgentSkillGroupHistRecord == nullptr)
                return 0;
            auto* saved = static_cast<uint8_t*>(m_SaveAgentSkillGroupHistRecord);
            // Both records belong to the same interval, so they leave as one. The sum is formed in
            // the saved block, which must be copied out before it is released.
            AddRestoreRecord(saved, static_cast<const uint8_t*>(m_RestoreAgentSkillGroupHistRecord));
            std::memcpy(destination, saved, asg_record::kSize);
            ReleaseSaved();
            ReleaseRestored();
            return 1;
        }
        default:
            return 0;
    }
}

// Writes a snapshot of the running interval and changes neither the base, the cache nor the
// reported mark, so it may be repeated within an interval.
int AgentSkillGroup::ConstructRTDeltaRecord(int32_t file, uint8_t* buffer, int32_t argument,
                                            int32_t reportingHalfHour, int32_t reportingInterval) {
    BuildRecordFields(buffer, reportingInterval, reportingHalfHour);
    IntervalStateTimes times;
    // Interval 0 bypasses the cache. The carry starts at 0 and the returned one is dropped, which
    // keeps these snapshots out of the rounding of the real interval records.
    GetIntervalStateTimes(0, 0, 0, &times);
    WriteStateTimes(buffer, times);
    PeripheralBase* peripheral = m_Agent != nullptr ? m_Agent->GetPeripheral() : nullptr;
    // The restored data is added only if it belongs to the interval the peripheral is now in.
    // Unlike ConstructWZUHHRecord, it is not released here, because later snapshots and the final
    // record still need it.
    if (m_RestoreAgentSkillGroupHistRecord != nullptr && peripheral != nullptr &&
        static_cast<uint32_t>(m_RestoreDateTime) ==
            GetAgentIntervalClock().GetIntervalDateTime(*peripheral)) {
        AddRestoreRecord(buffer, static_cast<const uint8_t*>(m_RestoreAgentSkillGroupHistRecord));
    }
    GetAgentIntervalDiskWriter().WriteDiskIOData(file, buffer, asg_record::kSize, argument);
    return 1;
}

void AgentSkillGroup::DumpHHData(std::string& text) {
    char line[256];
    // The number is refreshed here, whereas the traces in this file use the cached one.
    std::snprintf(line, sizeof line,
                  "   SGSkillTargetID=%d SGPeripheralNumber=%d  SGMemberConfigured=%d PQSkillGroup=%d\n",
                  m_SkillTargetID, GetSkillGroupPeripheralNumber(), m_SkillGroupMemberConfigured,
                  m_PQSkillGroup);
    text += line;
    std::snprintf(line, sizeof line, "   Status=%d          PermanentState=%d\n", m_Status,
                  m_PermanentStatus);
    text += line;
    const AgentSkillGroupWZUHHData* current = GetCurrentWZUHHData();
    const AgentSkillGroupWZUHHData* base = GetBaseWZUHHData();
    int count = 0;
    // DumpOrder supplies both the table and its length, and the same member pointer reads the
    // current and the base object, so the two values always belong to one counter.
    const AgentSkillGroupWZUHHData::NamedCounter* counters = AgentSkillGroupWZUHHData::DumpOrder(&count);
    for (int i = 0; i < count; ++i) {
        const int32_t c = current->*counters[i].member;
        const int32_t b = base->*counters[i].member;
        // The value in parentheses is the growth in the running interval, for example Current=47
        // Base=40 (7).
        std::snprintf(line, sizeof line, "   %-32s - Current=%d Base=%d (%d)\n", counters[i].name, c, b,
                      WrappingAdd(c, -b));
        text += line;
    }
}
