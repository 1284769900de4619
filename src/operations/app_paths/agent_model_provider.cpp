/*
 * Answers the application paths' questions about agents from the live model. Each call starts from
 * ids, looks up the agent, its entry for a media routing domain and, where needed, its skill group
 * membership, and does nothing or returns a "not found" value when a link in that chain is
 * missing. No pointer is kept between calls, so agents may come and go. State changes go through
 * the agent state machine, and stored task initialisations are handed on to their own processing.
 * The single provider object is put in place and removed by the two functions at the end.
 */
#include "operations/app_paths/agent_model_provider.h"

#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/object/object_array.h"
#include "messages/peripheral/kvq/kvq_task_init.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_interval_records.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/state/agent_interrupts.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/multichannel/media_domains.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/app_paths/agent_model.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/task_init_processing.h"
#include "reporting/interval/peripheral_interval.h"

namespace {

// Looked up afresh on each call; null while the global information or its control block does not
// exist, which callers must test for.
QVOCtrlBlock* ModelBlock() {
    GlobalInformation* information = GetGlobalInformation();
    return information != nullptr ? information->PeekQVOCtrlBlock() : nullptr;
}

// The controller's agent of that skill target id.
Agent* FindAgent(int32_t skillTargetID) {
    return GetPeripheralAgentTables().FindAgent(skillTargetID);
}

// When asked, hands back the agent even if it has no entry for the MRD. A non-null entry implies a
// non-null agent, and the callers rely on that.
MRDListEntry* FindEntry(int32_t agentID, int32_t mrdID, Agent** agentOut = nullptr) {
    Agent* agent = FindAgent(agentID);
    if (agentOut != nullptr) *agentOut = agent;
    return agent != nullptr ? agent->GetMRDListEntry(mrdID) : nullptr;
}

// Here agentOut must not be null, because the agent found through it is used for the second
// lookup. A non-null result again means that *agentOut is set.
AgentSkillGroup* FindMembership(int32_t agentID, int32_t mrdID, int32_t skillGroupID, Agent** agentOut) {
    MRDListEntry* entry = FindEntry(agentID, mrdID, agentOut);
    return entry != nullptr ? (*agentOut)->FindSkillGroupInMRD(skillGroupID, entry) : nullptr;
}

// Holds no data of its own, so one shared instance can serve all callers.
class ModelAgents : public AgentModel {
  public:
    // The configured MRD's own task life and its media class's, as the control block's tables hold them.
    bool FindMRDTaskLife(int32_t mrdID, int32_t* taskLife, int32_t* classTaskLife) override {
        QVOCtrlBlock* block = ModelBlock();
        const MediaRoutingDomain* domain =
            block != nullptr ? media_domains::FindMediaRoutingDomain(*block, mrdID) : nullptr;
        // Returns before either output is written, so the caller's values survive an unknown MRD.
        // Past this point the block is known to be non-null as well.
        if (domain == nullptr) return false;
        const MediaClass* mediaClass = media_domains::FindMediaClass(*block, domain->GetMediaClassID());
        if (taskLife != nullptr) *taskLife = domain->m_TaskLife;
        // An MRD whose media class is missing still counts as found; the class's task life is then
        // -1.
        if (classTaskLife != nullptr) *classTaskLife = mediaClass != nullptr ? mediaClass->GetTaskLife() : -1;
        return true;
    }
    bool AgentExists(int32_t agentID) override { return FindAgent(agentID) != nullptr; }
    // The unaccounted logged-on time of the interval in the MRDs the path serves on the agent's peripheral
    // is booked NOT_ACTIVE; then the agent's due tasks end and its interrupt is evaluated again, which
    // reports its states.
    void AccountClosedAgent(int32_t agentID, int32_t appPathID) override {
        Agent* agent = FindAgent(agentID);
        QVOCtrlBlock* block = ModelBlock();
        // The peripheral is needed both to find its agents and to pick the path's members, so an
        // agent without one is left alone.
        if (agent == nullptr || block == nullptr || agent->GetPeripheral() == nullptr) return;
        PeripheralBase& peripheral = *agent->GetPeripheral();
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        if (agents == nullptr) return;
        std::vector<int32_t> pathMRDs;
        // A path can span several peripherals. Only the members on this agent's peripheral count,
        // since their MRDs are the ones the agent's time is booked in. An unknown path leaves the
        // list empty and the steps below still run.
        if (StdObjectArray* members = AppPaths(*block).GetApplicationPathMembers(appPathID)) {
            for (int32_t i = 0; i < members->GetSize(); ++i) {
                auto* member = static_cast<ApplicationPathMember*>(members->GetAt(i));
                if (member != nullptr && member->m_PeripheralID == peripheral.GetPeripheralID())
                    pathMRDs.push_back(member->m_MRDomainID);
            }
        }
        // The time is booked before the tasks are ended and the states reported again, so the
        // interval's gap is filled while the agent's state is still as it was.
        agents->AccountNotActiveTimeAtSessionInit(*agent, pathMRDs);
        // The initialisation is complete: stale tasks end and the agent's interrupts are evaluated again.
        agent_interrupts::CompleteAgentInitialisation(*agent);
    }
    // The entry's session times brought to the durations the application reported (against the
    // peripheral's current interval and the interval of its agent interval temporary file), then its
    // initialised mark.
    bool RestoreInitDurations(int32_t agentID, int32_t mrdID, const AgentInitDurations& durations,
                              bool setInitialized) override {
        Agent* agent = nullptr;
        MRDListEntry* entry = FindEntry(agentID, mrdID, &agent);
        if (entry == nullptr) return false;
        // Without a peripheral there is no interval to measure against, so the session times stay
        // as they are, yet the entry can still be marked initialised below.
        if (PeripheralBase* peripheral = agent->GetPeripheral()) {
            // Only a full Peripheral has interval data. For any other kind, or when no interval is
            // found, the interval length falls back to 30.
            const auto* reporting = dynamic_cast<Peripheral*>(peripheral);
            const PeripheralInterval* interval =
                reporting != nullptr ? PeripheralInterval::Find(*reporting) : nullptr;
            entry->ResyncSessionTimes(durations.logon, durations.routable, durations.available,
                                      durations.notReady,
                                      GetAgentIntervalClock().GetBaseIntervalCurrentTime(*peripheral),
                                      GetAgentIntervalDiskWriter().GetAgentIntervalTempFileTime(*peripheral),
                                      interval != nullptr ? interval->m_CurHistIntervalTime : 30);
        }
        // Set after the session times, so an entry never counts as ready while it still holds the
        // old ones.
        if (setInitialized) entry->SetInitialized();
        return true;
    }
    MRDEntryState GetMRDEntryState(int32_t agentID, int32_t mrdID) override {
        const MRDListEntry* entry = FindEntry(agentID, mrdID);
        if (entry == nullptr) return MRDEntryState::kNone;
        // Tells an entry that still waits for its initialisation from one that can be used, so the
        // replay can treat the two differently.
        return entry->MustBeInitialized() ? MRDEntryState::kMustBeInitialized : MRDEntryState::kReady;
    }
    bool HasSkillGroupInMRD(int32_t agentID, int32_t mrdID, int32_t skillGroupID) override {
        Agent* agent = nullptr;
        return FindMembership(agentID, mrdID, skillGroupID, &agent) != nullptr;
    }
    std::vector<int32_t> IdleSkillGroups(int32_t agentID, int32_t mrdID) override {
        std::vector<int32_t> idle;
        const MRDListEntry* entry = FindEntry(agentID, mrdID);
        if (entry == nullptr) return idle;
        for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
            const AgentSkillGroup* membership = entry->GetSkillGroup(i);
            // A membership with even one task in progress is left out, because its state belongs
            // to that task.
            if (membership != nullptr && membership->GetNumTasksInProgress() == 0)
                idle.push_back(membership->GetSkillTargetID());
        }
        return idle;
    }
    void BookState(int32_t agentID, int32_t mrdID, int32_t skillGroupID, int32_t state,
                   int32_t seconds) override {
        Agent* agent = nullptr;
        AgentSkillGroup* membership = FindMembership(agentID, mrdID, skillGroupID, &agent);
        // Zero or negative durations are refused here: a zero booking would only repeat what the
        // second call below does.
        if (membership == nullptr || seconds <= 0) return;
        // The state machine takes the peripheral's own number for the skill group, not the skill
        // target id this method was given.
        const int32_t number = membership->GetSkillGroupPeripheralNumber();
        // The first call books the time and the second sets the same state again from zero. With
        // 45 seconds, the state is set with duration 45 and then with 0, so the 45 seconds are not
        // carried into what follows.
        agent_states::SetAgentState(*agent, state, seconds, number, -1, -1, mrdID, true);
        agent_states::SetAgentState(*agent, state, 0, number, -1, -1, mrdID, true);
    }
    void RefreshState(int32_t agentID, int32_t mrdID, int32_t skillGroupID) override {
        Agent* agent = nullptr;
        AgentSkillGroup* membership = FindMembership(agentID, mrdID, skillGroupID, &agent);
        if (membership == nullptr) return;
        // Passes the membership's present state back in, so the state is reported again without
        // adding time.
        agent_states::SetAgentState(*agent, membership->GetState(), 0,
                                    membership->GetSkillGroupPeripheralNumber(), -1, -1, mrdID, true);
    }
    bool ReadTaskInit(const KVQTaskInitMsg& message, TaskInitFields* fields) override {
        KVQTaskInitRecord record;
        // The record is read in full before a field is copied, so a message that cannot be read
        // leaves the caller's fields untouched.
        if (fields == nullptr || !KVQTaskInitRecord::Read(message, &record)) return false;
        fields->mrdID = record.mrdID;
        fields->agentID = record.agentID;
        fields->skillGroupID = record.skillGroupID;
        fields->offerDuration = record.offerDuration;
        fields->beginDuration = record.beginDuration;
        fields->interruptDuration = record.interruptDuration;
        fields->pauseDuration = record.pauseDuration;
        fields->wrapupDuration = record.wrapupDuration;
        return true;
    }
    void ProcessTaskInit(const KVQTaskInitMsg& message, int32_t downCause) override {
        GetTaskInitProcessing().ProcessKVQTaskInitIndOrReq(message, downCause);
    }
};

// Has static lifetime because the seam is given its address and no copy.
ModelAgents g_ModelAgents;

}  // namespace

namespace app_paths {

// Must run before the application paths use the agent model; installing again just sets the same
// pointer.
void InstallAgentModel() {
    SetAgentModel(&g_ModelAgents);
}

// Takes the provider out again by setting null; the object itself lives on, so it can be installed
// once more.
void UninstallAgentModel() {
    SetAgentModel(nullptr);
}

}  // namespace app_paths
