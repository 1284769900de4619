// The time accumulation of an MRD entry: closing states, availability and routable periods and the login
// into the interval, session and today accumulators; the interval values with their trace; the agent
// interval record (built, kept back, restored, written to the temporary file); the CTI statistics.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_interval_records.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "platform/byte_order.h"

namespace {

// Times in this file are 64-bit counts of 100-nanosecond units, so 10,000,000 make a second and
// 10,000 a millisecond. The accumulators stay in these units and are rounded when a value leaves,
// which keeps many short periods from piling up rounding errors.
constexpr int64_t kUnitsPerSecond = 10000000;

using agent_env::GlobalFlag;
using agent_env::Now;

// The open part of a period that began at `start`, seen from `from`: now - max(start, from); 0 when the
// start is unset or not before now.
int64_t OpenPart(uint64_t start, uint64_t from, uint64_t now) {
    // The subtraction below is unsigned, so a start at or after now has to be caught first; it
    // would wrap to a huge duration.
    if (start == 0 || start >= now) return 0;
    const uint64_t begin = std::max(start, from);
    // This second check covers a `from` that is itself not before now. With start 100, from 250
    // and now 400 the result is 150; with from 450 it is 0.
    return begin >= now ? 0 : static_cast<int64_t>(now - begin);
}

// Rounds half up to whole seconds: 14,999,999 units give 1 and 15,000,000 give 2. Negative input
// gives 0, and anything too large for 32 bits stops at INT32_MAX.
int32_t Seconds(int64_t t) {
    if (t <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>((t + 5000000) / kUnitsPerSecond, INT32_MAX));
}

// Rounds half up to milliseconds, with negative input giving 0. The result stays 64 bits wide, so
// a caller that needs 32 bits has to clamp it.
int64_t Milliseconds(int64_t t) {
    return t <= 0 ? 0 : (t + 5000) / 10000;
}

// The inverse of Seconds: it gives the smallest duration that still rounds to n. For n = 3 that is
// 25,000,000 units, which Seconds turns back into 3, so a value read from a record survives the
// round trip unchanged. Zero and negative input, such as the -1 of an unused field, become 0.
int64_t FromSeconds(int32_t n) {
    return n > 0 ? int64_t{n} * kUnitsPerSecond - 5000000 : 0;
}

// Offsets are in bytes from the start of the record. A negative value keeps its bit pattern, so
// the -1 that marks an unused field comes back as -1 from Load.
void Store(uint8_t* record, int32_t offset, int32_t value) {
    platform::StoreU32(record + offset, static_cast<uint32_t>(value));
}

int32_t Load(const uint8_t* record, int32_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

PeripheralBase* PeripheralOf(const Agent* agent) {
    return agent != nullptr ? agent->GetPeripheral() : nullptr;
}

// Seconds of a packed date-time's time inside its interval of `minutes` minutes.
int32_t SecondsIntoInterval(uint32_t dosDateTime, int32_t minutes) {
    if (dosDateTime == kNoDosDateTime || minutes <= 0) return 0;
    // The packed form keeps the minute in bits 5 to 10 and the second, halved, in bits 0 to 4, so
    // the result has a two-second grain. The hour is not looked at, which fits intervals that
    // divide an hour evenly. Minute 47 with a second field of 10 and 30-minute intervals gives 17
    // * 60 + 20 = 1040.
    const int32_t minute = static_cast<int32_t>((dosDateTime >> 5) & 0x3F);
    const int32_t second = static_cast<int32_t>(dosDateTime & 0x1F) * 2;
    return minute % minutes * 60 + second;
}

// The fourteen state kinds in the order of RoundIntervalTimes.
constexpr int kRoundOrder[14] = {kTimeNotReady,      kTimeWorkReady,  kTimeWorkNotReady, kTimeAvail,
                                 kTimeTalkIn,        kTimeTalkOut,    kTimeTalkOther,    kTimeBusyOther,
                                 kTimeReservedState, kTimeHold,       kTimeTalkAutoOut,  kTimeTalkPreview,
                                 kTimeTalkReserve,   kTimeInterrupted};

}  // namespace

// The accumulator of the current state (-1 none); a talking mode outside the table has none when the
// state closes and counts as talk other in the open part.
int32_t MRDListEntry::OpenStateAccumulator(bool forOpenPart) const {
    using namespace agent_state;
    // The result indexes both m_ToInt and m_Session, so a caller must test for a negative value
    // before using it.
    switch (m_State) {
        case NOT_READY:
            return kTimeNotReady;
        case READY:
        case NOT_ACTIVE:
            return kTimeAvail;
        case TALKING:
        case ACTIVE:
            switch (m_TalkingMode) {
                case talking_mode::kInbound:
                    return kTimeTalkIn;
                case talking_mode::kOutbound:
                    return kTimeTalkOut;
                case talking_mode::kOther:
                    return kTimeTalkOther;
                case talking_mode::kAutoOutbound:
                    return kTimeTalkAutoOut;
                case talking_mode::kPreview:
                    return kTimeTalkPreview;
                case talking_mode::kReserve:
                    return kTimeTalkReserve;
                default:
                    return forOpenPart ? kTimeTalkOther : -1;
            }
        case WORK_NOT_READY:
            return kTimeWorkNotReady;
        case WORK_READY:
            return kTimeWorkReady;
        case BUSY_OTHER:
            return kTimeBusyOther;
        case RESERVED:
            return kTimeReservedState;
        case HOLD:
        case PAUSED:
            return kTimeHold;
        case INTERRUPTED:
            return kTimeInterrupted;
        default:
            // LOGOUT has no case of its own and ends here, so time spent logged out goes to no
            // accumulator.
            return -1;
    }
}

// Closes the period of the current state. It reads m_State and m_TalkingMode to choose the
// accumulator, so it has to run before they change. It leaves m_StateInitTime alone: unless the
// caller sets a new start afterwards, the same period is counted again by the next call or by the
// open part of the getters. The return value is the whole length of the state in seconds, also
// when the state has no accumulator.
int32_t MRDListEntry::AccumulateStateTime(uint64_t intervalStart) {
    const uint64_t now = Now();
    const uint64_t start = m_StateInitTime;
    if (start == 0 || start >= now) return 0;
    // The interval gets just the part since its start, the session the whole period. A state
    // entered 900 seconds ago in an interval that is 600 seconds old adds 600 to m_ToInt and 900
    // to m_Session.
    const int64_t inInterval = OpenPart(start, intervalStart, now);
    const int64_t inSession = static_cast<int64_t>(now - start);
    const int32_t kind = OpenStateAccumulator(false);
    if (kind >= 0) {
        m_ToInt[kind] += inInterval;
        m_Session[kind] += inSession;
        // m_Half keeps a second copy of a few kinds for the interval record and the CTI figures.
        // It has to move together with m_ToInt, as the readers differ in which of the two they
        // take. Talk other has such a copy for the voice MRD alone.
        if (kind == kTimeNotReady) m_Half[kHalfNotReady] += inInterval;
        if (kind == kTimeAvail) m_Half[kHalfAvail] += inInterval;
        if (kind == kTimeTalkOther && m_mrd_id == kVoiceMRD) m_Half[kHalfTalkOther] += inInterval;
    }
    return Seconds(inSession);
}

// Status 1 means available. Entering it just notes the start; leaving it adds the period to the
// interval and session accumulators. A change between two other statuses does nothing.
void MRDListEntry::UpdateAvailabilityTime(int32_t oldStatus, int32_t newStatus, uint64_t intervalStart) {
    if (oldStatus == newStatus) return;
    const uint64_t now = Now();
    if (newStatus == 1) {
        m_HZXAvailableInitTime = now;
        return;
    }
    if (oldStatus != 1) return;
    const uint64_t start = m_HZXAvailableInitTime;
    const int64_t inInterval = OpenPart(start, intervalStart, now);
    m_Half[kHalfHZXAvailInMRD] += inInterval;
    m_ToInt[kTimeHZXAvailInMRD] += inInterval;
    m_Session[kTimeHZXAvailInMRD] += OpenPart(start, 0, now);
    // Zero marks that no period is open, so OpenPart yields 0 for it from here on.
    m_HZXAvailableInitTime = 0;
}

// Closes a running routable period and opens a new one when the new mode is 1. A call with the
// current mode returns early, so it neither splits the running period nor moves m_ModeInitTime.
void MRDListEntry::ChangeMode(int32_t mode, uint64_t intervalStart) {
    if (mode == m_mode) return;
    const uint64_t now = Now();
    m_ModeInitTime = now;
    // A nonzero start, not the old mode, tells that a period is running. It has to be added before
    // the next step overwrites the start.
    if (m_RoutableInitTime != 0) {
        m_Session[kTimeRoutableInMRD] += OpenPart(m_RoutableInitTime, 0, now);
        m_Half[kHalfRoutable] += OpenPart(m_RoutableInitTime, intervalStart, now);
    }
    m_RoutableInitTime = mode == 1 ? now : 0;
    SetMode(mode);
}

// Adds the login that is ending to the session and interval accumulators and returns its length in
// seconds. m_LoginTime keeps its value, so a second call for the same login would add the time
// twice.
int32_t MRDListEntry::FoldLoginTime(uint64_t intervalStart, uint64_t now) {
    // A login time of 0 or one after now (a clock that went back) counts as no time at all.
    const uint64_t login = m_LoginTime;
    if (login == 0 || login >= now) return 0;
    const int32_t seconds = Seconds(static_cast<int64_t>(now - login));
    m_Session[kTimeLogin] += static_cast<int64_t>(now - login);
    // A login under half a second rounds to 0 and stays out of the interval accumulators, though
    // the session total above has already taken it.
    if (seconds > 0) {
        const int64_t inInterval = OpenPart(login, intervalStart, now);
        m_ToInt[kTimeLogin] += inInterval;
        m_Half[kHalfLogin] += inInterval;
    }
    return seconds;
}

// Line type 10 counts as an incoming call and 11 as an outgoing one; other types change nothing.
// Just the interval counters move here, and NewHalfHour carries them into the daily ones.
void MRDListEntry::AddNonACDCall(int32_t lineType, int32_t duration) {
    if (lineType == 10) {
        m_NonAcdCallInTimeHalf += duration;
        ++m_NonAcdCallInCountHalf;
        MarkQexChanged(55);
        MarkQexChanged(56);
    } else if (lineType == 11) {
        m_NonAcdCallOutTimeHalf += duration;
        ++m_NonAcdCallOutCountHalf;
        MarkQexChanged(57);
        MarkQexChanged(58);
    }
}

// Combines the closed periods with the parts still open at this moment, without changing the
// entry, so it can be called at any time during an interval. Open parts are cut at intervalStart.
// The output is in milliseconds and indexed by time kind.
void MRDListEntry::GetIntervalTimes(uint64_t intervalStart, int64_t out[kMRDTimeCount]) const {
    const uint64_t now = Now();
    int64_t t[kMRDTimeCount];
    for (int i = 0; i < kMRDTimeCount; ++i) t[i] = m_ToInt[i];
    // The login time is taken from m_Half in place of the m_ToInt value copied above. The open
    // login is added while the agent is not logged out.
    t[kTimeLogin] = m_Half[kHalfLogin];
    if (m_State != agent_state::LOGOUT) t[kTimeLogin] += OpenPart(m_LoginTime, intervalStart, now);
    const int32_t open = OpenStateAccumulator(true);
    if (open >= 0) t[open] += OpenPart(m_StateInitTime, intervalStart, now);
    if (GetAvailabilityStatus() == 1)
        t[kTimeHZXAvailInMRD] =
            m_Half[kHalfHZXAvailInMRD] + OpenPart(m_HZXAvailableInitTime, intervalStart, now);
    if (m_mode == 1)
        t[kTimeRoutableInMRD] = m_Half[kHalfRoutable] + OpenPart(m_RoutableInitTime, intervalStart, now);
    for (int i = 0; i < kMRDTimeCount; ++i) out[i] = Milliseconds(t[i]);
}

// Works like GetIntervalTimes, but over the session: open periods count from their own start, not
// from an interval start.
void MRDListEntry::GetSessionTimes(int64_t out[kMRDTimeCount]) const {
    const uint64_t now = Now();
    int64_t t[kMRDTimeCount];
    for (int i = 0; i < kMRDTimeCount; ++i) t[i] = m_Session[i];
    // The login time covers the current login alone. It replaces the accumulated value, so earlier
    // logins folded into m_Session do not show, and a logged-out agent reports 0.
    t[kTimeLogin] = m_State == agent_state::LOGOUT ? 0 : OpenPart(m_LoginTime, 0, now);
    const int32_t open = OpenStateAccumulator(true);
    if (open >= 0) t[open] += OpenPart(m_StateInitTime, 0, now);
    if (GetAvailabilityStatus() == 1) t[kTimeHZXAvailInMRD] += OpenPart(m_HZXAvailableInitTime, 0, now);
    if (m_mode == 1) t[kTimeRoutableInMRD] += OpenPart(m_RoutableInitTime, 0, now);
    for (int i = 0; i < kMRDTimeCount; ++i) out[i] = Milliseconds(t[i]);
}

// Fills `values` with the interval times in milliseconds. On entry values[kHalfLogin] is also an
// input: the logged-on time that the one computed here is compared with. The remaining entries are
// overwritten without being read.
void MRDListEntry::TraceAgentHHData(uint64_t intervalStart, uint32_t dateTime, int traceFlag,
                                    int32_t values[kHalfCount]) {
    // A nonzero date-time names one interval, and asking for it again returns the same numbers,
    // even when NewHalfHour has cleared the accumulators in between. A date-time of 0 is computed
    // afresh each time, and it also replaces the cached key, so the next request for a named
    // interval is computed again.
    if (dateTime != 0 && dateTime == m_CachedDateTime) {
        std::copy(m_CachedValues, m_CachedValues + kHalfCount, values);
        return;
    }
    m_CachedDateTime = dateTime;
    std::fill(m_CachedValues, m_CachedValues + kHalfCount, 0);
    int64_t raw[kMRDTimeCount];
    GetIntervalTimes(intervalStart, raw);
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); };
    const int32_t given = values[kHalfLogin];
    int32_t loggedOn = clamp(raw[kTimeLogin]);
    // A difference under one second counts as rounding, and the given value wins: with 60,000
    // given, 59,400 becomes 60,000. A computed 58,000 is traced and kept, and a computed 61,500 is
    // kept without a trace. The widening to 64 bits keeps the subtraction from overflowing.
    if (std::llabs(int64_t{loggedOn} - given) < 1000) {
        loggedOn = given;
    } else if (int64_t{loggedOn} <= int64_t{given} - 1000) {
        LNQTraceMessage(
            ",AgentHH Total logged on time for agent skill group %6f different from agent interval %6f",
            given / 1000.0, loggedOn / 1000.0);
    }
    const int32_t rawLoggedOn = loggedOn;
    int32_t states[14];
    // The states are passed in the order of kRoundOrder, and the fixed indexes further down rely
    // on it. Reordering that table means changing those indexes as well.
    for (int i = 0; i < 14; ++i) states[i] = clamp(raw[kRoundOrder[i]]);
    // The rounding works in place, so the unrounded values are copied first; the trace prints both
    // sets side by side.
    int32_t rawStates[14];
    std::copy(states, states + 14, rawStates);
    RoundIntervalTimes(0, &loggedOn, states);
    if (loggedOn > 0 && traceFlag == 1 && GlobalFlag(&GlobalObject::GetDisplayHalfHourMsg)) {
        // The flag is static and thus shared by all entries: the header line appears once in the
        // life of the process.
        static bool headerTraced = false;
        if (!headerTraced) {
            headerTraced = true;
            LNQTraceMessage(
                ",AgentHH sec/msec ,DateTime ,LoggedOn ,Available ,NotReady ,Talk ,WorkReady ,WorkNotReady "
                ",Reserved ,Hold ,Interrupted, BusyOther ,msLoggedOn ,msAvailable ,msNotReady ,msTalk "
                ",msWorkReady ,msWorkNotReady ,msReserved ,msHold ,msInterrupted ,msBusyOther");
        }
        // Positions in the rounding order: 0 not ready, 1 work ready, 2 work not ready, 3 available, 4-6 and
        // 10-12 talk, 7 busy other, 8 reserved, 9 hold, 13 interrupted.
        auto talk = [](const int32_t* s) { return int64_t{s[4]} + s[5] + s[6] + s[10] + s[11] + s[12]; };
        LNQTraceMessage(
            ",AgentHH sec/msec ,%s , %s, %6d, %6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d,%6f ,%6f ,%6f ,%6f "
            ",%6f "
            ",%6f ,%6f ,%6f ,%6f ,%6f",
            FormatDOSDateTime(dateTime).c_str(),
            FormatDOSDateTime(static_cast<uint32_t>(intervalStart)).c_str(), loggedOn / 1000,
            states[3] / 1000, states[0] / 1000, static_cast<int32_t>(talk(states) / 1000), states[1] / 1000,
            states[2] / 1000, states[8] / 1000, states[9] / 1000, states[13] / 1000, states[7] / 1000,
            rawLoggedOn / 1000.0, rawStates[3] / 1000.0, rawStates[0] / 1000.0, talk(rawStates) / 1000.0,
            rawStates[1] / 1000.0, rawStates[2] / 1000.0, rawStates[8] / 1000.0, rawStates[9] / 1000.0,
            rawStates[13] / 1000.0, rawStates[7] / 1000.0);
    }
    values[kHalfLogin] = loggedOn;
    values[kHalfAvail] = states[3];
    values[kHalfNotReady] = states[0];
    values[kHalfTalkOther] = states[6];
    // These two values do not pass through RoundIntervalTimes. They keep their milliseconds here
    // and are cut to whole seconds when the record is built, so 1,999 is stored as 1.
    values[kHalfHZXAvailInMRD] = clamp(raw[kTimeHZXAvailInMRD]);
    values[kHalfRoutable] = clamp(raw[kTimeRoutableInMRD]);
    // The cache is filled last, once the rounded values are complete, since a later hit returns it
    // as it stands.
    std::copy(values, values + kHalfCount, m_CachedValues);
}

// Builds the interval record in `record`, which must hold kSize bytes. A nonzero dateTime stands
// for the final record of that interval and has side effects: it uses up a matching restored
// record and, for a logged-out agent, calls ClearReportedInInterval. With 0 the record is a
// snapshot that can be built repeatedly.
void MRDListEntry::ConstructWZUHHData(uint32_t dateTime, uint8_t* record, const Agent* agent,
                                      int32_t reportingInterval, int32_t reportingHalfHour, int traceFlag) {
    PeripheralBase* peripheral = PeripheralOf(agent);
    // Without an agent or a peripheral the interval start is 0, so open periods count in full,
    // from their own start.
    const uint64_t intervalStart =
        peripheral != nullptr ? GetAgentIntervalClock().GetBaseIntervalCurrentTime(*peripheral) : 0;
    int32_t values[kHalfCount] = {};
    TraceAgentHHData(intervalStart, dateTime, traceFlag, values);
    using namespace agent_record;
    Store(record, kAgentSkillTargetID, agent != nullptr ? agent->GetSkillTargetID() : m_agentSTID);
    Store(record, kReportingHalfHour, reportingHalfHour);
    Store(record, kReportingInterval, reportingInterval);
    Store(record, kLoggedOnTime, values[kHalfLogin] / 1000);
    Store(record, kAvailTime, values[kHalfAvail] / 1000);
    Store(record, kNotReadyTime, values[kHalfNotReady] / 1000);
    // Talk other applies to the voice MRD. Other MRDs store -1, which AddRestoreRecord treats as
    // "no value" and not as a number to add to.
    Store(record, kTalkOtherTime, m_mrd_id == kVoiceMRD ? values[kHalfTalkOther] / 1000 : -1);
    Store(record, kMRDomainID, m_mrd_id);
    Store(record, kAvailableInMRDTime, values[kHalfHZXAvailInMRD] / 1000);
    Store(record, kRoutableInMRDTime, values[kHalfRoutable] / 1000);
    Store(record, kNonACDLineCallsInCount, m_NonAcdCallInCountHalf);
    Store(record, kNonACDLineCallsOutCount, m_NonAcdCallOutCountHalf);
    Store(record, kNonACDLineCallsInTime, m_NonAcdCallInTimeHalf);
    Store(record, kNonACDLineCallsOutTime, m_NonAcdCallOutTimeHalf);
    // The field is 32 bytes. Clearing it and copying at most 31 leaves a terminating zero whatever
    // the length of the extension.
    std::memset(record + kExtension, 0, 32);
    if (agent != nullptr) {
        const std::string& extension =
            !agent->GetExtension().empty() ? agent->GetExtension() : agent->GetLastLoggedInExtension();
        std::memcpy(record + kExtension, extension.data(), std::min<size_t>(extension.size(), 31));
    }
    Store(record, kPickRequests, m_PickRequests);
    Store(record, kPullRequests, m_PullRequests);
    Store(record, kPickErrors, m_PickErrors);
    Store(record, kPullErrors, m_PullErrors);
    // The unused fields at the end are marked with -1 in steps of four bytes, up to the full
    // record size.
    for (int32_t offset = kFirstReserved; offset < kSize; offset += 4) Store(record, offset, -1);
    // The restored part is merged when its date-time matches this very interval. The block is
    // released right after, so the same times cannot be added a second time.
    if (dateTime != 0 && m_mrd_id == kVoiceMRD && m_RestoreAgentHistRecord_p != nullptr &&
        static_cast<uint32_t>(m_RestoreDateTime) == dateTime) {
        AddRestoreRecord(record, static_cast<const uint8_t*>(m_RestoreAgentHistRecord_p));
        if (GlobalFlag(&GlobalObject::GetTraceMissingData)) {
            const std::string number = agent != nullptr ? agent->GetPeripheralNumber() : std::string();
            const std::string extension = agent != nullptr ? agent->GetExtension() : std::string();
            LNQTraceMessage(
                "MRDListEntry::ConstructWZUHHData - Restore Data added to HH Data PID %-4d Agent %4s STID "
                "%-4d Ext "
                "%4s HH %s (%d)",
                peripheral != nullptr ? peripheral->GetPeripheralID() : -1, number.c_str(),
                agent != nullptr ? agent->GetSkillTargetID() : m_agentSTID, extension.c_str(),
                FormatDOSDateTime(dateTime).c_str(), Load(record, kAvailTime));
        }
        FreeFieldBlock(m_RestoreAgentHistRecord_p);
        m_RestoreAgentHistRecord_p = nullptr;
        m_RestoreAgentHistRecordSize = 0;
        m_RestoreDateTime = -1;
    }
    if (dateTime != 0 && m_State == agent_state::LOGOUT) ClearReportedInInterval();
}

// Adds the six time fields of an earlier part of the same interval to `record`. The other fields,
// such as call counts and the extension, stay as built.
void MRDListEntry::AddRestoreRecord(uint8_t* record, const uint8_t* restored) const {
    using namespace agent_record;
    for (int32_t offset : {kLoggedOnTime, kAvailTime, kNotReadyTime, kTalkOtherTime, kAvailableInMRDTime,
                           kRoutableInMRDTime}) {
        int32_t built = Load(record, offset);
        const int32_t add = Load(restored, offset);
        // A -1 in the restored record adds nothing and leaves the built field alone. A -1 in the
        // built one counts as 0 once there is something to add: -1 and 30 give 30.
        if (add < 0) continue;
        if (built < 0) built = 0;
        // The addition is done unsigned because signed overflow is undefined in C++.
        Store(record, offset,
              static_cast<int32_t>(static_cast<uint32_t>(built) + static_cast<uint32_t>(add)));
    }
}

// Resets the interval accumulators but not the start times of running periods. Those go on, and
// their share of the next interval is found by cutting them at the new interval start.
void MRDListEntry::ClearIntervalMembers() {
    for (int kind : {kHalfLogin, kHalfAvail, kHalfNotReady, kHalfHZXAvailInMRD, kHalfRoutable})
        m_Half[kind] = 0;
    for (int64_t& t : m_ToInt) t = 0;
    m_AccumulatedNotReadyTime = 0;
    m_PickRequests = m_PullRequests = m_PickErrors = m_PullErrors = 0;
    // Talk other and the non-ACD call counters are interval members of the voice MRD alone,
    // matching what NewHalfHour carries over.
    if (m_mrd_id == kVoiceMRD) {
        m_Half[kHalfTalkOther] = 0;
        m_NonAcdCallInTimeHalf = m_NonAcdCallOutTimeHalf = m_NonAcdCallInCountHalf =
            m_NonAcdCallOutCountHalf = 0;
    }
}

void MRDListEntry::ClearTodayMembers() {
    for (int64_t& t : m_Today) t = 0;
    m_NonAcdCallInTimeToday = m_NonAcdCallOutTimeToday = 0;
    m_NonAcdCallInCountToday = m_NonAcdCallOutCountToday = 0;
}

void MRDListEntry::ClearSessionMembers() {
    for (int64_t& t : m_Session) t = 0;
}

// Ends an interval: its times move into the daily accumulators and the interval ones are cleared.
// The intervalStart passed in cuts the open periods, so it has to be the start of the interval
// being closed; a later one would lose the time before it.
void MRDListEntry::NewHalfHour(int32_t peripheralHalfHour, int32_t absoluteHalfHour, uint64_t intervalStart) {
    if (GlobalFlag(&GlobalObject::GetDisplayHalfHourMsg)) {
        LNQTraceMessage(
            "MRDListEntry::NewHalfHour MRDID %ld periphAbsHH %ld, absHalfHour %ld baseHHCurrentTime %llu, "
            "m_LastAgentHH %ld",
            static_cast<long>(m_mrd_id), static_cast<long>(peripheralHalfHour),
            static_cast<long>(absoluteHalfHour), static_cast<unsigned long long>(intervalStart),
            static_cast<long>(m_LastAgentHH));
    }
    const uint64_t now = Now();
    // Number 0 starts a new day. The daily values are cleared and the interval just ended is not
    // carried into them.
    if (peripheralHalfHour == 0) {
        ClearTodayMembers();
    } else {
        // A number lower than the last one also means that the day has changed, without 0 having
        // been seen. Going from 47 to 1 clears the daily values first and then adds the interval
        // just ended.
        if (peripheralHalfHour < m_LastAgentHH) ClearTodayMembers();
        m_Today[kHalfLogin] += m_Half[kHalfLogin];
        if (m_State != agent_state::LOGOUT) m_Today[kHalfLogin] += OpenPart(m_LoginTime, intervalStart, now);
        m_Today[kHalfAvail] += m_ToInt[kTimeAvail];
        m_Today[kHalfNotReady] += m_ToInt[kTimeNotReady];
        m_Today[kHalfHZXAvailInMRD] += m_ToInt[kTimeHZXAvailInMRD];
        m_Today[kHalfRoutable] += m_ToInt[kTimeRoutableInMRD];
        if (m_mrd_id == kVoiceMRD) {
            m_Today[kHalfTalkOther] += m_ToInt[kTimeTalkOther];
            // qvo-tdm keeps no daily non-ACD call counts: they stay 0 there.
            if (!Agent::HasTDMMembers()) {
                m_NonAcdCallInTimeToday += m_NonAcdCallInTimeHalf;
                m_NonAcdCallOutTimeToday += m_NonAcdCallOutTimeHalf;
                m_NonAcdCallInCountToday += m_NonAcdCallInCountHalf;
                m_NonAcdCallOutCountToday += m_NonAcdCallOutCountHalf;
            }
        }
        // Running periods are added up to now while their start times stay. GetCTITodayTimes cuts
        // them at the interval start it is given, so with the new start the part added here is not
        // counted again.
        const int64_t open = OpenPart(m_StateInitTime, intervalStart, now);
        using namespace agent_state;
        if (m_State == READY || m_State == NOT_ACTIVE) m_Today[kHalfAvail] += open;
        if (m_State == NOT_READY) m_Today[kHalfNotReady] += open;
        if (m_State == TALKING && m_TalkingMode == talking_mode::kOther) m_Today[kHalfTalkOther] += open;
        if (GetAvailabilityStatus() == 1)
            m_Today[kHalfHZXAvailInMRD] += OpenPart(m_HZXAvailableInitTime, intervalStart, now);
        if (m_mode == 1) m_Today[kHalfRoutable] += OpenPart(m_RoutableInitTime, intervalStart, now);
    }
    m_LastAgentHH = peripheralHalfHour;
    // This has to come last, as the sums above read the members it clears.
    ClearIntervalMembers();
}

// Writes a snapshot of the running interval to the temporary file. It returns 0 without writing
// when there is no agent, otherwise 1.
int MRDListEntry::ConstructRTDeltaRecord(uint32_t dateTime, int32_t file, const Agent* agent,
                                         int32_t argument, int32_t reportingHalfHour,
                                         int32_t reportingInterval) {
    (void)dateTime;
    if (agent == nullptr) return 0;
    uint8_t record[agent_record::kSize] = {};
    // The date-time of 0 keeps this call from using up the restored record or the interval's
    // reported state. The last arguments are in the order interval, half hour, the reverse of this
    // method's own parameters.
    ConstructWZUHHData(0, record, agent, reportingInterval, reportingHalfHour, 0);
    PeripheralBase* peripheral = agent->GetPeripheral();
    // The restored part is added here by hand and kept, because the final record of the interval
    // still needs it. Without it the file would lose the time from before the restore.
    if (m_RestoreAgentHistRecord_p != nullptr && peripheral != nullptr &&
        static_cast<uint32_t>(m_RestoreDateTime) == GetAgentIntervalClock().GetIntervalDateTime(*peripheral))
        AddRestoreRecord(record, static_cast<const uint8_t*>(m_RestoreAgentHistRecord_p));
    GetAgentIntervalDiskWriter().WriteDiskIOData(file, record, agent_record::kSize, argument);
    return 1;
}

// Takes back a record from the temporary file, provided it belongs to the interval now running; a
// record of another interval is ignored. The voice MRD keeps the record whole for later merging,
// while other MRDs put its times into their accumulators.
void MRDListEntry::RestoreIntTmpData(uint32_t recordDateTime, const uint8_t* record, const Agent* agent,
                                     int32_t intervalMinutes) {
    PeripheralBase* peripheral = PeripheralOf(agent);
    if (recordDateTime == kNoDosDateTime || peripheral == nullptr ||
        recordDateTime != GetAgentIntervalClock().GetIntervalDateTime(*peripheral))
        return;
    if (GlobalFlag(&GlobalObject::GetTraceMissingData)) {
        LNQTraceMessage(
            "MRDListEntry/Agent::RestoreIntTmpData: PID %-4d MRDID %-4d Agent %4s STID %-4d Ext %4s "
            "RecordDateTime %s",
            peripheral->GetPeripheralID(), m_mrd_id, agent->GetPeripheralNumber().c_str(),
            agent->GetSkillTargetID(), agent->GetExtension().c_str(),
            FormatDOSDateTime(recordDateTime).c_str());
    }
    if (m_mrd_id == kVoiceMRD) {
        // A block kept from an earlier restore is released first; the newest record replaces it.
        FreeFieldBlock(m_RestoreAgentHistRecord_p);
        m_RestoreAgentHistRecord_p = AllocateFieldBlock(agent_record::kSize);
        std::memcpy(m_RestoreAgentHistRecord_p, record, agent_record::kSize);
        m_RestoreAgentHistRecordSize = agent_record::kSize;
        m_RestoreDateTime = static_cast<int32_t>(recordDateTime);
        return;
    }
    using namespace agent_record;
    struct Restored {
        int32_t offset;
        int half;
        int toInt;
    };
    const Restored members[5] = {{kLoggedOnTime, kHalfLogin, kTimeLogin},
                                 {kRoutableInMRDTime, kHalfRoutable, kTimeRoutableInMRD},
                                 {kAvailableInMRDTime, kHalfHZXAvailInMRD, kTimeHZXAvailInMRD},
                                 {kNotReadyTime, kHalfNotReady, kTimeNotReady},
                                 {kAvailTime, kHalfAvail, kTimeAvail}};
    const uint64_t now = Now();
    // An entry not yet initialized takes over the record's times as its interval values. The flag
    // set here tells ResyncSessionTimes that they came from the file.
    if (m_Initialized == 0) {
        for (const Restored& m : members) {
            m_Half[m.half] = FromSeconds(Load(record, m.offset));
            m_ToInt[m.toInt] += m_Half[m.half];
        }
        m_LastHalfHourDataRestored = 1;
        return;
    }
    // The current login is shorter than the logged-on time of the record, so the record holds time
    // from before this login, and it is added to what m_Half already has.
    if (Seconds(OpenPart(m_LoginTime, 0, now)) < Load(record, kLoggedOnTime)) {
        for (const Restored& m : members) {
            m_Half[m.half] += FromSeconds(Load(record, m.offset));
            m_ToInt[m.toInt] += m_Half[m.half];
        }
        return;
    }
    const uint64_t intervalStart = GetAgentIntervalClock().GetBaseIntervalCurrentTime(*peripheral);
    const int32_t position = SecondsIntoInterval(
        GetAgentIntervalDiskWriter().GetAgentIntervalTempFileTime(*peripheral), intervalMinutes);
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    const int32_t frequency = block != nullptr ? block->GetAgentTmpFileFrequency() : 0;
    // The slack is how many seconds an accumulator may run ahead of the record: the time since the
    // file was written plus three write periods. With 600 seconds since the interval start, a file
    // written at second 540 and a frequency of 20, it is 600 + 60 - 540 = 120.
    const int64_t slack =
        int64_t{Seconds(OpenPart(intervalStart, 0, now))} + 3 * int64_t{frequency} - position;
    for (int half : {kHalfRoutable, kHalfHZXAvailInMRD, kHalfNotReady}) {
        const int32_t offset = half == kHalfRoutable        ? kRoutableInMRDTime
                               : half == kHalfHZXAvailInMRD ? kAvailableInMRDTime
                                                            : kNotReadyTime;
        const int64_t value = Load(record, offset);
        // A value too far ahead is cut back. With slack 120, a record value of 400 and 550
        // accumulated, the difference of 150 is too large and the value becomes 520.
        if (Seconds(m_Half[half]) - value > slack)
            m_Half[half] = FromSeconds(static_cast<int32_t>(std::min<int64_t>(value + slack, INT32_MAX)));
    }
    m_Half[kHalfAvail] = FromSeconds(Load(record, kAvailTime));
}

// Brings the entry in line with session durations given in seconds, and spreads each difference
// over the interval and daily accumulators according to when that time must have passed.
void MRDListEntry::ResyncSessionTimes(int32_t logon, int32_t routable, int32_t available, int32_t notReady,
                                      uint64_t intervalStart, uint32_t fileTime, int32_t intervalMinutes) {
    const uint64_t now = Now();
    const int64_t sinceStart = Seconds(OpenPart(intervalStart, 0, now));
    // With no usable state start, the agent is taken to have been in the current state for the
    // whole login.
    const int32_t inState = m_StateInitTime == 0 || m_StateInitTime >= now
                                ? logon
                                : Seconds(static_cast<int64_t>(now - m_StateInitTime));
    const int64_t logonUnits = int64_t{std::max(logon, 0)} * kUnitsPerSecond;
    // The login start is set back from now. A duration reaching to or beyond the zero of the clock
    // gives 0, the mark for an unset start.
    m_LoginTime = logonUnits < static_cast<int64_t>(now) ? now - static_cast<uint64_t>(logonUnits) : 0;
    const bool restored = m_LastHalfHourDataRestored != 0;
    int64_t position = 0, slack = 0;
    if (restored) {
        position = SecondsIntoInterval(fileTime, intervalMinutes);
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        const int32_t frequency = block != nullptr ? block->GetAgentTmpFileFrequency() : 0;
        slack = 3 * int64_t{frequency} + sinceStart - position;
        // The login start set above already covers this time, and the getters add the open login
        // to m_Half. Keeping the restored login time as well would count it twice. A shorter login
        // leaves the restored time in place.
        if (logon > Seconds(m_Half[kHalfLogin])) {
            m_Half[kHalfLogin] = 0;
            m_ToInt[kTimeLogin] = 0;
        }
    }
    // This is the length of the interval so far, in units. A duration longer than this reaches
    // back before the interval start.
    const int64_t beforeStart = static_cast<int64_t>(now) - static_cast<int64_t>(intervalStart);
    auto resync = [&](int32_t duration, int sessionKind, int halfKind) {
        // Zero or negative durations leave the three accumulators unchanged. The subtraction of
        // the current state below can produce them.
        if (duration <= 0) return;
        int64_t& session = m_Session[sessionKind];
        int64_t& half = m_Half[halfKind];
        int64_t& today = m_Today[halfKind];
        const int64_t wanted = int64_t{duration} * kUnitsPerSecond;
        // With nothing in the session yet, the duration is taken as one period ending now. For 900
        // seconds in an interval 600 seconds old, 300 go to the day and 600 to the interval.
        if (session == 0) {
            session = wanted;
            int64_t newHalf = wanted;
            if (wanted > beforeStart) {  // the period began before the interval start
                today += wanted - beforeStart;
                newHalf = beforeStart;
            }
            // The restored value limits the result: with 100 restored, a slack of 120 and a
            // computed 600, the interval gets 220. A position of 0 switches the limit off, as no
            // place within the interval is known then.
            if (restored && position != 0 && Seconds(newHalf) - Seconds(half) > slack)
                newHalf = half + slack * kUnitsPerSecond;
            half = newHalf;
            return;
        }
        if (wanted == session) return;
        // The periods added or taken lie at the session's start: [now - max, now - min].
        const int64_t longer = std::max(wanted, session), shorter = std::min(wanted, session);
        const int64_t k = longer - shorter;
        // The share of the difference that lies before the interval start. With a session of 500
        // seconds, 900 wanted and an interval 600 seconds old, the difference is 400, of which 300
        // go to the day and 100 to the interval.
        const int64_t partBefore = std::clamp(longer - beforeStart, int64_t{0}, k);
        if (wanted > session) {
            session = wanted;
            today += partBefore;
            half += k - partBefore;
            return;
        }
        session = wanted;
        today -= partBefore;
        half -= k - partBefore;
        // Taking time away can ask for more than the interval holds. The rest comes out of the
        // day, so the interval value does not go negative.
        if (half < 0) {
            today += half;
            half = 0;
        }
    };
    resync(routable, kTimeRoutableInMRD, kHalfRoutable);
    // The accumulators hold closed periods, and the getters add the running one. The time in the
    // current state is therefore taken off a duration that includes it, or it would be counted
    // twice.
    resync(GetAvailabilityStatus() == 1 ? available - inState : available, kTimeHZXAvailInMRD,
           kHalfHZXAvailInMRD);
    resync(m_State == agent_state::NOT_READY ? notReady - inState : notReady, kTimeNotReady, kHalfNotReady);
    // The mark serves for one resync; a later one must not apply the file's limits to live values.
    m_LastHalfHourDataRestored = 0;
}

// Keeps a copy of a finished interval record until TakePastRecord hands it out. There is room for
// one, so a further call replaces it. The caller keeps its own buffer.
void MRDListEntry::SaveHHRecord(uint32_t dateTime, const uint8_t* record) {
    FreeFieldBlock(m_SaveAgentHistRecord_p);
    m_SaveAgentHistRecord_p = AllocateFieldBlock(agent_record::kSize);
    std::memcpy(m_SaveAgentHistRecord_p, record, agent_record::kSize);
    m_SaveAgentHistRecordSize = agent_record::kSize;
    m_SaveHHDateTime = static_cast<int32_t>(dateTime);
}

// Tells which interval TakePastRecord would deliver next, by the same comparison: 1 picks the
// restored record, 2 the saved one and 3 both together. It looks at the date-times alone, not at
// whether the blocks exist.
uint32_t MRDListEntry::GetPastRecordInterval() const {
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

// Copies the next kept record into `destination`, which must hold kSize bytes, and returns 1; 0
// means that nothing was delivered and nothing released. A delivered record is gone afterwards, so
// repeated calls work through what is kept.
int MRDListEntry::TakePastRecord(uint8_t* destination) {
    auto release = [](void*& block, int32_t& size, int32_t& dateTime) {
        FreeFieldBlock(block);
        block = nullptr;
        size = 0;
        // The date-time has to go back to -1 together with the pointer, since the next comparison
        // reads it and not the pointer.
        dateTime = -1;
    };
    const int order =
        CompareDateTime(static_cast<uint32_t>(m_SaveHHDateTime), static_cast<uint32_t>(m_RestoreDateTime));
    if (order == 1 && m_RestoreAgentHistRecord_p != nullptr) {
        std::memcpy(destination, m_RestoreAgentHistRecord_p, agent_record::kSize);
        release(m_RestoreAgentHistRecord_p, m_RestoreAgentHistRecordSize, m_RestoreDateTime);
        return 1;
    }
    if (order == 2 && m_SaveAgentHistRecord_p != nullptr) {
        std::memcpy(destination, m_SaveAgentHistRecord_p, agent_record::kSize);
        release(m_SaveAgentHistRecord_p, m_SaveAgentHistRecordSize, m_SaveHHDateTime);
        return 1;
    }
    // Both records count for one interval here. They are summed inside the saved block, which is
    // about to be released anyway, and delivered as one.
    if (order == 3 && m_SaveAgentHistRecord_p != nullptr && m_RestoreAgentHistRecord_p != nullptr) {
        auto* saved = static_cast<uint8_t*>(m_SaveAgentHistRecord_p);
        AddRestoreRecord(saved, static_cast<const uint8_t*>(m_RestoreAgentHistRecord_p));
        std::memcpy(destination, saved, agent_record::kSize);
        release(m_SaveAgentHistRecord_p, m_SaveAgentHistRecordSize, m_SaveHHDateTime);
        release(m_RestoreAgentHistRecord_p, m_RestoreAgentHistRecordSize, m_RestoreDateTime);
        return 1;
    }
    return 0;
}

AgentSkillGroup* MRDListEntry::CountedInCTIStatistics(int32_t index) const {
    AgentSkillGroup* membership = m_skill_groups.GetAt(index);
    if (membership == nullptr || !Agent::HasTDMMembers()) return membership;
    // qvo-tdm adds up base skill groups only (number -1 or below 0x1000000): a priority sub-group holds
    // the same calls as its base group.
    const int32_t number = membership->GetSkillGroupPeripheralNumber(1);
    // The -1 needs its own test, because as an unsigned number it is 0xFFFFFFFF and would fail the
    // limit. Number 5 is counted, 0x1000005 is not and yields null, which the callers skip.
    return number == -1 || static_cast<uint32_t>(number) < 0x1000000u ? membership : nullptr;
}

// Fills the first five fields in seconds: available, logged on, not ready, available in MRD and
// routable. The skill groups then add their statistics to the same record, so these fields must be
// set first.
void MRDListEntry::GetCTISessionTimes(int32_t* record) const {
    const uint64_t now = Now();
    int64_t avail = m_Session[kTimeAvail], notReady = m_Session[kTimeNotReady];
    int64_t inMRD = m_Session[kTimeHZXAvailInMRD], routable = m_Session[kTimeRoutableInMRD];
    int64_t loggedOn = m_Session[kTimeLogin];
    if (m_State != agent_state::LOGOUT) {
        // While logged in, the running login replaces the accumulated time. After logout the
        // folded session time remains, unlike in GetSessionTimes, which then gives 0.
        loggedOn = OpenPart(m_LoginTime, 0, now);
        const int64_t inState = OpenPart(m_StateInitTime, 0, now);
        if (m_State == agent_state::READY || m_State == agent_state::NOT_ACTIVE) avail += inState;
        if (m_State == agent_state::NOT_READY) notReady += inState;
        if (GetAvailabilityStatus() == 1) inMRD += OpenPart(m_HZXAvailableInitTime, 0, now);
        if (m_mode == 1) routable += OpenPart(m_RoutableInitTime, 0, now);
    }
    record[0] = Seconds(avail);
    record[1] = Seconds(loggedOn);
    record[2] = Seconds(notReady);
    record[3] = Seconds(inMRD);
    record[4] = Seconds(routable);
    for (int32_t i = 0; i < m_skill_groups.GetSize(); ++i)
        if (AgentSkillGroup* membership = CountedInCTIStatistics(i)) membership->AddSessionStatistics(record);
}

// Adds three parts: the intervals already carried over by NewHalfHour, the closed periods of this
// interval and the running periods since its start. The field order is that of GetCTISessionTimes.
void MRDListEntry::GetCTITodayTimes(int32_t* record, uint64_t intervalStart) const {
    const uint64_t now = Now();
    int64_t avail = m_Today[kHalfAvail] + m_Half[kHalfAvail];
    int64_t loggedOn = m_Today[kHalfLogin] + m_Half[kHalfLogin];
    int64_t notReady = m_Today[kHalfNotReady] + m_Half[kHalfNotReady];
    int64_t inMRD = m_Today[kHalfHZXAvailInMRD] + m_Half[kHalfHZXAvailInMRD];
    int64_t routable = m_Today[kHalfRoutable] + m_Half[kHalfRoutable];
    if (m_State != agent_state::LOGOUT) {
        // An unset start is measured from the interval start.
        auto open = [&](uint64_t start) {
            return OpenPart(start != 0 ? start : intervalStart, intervalStart, now);
        };
        loggedOn += open(m_LoginTime);
        if (m_State == agent_state::READY || m_State == agent_state::NOT_ACTIVE)
            avail += open(m_StateInitTime);
        if (m_State == agent_state::NOT_READY) notReady += open(m_StateInitTime);
        if (GetAvailabilityStatus() == 1) inMRD += open(m_HZXAvailableInitTime);
        if (m_mode == 1) routable += open(m_RoutableInitTime);
    }
    record[0] = Seconds(avail);
    record[1] = Seconds(loggedOn);
    record[2] = Seconds(notReady);
    record[3] = Seconds(inMRD);
    record[4] = Seconds(routable);
    for (int32_t i = 0; i < m_skill_groups.GetSize(); ++i)
        if (AgentSkillGroup* membership = CountedInCTIStatistics(i)) membership->AddTodayStatistics(record);
}

// The order is incoming time, incoming count, outgoing time, outgoing count. Where NewHalfHour
// does not carry these counters over, the result is that of the running interval alone.
void MRDListEntry::GetCTITodayNonACDCounts(int32_t record[4]) const {
    auto cap = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); };
    record[0] = cap(m_NonAcdCallInTimeToday + m_NonAcdCallInTimeHalf);
    record[1] = m_NonAcdCallInCountToday + m_NonAcdCallInCountHalf;
    record[2] = cap(m_NonAcdCallOutTimeToday + m_NonAcdCallOutTimeHalf);
    record[3] = m_NonAcdCallOutCountToday + m_NonAcdCallOutCountHalf;
}

// The closed part is rounded before the current state is added, so the result can differ by a
// second from GetCTISessionTimes, which rounds the sum.
int32_t MRDListEntry::GetNotReadySessionSeconds() const {
    int32_t seconds = Seconds(m_Session[kTimeNotReady]);
    if (m_State == agent_state::NOT_READY) seconds += GetDurationCurrentState();
    return seconds;
}

// Covers closed periods only. UpdateAvailabilityTime adds a period when the status leaves 1, so
// one still running is missing here.
int32_t MRDListEntry::GetAvailInMRDSessionSeconds() const {
    return Seconds(m_Session[kTimeHZXAvailInMRD]);
}

int32_t MRDListEntry::GetRoutableSessionSeconds() const {
    return Seconds(m_Session[kTimeRoutableInMRD]) + SecondsSince(m_RoutableInitTime);
}

// Resets the closed session times of the entry and its skill groups. The start times of the entry
// stay, so a running period still counts from its beginning in later session figures.
void MRDListEntry::ClearSessionTimes() {
    ClearSessionMembers();
    for (int32_t i = 0; i < m_skill_groups.GetSize(); ++i)
        if (AgentSkillGroup* membership = m_skill_groups.GetAt(i)) membership->ClearSessionTimes();
}
