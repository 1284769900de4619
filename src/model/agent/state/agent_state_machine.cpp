/*
 * Moves an agent's skill group memberships between states and keeps session times, statistics,
 * login counts and the MRD entry in step. A request finds or activates the membership, closes the
 * old state's time, takes it out of the statistics, maps the requested state and stores the
 * result. SetAgentState then derives the MRD state from all memberships; SetAgentSkillGroupState
 * stops at a single membership, and ComputeNewVoiceOverallAgentState can derive the voice state
 * afterwards. A shared depth counter holds back LogoutIfNoAgentSkillGroupsActive while a request
 * runs. Old values are read before the steps that overwrite them, so the order matters throughout.
 */
#include "model/agent/state/agent_state_machine.h"

#include <algorithm>
#include <utility>

#include "controller/global_information.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/seams/agent_state_changes.h"
#include "model/agent/state/agent_completion.h"
#include "model/agent/state/agent_contributions.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_peripheral_counts.h"
#include "model/agent/state/agent_state_common.h"
#include "model/agent/state/agent_state_precedence.h"
#include "platform/byte_order.h"

QVO_SEAM_DEFINE(AgentSGLogoutStream)
QVO_SEAM_DEFINE(AgentStateSync)

namespace agent_sg_logout {

// Fills six 32-bit words at offsets 0 to 20. The 64-bit logout time is split with its high half
// first: 0x0000000100000002 puts 1 at offset 8 and 2 at offset 12. A negative logged-on time is
// stored as 0.
Record Build(int32_t agentSkillTargetID, int32_t skillGroupSkillTargetID, uint64_t logoutTime,
             int32_t loggedOnSeconds, int32_t reasonCode) {
    Record record{};
    platform::StoreU32(record.data() + 0, static_cast<uint32_t>(agentSkillTargetID));
    platform::StoreU32(record.data() + 4, static_cast<uint32_t>(skillGroupSkillTargetID));
    platform::StoreU32(record.data() + 8, static_cast<uint32_t>(logoutTime >> 32));
    platform::StoreU32(record.data() + 12, static_cast<uint32_t>(logoutTime & 0xFFFFFFFFu));
    platform::StoreU32(record.data() + 16, static_cast<uint32_t>(std::max(loggedOnSeconds, 0)));
    platform::StoreU32(record.data() + 20, static_cast<uint32_t>(reasonCode));
    return record;
}

}  // namespace agent_sg_logout

namespace agent_states {
namespace {

namespace as = agent_state;
namespace ac = agent_contributions;
using agent_state_common::Now;
using agent_state_common::Traced;

// State requests under way (SetAgentState, SetAgentSkillGroupState; they nest).
int g_StateRequestDepth = 0;
// Counts a request for as long as it is in scope, so every early return lowers the depth again. A
// count is needed instead of a flag because a whole-MRD logout calls SetAgentState for each
// numbered membership, and the inner call's end must not look like the outer one's. Copying is
// barred, as a copy would lower the depth without having raised it.
struct StateRequest {
    StateRequest() { ++g_StateRequestDepth; }
    ~StateRequest() { --g_StateRequestDepth; }
    StateRequest(const StateRequest&) = delete;
    StateRequest& operator=(const StateRequest&) = delete;
};

// qvo-tdm's forms: numbers traced with their priorities.
bool PriorityForms() {
    return GetAgentPriorityGroups().HasPrioritySubGroups();
}

// Whether a membership's state operations are traced: in qvo-tdm also when the global object shows agent
// changes.
bool StateTraced(const Agent& agent, const AgentSkillGroup* m) {
    return PriorityForms() ? Traced(agent, m) : agent.IsTracing(m);
}

// Gives the peripheral's interval clock, or 0 when the agent has no peripheral. Times accumulated
// on the MRD entry use this clock, while membership times use Now().
uint64_t BaseIntervalTime(Agent& agent) {
    PeripheralBase* peripheral = agent.GetPeripheral();
    return peripheral != nullptr ? GetAgentIntervalClock().GetBaseIntervalCurrentTime(*peripheral) : 0;
}

// The session slot of a state's time, or -1 (LOGIN, LOGOUT, UNKNOWN).
int SessionSlotOf(int32_t state, int32_t talkingMode) {
    using T = IntervalStateTimes;
    // Some states share a slot: READY with NOT_ACTIVE, and HOLD with PAUSED. Their session times
    // are therefore added together and cannot be told apart at logout.
    switch (state) {
        case as::NOT_READY:
            return T::kNotReady;
        case as::READY:
        case as::NOT_ACTIVE:
            return T::kAvailable;
        case as::WORK_NOT_READY:
            return T::kWorkNotReady;
        case as::WORK_READY:
            return T::kWorkReady;
        case as::BUSY_OTHER:
            return T::kBusyOther;
        case as::RESERVED:
            return T::kReserved;
        case as::HOLD:
        case as::PAUSED:
            return T::kHold;
        case as::INTERRUPTED:
            return T::kInterrupted;
        case as::TALKING:
        case as::ACTIVE:
            switch (talkingMode) {
                case talking_mode::kInbound:
                    return T::kTalkIn;
                case talking_mode::kOutbound:
                    return T::kTalkOut;
                case talking_mode::kAutoOutbound:
                    return T::kTalkAutoOut;
                case talking_mode::kPreview:
                    return T::kTalkPreview;
                case talking_mode::kReserve:
                    return T::kTalkReserve;
                // A talking mode without a slot of its own still counts as talk time, so the time
                // is not lost from the session.
                default:
                    return T::kTalkOther;
            }
        default:
            // CloseStateTime adds nothing for a negative slot.
            return -1;
    }
}

// In the voice MRD the instrument's lines of the skill group go idle.
void IdleLinesOfSkillGroup(Agent& agent, const AgentSkillGroup& m, int32_t number) {
    if (m.GetMRDomainID() != kVoiceMRD) return;
    if (AgentInstrument* instrument = agent.GetInstrument())
        instrument->SetLinesState(line_state::LS_IDLE, number);
}

// Maps the request to the new membership state with its side effects.
int32_t MapRequest(Agent& agent, AgentSkillGroup& m, MRDListEntry* entry, int32_t state, int32_t number,
                   int32_t reason) {
    switch (state) {
        // LOGIN is a request and not a lasting state: the membership ends up NOT_READY with its
        // session times at zero. The availability report goes from 0 to the entry's present
        // status, the reverse of the one made in RemoveActiveAgent.
        case as::LOGIN:
            m.ClearSessionTimes();
            if (agent.GetPeripheral() != nullptr && entry != nullptr)
                GetPeripheralAgentCounts().ReportSGAvailabilityCountsIfNecessary(
                    *agent.GetPeripheral(), agent, *entry, m, 0, entry->GetAvailabilityStatus());
            return as::NOT_READY;
        case as::LOGOUT:
            IdleLinesOfSkillGroup(agent, m, number);
            // This takes the counts back, sends the logout record and resets the membership, so
            // the time of its last state must already be in the session times.
            DeactivateSkillGroup(agent, number, reason, entry);
            return as::LOGOUT;
        case as::NOT_READY:
        case as::READY:
            IdleLinesOfSkillGroup(agent, m, number);
            return state;
        case as::RESERVED:
            // qvo-tdm leaves the lines of a reserved agent as the QTF reports them.
            if (!PriorityForms()) IdleLinesOfSkillGroup(agent, m, number);
            return state;
        case as::TALKING:
        case as::WORK_NOT_READY:
        case as::WORK_READY:
        case as::BUSY_OTHER:
        case as::HOLD:
        case as::ACTIVE:
        case as::PAUSED:
        case as::INTERRUPTED:
        case as::NOT_ACTIVE:
            return state;
        default: {
            PeripheralBase* peripheral = agent.GetPeripheral();
            LNQTraceMessage("Agent::SetAgentState - AgentState %d unknown for agent %s on Peripheral %d.",
                            state, agent.GetPeripheralNumber().c_str(),
                            peripheral != nullptr ? peripheral->GetPeripheralID() : -1);
            return as::LOGOUT;
        }
    }
}

// Applies a changed MRD state to the entry.
void TransitionMRD(Agent& agent, MRDListEntry& entry, int32_t newState, int32_t reason,
                   int32_t oldAvailability) {
    // The old reason is kept because ChangeState is given the seconds spent in the state being
    // left together with the reason that applied to it.
    const int32_t oldReason = entry.GetReasonCode();
    entry.SetReasonCode(reason);
    const uint64_t base = BaseIntervalTime(agent);
    // Accumulated before ChangeState, so that the seconds belong to the old state.
    const int32_t seconds = entry.AccumulateStateTime(base);
    entry.ChangeState(&agent, newState, seconds, oldReason);
    const int32_t availability = entry.GetAvailabilityStatus();
    // The task level time restarts when the entry leaves status 0. A move from 1 to 2 keeps the
    // earlier time. The old status comes from the caller, who has to read it before the membership
    // is changed.
    if (availability != oldAvailability && oldAvailability == 0) entry.SetTaskLevelInitTime(Now());
    entry.UpdateAvailabilityTime(oldAvailability, availability, base);
    if (entry.GetMRDomainID() != kVoiceMRD && availability != oldAvailability &&
        agent.GetPeripheral() != nullptr)
        GetPeripheralAgentCounts().ReportAvailabilityCountsForMRD(*agent.GetPeripheral(), agent, entry,
                                                                  oldAvailability, availability);
    // None of these states has a call in progress for the agent, so the talking mode left over
    // from the last call is dropped.
    if (newState == as::NOT_READY || newState == as::READY || newState == as::NOT_ACTIVE) {
        entry.m_TalkingMode = talking_mode::kNone;
        agent.ClearGhostCallInTheHouse();
    }
    // Cleared at the end, so the state change and the availability update above still see the
    // login time.
    if (newState == as::LOGOUT) entry.ClearLoginTime();
}

// Returns true when the request must be refused. With skill group number -1, meaning the whole
// MRD, LOGOUT is the one state accepted; anything else is traced and dropped.
bool IllegalWholeMRD(Agent& agent, int32_t state, int32_t mrdID) {
    if (state == as::LOGOUT) return false;
    LNQTraceMessage(
        "Agent::SetAgentState - Illegal combination of Agent State '%d' and SkillGroupNum '%d' for "
        "AgentID '%d' and MRDomainID '%d'",
        state, -1, agent.GetSkillTargetID(), mrdID);
    return true;
}

// `notify`: whether each membership's logout tells the CTI clients. A request for the whole MRD always does;
// a QTF batch row does not, as the batch sends the row's one CTI agent event after its last row.
void LogOutWholeMRD(Agent& agent, MRDListEntry* entry, int32_t reason, int32_t mrdID, bool notify) {
    for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
        AgentSkillGroup* m = entry->GetSkillGroup(i);
        if (m == nullptr || !m->IsActive()) continue;
        const int32_t number = m->GetSkillGroupPeripheralNumber(1);
        // A membership without a number cannot go through SetAgentState: -1 there means the whole
        // MRD and would lead straight back into this function. It is deactivated directly, without
        // a state calculation or CTI report of its own.
        if (number == -1) {
            DeactivateSkillGroup(agent, -1, reason, entry);
        } else {
            SetAgentState(agent, as::LOGOUT, 0, number, -1, reason, mrdID, notify);
        }
    }
}

// Steps common to a single request and a batch row: finds (or activates) the membership, settles the MRD
// → the membership, with the entry in *entryOut; null when refused.
AgentSkillGroup* FindRequestedMembership(Agent& agent, int32_t state, int32_t number, int32_t& mrdID,
                                         MRDListEntry*& entry, const char* caller) {
    // Callers must go on with the MRD id and entry as this function leaves them, since both are
    // passed by reference and can be replaced by the membership's own.
    AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(number, entry);
    // Any state but LOGOUT brings a missing or inactive membership into being first. The search is
    // repeated because activation may have added it. A logout of an unknown number falls through
    // to the trace and is refused.
    if ((m == nullptr || !m->IsActive()) && state != as::LOGOUT) {
        ActivateSkillGroup(agent, number, as::LOGIN, mrdID, 0);
        m = agent.FindSkillGroupByPeripheralNumberInMRD(number, entry);
    }
    if (m == nullptr) {
        PeripheralBase* peripheral = agent.GetPeripheral();
        const int32_t peripheralID = peripheral != nullptr ? peripheral->GetPeripheralID() : -1;
        if (PriorityForms()) {
            LNQTraceMessage(
                "Agent::SetAgentState - SkillGroup %d (0x%X) priority=%d unknown for agent %s on Peripheral "
                "%d.",
                SkillGroupBaseNumber(number), static_cast<unsigned>(number), SkillGroupPriority(number),
                agent.GetPeripheralNumber().c_str(), peripheralID);
        } else {
            LNQTraceMessage("Agent::SetAgentState - SkillGroup %d unknown for agent %s on Peripheral %d.",
                            number, agent.GetPeripheralNumber().c_str(), peripheralID);
        }
        return nullptr;
    }
    // A hold during reserve talking is ignored without a trace; the caller sees the same null as
    // for an unknown membership.
    if (state == as::HOLD && m->GetTalkingMode() == talking_mode::kReserve) return nullptr;
    if (m->GetMRDomainID() != mrdID) {
        LNQTraceMessage(
            "Agent::SetAgentState - MRDomainID '%d' of skillGroupNum parameter'%d' is different than "
            "MRDomainID paramter '%d'.  Should be the same.  Will use skill group MRDomainID",
            m->GetMRDomainID(), number, mrdID);
        // The membership's own MRD wins over the parameter. The entry is looked up again with it,
        // so that the caller does not change the state of one MRD with a membership of another.
        mrdID = m->GetMRDomainID();
        entry = agent.GetMRDListEntry(mrdID);
        if (entry == nullptr) {
            LNQTraceMessage("%s - MRD:%d not found!", caller, mrdID);
            return nullptr;
        }
    }
    return m;
}

void StoreMembershipState(AgentSkillGroup& m, uint64_t start, int32_t state, int32_t duration,
                          int32_t reason) {
    m.SetStateInitTime(start);
    m.SetState(state);
    m.SetDurationState(duration);
    m.SetReasonCode(reason);
}

void TraceSetAgentState(Agent& agent, AgentSkillGroup& m, int32_t mrdID, int32_t oldState, int32_t newState,
                        int32_t duration, int32_t reason) {
    if (!StateTraced(agent, &m)) return;
    const int32_t number = m.GetSkillGroupPeripheralNumber(1);
    // qvo-tdm prints the base number before the full one.
    const int32_t shown = PriorityForms() ? SkillGroupBaseNumber(number) : number;
    LNQTraceMessage(
        "SetAgentState: ASTID=%d Periph#=%s MRDomainID=%d SGSTID=%d SG#=%d(0x%X) OldState=%s "
        "NewState=%s Duration=%d CurLine=%d ReasonCode=%d AgentObj=0x%x",
        agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(), mrdID, m.GetSkillTargetID(), shown,
        static_cast<unsigned>(number), AgentStateName(oldState), AgentStateName(newState), duration,
        agent.GetCurrentLine(), reason, static_cast<unsigned>(reinterpret_cast<uintptr_t>(&agent)));
}

}  // namespace

// Closes the membership's current state and returns when the next one starts, which is the
// requested duration before now. In seconds: with now at 1000, a duration of 30 and a state begun
// at 900, the new state starts at 970 and 70 is added to the old state's slot. Callers store the
// returned start as the new state's begin, so the two stretches meet without gap or overlap.
uint64_t CloseStateTime(AgentSkillGroup& m, int32_t duration) {
    const uint64_t now = Now();
    const uint64_t span = uint64_t(std::max(duration, 0)) * kTimeUnitsPerSecond;
    // A duration longer than the clock's value gives 0 instead of wrapping around the unsigned
    // subtraction.
    uint64_t start = span < now ? now - span : 0;
    // A state cannot begin before the login: with the login at 980 in the example above, the start
    // moves from 970 to 980.
    if (m.GetLoginTime() != 0 && start < m.GetLoginTime()) start = m.GetLoginTime();
    // Time before the new day's start is left out by counting from the later of the two moments.
    // If that moment is unset, or not before the new start, nothing is added.
    const uint64_t since = std::max(m.GetStateInitTime(), m.GetBeginNewDayTime());
    const uint64_t elapsed = since == 0 || since >= start ? 0 : start - since;
    const int slot = SessionSlotOf(m.GetState(), m.GetTalkingMode());
    if (slot >= 0 && elapsed != 0) m.SetSessionTime(slot, m.GetSessionTime(slot) + elapsed);
    return start;
}

// Calculates the state from the memberships without storing it. An MRD the agent does not have
// reads as LOGOUT.
int32_t ComputeOverallAgentStateInMRD(const Agent& agent, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::ComputeOverallAgentStateInMRD - MRD:%d not found!", mrdID);
        return as::LOGOUT;
    }
    return agent_precedence::ComputeFromMemberships(*entry);
}

// Returns 1 when the MRD's overall state changed. A 0 covers both a refused request and one that
// changed just the membership, so it does not by itself mean failure. A whole-MRD logout returns 1
// whatever it found to log out.
int SetAgentState(Agent& agent, int32_t state, int32_t duration, int32_t number, int32_t line, int32_t reason,
                  int32_t mrdID, bool notify) {
    const StateRequest request;
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::SetAgentState - MRD:%d not found!", mrdID);
        return 0;
    }
    if (number == -1) {
        if (IllegalWholeMRD(agent, state, mrdID)) return 0;
        LogOutWholeMRD(agent, entry, reason, mrdID, true);
        return 1;
    }
    AgentSkillGroup* m = FindRequestedMembership(agent, state, number, mrdID, entry, "Agent::SetAgentState");
    if (m == nullptr) return 0;

    duration = std::max(duration, 0);
    const int32_t oldMemberState = m->GetState();
    // The old state's time is closed before MapRequest, because a logout there reads the session
    // times for its record and then clears them.
    const uint64_t start = CloseStateTime(*m, duration);
    // Taken out of the statistics while the membership still holds its old state, and put back
    // below under the new one. Changing the state in between without this pair would leave it
    // counted in the wrong place.
    ac::RemoveFromSkillGroupStats(agent, m, state);
    const bool voice = mrdID == kVoiceMRD;
    if (voice) {
        const int32_t mrdState = entry->GetState();
        // In these call-related states the entry takes its event context from the line the agent
        // was on, so this must happen before the current line is replaced.
        if (mrdState == as::TALKING || mrdState == as::WORK_NOT_READY || mrdState == as::WORK_READY ||
            mrdState == as::RESERVED || mrdState == as::HOLD)
            entry->SetEventContextFromLine(agent.GetCurrentLine(), agent.GetInstrument(),
                                           agent.GetPeripheralNumber(), agent.GetPeripheral());
        agent.SetCurrentLine(line);
    }
    // Read before MapRequest and the stored state can affect it; TransitionMRD compares it with
    // the status afterwards.
    const int32_t oldAvailability = entry->GetAvailabilityStatus();
    const int32_t newMemberState = MapRequest(agent, *m, entry, state, number, reason);
    ac::AddToSkillGroupStats(agent, m, newMemberState);
    TraceSetAgentState(agent, *m, mrdID, oldMemberState, newMemberState, duration, reason);
    // Stored after MapRequest, since a logout resets these fields on the way. With a logout reason
    // of 5, RemoveActiveAgent writes 0 and this puts the 5 back on the membership.
    StoreMembershipState(*m, start, newMemberState, duration, reason);

    const int32_t oldMRDState = entry->GetState();
    // The calculation reads the states held by the memberships, so it has to follow the store
    // above.
    int32_t mrdState = agent_precedence::ComputeFromMemberships(*entry);
    if (voice)
        mrdState =
            agent_precedence::ApplyVoiceBusyOtherRule(*entry, mrdState, oldMemberState, newMemberState);
    if (mrdState == oldMRDState) {
        // Within an unchanged NOT_READY, a new reason still closes a stretch of time. Going from
        // reason 3 to 7 hands the seconds so far to ChangeState with 3, and then 7 is stored. In
        // other unchanged states a new reason leaves the entry as it is.
        if (mrdState == as::NOT_READY && newMemberState == as::NOT_READY &&
            reason != entry->GetReasonCode()) {
            const int32_t oldReason = entry->GetReasonCode();
            const int32_t seconds = entry->AccumulateStateTime(BaseIntervalTime(agent));
            entry->ChangeState(&agent, as::NOT_READY, seconds, oldReason);
            entry->SetReasonCode(reason);
        }
    } else {
        // Called while the entry is still in its old state, before the transition replaces it.
        entry->SetAgentStateBeforeCall("Agent::SetAgentState", mrdState, oldMRDState);
        TransitionMRD(agent, *entry, mrdState, reason, oldAvailability);
    }
    if (mrdState == as::LOGOUT) agent.ClearSessionIDIfAllLoggedOut();
    // CTI clients are told the requested state, not the mapped one: a LOGIN request is reported as
    // LOGIN although the membership is stored as NOT_READY.
    if (notify) agent_cti::UpdateCTIServerAgentState(agent, m, state, duration, reason, mrdID);
    if (mrdID != kVoiceMRD && agent_env::GlobalFlag(&GlobalObject::GetTraceDefault))
        LNQTraceMessage(
            "Agent::SetAgentState - STID=%ld MRDID=%ld SGSTID=%ld SG#=%ld, SGState:[%s->%s] State:[%s->%s] "
            "Reason=%d",
            static_cast<long>(agent.GetSkillTargetID()), static_cast<long>(mrdID),
            static_cast<long>(m->GetSkillTargetID()), static_cast<long>(number),
            AgentStateAbbreviation(oldMemberState), AgentStateAbbreviation(newMemberState),
            AgentStateAbbreviation(oldMRDState), AgentStateAbbreviation(mrdState), reason);
    return mrdState != oldMRDState ? 1 : 0;
}

void LogoutIfNoAgentSkillGroupsActive(Agent& agent, MRDListEntry* entry, int32_t reason) {
    // Within a state request the request's own MRD recomputation logs the entry out (and tells its caller).
    if (g_StateRequestDepth > 0) return;
    if (entry == nullptr) {
        LNQTraceMessage("Agent::LogoutIfNoAgentSkillGroupsActive - MRD not found!");
        return;
    }
    for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
        const AgentSkillGroup* m = entry->GetSkillGroup(i);
        // A single active membership is enough to keep the MRD logged in.
        if (m != nullptr && m->IsActive()) return;
    }
    // An entry logged out already has sent its logout record.
    if (entry->GetState() == as::LOGOUT) return;
    const int32_t oldAvailability = entry->GetAvailabilityStatus();
    // From here on the steps match those of SetAgentState for a changed MRD state: availability
    // first, then the state before the call, then the transition.
    entry->SetAgentStateBeforeCall("Agent::LogoutIfNoAgentSkillGroupsActive", as::LOGOUT, entry->GetState());
    TransitionMRD(agent, *entry, as::LOGOUT, reason, oldAvailability);
    agent.ClearSessionIDIfAllLoggedOut();
}

// Applies one row to a membership without deriving the MRD state and without telling CTI clients.
// Returns 1 when the row was applied, whether or not anything differs, and 0 when it was refused;
// this is not the meaning of SetAgentState's result.
int SetAgentSkillGroupState(Agent& agent, int32_t state, int32_t duration, int32_t number, int32_t line,
                            int32_t reason, int32_t mrdID) {
    const StateRequest request;
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::SetAgentSkillGroupState - MRD:%d not found!", mrdID);
        return 0;
    }
    if (number == -1) {
        if (IllegalWholeMRD(agent, state, mrdID)) return 0;
        LogOutWholeMRD(agent, entry, reason, mrdID, false);
        return 1;
    }
    AgentSkillGroup* m =
        FindRequestedMembership(agent, state, number, mrdID, entry, "Agent::SetAgentSkillGroupState");
    if (m == nullptr) return 0;
    // A LOGIN for a membership already at work is ignored, so its state and session times survive.
    // One just activated by the lookup above stands in LOGIN and passes.
    if (state == as::LOGIN && m->GetState() != as::LOGIN && m->GetState() != as::LOGOUT) return 0;
    // Clamped like every other request: a state never starts in the future.
    duration = std::max(duration, 0);
    const int32_t oldMemberState = m->GetState();
    const uint64_t start = CloseStateTime(*m, duration);
    ac::RemoveFromSkillGroupStats(agent, m, state);
    // The context comes from the previous line, whatever the voice state is, before the row's line
    // takes its place.
    if (mrdID == kVoiceMRD) {
        entry->SetEventContextFromLine(agent.GetCurrentLine(), agent.GetInstrument(),
                                       agent.GetPeripheralNumber(), agent.GetPeripheral());
        agent.SetCurrentLine(line);
    }
    const int32_t newMemberState = MapRequest(agent, *m, entry, state, number, reason);
    ac::AddToSkillGroupStats(agent, m, newMemberState);
    TraceSetAgentState(agent, *m, mrdID, oldMemberState, newMemberState, duration, reason);
    StoreMembershipState(*m, start, newMemberState, duration, reason);
    // Told after the store, so the membership already shows the new state, duration and reason.
    GetAgentPriorityGroups().MembershipStateSet(agent, *m, newMemberState, duration, reason);
    return 1;
}

int32_t UpdateReasonCodeInMRDListEntry(Agent& agent, MRDListEntry* entry) {
    if (entry == nullptr) {
        LNQTraceMessage("Agent::UpdateReasonCodeInMRDListEntry - MRD:%d not found for Agent (%s - %s)!",
                        kVoiceMRD, agent.GetPeripheralNumber().c_str(), agent.GetExtension().c_str());
        return 0;
    }
    // The last active membership with a reason wins: reasons 4, 0 and 7 in slot order give 7. Base
    // groups that have subgroups are passed over, and with no reason at all the result is 0.
    int32_t reason = 0;
    for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
        const AgentSkillGroup* m = entry->GetSkillGroup(i);
        if (m != nullptr && m->IsActive() && !m->IsBaseGroupThatHasSubgroups() && m->GetReasonCode() != 0)
            reason = m->GetReasonCode();
    }
    // A logged-out entry keeps the reason it was logged out with, but the reason found is still
    // returned.
    if (entry->GetState() != as::LOGOUT) entry->SetReasonCode(reason);
    return reason;
}

// Derives the voice state after memberships were changed one by one. Returns 1 when the state
// changed, or when the reason changed within NOT_READY, and 0 otherwise.
int ComputeNewVoiceOverallAgentState(Agent& agent) {
    MRDListEntry* entry = agent.GetMRDListEntry(kVoiceMRD);
    if (entry == nullptr) {
        LNQTraceMessage(
            PriorityForms()
                ? "Agent::ComputeOverallAgentStateInMRD - MRD:%d not found for Agent (%s - %s)!"
                : "Agent::ComputeNewVoiceOverallAgentState - MRD:%d not found for Agent (%s - %s)!",
            kVoiceMRD, agent.GetPeripheralNumber().c_str(), agent.GetExtension().c_str());
        return 0;
    }
    // These three are read first because the reason update below already writes to the entry.
    const int32_t oldAvailability = entry->GetAvailabilityStatus();
    const int32_t oldReason = entry->GetReasonCode();
    const int32_t oldState = entry->GetState();
    const int32_t state = agent_precedence::ComputeFromMemberships(*entry);
    const int32_t reason = UpdateReasonCodeInMRDListEntry(agent, entry);
    const uint64_t base = BaseIntervalTime(agent);
    if (state == oldState) {
        // Other states do not start a new stretch of time for a changed reason, though the entry
        // has already taken that reason over.
        if (state != as::NOT_READY || reason == oldReason) return 0;
        entry->ChangeState(&agent, state, entry->AccumulateStateTime(base), oldReason);
        return 1;
    }
    entry->ChangeState(&agent, state, entry->AccumulateStateTime(base), oldReason);
    // Repeated because the first call stores nothing while the entry is in LOGOUT. An agent coming
    // out of LOGOUT gets the reason on the entry here, once the state has moved on.
    UpdateReasonCodeInMRDListEntry(agent, entry);
    const int32_t availability = entry->GetAvailabilityStatus();
    if (availability != oldAvailability && oldAvailability == 0) entry->SetTaskLevelInitTime(Now());
    entry->UpdateAvailabilityTime(oldAvailability, availability, base);
    if (state == as::NOT_READY || state == as::READY || state == as::NOT_ACTIVE) {
        entry->m_TalkingMode = talking_mode::kNone;
        agent.ClearGhostCallInTheHouse();
    }
    return 1;
}

// Makes a membership active, adding it to the agent if needed. Returns 1 when it is active at the
// end, including when it was so before, and 0 when the MRD is missing or the membership could not
// be added.
int ActivateSkillGroup(Agent& agent, int32_t number, int32_t initialState, int32_t mrdID, int32_t duration,
                       bool quiet) {
    const uint64_t now = Now();
    const uint64_t span = uint64_t(std::max(duration, 0)) * kTimeUnitsPerSecond;
    // The login is dated back by the duration given, with a floor of 0 when the duration exceeds
    // the clock's value.
    const uint64_t loginTime = span < now ? now - span : 0;
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::ActivateSkillGroup - MRD:%d not found!", mrdID);
        return 0;
    }
    AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(number, entry);
    if (m == nullptr) {
        PeripheralBase* peripheral = agent.GetPeripheral();
        AgentGroupPerform* group =
            peripheral != nullptr
                ? GetPeripheralAgentTables().FindAgentGroupPerformByPeripheralNumber(*peripheral, number)
                : nullptr;
        // A group the peripheral does not know gives -1. The membership is still added and works
        // unbound; AttachToNewSkillGroup can give it its id later.
        const int32_t skillTargetID =
            group != nullptr ? GetAgentGroupStatistics().GetSkillTargetID(*group) : -1;
        if (!quiet && Traced(agent, nullptr))
            LNQTraceMessage(
                "Agent::ActivateSkillGroup - Agent %s on Peripheral %d is not a member of skill group "
                "%d(0x%X) Adding non-configured skill group member.",
                agent.GetPeripheralNumber().c_str(),
                peripheral != nullptr ? peripheral->GetPeripheralID() : -1, number,
                static_cast<unsigned>(number));
        if (group == nullptr) GetAgentPriorityGroups().NonConfiguredMembershipAdding(agent, number);
        m = agent.AddSkillGroup(skillTargetID, mrdID, number, false);
        if (m == nullptr) return 0;
    }
    // Leaves before any counting, so activating the same membership twice counts it once.
    if (m->IsActive()) return 1;
    if (StateTraced(agent, m)) {
        const unsigned agentObj = static_cast<unsigned>(reinterpret_cast<uintptr_t>(&agent));
        if (PriorityForms()) {
            LNQTraceMessage("ActivateSkillGroup: SGSTID=%d SG#=%d(0x%X) Priority=%d AgentObj=0x%x",
                            m->GetSkillTargetID(), SkillGroupBaseNumber(number),
                            static_cast<unsigned>(number), SkillGroupPriority(number), agentObj);
        } else {
            LNQTraceMessage("ActivateSkillGroup: MRDID=%ld SGSTID=%d SG#=%d AgentObj=0x%x", long(mrdID),
                            m->GetSkillTargetID(), number, agentObj);
        }
    }
    ac::AddLoggedOnAgent(agent, *m);
    m->UpdateStatus(1, 1);
    m->SetLoginTime(loginTime);
    // The state begins with the login, which gives CloseStateTime its starting point when the
    // first real state arrives. The back-dating sits in these two times, and the state duration is
    // stored as 0.
    m->SetStateInitTime(loginTime);
    m->SetState(initialState);
    m->SetDurationState(0);
    m->SetReasonCode(0);
    // The ids are not used here; their number tells whether the membership has attributes whose
    // change has to be marked.
    int32_t ids[AgentSkillGroup::kAttributeCount];
    if (m->ListAttributeIDs(ids) > 0) m->MarkAttributesChanged();
    m->MarkPQSkillGroupChanged();
    // Counted under the initial state, matching the state just stored, so the next request can
    // take it out again.
    ac::AddToSkillGroupStats(agent, m, initialState);
    GetAgentPriorityGroups().MembershipActivated(agent, *m, initialState, duration);
    return 1;
}

int AttachToNewSkillGroup(Agent& agent, int32_t number, int32_t skillTargetID) {
    AgentSkillGroup* m =
        agent.FindSkillGroupByPeripheralNumberInMRD(number, agent.GetMRDListEntry(kVoiceMRD));
    // A membership already bound to a skill group counts there; binding it again would count it twice.
    if (m == nullptr || !m->IsActive() || m->GetState() == as::LOGOUT || m->GetActiveSkillGroup() != nullptr)
        return 0;
    // The id is set before binding, because the binding is handed just the agent and the
    // membership.
    m->SetSkillTargetID(skillTargetID);
    // The active membership was counted as logged on (its MRD entry's logins, the logged-in agents) when it
    // became active: here it is only bound. Unbound it counted as a non-default login; bound to the default
    // skill group of its MRD it no longer does.
    AgentGroupPerform* group = ac::BindLoggedOnMembership(agent, *m);
    // The count goes down only if a group was bound and it is the default one. For any other
    // group, or none, the membership remains a non-default login.
    if (group != nullptr && agent.GetPeripheral() != nullptr &&
        GetAgentGroupStatistics().IsDefaultEntry(*group) != 0)
        GetPeripheralAgentCounts().AddNonDefaultLogins(*agent.GetPeripheral(), -1);
    // Nothing is removed first: until now the membership had no active skill group in which its
    // state could have been counted.
    ac::AddToSkillGroupStats(agent, m, m->GetState());
    return 1;
}

// Looks up the membership by number, logs it out through RemoveActiveAgent and then tells the
// priority groups. An unknown number is traced and ignored. The entry must not be null once a
// membership is found, as it is dereferenced for that last call.
void DeactivateSkillGroup(Agent& agent, int32_t number, int32_t reason, MRDListEntry* entry) {
    AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(number, entry);
    const bool priorityForms = PriorityForms();
    if (m == nullptr) {
        if (priorityForms) {
            LNQTraceMessage(
                "Agent::DeactivateSkillGroup -  Agent Skillgroup not found! skillGroupNum=%d (0x%X) Agent=%s",
                SkillGroupBaseNumber(number), static_cast<unsigned>(number),
                agent.GetPeripheralNumber().c_str());
        } else {
            LNQTraceMessage(
                "Agent::DeactivateSkillGroup -  Agent Skillgroup not found! skillGroupNum=%d Agent=%s",
                number, agent.GetPeripheralNumber().c_str());
        }
        return;
    }
    m->GetSkillGroupPeripheralNumber(0);
    if (StateTraced(agent, m)) {
        if (priorityForms) {
            LNQTraceMessage(
                "DeactivateSkillGroup - SGSTID=%d MRDomainID=%d SG#=%d (0x%X) priority=%d Reason=%d",
                m->GetSkillTargetID(), m->GetMRDomainID(), SkillGroupBaseNumber(number),
                static_cast<unsigned>(number), SkillGroupPriority(number), reason);
        } else {
            LNQTraceMessage("Agent::DeactivateSkillGroup - MRDID=%ld SGSTID=%d SG#=%d Reason=%d",
                            long(m->GetMRDomainID()), m->GetSkillTargetID(), number, reason);
        }
    }
    // The logout is complete before the priority groups hear of it, so they see a membership
    // already reset.
    RemoveActiveAgent(agent, m, reason, false);
    GetAgentPriorityGroups().MembershipDeactivated(agent, *m, *entry, reason);
}

// Logs one membership out in a fixed order: login counts, times, record, availability, statistics,
// and the reset last, because the steps before it read what the reset clears. An inactive
// membership is left alone, so a second call does not lower the counts twice. A missing MRD entry
// skips the counts and the availability report, and the rest still runs.
void RemoveActiveAgent(Agent& agent, AgentSkillGroup* m, int32_t reason, bool suppressRecord) {
    if (m == nullptr || !m->IsActive()) return;
    PeripheralBase* peripheral = agent.GetPeripheral();
    MRDListEntry* entry = agent.GetMRDListEntry(m->GetMRDomainID());
    if (entry == nullptr) {
        LNQTraceMessage(PriorityForms() ? "Agent::RemoveActiveAgentSkillGroup - MRD not found!"
                                        : "Agent::RemoveActiveAgent - MRD not found!");
    } else {
        PeripheralAgentCounts& counts = GetPeripheralAgentCounts();
        entry->AddLogins(-1);
        AgentGroupPerform* bound = m->GetActiveSkillGroup();
        // Unbound memberships count as non-default logins as well. The test must agree with what
        // was counted at login, or the peripheral's count drifts.
        if (peripheral != nullptr &&
            (bound == nullptr || GetAgentGroupStatistics().IsDefaultEntry(*bound) == 0))
            counts.AddNonDefaultLogins(*peripheral, -1);
        // The last membership of the MRD has gone, so the MRD's own count drops too.
        if (entry->GetLoginCount() <= 0) {
            if (peripheral != nullptr) {
                counts.AddMRDLoggedOn(*peripheral, m->GetMRDomainID(), -1);
                counts.UpdateLoggedInAgents(*peripheral, -1, agent, *entry);
            }
            // The global counters follow agents and not MRDs: they move when no other MRD of the
            // agent has active memberships. An agent leaving one of two MRDs is still logged in.
            if (!agent_state_common::OtherMRDLoggedIn(agent, m->GetMRDomainID())) {
                GetGlobalInformation()->DecrementPerfCounter(QVO_LOGGED_IN_AGENTS);
                GetGlobalInformation()->UpdateOptionalPerfCounter(QVO_LOGGEDOUT_AGENTS);
            }
        }
    }

    // Times at logout.
    const uint64_t now = Now();
    // A missing login time, or one not before now, gives 0 and avoids wrapping the unsigned
    // subtraction.
    const uint64_t loggedOn = m->GetLoginTime() != 0 && m->GetLoginTime() < now ? now - m->GetLoginTime() : 0;
    using L = MembershipLogoutTimes;
    using T = IntervalStateTimes;
    // Pairs each logout time with the session slot it is read from. The two enumerations are
    // matched by name here and do not need the same order; the logged-on time has no slot and is
    // set separately.
    static constexpr std::pair<int, int> kSlots[] = {
        {L::kAvailable, T::kAvailable},     {L::kNotReady, T::kNotReady},
        {L::kWorkReady, T::kWorkReady},     {L::kWorkNotReady, T::kWorkNotReady},
        {L::kReserved, T::kReserved},       {L::kHold, T::kHold},
        {L::kTalkIn, T::kTalkIn},           {L::kTalkOut, T::kTalkOut},
        {L::kTalkOther, T::kTalkOther},     {L::kTalkAutoOut, T::kTalkAutoOut},
        {L::kTalkPreview, T::kTalkPreview}, {L::kTalkReserve, T::kTalkReserve},
        {L::kInterrupted, T::kInterrupted}, {L::kBusyOther, T::kBusyOther}};
    L seconds;
    L milliseconds;
    seconds.values[L::kLoggedOn] = static_cast<int32_t>(TimeToSeconds(loggedOn));
    // Milliseconds are converted from the stored time itself and not from the seconds, so
    // fractions of a second are kept in them.
    milliseconds.values[L::kLoggedOn] = static_cast<int32_t>(TimeToMilliseconds(loggedOn));
    for (const auto& [to, from] : kSlots) {
        seconds.values[to] = static_cast<int32_t>(TimeToSeconds(m->GetSessionTime(from)));
        milliseconds.values[to] = static_cast<int32_t>(TimeToMilliseconds(m->GetSessionTime(from)));
    }
    // An unbound membership has no group to receive the times, so neither the group nor the
    // membership's own totals are updated.
    if (AgentGroupPerform* group = m->GetActiveSkillGroup()) {
        GetAgentGroupStatistics().TakeLogoutTimes(*group, *m, m->GetLoginTime(), seconds, milliseconds);
        GetAgentGroupStatistics().AddToElement(*group, ac::kElementLoggedOn, -1);
        // The membership's own order: logged on, available, busy other, hold, not ready, reserved, talk in,
        // talk other, talk out, work not ready, work ready, talk auto-out, talk preview, talk reserve.
        static constexpr int kOwnOrder[14] = {
            L::kLoggedOn,  L::kAvailable,   L::kBusyOther,   L::kHold,       L::kNotReady,
            L::kReserved,  L::kTalkIn,      L::kTalkOther,   L::kTalkOut,    L::kWorkNotReady,
            L::kWorkReady, L::kTalkAutoOut, L::kTalkPreview, L::kTalkReserve};
        int32_t own[14];
        int32_t ownMs[14];
        // Rearranges the times into the order the membership expects. Interrupted time is not
        // among these fourteen; it reaches the group through TakeLogoutTimes above.
        for (int i = 0; i < 14; ++i) {
            own[i] = seconds.values[kOwnOrder[i]];
            ownMs[i] = milliseconds.values[kOwnOrder[i]];
        }
        m->AddStateTimesOnLogout(own);
        m->AddMSStateTimesOnLogout(ownMs);
    }

    if (!suppressRecord) {
        // A record needs ids on both sides: a configured agent and a bound skill target. Otherwise
        // the drop is traced if tracing is on.
        if (agent.IsConfigured() && m->GetSkillTargetID() != -1) {
            // Uses the same moment as the times above, so the logout time and the logged-on
            // seconds in the record agree.
            const auto record = agent_sg_logout::Build(agent.GetSkillTargetID(), m->GetSkillTargetID(), now,
                                                       seconds.values[L::kLoggedOn], reason);
            if (peripheral != nullptr)
                GetAgentSGLogoutStream().SendAgentSGLogout(*peripheral, agent, *m, record);
        } else if (Traced(agent, m)) {
            LNQTraceMessage(PriorityForms()
                                ? "AGENT_SKILL_GROUP_LOGOUT_RECORD dropped for non-configured agent (STID=%d "
                                  "Perip#=%s SG#=%d PID=%d)."
                                : "AGENT_SKILL_GROUP_LOGOUT_RECORD dropped for non-configured agent (STID=%d "
                                  "Perip#=%s SG#=%d PID=%d)",
                            agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(),
                            m->GetSkillGroupPeripheralNumber(1),
                            peripheral != nullptr ? peripheral->GetPeripheralID() : -1);
        }
    }
    // Takes the membership out of the available-agent counts by reporting a move from the entry's
    // present status to 0, while the membership is still active.
    if (peripheral != nullptr && entry != nullptr)
        GetPeripheralAgentCounts().ReportSGAvailabilityCountsIfNecessary(*peripheral, agent, *entry, *m,
                                                                         entry->GetAvailabilityStatus(), 0);
    // Must come before the reset, which drops the state and skill group the contributions were
    // made under.
    ac::RemoveAllContributions(agent, m);

    m->UpdateStatus(0, 0);
    m->SetState(as::LOGOUT);
    m->ClearAttributeIDs();
    m->SetDurationState(0);
    m->SetLoginTime(0);
    m->SetReasonCode(0);
    m->ClearSessionTimes();
    m->SetActiveSkillGroup(nullptr);
}

bool ReassignAgentSkillGroup(Agent& agent, int32_t oldNumber, int32_t newNumber) {
    AgentSkillGroup* old = agent.FindSkillGroupByPeripheralNumber(oldNumber);
    // Read before any request below changes it. An agent without the old membership enters the new
    // group as NOT_READY.
    const int32_t carried = old != nullptr ? old->GetState() : as::NOT_READY;
    if (old != nullptr && old->GetMRDomainID() != kVoiceMRD) {
        LNQTraceMessage(
            "Agent::ReassignAgentSkillGroup - oldSkillGroupNum '%d' is is associated with MRD '%d'. Since "
            "this method is supposed to be called only by QTFs, it should be in the voice MRD",
            oldNumber, old->GetMRDomainID());
        return false;
    }
    MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    // With -1 there is no new group. Unless the carried state is LOGOUT, the request for it below
    // is refused as an illegal whole-MRD state, and the old membership just logs out.
    if (newNumber != -1) {
        const AgentSkillGroup* target = agent.FindSkillGroupByPeripheralNumberInMRD(newNumber, voice);
        // qvo-tdm adds the membership of a reassignment without the non-member trace.
        if (target == nullptr || !target->IsActive())
            ActivateSkillGroup(agent, newNumber, as::LOGIN, kVoiceMRD, 0, PriorityForms());
    }
    const int32_t line = agent.GetCurrentLine();
    // A priority sub-group takes the state after the old membership has logged out (its base group may
    // be the old membership's too); any other number first takes the state, then the old one logs out.
    if (PriorityForms() && SkillGroupNumberCarriesPriority(newNumber)) {
        if (old != nullptr) SetAgentState(agent, as::LOGOUT, 0, oldNumber, line, 0, kVoiceMRD, true);
        SetAgentState(agent, carried, 0, newNumber, line, 0, kVoiceMRD, true);
    } else {
        // With an agent TALKING in 10 and moved to 20, 20 is TALKING before 10 logs out. The voice
        // state is then derived from 20 when 10 leaves, and the agent does not drop out of TALKING
        // in between.
        SetAgentState(agent, carried, 0, newNumber, line, 0, kVoiceMRD, true);
        if (old != nullptr) SetAgentState(agent, as::LOGOUT, 0, oldNumber, line, 0, kVoiceMRD, true);
    }
    if (agent.GetPeripheral() != nullptr)
        GetAgentStateSync().SyncAgentState(*agent.GetPeripheral(), agent, 1);
    return true;
}

void LogOutAllMemberships(Agent& agent, int32_t reason) {
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        // The -1 asks for the whole MRD, so each entry's memberships are logged out one by one in
        // LogOutWholeMRD.
        if (entry != nullptr)
            SetAgentState(agent, as::LOGOUT, 0, -1, -1, reason, entry->GetMRDomainID(), true);
    }
}

// Logs the agent out of one MRD and resets what the session left behind. An MRD the agent does not
// have leaves everything untouched, including the alerting call and the migrated flag.
void LogOutOfMRD(Agent& agent, int32_t mrdID, bool clear, int32_t reason, bool notify) {
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) return;
    if (mrdID == kVoiceMRD) {
        if (AgentInstrument* instrument = agent.GetInstrument()) instrument->RemoveCallReferences(false);
        SetAgentState(agent, as::LOGOUT, 0, -1, -1, reason, kVoiceMRD, notify);
        agent.ResetVoiceAfterLogout();
    } else {
        SetAgentState(agent, as::LOGOUT, 0, -1, -1, reason, mrdID, notify);
    }
    // Reset after the logout, which still needs the entry's login count and times for its own
    // accounting.
    entry->ResetSession(clear);
    // With no alerting call recorded, a later maintenance request makes no failover record for it;
    // with the flag cleared, an initial maintenance request can be built again.
    agent.SetAlertingCallID(-1);
    agent.SetMigrated(false);
}

// Works only after the voice logout is complete: with a missing voice entry, or one in any state
// but LOGOUT, it does nothing. It then strips the network target, extension, remote phone number
// and phone type, so the next login starts without them.
void VoiceLogoutCleanUp(Agent& agent) {
    const MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr || voice->GetState() != as::LOGOUT) return;
    if (agent.GetNetworkTargetID() != -1) agent.SetNetworkTargetID(-1);
    if (AgentInstrument* instrument = agent.GetInstrument())
        instrument->SetLinesState(line_state::LS_IDLE, -1);
    agent.SetExtensionNumber(nullptr, nullptr);
    agent.SetRemotePhoneNumber(nullptr);
    agent.SetPhoneType(0);
}

namespace {

// Connects the state machine interface to the functions above. The calls are qualified because the
// members carry the same names and would otherwise be found first.
struct StateMachineProvider : AgentStateMachine {
    void SetAgentState(Agent& agent, int32_t state, int32_t skillGroup, int32_t line, int32_t reason,
                       int32_t mrd, bool notify) override {
        // The interface has no duration, so the new state starts now, and the result about a
        // changed MRD state is dropped.
        agent_states::SetAgentState(agent, state, 0, skillGroup, line, reason, mrd, notify);
    }
    void LogOutAllMemberships(Agent& agent, int32_t reason) override {
        agent_states::LogOutAllMemberships(agent, reason);
    }
    void TerminateCall(Agent& agent, AgentLine& line) override {
        agent_completion::TerminateCall(agent, line);
    }
    // A call taken off a line in wrap-up counts as completed in the line's skill group (and on its base
    // when that is a priority sub-group).
    void AccountHandledCall(Agent& agent, AgentSkillGroup& membership, AgentLine& line, Call& call,
                            int32_t talkSeconds, int32_t handledSeconds, int32_t holdSeconds) override {
        const int32_t callType = GetAgentCalls().GetPeripheralCallType(call);
        const bool received = line.IsCallReceivedOnLine();
        agent_completion::AddCompletionCounters(agent, &membership, line.GetLineType(), talkSeconds,
                                                handledSeconds, holdSeconds, received, callType, &call);
        if (AgentSkillGroup* base = GetAgentPriorityGroups().BaseMembershipOf(agent, membership))
            agent_completion::AddCompletionCounters(agent, base, line.GetLineType(), talkSeconds,
                                                    handledSeconds, holdSeconds, received, callType, &call);
    }
    void ReWorkTalkingMode(Agent& agent, int32_t lineHandle, int32_t, int32_t newLineType) override {
        // The line handle is turned into its skill group number first, as the reworking is done by
        // skill group; the third argument plays no part.
        agent_completion::ReWorkTalkingMode(agent, agent.GetLineSkillGroupPeripheralNumber(lineHandle),
                                            newLineType);
    }
};

}  // namespace

void InstallAgentStateMachine() {
    // Static, because its address is handed out and must stay valid after this function returns.
    // Calling it again installs the same object.
    static StateMachineProvider provider;
    SetAgentStateMachine(&provider);
}

}  // namespace agent_states
