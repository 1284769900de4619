/*
 * Keeps the counts that an agent's skill-group memberships add to their groups, together with the
 * matching agent perf counters. A contribution is a status bit on the membership plus one in an
 * element of the bound group, and the bit decides whether a later add or remove still has work to
 * do. Moves run along a chain, first the membership and then the base membership that repeats its
 * counts. On a state change the old state's contribution is taken off by the state the membership
 * still holds, and the new one is then added by the state passed in. Logging on binds the
 * membership to its group, which the elements need before they can move.
 */
#include "model/agent/state/agent_contributions.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/seams/agent_record_streams.h"
#include "model/agent/state/agent_peripheral_counts.h"
#include "model/agent/state/agent_state_common.h"

QVO_SEAM_DEFINE(PeripheralAgentCounts)

namespace agent_state_common {

uint64_t Now() {
    return GetGlobalInformation()->GetCurrentTime();
}

// False while there is no global object yet, so tracing then depends on the agent's own setting
// alone.
bool DisplayAgentChanges() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetDisplayAgentChanges() != 0;
}

bool Traced(const Agent& agent, const AgentSkillGroup* membership) {
    return DisplayAgentChanges() || agent.IsTracing(membership);
}

// Lets AddLoggedOnAgent count an agent once however many MRDs it uses. With login counts of 0 in
// the MRD asked about and 2 in another, the answer is true; when the others all stand at 0 it is
// false. Empty slots are skipped.
bool OtherMRDLoggedIn(const Agent& agent, int32_t mrdID) {
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry != nullptr && entry->GetMRDomainID() != mrdID && entry->GetLoginCount() > 0) return true;
    }
    return false;
}

}  // namespace agent_state_common

namespace agent_contributions {
namespace {

namespace as = agent_state;
namespace lt = line_type;
using agent_state_common::Traced;

// Without a peripheral the answer is false, so memberships without a skill group then still get
// their bits moved.
bool IgnoreNotConfigSG(const Agent& agent) {
    PeripheralBase* peripheral = agent.GetPeripheral();
    return peripheral != nullptr && GetAgentPeripheralSettings().GetIgnoreNotConfigSG(*peripheral) != 0;
}

// The gate that keeps adds and removes paired: an add needs the bit clear, a remove needs it set.
// A second add of the same bit returns false, and so does a remove with no add before it. A
// membership outside any skill group passes only when the peripheral does not ignore such groups.
bool MayContribute(const Agent& agent, const AgentSkillGroup* membership, int32_t bit, bool add) {
    if (membership == nullptr) return false;
    const bool set = (membership->GetStatus() & bit) != 0;
    if (add ? set : !set) return false;
    return membership->IsCountedInSkillGroup() || !IgnoreNotConfigSG(agent);
}

// Sets or clears the bit; the skill group's element moves only for a bound membership → 1 when it moved.
int MoveElement(AgentSkillGroup* membership, int32_t element, int32_t bit, bool add) {
    if (membership == nullptr) return 0;
    // The bit changes before the group is looked at, so an unbound membership still remembers its
    // contribution and a later remove passes MayContribute. The return value tells only about the
    // element, which is why 0 can come back although the bit changed.
    membership->UpdateStatus(add ? 1 : 2, bit);
    AgentGroupPerform* group = membership->GetActiveSkillGroup();
    if (group == nullptr) return 0;
    GetAgentGroupStatistics().AddToElement(*group, element, add ? 1 : -1);
    return 1;
}

// A counter that counts each agent at most once, by its flag.
void FlaggedEvent(Agent& agent, Agent::PerfCount flag, int32_t kind, bool optional, bool add) {
    GlobalInformation* info = GetGlobalInformation();
    // The flag belongs to the agent, not to a membership. When two memberships go ready, the first
    // raises the counter by 1 and the second finds the flag set and changes nothing; in the same
    // way the first removal lowers it and the next one finds the flag clear.
    if (add == agent.IsPerfCounted(flag)) return;
    agent.SetPerfCounted(flag, add);
    if (optional) {
        if (add) {
            info->IncrementOptionalPerfCounter(kind);
        } else {
            info->DecrementOptionalPerfCounter(kind);
        }
    } else if (add) {
        info->IncrementPerfCounter(kind);
    } else {
        info->DecrementPerfCounter(kind);
    }
}

// Whether the talking and hold counters count each agent once, by its flag, as the ready and not-ready
// counters do (qvo-tdm), rather than once per counted membership.
bool TalkingAndHoldCountAgents() {
    return GetAgentPriorityGroups().HasPrioritySubGroups();
}

// The talking or hold counter moves for one membership chain: by the agent's flag where agents are counted.
void TalkingOrHoldEvent(Agent& agent, bool talking, bool add) {
    const int32_t kind = talking ? QVO_TALKING_AGENTS : QVO_ON_HOLD_AGENTS;
    // Without priority sub-groups there is no flag check, so an agent talking on two separate
    // memberships adds 2 to the talking counter. Callers therefore call this only after a bit
    // really changed. Hold is an optional counter and talking is not, hence the two sets of calls.
    if (TalkingAndHoldCountAgents()) {
        FlaggedEvent(agent, talking ? Agent::kCountedTalking : Agent::kCountedHold, kind, !talking, add);
        return;
    }
    GlobalInformation* info = GetGlobalInformation();
    if (talking) {
        if (add) {
            info->IncrementPerfCounter(kind);
        } else {
            info->DecrementPerfCounter(kind);
        }
    } else if (add) {
        info->IncrementOptionalPerfCounter(kind);
    } else {
        info->DecrementOptionalPerfCounter(kind);
    }
}

// The membership, then the base membership its counts are repeated on (a priority sub-group's), if any.
template <class Step>
void OnChain(Agent& agent, AgentSkillGroup* m, Step step) {
    if (m == nullptr) return;
    // The step runs on the membership itself even when it is uncounted, so each step has to make
    // its own MayContribute or equivalent check. Only the repeat on the base is held back here.
    step(m);
    // A membership that the QTF's IgnoreNotConfigSG leaves uncounted (it has no skill group) is not counted
    // on its base either.
    if (!m->IsCountedInSkillGroup() && IgnoreNotConfigSG(agent)) return;
    AgentSkillGroup* base = GetAgentPriorityGroups().BaseMembershipOf(agent, *m);
    // A membership can be its own base; without the comparison the step would run on it twice.
    if (base != nullptr && base != m) step(base);
}

// Moves one contribution on the membership and its base → whether any bit changed.
bool MoveOnChain(Agent& agent, AgentSkillGroup* m, int32_t element, int32_t bit, bool add) {
    bool changed = false;
    OnChain(agent, m, [&](AgentSkillGroup* x) {
        // Each membership on the chain is judged by its own bit. If the base already holds the
        // bit, only the sub-group's element moves, and the result is still true, so the caller's
        // perf counter follows.
        if (!MayContribute(agent, x, bit, add)) return;
        MoveElement(x, element, bit, add);
        changed = true;
    });
    return changed;
}

// Used for states that have an element but no perf counter of their own. The result of the move is
// therefore dropped.
void SimpleAdd(Agent& agent, AgentSkillGroup* membership, int32_t element, int32_t bit, bool withReady) {
    if (withReady) AddReadyAgent(agent, membership);
    MoveOnChain(agent, membership, element, bit, true);
}

void SimpleRemove(Agent& agent, AgentSkillGroup* membership, int32_t element, int32_t bit) {
    MoveOnChain(agent, membership, element, bit, false);
}

// Ready and not ready exclude each other, so ready comes off first. This is needed because leaving
// a state such as talking or available does not clear the ready bit; it stays until a not-ready
// state is added or all contributions are removed.
void AddNotReady(Agent& agent, AgentSkillGroup* m) {
    RemoveReadyAgent(agent, m);
    if (MoveOnChain(agent, m, kElementNotReady, kBitNotReady, true))
        FlaggedEvent(agent, Agent::kCountedNotReady, QVO_NOT_READY_AGENTS, true, true);
}
void RemoveNotReady(Agent& agent, AgentSkillGroup* m) {
    if (MoveOnChain(agent, m, kElementNotReady, kBitNotReady, false))
        FlaggedEvent(agent, Agent::kCountedNotReady, QVO_NOT_READY_AGENTS, true, false);
}
void AddWorkNotReady(Agent& agent, AgentSkillGroup* m) {
    RemoveReadyAgent(agent, m);
    if (MoveOnChain(agent, m, kElementWorkNotReady, kBitWorkNotReady, true))
        FlaggedEvent(agent, Agent::kCountedWorkNotReady, QVO_WORK_NOT_READY_AGENTS, true, true);
}
void RemoveWorkNotReady(Agent& agent, AgentSkillGroup* m) {
    if (MoveOnChain(agent, m, kElementWorkNotReady, kBitWorkNotReady, false))
        FlaggedEvent(agent, Agent::kCountedWorkNotReady, QVO_WORK_NOT_READY_AGENTS, true, false);
}
// Unlike work not ready, this state counts as ready too, so the ready contribution is added or
// kept beside its own.
void AddWorkReady(Agent& agent, AgentSkillGroup* m) {
    AddReadyAgent(agent, m);
    if (MoveOnChain(agent, m, kElementWorkReady, kBitWorkReady, true))
        FlaggedEvent(agent, Agent::kCountedWorkReady, QVO_WORK_READY_AGENTS, true, true);
}
void RemoveWorkReady(Agent& agent, AgentSkillGroup* m) {
    if (MoveOnChain(agent, m, kElementWorkReady, kBitWorkReady, false))
        FlaggedEvent(agent, Agent::kCountedWorkReady, QVO_WORK_READY_AGENTS, true, false);
}
void AddHold(Agent& agent, AgentSkillGroup* m) {
    AddReadyAgent(agent, m);
    if (MoveOnChain(agent, m, kElementHold, kBitHold, true)) TalkingOrHoldEvent(agent, false, true);
}
void RemoveHold(Agent& agent, AgentSkillGroup* m) {
    if (MoveOnChain(agent, m, kElementHold, kBitHold, false)) TalkingOrHoldEvent(agent, false, false);
}
void AddInterrupted(Agent& agent, AgentSkillGroup* m) {
    // Checked before the ready step, so a membership that is already interrupted, or may not
    // contribute, does not gain a ready contribution either.
    if (!MayContribute(agent, m, kBitInterrupted, true)) return;
    AddReadyAgent(agent, m);
    MoveOnChain(agent, m, kElementInterrupted, kBitInterrupted, true);
}

void TraceStats(const char* what, Agent& agent, AgentSkillGroup* m, int32_t testState, int32_t namedState) {
    if ((LNQGetTraceMask() & 0x2) == 0) return;
    // Nothing is traced when either side of the change is BUSY_OTHER. For a removal testState is
    // the state being requested while namedState is the one being left; for an add both are the
    // new state. The membership is used without a null check, which the two callers make first.
    if (testState == as::BUSY_OTHER || m->GetState() == as::BUSY_OTHER) return;
    if (!Traced(agent, m)) return;
    const int32_t number = m->GetSkillGroupPeripheralNumber(1);
    // With priority sub-groups one number holds both the base number and the priority, so the line
    // prints the two parts and the whole number in hex.
    if (GetAgentPriorityGroups().HasPrioritySubGroups()) {
        LNQTraceMessage("%s: AGSTID=%d Periph#=%s SGSTID=%d, SG#=%d(0x%X) Priority=%d State=%s AgentObj=0x%x",
                        what, agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(),
                        m->GetSkillTargetID(), SkillGroupBaseNumber(number), static_cast<unsigned>(number),
                        SkillGroupPriority(number), AgentStateName(namedState),
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(&agent)));
        return;
    }
    LNQTraceMessage("%s: AGSTID=%d Periph#=%s SGSTID=%d, SG#=%d State=%s AgentObj=0x%x", what,
                    agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(), m->GetSkillTargetID(),
                    number, AgentStateName(namedState),
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(&agent)));
}

}  // namespace

// The call type decides first and the line type only counts for call types not listed. Call type
// 17 on an LT_INBOUND_ACD line gives kPreview, while an unlisted call type on an LT_DID line gives
// kInbound. The result serves both as the stored talking mode and as the number of the element to
// move, so the two must stay the same values.
int32_t TalkingElementOfLine(int32_t callType, int32_t lineType) {
    switch (callType) {
        case 7:
        case 34:
        case 37:
            return talking_mode::kAutoOutbound;
        case 17:
        case 32:
        case 33:
        case 35:
        case 36:
            return talking_mode::kPreview;
        case 18:
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
            return talking_mode::kReserve;
        default:
            break;
    }
    if (lineType == lt::LT_INBOUND_ACD || lineType == lt::LT_DID) return talking_mode::kInbound;
    if (lineType == lt::LT_OUTBOUND_ACD || lineType == lt::LT_OUTBOUND) return talking_mode::kOutbound;
    return talking_mode::kOther;
}

void AddReadyAgent(Agent& agent, AgentSkillGroup* m) {
    // Also catches a null membership before its MRD is read. When the membership's own bit is
    // already set, the base is not visited.
    if (!MayContribute(agent, m, kBitReady, true)) return;
    MRDListEntry* entry = agent.GetMRDListEntry(m->GetMRDomainID());
    if (entry == nullptr) {
        LNQTraceMessage("Agent::AddReadyAgent- MRD not found for agent (%s - %s) SkillTargetID - %d !!",
                        agent.GetPeripheralNumber().c_str(), agent.GetExtension().c_str(),
                        agent.GetSkillTargetID());
        return;
    }
    // In an MRD whose mode is 0 the agent gets no ready contribution, yet the caller goes on to
    // add its own, such as available or talking.
    if (entry->GetMode() == 0) return;
    MoveOnChain(agent, m, kElementReady, kBitReady, true);
    // No check of the move's result is needed: the gate at the top has already shown that this
    // membership's bit will change.
    FlaggedEvent(agent, Agent::kCountedReady, QVO_READY_AGENTS, false, true);
}

// Leaving a ready state does not come through here, because the ready bit is shared by available,
// talking, hold, reserved and the like. It is taken off on the way into a not-ready state or when
// everything is cleared.
void RemoveReadyAgent(Agent& agent, AgentSkillGroup* m) {
    if (MoveOnChain(agent, m, kElementReady, kBitReady, false))
        FlaggedEvent(agent, Agent::kCountedReady, QVO_READY_AGENTS, false, false);
}

namespace {
void MoveVoiceRoutable(Agent& agent, AgentSkillGroup* m, bool add) {
    AgentGroupPerform* group = m->GetActiveSkillGroup();
    if (group == nullptr) return;
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    // The MRD is the group's, not the membership's, since it is the group's element that moves.
    if (statistics.GetMRDomainID(*group) != kVoiceMRD) return;
    MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) {
        LNQTraceMessage(add ? "Agent::AddAvailableAgent - voice MRD not found!"
                            : "Agent::RemoveAvailableAgent - voice MRD not found!");
        return;
    }
    // The flag is read afresh at each move, so a change of it between the add and the remove is
    // not settled here.
    if (!voice->IsTempNotRoutable()) statistics.AddToElement(*group, kElementVoiceRoutable, add ? 1 : -1);
}
}  // namespace

void AddAvailableAgent(Agent& agent, AgentSkillGroup* m) {
    AddReadyAgent(agent, m);
    // MoveOnChain would not do here: the voice routable element must follow each group whose
    // available element really moved. MoveElement returns 0 for an unbound membership, which then
    // skips the voice step. No perf counter belongs to this state.
    OnChain(agent, m, [&](AgentSkillGroup* x) {
        if (MayContribute(agent, x, kBitAvailable, true) &&
            MoveElement(x, kElementAvailable, kBitAvailable, true))
            MoveVoiceRoutable(agent, x, true);
    });
}

// The ready contribution stays, so an agent going from available to talking remains counted as
// ready throughout.
void RemoveAvailableAgent(Agent& agent, AgentSkillGroup* m) {
    OnChain(agent, m, [&](AgentSkillGroup* x) {
        if (MayContribute(agent, x, kBitAvailable, false) &&
            MoveElement(x, kElementAvailable, kBitAvailable, false))
            MoveVoiceRoutable(agent, x, false);
    });
}

namespace {
// One membership starts talking → whether it is counted (its bit set).
bool StartTalking(Agent& agent, AgentSkillGroup* m, MRDListEntry& entry) {
    const bool voice = m->GetMRDomainID() == kVoiceMRD;
    if (m->IsCountedInSkillGroup()) {
        int32_t mode = talking_mode::kInbound;
        // Only voice has a line to look at. A voice membership without an instrument or current
        // line falls back to kOther, and a membership in another MRD is always counted as inbound.
        if (voice) {
            mode = talking_mode::kOther;
            AgentInstrument* instrument = agent.GetInstrument();
            const AgentLine* line =
                instrument != nullptr ? instrument->GetLineByIndex(agent.GetCurrentLine()) : nullptr;
            if (line != nullptr) mode = TalkingElementOfLine(line->GetLineCallType(), line->GetLineType());
        }
        // The mode is stored so that the removal can find the element that was raised, even if the
        // agent has moved to another line since. The MRD entry holds the mode of the last
        // membership handled, which is the base when the chain has one.
        m->SetTalkingMode(mode);
        entry.m_TalkingMode = mode;
        MoveElement(m, mode, kBitTalking, true);
        return true;
    }
    // An uncounted voice membership gets kOther without a look at the line. The mode is recorded
    // even when the peripheral ignores such groups; the bit then stays clear and the caller's
    // counter does not move.
    const int32_t mode = voice ? talking_mode::kOther : talking_mode::kInbound;
    m->SetTalkingMode(mode);
    entry.m_TalkingMode = mode;
    if (IgnoreNotConfigSG(agent)) return false;
    MoveElement(m, mode, kBitTalking, true);
    return true;
}
}  // namespace

void AddTalkingAgent(Agent& agent, AgentSkillGroup* m) {
    AddReadyAgent(agent, m);
    // Stops a repeated add before the chain is walked, so an agent already talking here keeps the
    // element and mode it started with.
    if (m == nullptr || (m->GetStatus() & kBitTalking) != 0) return;
    MRDListEntry* entry = agent.GetMRDListEntry(m->GetMRDomainID());
    if (entry == nullptr) {
        LNQTraceMessage("Agent::AddTalkingAgent - MRD not found!");
        return;
    }
    bool counted = false;
    OnChain(agent, m, [&](AgentSkillGroup* x) {
        if ((x->GetStatus() & kBitTalking) == 0 && StartTalking(agent, x, *entry)) counted = true;
    });
    // Moved once for the whole chain: a sub-group and its base raise two elements but add only 1
    // to the talking counter.
    if (counted) TalkingOrHoldEvent(agent, true, true);
}

void RemoveTalkingAgent(Agent& agent, AgentSkillGroup* m) {
    if (m == nullptr) return;
    // The entry is needed only to exist. Without it the bit, the element and the stored mode stay
    // as they are.
    if (agent.GetMRDListEntry(m->GetMRDomainID()) == nullptr) {
        LNQTraceMessage("Agent::RemoveTalkingAgent - MRD not found!");
        return;
    }
    bool counted = false;
    OnChain(agent, m, [&](AgentSkillGroup* x) {
        if (!MayContribute(agent, x, kBitTalking, false)) return;
        // The element comes from the stored mode, so this must run before the mode is reset to
        // kNone in the next step.
        MoveElement(x, x->GetTalkingMode(), kBitTalking, false);
        x->SetTalkingMode(talking_mode::kNone);
        counted = true;
    });
    if (counted) TalkingOrHoldEvent(agent, true, false);
}

void AddToSkillGroupStats(Agent& agent, AgentSkillGroup* m, int32_t state) {
    if (m == nullptr || !m->IsActive()) return;
    TraceStats("AddToSkillGroupStats", agent, m, state, state);
    switch (state) {
        case as::NOT_READY:
            AddNotReady(agent, m);
            break;
        // Both states count as available, and further down TALKING shares its contribution with
        // ACTIVE and HOLD with PAUSED. The pairs must match those in RemoveFromSkillGroupStats, or
        // an add would be undone under another bit and stay counted.
        case as::READY:
        case as::NOT_ACTIVE:
            AddAvailableAgent(agent, m);
            break;
        case as::TALKING:
        case as::ACTIVE:
            AddTalkingAgent(agent, m);
            break;
        case as::WORK_NOT_READY:
            AddWorkNotReady(agent, m);
            break;
        case as::WORK_READY:
            AddWorkReady(agent, m);
            break;
        case as::BUSY_OTHER:
            SimpleAdd(agent, m, kElementBusyOther, kBitBusyOther, true);
            break;
        case as::RESERVED:
            SimpleAdd(agent, m, kElementReserved, kBitReserved, true);
            break;
        case as::HOLD:
        case as::PAUSED:
            AddHold(agent, m);
            break;
        case as::INTERRUPTED:
            AddInterrupted(agent, m);
            break;
        // Any other state adds nothing, so entering it leaves the group's elements alone.
        default:
            break;
    }
}

// Takes off what the membership's present state contributed, so it must be called before that
// state is overwritten; the requested state is used only for the trace. Going from TALKING to
// NOT_READY, this removes talking and leaves ready, and the add for NOT_READY then swaps ready for
// not ready.
void RemoveFromSkillGroupStats(Agent& agent, AgentSkillGroup* m, int32_t requestedState) {
    if (m == nullptr || !m->IsActive()) return;
    TraceStats("RemoveFromSkillGroupStats", agent, m, requestedState, m->GetState());
    switch (m->GetState()) {
        case as::NOT_READY:
            RemoveNotReady(agent, m);
            break;
        case as::READY:
        case as::NOT_ACTIVE:
            RemoveAvailableAgent(agent, m);
            break;
        case as::TALKING:
        case as::ACTIVE:
            RemoveTalkingAgent(agent, m);
            break;
        case as::WORK_NOT_READY:
            RemoveWorkNotReady(agent, m);
            break;
        case as::WORK_READY:
            RemoveWorkReady(agent, m);
            break;
        case as::BUSY_OTHER:
            SimpleRemove(agent, m, kElementBusyOther, kBitBusyOther);
            break;
        case as::RESERVED:
            SimpleRemove(agent, m, kElementReserved, kBitReserved);
            break;
        case as::HOLD:
        case as::PAUSED:
            RemoveHold(agent, m);
            break;
        case as::INTERRUPTED:
            SimpleRemove(agent, m, kElementInterrupted, kBitInterrupted);
            break;
        default:
            break;
    }
}

// Goes by the bits and not by the state, so it also clears ready and anything left from an earlier
// state. Each step does nothing when its bit is clear. The logged-on element has no bit and is not
// touched.
void RemoveAllContributions(Agent& agent, AgentSkillGroup* m) {
    RemoveReadyAgent(agent, m);
    SimpleRemove(agent, m, kElementInterrupted, kBitInterrupted);
    RemoveAvailableAgent(agent, m);
    RemoveNotReady(agent, m);
    RemoveWorkNotReady(agent, m);
    RemoveWorkReady(agent, m);
    RemoveTalkingAgent(agent, m);
    SimpleRemove(agent, m, kElementBusyOther, kBitBusyOther);
    SimpleRemove(agent, m, kElementReserved, kBitReserved);
    RemoveHold(agent, m);
}

AgentGroupPerform* BindLoggedOnMembership(Agent& agent, AgentSkillGroup& m) {
    m.GetCurrentWZUHHData();
    m.GetBaseWZUHHData();
    PeripheralBase* peripheral = agent.GetPeripheral();
    AgentGroupPerform* group = peripheral != nullptr
                                   ? GetPeripheralAgentTables().FindAgentGroupPerformBySkillTargetID(
                                         *peripheral, m.GetSkillTargetID())
                                   : nullptr;
    // Stored even when no group was found, so that MoveElement sees the membership as unbound and
    // leaves group elements alone.
    m.SetActiveSkillGroup(group);
    if (group != nullptr) {
        GetAgentGroupStatistics().AppendActiveMember(*group, m);
        // No status bit guards this element, unlike the state contributions. A second call for the
        // same logon would append the member and count it again.
        GetAgentGroupStatistics().AddToElement(*group, kElementLoggedOn, 1);
    } else if ((LNQGetTraceMask() & 0x2) != 0) {
        const int32_t number = m.GetSkillGroupPeripheralNumber(1);
        if (GetAgentPriorityGroups().HasPrioritySubGroups()) {
            LNQTraceMessage(
                "Agent::AddLoggedOnAgent - Agent %s logged on to non-configured SkillGroup %d (0x%X) "
                "priority=%d",
                agent.GetPeripheralNumber().c_str(), SkillGroupBaseNumber(number),
                static_cast<unsigned>(number), SkillGroupPriority(number));
        } else {
            LNQTraceMessage("Agent::AddLoggedOnAgent - Agent %s logged on to non-configured SkillGroup %d",
                            agent.GetPeripheralNumber().c_str(), number);
        }
    }
    return group;
}

void AddLoggedOnAgent(Agent& agent, AgentSkillGroup& m) {
    // Binding comes before the MRD lookup, so the group has its member and logged-on count even if
    // the entry turns out to be missing and the rest is skipped.
    AgentGroupPerform* group = BindLoggedOnMembership(agent, m);
    PeripheralBase* peripheral = agent.GetPeripheral();
    MRDListEntry* entry = agent.GetMRDListEntry(m.GetMRDomainID());
    if (entry == nullptr) {
        LNQTraceMessage("Agent::AddLoggedOnAgent - MRD not found!");
        return;
    }
    // The agent is already logged in to this MRD through another membership. Only a missing login
    // time is made good; the agent and MRD counters are not raised again.
    if (entry->GetLoginCount() > 0) {
        if (entry->GetLoginTime() == 0) {
            entry->Login();
            agent.NoteLogin(*entry);
        }
    } else {
        entry->Login();
        agent.NoteLogin(*entry);
        if (peripheral != nullptr)
            GetPeripheralAgentCounts().AddMRDLoggedOn(*peripheral, m.GetMRDomainID(), 1);
        // The process-wide counter counts agents, not MRDs, so it rises only for the first MRD.
        // This works because the entry's own login count plays no part in the check.
        if (!agent_state_common::OtherMRDLoggedIn(agent, m.GetMRDomainID())) {
            GetGlobalInformation()->IncrementPerfCounter(QVO_LOGGED_IN_AGENTS);
            GetGlobalInformation()->UpdateOptionalPerfCounter(QVO_LOGGEDOUT_AGENTS);
        }
        if (peripheral != nullptr) {
            GetPeripheralAgentRecords().SendAgentEventDetail(*peripheral, agent, m.GetMRDomainID(), 1, -1, 0,
                                                             entry->GetLoginTime());
            GetPeripheralAgentCounts().UpdateLoggedInAgents(*peripheral, 1, agent, *entry);
        }
    }
    // Raised last because the branches above test the count as it was before this logon. Three
    // memberships in one MRD take it from 0 to 3, and only the first, finding 0, does the
    // first-login work.
    entry->AddLogins(1);
    // A membership without a group counts as non-default; only one bound to a default entry is
    // left out.
    if (peripheral != nullptr && (group == nullptr || GetAgentGroupStatistics().IsDefaultEntry(*group) == 0))
        GetPeripheralAgentCounts().AddNonDefaultLogins(*peripheral, 1);
}

}  // namespace agent_contributions
