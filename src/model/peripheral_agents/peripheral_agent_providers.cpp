/*
 * Routes calls that arrive through interfaces of the agent model, the peripheral and the snapshot
 * code to the PeripheralAgents part of the peripheral concerned. The objects here keep no data of
 * their own: a call names its peripheral, the part is looked up from it, and the part does the
 * work on its tables. An agent looked up by skill target id alone goes through the process-wide
 * agent table instead. InstallPeripheralAgents hands the three static objects to the interface
 * setters, and until then the callers reach whatever default those interfaces have.
 * UninstallPeripheralAgents puts the defaults back.
 */
#include "model/peripheral_agents/peripheral_agent_providers.h"

#include <string>

#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/snapshot/peripheral_snapshot.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/qtf_notify/qtf_notification.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/media_login.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_state_records.h"
#include "model/agent/seams/agent_zelvo_updates.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_peripheral_counts.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/state/agent_zelvo.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_agent_services.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/agent_team_config.h"
#include "model/peripheral_agents/cti_agent_state_reload.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

// The agents logged on element of the peripheral's statistics.
constexpr int32_t kPeripheralAgentsLoggedOn = 4;
// Agent snapshots one step of a Zelvo snapshot publishes.
constexpr int32_t kSnapshotBudget = 200;

// One object serves seven interfaces. Methods that take a PeripheralBase do nothing, or return
// null, when the object is not a Peripheral, because PeripheralAgents::Of then gives null. Methods
// that take a Peripheral mostly use the Of that returns a reference, which creates the part on
// first use and so needs no null test.
class Providers : public PeripheralAgentTables,
                  public AgentStateRecords,
                  public AgentZelvoUpdates,
                  public AgentStateSync,
                  public PendingMediaLogins,
                  public PeripheralAgentServices,
                  public PeripheralAgentCounts {
  public:
    // ---- PeripheralAgentTables ----
    AgentGroupPerform* FindAgentGroupPerformBySkillTargetID(PeripheralBase& peripheral,
                                                            int32_t skillTargetID) override {
        // Null here means that the object is not a Peripheral. For a Peripheral without a part, Of
        // creates an empty one, and the search then simply finds nothing.
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        return agents != nullptr ? agents->FindAgentGroupPerformBySkillTargetID(skillTargetID) : nullptr;
    }
    AgentGroupPerform* FindAgentGroupPerformByPeripheralNumber(PeripheralBase& peripheral,
                                                               int32_t number) override {
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        return agents != nullptr ? agents->FindAgentGroupPerformByPeripheralNumber(number) : nullptr;
    }
    Agent* FindAgentByExtension(PeripheralBase& peripheral, const std::string& extension) override {
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        return agents != nullptr ? agents->FindAgentByExtension(extension.c_str()) : nullptr;
    }
    // Searches across peripherals, in the control block's table, so no peripheral is needed. The
    // id -1 stands for "none" and is refused before the search, since agents without an id may
    // carry it too.
    Agent* FindAgent(int32_t agentSkillTargetID) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr || agentSkillTargetID == -1) return nullptr;
        BucketTable& table = block->GetGlobalAgentTable();
        // The link offset stays negative until the first agent is filed (GlobalAgentTable in
        // peripheral_agents.cpp sets it). Before that the table cannot follow links from agent to
        // agent, and it holds no agent anyway.
        if (table.GetLinkOffset() < 0) return nullptr;
        // Different ids can share a bucket, so the predicate compares the whole id of each
        // candidate.
        StdObjectBase* found = table.Find(agentSkillTargetID, [agentSkillTargetID](StdObjectBase* o) {
            return static_cast<Agent*>(o)->GetSkillTargetID() == agentSkillTargetID;
        });
        return static_cast<Agent*>(found);
    }
    void HashInAgent(PeripheralBase& peripheral, Agent& agent) override {
        // An agent received by state transfer files itself again; the count came with the tables' part.
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral)) agents->HashInAgent(agent);
    }
    void HashInExtension(PeripheralBase& peripheral, Agent& agent) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->HashInAgentExtensionString(agent);
    }
    void HashOutExtension(PeripheralBase& peripheral, Agent& agent) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->HashOutAgentExtensionString(agent);
    }
    // The instrument is filed under its own table index, not under the agent's number, so an
    // instrument whose string changes has to be taken out before the change and filed again after
    // it.
    void HashInAgentInstrument(PeripheralBase& peripheral, AgentInstrument& instrument) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->HashInAgentInstrument(instrument);
    }
    void HashOutAgentInstrument(PeripheralBase& peripheral, AgentInstrument& instrument) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->HashOutAgentInstrument(instrument);
    }

    // ---- AgentStateRecords ----
    void CloseAgentStateRecord(PeripheralBase& peripheral, Agent& agent) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral)) agents->CloseAgentStateRecord(agent);
    }
    void RemoveAgentNetworkTarget(PeripheralBase& peripheral, Agent& agent) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->RemoveAgentNetworkTarget(agent);
    }

    // ---- AgentZelvoUpdates ----
    void SendTPARealTimeUpdate(PeripheralBase& peripheral, Agent& agent) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->SendTPARealTimeUpdate(&agent);
    }

    // ---- AgentStateSync ----
    void SyncAgentState(PeripheralBase& peripheral, Agent& agent, int32_t flag) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral)) agents->SyncAgentState(agent, flag);
    }

    // ---- PendingMediaLogins ----
    void AddPendingMediaLogin(PeripheralBase& peripheral, MediaLoginBase& request) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->HashInPendingMediaLogin(request);
    }

    // ---- PeripheralAgentServices ----
    void LogoutAllAgents(Peripheral& peripheral, int32_t reasonCode) override {
        PeripheralAgents::Of(peripheral).LogoutAllAgents(reasonCode);
    }
    void SyncAgentStateTable(Peripheral& peripheral, int32_t full) override {
        PeripheralAgents::Of(peripheral).SyncAgentStateTable(full);
    }
    void FlushAgentStates(Peripheral& peripheral) override {
        PeripheralAgents::Of(peripheral).FlushAgentStates();
    }
    // One step of a Zelvo snapshot: each agent not yet published for the peripheral's current request id
    // publishes its snapshot, at most kSnapshotBudget per step → true when the budget ran out (the
    // snapshot timer runs the next step).
    bool ProcessQexSnapshot(Peripheral& peripheral) override {
        // The walk starts from the first agent at each step and keeps no position. Progress lies
        // in the agents themselves: one that was already published for this request id is passed
        // over without using up the budget.
        const std::string& requestID = peripheral.GetCurrentSnapshotRequestID();
        int32_t sent = 0;
        for (Agent* agent : PeripheralAgents::Of(peripheral).ListAgents()) {
            // With 450 agents to publish, the steps send 200, 200 and 50 and return true, true,
            // false. With exactly 400, the second step still returns true, and a third one sends
            // nothing and returns false.
            if (sent >= kSnapshotBudget) break;
            if (agent_zelvo::SnapshotRequest(*agent, requestID)) ++sent;
        }
        LNQTraceMessage("ProcessQexSnapshot: PID=%d, snapshotReqID %s, %d agent snapshot messages",
                        peripheral.GetPeripheralID(), requestID.c_str(), sent);
        return sent >= kSnapshotBudget;
    }
    // Each output pointer may be null when the caller does not want that value. When the agent is
    // unknown the result is false and the outputs keep what they held.
    bool FindAgentInstrument(int32_t skillTargetID, std::string* peripheralNumber, bool* hasInstrument,
                             std::string* instrument) override {
        Agent* agent = FindAgent(skillTargetID);
        if (agent == nullptr) return false;
        if (peripheralNumber != nullptr) *peripheralNumber = agent->GetPeripheralNumber();
        AgentInstrument* held = agent->GetInstrument();
        // An instrument object without a string counts as no instrument: the flag becomes false
        // and the text empty, which also keeps a null pointer from being assigned to the
        // std::string.
        const bool named = held != nullptr && held->GetInstrumentString() != nullptr;
        if (hasInstrument != nullptr) *hasInstrument = named;
        if (instrument != nullptr) *instrument = named ? held->GetInstrumentString() : "";
        return true;
    }
    void ResetVoiceDomains(Peripheral& peripheral, int32_t flag) override {
        PeripheralAgents::Of(peripheral).ResetVoiceDomains(flag);
    }
    // Reads the part's slot directly instead of calling Of, so a peripheral that has no part yet
    // does not get one just to process an empty queue.
    void ProcessQueuedAgentAttributeSGAssignment(Peripheral& peripheral) override {
        if (PeripheralAgents* agents = peripheral.GetAgentsPart().Get())
            agents->ProcessQueuedAgentAttributeSGAssignment();
    }
    // Here too the slot is read directly: Of would create and register a new part for a peripheral
    // that is only being emptied.
    void DeleteAllAgents(Peripheral& peripheral) override {
        if (PeripheralAgents* agents = peripheral.GetAgentsPart().Get()) agents->DeleteAllAgents();
    }

    // ---- PeripheralAgentCounts: the logged-on agents of the MRD's statistics, the login-limit counters ----
    void AddMRDLoggedOn(PeripheralBase& peripheral, int32_t mrdID, int32_t delta) override {
        // The element is added to the statistics of one MRD of the peripheral. The delta is
        // signed, so a logout is counted with a negative value.
        if (auto* p = dynamic_cast<Peripheral*>(&peripheral))
            GetPeripheralPerformServices().AddToElement(*p, mrdID, kPeripheralAgentsLoggedOn, delta);
    }
    void UpdateLoggedInAgents(PeripheralBase& peripheral, int32_t delta, Agent& agent,
                              MRDListEntry& entry) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->UpdateLoggedOnAgentsCount(delta, &agent, &entry);
    }
    void AddNonDefaultLogins(PeripheralBase& peripheral, int32_t delta) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->UpdateAgentQueuePairCount(delta);
    }
};

// The setters keep the address of this object, so it has static storage duration. With no fields,
// it can serve calls for different peripherals without mixing them up.
Providers g_Providers;

// The agent-status notification the peripheral sends its QTF: private-data code 29 (an agent with a CTI
// client) or 21, each with the agent's skill target id.
class QtfAgentStatus : public AgentQTFStatus {
  public:
    // Only kAgentStatusEx selects the extended notification. Other codes, whatever their value,
    // fall through to the plain one.
    void SendAgentStatus(PeripheralBase& base, Agent& agent, int32_t code) override {
        auto* peripheral = dynamic_cast<Peripheral*>(&base);
        if (peripheral == nullptr) return;
        if (code == qtf_notify::kAgentStatusEx)
            peripheral->NotifyQTFAboutAgentStatusEx(agent.GetSkillTargetID());
        else
            peripheral->NotifyQTFAboutAgentStatus(agent.GetSkillTargetID());
    }
};

QtfAgentStatus g_QtfAgentStatus;

// A Zelvo snapshot request reaches the peripheral: it keeps the request id and walks its agents on its
// snapshot timer.
class PeripheralSnapshotTrigger : public PeripheralSnapshot {
  public:
    // Only starts the snapshot. The agents are published later, in steps, by ProcessQexSnapshot
    // above.
    void PublishSnapshot(PeripheralBase& base, const std::string& requestId) override {
        if (auto* peripheral = dynamic_cast<Peripheral*>(&base)) peripheral->TriggerQexSnapshot(requestId);
    }
};

PeripheralSnapshotTrigger g_PeripheralSnapshot;

}  // namespace

namespace peripheral_agents {

// The same object is passed to seven setters, and each time the compiler converts its address to
// the base class that the setter expects. A new interface therefore needs three changes: a base of
// Providers, a setter call here and a reset in UninstallPeripheralAgents.
void InstallPeripheralAgents() {
    InstallPeripheralAgentsPart();
    SetPeripheralAgentTables(&g_Providers);
    SetAgentStateRecords(&g_Providers);
    SetAgentZelvoUpdates(&g_Providers);
    SetAgentStateSync(&g_Providers);
    SetPendingMediaLogins(&g_Providers);
    SetPeripheralAgentServices(&g_Providers);
    SetPeripheralAgentCounts(&g_Providers);
    SetAgentQTFStatus(&g_QtfAgentStatus);
    SetPeripheralSnapshot(&g_PeripheralSnapshot);
    AddAgentLimitEventTexts();
    AddRTAgentGroupEventTexts();
    InstallAgentConfiguration();
    agent_team_config::InstallAgentTeamTables();
}

// Resets the nine interfaces set above and undoes the configuration and team tables. There is no
// call here for the part class or the event texts, so installing again has to cope with those
// being present already.
void UninstallPeripheralAgents() {
    SetPeripheralAgentTables(nullptr);
    SetAgentStateRecords(nullptr);
    SetAgentZelvoUpdates(nullptr);
    SetAgentStateSync(nullptr);
    SetPendingMediaLogins(nullptr);
    SetPeripheralAgentServices(nullptr);
    SetPeripheralAgentCounts(nullptr);
    SetAgentQTFStatus(nullptr);
    SetPeripheralSnapshot(nullptr);
    UninstallAgentConfiguration();
    agent_team_config::UninstallAgentTeamTables();
}

}  // namespace peripheral_agents
