/*
 * Applies one agent configuration record to a peripheral's agent tables, then reports the result
 * to the CTI servers and the QTF. The record's operation picks the path: an add files or converts
 * an agent, a delete removes it or keeps it under a temporary id, and an update branches on who
 * bears the record's number. Agents are found by number and by skill target id, so an agent is
 * taken out of the tables before its id changes and filed again afterwards. An id passes to
 * another agent only after its previous holder has been renumbered or removed. A second, separate
 * part builds the default skill groups that start an agent's list.
 */
#include "flavour/tdm/agent_config/tdm_agent_config.h"

#include <cstdint>
#include <string>

#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_update.h"
#include "config/qtf_config/qtf_config_entries.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/agent_table/tdm_agent_state_table.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/agent_config.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/state/agent_zelvo.h"
#include "model/multichannel/media_domains.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace tdm_agent_config {

namespace {

namespace as = agent_state;

// Goes out as the item type of the CTI update, after the operation; the test's expected bytes show
// it as the third 32-bit word.
constexpr int32_t kCtiItemAgent = 5;
constexpr int32_t kLogoutReasonConfiguration = 27;

// How an update ended: applied, refused (the CTI clients still hear it, the QTF does not), or dropped
// without a word to anyone.
enum class Outcome { kApplied, kRefused, kUnannounced };

// Gates only the trace lines for added, updated and removed agents; no table change depends on it.
bool TraceAgentTables() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

// A missing controller block counts as no servers, so callers need no null check of their own.
bool CtiServersConfigured() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetNumCTIServers() > 0;
}

void TraceUpdated(const char* number, int32_t peripheralID) {
    if (TraceAgentTables())
        LNQTraceMessage("Agent %s UPDATED for Peripheral %d configuration.", number, peripheralID);
}

// The agent's state event for the peripheral's current snapshot request, published while the agent is
// marked as turned from temporary into configured; its old id is cleared once it has been published.
void PublishConfiguredToZelvo(PeripheralAgents& agents, Agent& agent) {
    Peripheral* peripheral = agents.GetPeripheral();
    // The mark has to surround the event request, because a publisher reads it from the agent at
    // that moment; the test sees it set in the event and clear afterwards.
    agent.SetZelvoConfigMark(Agent::kZelvoMarkConfigured, true);
    // Without a peripheral the agent's own snapshot request id stands in.
    agent_zelvo::StateEventRequest(agent, peripheral != nullptr ? peripheral->GetCurrentSnapshotRequestID()
                                                                : agent.GetCurrentSnapshotRequestID());
    agent.SetZelvoConfigMark(Agent::kZelvoMarkConfigured, false);
    agent.SetOldSkillTargetID(0);
}

// A logged-in agent leaves the tables under a new temporary id.
void RenumberAsTemporary(PeripheralAgents& agents, Agent& agent) {
    // Taken out while it still bears the id it was filed under. It is not filed again here:
    // ReplaceConfiguredAgent does that once the skill groups are cleaned up.
    agents.HashOutAgent(agent);
    agent.SetSkillTargetID(agents.GetNewDynamicAgentID());
    agent.SetConfigured(false);
    agent_cti::RefreshAllMRDs(agent);
}

// An update of the number a temporary agent bears: it becomes the configured agent of the record's id, and
// the configured agent that held the id is replaced.
Outcome UpdateTemporaryAgent(PeripheralAgents& agents, Agent& temporary, const AgentConfig& record,
                             int32_t peripheralID) {
    const char* number = record.PeripheralNumber.c_str();
    // A negative id is never looked up, so a record with id -1 ends as an update of an unknown
    // agent and cannot hit a temporary agent by chance.
    Agent* old = record.SkillTargetID >= 0 ? agents.FindAgentBySkillTargetID(record.SkillTargetID) : nullptr;
    if (old == nullptr || old == &temporary) {
        LNQ::ReportEventI1S1(PeripheralAgents::kEventUpdateUnknownAgent, 0, 0, peripheralID, number);
        return Outcome::kRefused;
    }
    // The configured agent's voice entry is checked before anything changes, so that no agent is ever
    // left out of the tables.
    MRDListEntry* voice = old->GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::ConfigureAgentTable - MRD not found for the domain ID %d Agent(%s-%s)",
                        kVoiceMRD, old->GetPeripheralNumber().c_str(), old->GetExtension().c_str());
        return Outcome::kRefused;
    }
    // Zelvo clients hear which temporary id the configured agent replaces.
    temporary.SetOldSkillTargetID(temporary.GetSkillTargetID());
    // Must come before the id changes below, or the tables would still file the agent under its
    // temporary id.
    agents.HashOutAgent(temporary);
    agents.QueueAgentCommandRecord(temporary);
    temporary.SetSkillTargetID(record.SkillTargetID);
    agent_cti::RefreshAllMRDs(temporary);
    agents.QueueAgentCommandRecord(*old);
    // A logged-in holder gives up the id here. With old at 5001 and the temporary agent at -1000,
    // old takes a fresh negative id and the temporary agent can then be filed as 5001.
    if (voice->GetState() != as::LOGOUT) RenumberAsTemporary(agents, *old);
    agents.MoveTaskData(temporary, *old);
    // Has to precede the HashInAgent below: a logged-out holder keeps the id until this call
    // removes it. After that, neither old nor voice may be used on the logged-out path.
    ReplaceConfiguredAgent(agents, *old, *voice);
    temporary.SetConfiguration(record, true);
    agents.HashInAgent(temporary);
    agents.SyncAgentState(temporary, 1);
    agents.QueueAgentForZelvoUpdate(temporary);
    // Comes after the configuration is set and the agent is filed, so the event carries the
    // record's id together with the old temporary one.
    PublishConfiguredToZelvo(agents, temporary);
    agent_cti::RefreshAllMRDs(temporary);
    TraceUpdated(number, peripheralID);
    return Outcome::kApplied;
}

// An update of a number no agent bears: a new agent of the number takes the configuration of the record's
// id, and the configured agent that held the id is replaced.
Outcome UpdateRenamedAgent(PeripheralAgents& agents, const AgentConfig& record, int32_t peripheralID) {
    const char* number = record.PeripheralNumber.c_str();
    // As for a temporary agent, a negative id is treated as unknown without a lookup.
    Agent* old = record.SkillTargetID >= 0 ? agents.FindAgentBySkillTargetID(record.SkillTargetID) : nullptr;
    if (old == nullptr) {
        LNQ::ReportEventI1S1(PeripheralAgents::kEventUpdateUnknownAgent, 0, 0, peripheralID, number);
        return Outcome::kRefused;
    }
    agents.QueueAgentCommandRecord(*old);
    MRDListEntry* voice = old->GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::ConfigureAgentTable - MRD not found for the domain ID %d Agent(%s-%s)",
                        kVoiceMRD, old->GetPeripheralNumber().c_str(), old->GetExtension().c_str());
        return Outcome::kRefused;
    }
    if (voice->GetState() != as::LOGOUT) RenumberAsTemporary(agents, *old);
    // The new agent stays out of the tables until the old one has been dealt with; HashInAgent and
    // CountCreatedAgent below then file and count it. If old was logged in, both remain and the
    // agent count rises by one.
    Agent* renewed = agents.CreateAgent(number);
    renewed->SetSkillTargetID(record.SkillTargetID);
    agent_cti::RefreshAllMRDs(*renewed);
    agents.MoveTaskData(*renewed, *old);
    ReplaceConfiguredAgent(agents, *old, *voice);
    renewed->SetConfiguration(record, true);
    agents.HashInAgent(*renewed);
    agents.CountCreatedAgent();
    agents.SyncAgentState(*renewed, 1);
    agent_cti::RefreshAllMRDs(*renewed);
    TraceUpdated(number, peripheralID);
    return Outcome::kApplied;
}

// Chooses by the current bearer of the number. For a record of 5001 and "1001": no bearer means a
// rename, bearer 5001 simply takes the new values, a bearer with another non-negative id stops the
// update, and a bearer with a negative id is a temporary agent to be promoted.
Outcome Update(PeripheralAgents& agents, const AgentConfig& record, int32_t peripheralID) {
    Agent* current = agents.FindAgentByPeripheralNumber(record.PeripheralNumber.c_str());
    if (current == nullptr) return UpdateRenamedAgent(agents, record, peripheralID);
    if (current->GetSkillTargetID() == record.SkillTargetID) {
        current->SetConfiguration(record, true);
        TraceUpdated(record.PeripheralNumber.c_str(), peripheralID);
        return Outcome::kApplied;
    }
    // Temporary ids are negative, so an id of 0 or more marks a configured agent. If 5001 bears
    // "2000" and the record names 5009 for it, nothing changes.
    if (current->GetSkillTargetID() >= 0) {
        QVOTraceMessage(FAIL_MESSAGE, "Peripheral::ConfigureAgentTable - invalid temp agent %ld on PID:%ld!",
                        static_cast<long>(current->GetSkillTargetID()), static_cast<long>(peripheralID));
        return Outcome::kUnannounced;
    }
    return UpdateTemporaryAgent(agents, *current, record, peripheralID);
}

}  // namespace

void ReplaceConfiguredAgent(PeripheralAgents& agents, Agent& agent, MRDListEntry& voice) {
    if (voice.GetState() == as::LOGOUT) {
        // Copied before the removal, so that the CTI notice below does not read the number from an
        // agent that has left the tables.
        const std::string number = agent.GetPeripheralNumber();
        agents.RemoveAgent(number.c_str());
        Peripheral* peripheral = agents.GetPeripheral();
        if (CtiServersConfigured() && peripheral != nullptr)
            agent_cti::RemoveCTIServerAgent(peripheral->GetPeripheralID(), number);
        return;
    }
    bool sent = false;
    // The call reports through the flag whether it sent anything; the result is not needed, as the
    // state is synchronised below in either case.
    agent.CleanupSkillGroups(nullptr, &sent);
    agents.HashInAgent(agent);
    agents.SyncAgentState(agent, 1);
    agent_cti::RefreshAllMRDs(agent);
}

// In the switch, a break leads on to the CTI and QTF reports, while a return ends the operation
// with neither.
void ConfigureAgentTable(PeripheralAgents& agents, const AgentConfig& record, bool informCTI) {
    Peripheral* peripheral = agents.GetPeripheral();
    if (peripheral == nullptr) return;
    const int32_t peripheralID = peripheral->GetPeripheralID();
    const char* number = record.PeripheralNumber.c_str();
    Agent* current = agents.FindAgentByPeripheralNumber(number);
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    bool refused = false;
    bool keptTemporary = false;
    // The id the QTF is told; it differs from the record's only when a deleted agent is kept under
    // a temporary id.
    int32_t qtfSkillTargetID = record.SkillTargetID;
    switch (record.UpdateType) {
        case 1: {
            // Runs before the agent is looked at, so the skill target is filed for a converted
            // temporary agent as well as for a new one.
            if (block != nullptr) KQConfigTables(*block).AddSkillTarget(record.SkillTargetID, peripheral);
            // The number is already in use, so its agent is converted instead of a second one
            // being added.
            if (current != nullptr) {
                agents.ConvertTempAgentToConfiguredAgent(*current, record);
                break;
            }
            // The agent is first added with id -1, so it is taken out, given the record's
            // configuration and filed again under the real id.
            if (Agent* agent = agents.AddAgent(number, -1, true)) {
                agents.HashOutAgent(*agent);
                agent->SetConfiguration(record, true);
                agents.HashInAgent(*agent);
            }
            // Looking the number up again also catches an AddAgent that returned null; the
            // operation then ends without any report.
            Agent* added = agents.FindAgentByPeripheralNumber(number);
            if (added == nullptr) {
                QVOTraceMessage(FAIL_CONFIG,
                                "Peripheral::ConfigureAgentTable - Agent %s not found on PID:%d!", number,
                                peripheralID);
                return;
            }
            if (peripheral->GetConfigured() != 0) agents.QueueAgentForZelvoUpdate(*added);
            if (TraceAgentTables())
                LNQTraceMessage("Agent %s ADDED to Peripheral %d configuration.", number, peripheralID);
            break;
        }
        case 2: {
            // The skill target goes even when no agent bears the number.
            if (block != nullptr) KQConfigTables(*block).RemoveSkillTarget(record.SkillTargetID);
            if (current == nullptr) {
                LNQ::ReportEventI1S1(PeripheralAgents::kEventDeleteUnknownAgent, 0, 0, peripheralID, number);
                refused = true;
                break;
            }
            // Logging out of the other MRDs first leaves voice alone to decide whether the agent
            // is removed or kept.
            agents.LogAgentOutOfNonVoiceMRDs(*current, kLogoutReasonConfiguration, 0);
            if (agent_states::ComputeOverallAgentStateInMRD(*current, kVoiceMRD) == as::LOGOUT) {
                agents.RemoveAgent(number);
                if (CtiServersConfigured())
                    agent_cti::RemoveCTIServerAgent(peripheralID, record.PeripheralNumber);
            } else {
                // Still logged in on voice: it stays as a temporary agent, and its delayed READY report,
                // made for the configured agent, goes.
                agents.HashOutAgent(*current);
                agents.QueueAgentCommandRecord(*current);
                current->SetSkillTargetID(agents.GetNewDynamicAgentID());
                current->SetConfigured(false);
                tdm_agent_table::RemovePendingAgentStateUpdate(*peripheral, *current);
                agents.SyncAgentState(*current, 1);
                agents.HashInAgent(*current);
                agent_cti::RefreshAllMRDs(*current);
                keptTemporary = true;
                qtfSkillTargetID = current->GetSkillTargetID();
            }
            if (TraceAgentTables())
                LNQTraceMessage("Agent %s REMOVED from Peripheral %d configuration.", number, peripheralID);
            break;
        }
        case 3: {
            const Outcome outcome = Update(agents, record, peripheralID);
            if (outcome == Outcome::kUnannounced) return;
            refused = outcome == Outcome::kRefused;
            break;
        }
        default:
            // An operation outside 1 to 3 changes no agent but counts as refused, so the CTI
            // servers can still hear of it.
            LNQ::ReportEventI2(PeripheralAgents::kEventBadAgentOperation, 0, 0, record.UpdateType,
                               peripheralID);
            refused = true;
            break;
    }
    // Refused records are sent too, with the operation as received: deleting unknown agent 5003
    // reaches the CTI servers but stops before the QTF.
    if (informCTI)
        cti_config_update::SendToEveryCTIServer(record.UpdateType, kCtiItemAgent,
                                                agents.BuildCTIAgentRecord(record, true));
    if (refused || peripheral->GetState() == QTF_NULL || record.IsNVPeripheralNumber()) return;
    qtf_config::AgentSkillGroupMemberEntry entry = agents.BuildQTFAgentEntry(record, qtfSkillTargetID);
    // Overwrites what the record supplied: in the test a record with 1 and 2 in these fields
    // reaches the QTF with 0 in both.
    entry.m_SSOEnabled = 0;
    entry.m_VerificationStatus = 0;
    // A kept agent still exists for the QTF, so its delete is sent as update 3. Deleting logged-in
    // 5001 tells the CTI servers of a delete, and the QTF of an update for -1000.
    qtf_config::ConfigMessage message(peripheralID, keptTemporary ? 3 : record.UpdateType,
                                      qtf_config::kEntryAgentSkillGroupMember);
    // By now the tables have changed and the CTI servers may have been told; a failure here drops
    // only the QTF message.
    if (!qtf_config::AppendEntry(message, entry)) {
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::ConfigureAgentTable - AgentSkillGroupMemberEntry VString encoding failed!");
        return;
    }
    peripheral->SendQTFMessage(qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
}

// The first match in list order wins. Any nonzero default flag counts, including the -1 used in
// the test.
int32_t DefaultSkillGroupOf(PeripheralAgents& agents, int32_t mrdID) {
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    for (AgentGroupPerform* group : agents.ListAgentGroupPerforms())
        if (statistics.GetMRDomainID(*group) == mrdID && statistics.IsDefaultEntry(*group) != 0)
            return statistics.GetSkillTargetID(*group);
    return -1;
}

// With MRDs 1 to 4 in the table, 1 being voice, and defaults 7001 for MRD 2 and 7003 for MRD 3,
// the record gains 7001 and then 7003. Without agent tables or a controller block it is left
// unchanged.
void AddDefaultSkillGroupsOfOtherMRDs(PeripheralBase& peripheral, AgentConfig& record) {
    PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (agents == nullptr || block == nullptr) return;
    BucketTable& table = block->GetMRDomainTable();
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        const ObjectList& bucket = table.GetBucket(i);
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e)) {
            const int32_t mrdID = static_cast<MediaRoutingDomain*>(e)->GetMRDomainID();
            if (mrdID == kVoiceMRD) continue;
            const int32_t id = DefaultSkillGroupOf(*agents, mrdID);
            if (id != -1) record.AddSkillGroup(id);
        }
    }
}

}  // namespace tdm_agent_config
