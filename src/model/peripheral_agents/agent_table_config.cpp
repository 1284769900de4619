// PeripheralAgents: the central controller's agent configuration applied to the peripheral's agent
// tables, reconciled with the temporary agents the QTF reported, and passed on to the CTI clients and the
// QTF; the handler of the agent table and the agent model's view of its peripheral (AgentConfigPeripheral);
// the agents' kinds of the QTF's configuration download (3 and 23).
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config/decoders/config_events.h"
#include "config/decoders/config_rows.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_update.h"
#include "config/qtf_config/qtf_config_entries.h"
#include "config/table_catalogue.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/agent_config.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral_agents/agent_configuration_form.h"
#include "model/peripheral_agents/agent_team.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"

namespace {

// Each configured membership of the agent's MRD entries, entry by entry; `visit` (entry, membership) returns
// false to go on with the next entry.
template <typename Visit>
void ForEachConfiguredMembership(const Agent& agent, Visit visit) {
    // The count covers slots, and a slot can be empty, so a null entry is passed over and not
    // taken for the end of the list.
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        for (int32_t j = 0; j < entry->GetNumSkillGroups(); ++j) {
            const AgentSkillGroup* membership = entry->GetSkillGroup(j);
            if (membership == nullptr || !membership->IsSkillGroupMemberConfigured()) continue;
            if (!visit(*entry, *membership)) break;
        }
    }
}

namespace as = agent_state;

// The item kind that goes with an agent record to the CTI servers.
constexpr int32_t kCtiItemAgent = 5;
// The reason given when deleting an agent's configuration logs it out of its non-voice MRDs.
constexpr int32_t kLogoutReasonConfiguration = 27;

// Bit 0x80 of the trace mask switches the traces of applied changes. The failure traces and events
// below do not depend on it.
bool TraceAgentTables() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

// A control block that does not exist yet counts as no CTI servers, so callers need no null check
// of their own.
bool CtiServersConfigured() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetNumCTIServers() > 0;
}

// Appends four bytes. The position is kept as an offset because resize can move the storage. A
// negative value goes out as its two's complement, so -1 becomes FF FF FF FF.
void PutWord(std::vector<uint8_t>& out, int32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    platform::StoreU32(out.data() + at, static_cast<uint32_t>(value));
}

// Appends two bytes and keeps the low 16 bits of the value, so 65537 would go out as 1.
void PutHalf(std::vector<uint8_t>& out, int32_t value) {
    const size_t at = out.size();
    out.resize(at + 2);
    platform::StoreU16(out.data() + at, static_cast<uint16_t>(value));
}

// The placeholders follow the argument order of the LNQ report calls: for kEventDeleteUnknownAgent
// %1 is the peripheral id and %2 the agent's number. A changed text must keep that order.
const platform::MessageText kAgentConfigEventTexts[] = {
    {AgentConfig::kEventBadIDOption,
     "Agent %1 of peripheral %2: the /ID option of its configuration parameter \"%3\" cannot be applied."},
    {PeripheralAgents::kEventTempAgentConverted,
     "Peripheral %1: the temporary agent %2 is now the configured agent of that number."},
    {PeripheralAgents::kEventDeleteUnknownAgent, "Peripheral %1: agent %2 to be deleted is not configured."},
    {PeripheralAgents::kEventUpdateUnknownAgent, "Peripheral %1: agent %2 to be updated is not configured."},
    {PeripheralAgents::kEventBadAgentOperation, "Invalid agent configuration operation %1 on peripheral %2."},
};

}  // namespace

// ---- the records sent to the CTI clients and the QTF ----

std::vector<uint8_t> PeripheralAgents::BuildCTIAgentRecord(const AgentConfig& record) const {
    // The full form, which ConfigureAgentTableCommonForm sends to the CTI servers.
    return BuildCTIAgentRecord(record, false);
}

// Lays the record out as ten words, four halves and nine strings, followed by the skill group ids,
// the MRD states and the services. The counts of the three lists stand in the fixed part at the
// front, so each count must match what is appended later.
std::vector<uint8_t> PeripheralAgents::BuildCTIAgentRecord(const AgentConfig& record, bool plain) const {
    // The live agent supplies the MRD states and the terminal name, which the configuration record
    // lacks. After a delete that removed the agent this is null, and the record goes out with no
    // MRDs and an empty terminal.
    const Agent* agent = FindAgentByPeripheralNumber(record.PeripheralNumber.c_str());
    // The MRDs whose entry has a configured membership of a voice or a known non-default skill group.
    std::map<int32_t, int32_t> mrdStates;
    if (agent != nullptr && m_Peripheral != nullptr) {
        AgentGroupStatistics& statistics = GetAgentGroupStatistics();
        ForEachConfiguredMembership(
            *agent, [&](const MRDListEntry& entry, const AgentSkillGroup& membership) {
                // A voice membership counts without a look at its group. For other MRDs the group
                // must be known and must not be the default one, so an agent that has just the
                // default group of an MRD does not list that MRD.
                bool counts = membership.GetMRDomainID() == kVoiceMRD;
                if (!counts) {
                    AgentGroupPerform* group = FindAgentGroupPerformByPeripheralNumber(
                        const_cast<AgentSkillGroup&>(membership).GetSkillGroupPeripheralNumber(1));
                    counts = group != nullptr && statistics.IsDefaultEntry(*group) == 0;
                }
                // The map is filled before anything is written because its size is part of the
                // fixed front. It also puts the MRDs in ascending order of id.
                if (counts) mrdStates[entry.GetMRDomainID()] = entry.GetState();
                // One counting membership settles the entry, so the visit moves on to the next
                // MRD.
                return !counts;
            });
    }
    const std::vector<int32_t>& services = record.Services;
    std::vector<uint8_t> out;
    for (int32_t value :
         {record.SkillTargetID, record.AgentDeskSettingsID, record.GetNumSkillGroups(),
          static_cast<int32_t>(mrdStates.size()), record.TempAgent, record.Supervisor, record.LoginDisabled,
          record.UserDeletable, record.PeripheralID, record.DepartmentID})
        PutWord(out, value);
    // The plain entry carries neither the two configuration values nor the attribute list (its count is 0).
    PutHalf(out, plain ? 0 : record.SSOEnabled);
    PutHalf(out, plain ? 0 : record.VerificationStatus);
    // This count must agree with the early return for plain below: a plain record says 0 and ends
    // before the services.
    PutHalf(out, plain ? 0 : static_cast<int32_t>(services.size()));
    // The fourth half fills the group up to eight bytes. With the ten words before it, the strings
    // start at byte 10 * 4 + 4 * 2 = 48.
    PutHalf(out, 0);
    // An unknown agent or a plain record still appends this string, though empty, so the number of
    // strings stays nine.
    const std::string terminal = agent != nullptr && !plain ? agent->GetTerminalName() : std::string();
    for (const std::string* text :
         {&record.ConfigParam, &record.Password, &record.PeripheralNumber, &record.EnterpriseName,
          &record.FirstName, &record.LastName, &record.LoginName, &record.Description, &terminal})
        cti_config_update::AppendFloatingString(out, *text);
    for (int32_t i = 0; i < record.GetNumSkillGroups(); ++i)
        PutWord(out, record.GetSkillGroup(i).SkillTargetID);
    // Each MRD takes eight bytes: a word for the id, a half for the state and a zero half that
    // keeps the next id on a multiple of four from the start of the list.
    for (const auto& [mrdID, state] : mrdStates) {
        PutWord(out, mrdID);
        PutHalf(out, state);
        PutHalf(out, 0);
    }
    if (plain) return out;
    // Each service takes four bytes, its type and a zero half.
    for (int32_t type : services) {
        PutHalf(out, type);
        PutHalf(out, 0);
    }
    return out;
}

namespace {

// The QTF's agent entry (kind 3) of a configuration record under that skill target id, without its skill
// group list.
qtf_config::AgentSkillGroupMemberEntry QTFAgentEntryFields(const AgentConfig& record, int32_t skillTargetID) {
    qtf_config::AgentSkillGroupMemberEntry entry;
    // The id comes from the argument and not from the record, because an agent kept as temporary
    // after a delete is known to the QTF under its new id.
    entry.m_SkillTargetID = skillTargetID;
    entry.m_AgentDeskSettingsID = record.AgentDeskSettingsID;
    entry.m_TempAgent = record.TempAgent;
    entry.m_Supervisor = record.Supervisor;
    entry.m_LoginDisabled = record.LoginDisabled;
    entry.m_UserDeletable = record.UserDeletable;
    entry.m_SSOEnabled = record.SSOEnabled;
    entry.m_VerificationStatus = record.VerificationStatus;
    entry.m_DefaultSkillGroupSkillTargetID = record.DefaultSkillGroupSkillTargetID;
    entry.m_ConfigParam = record.ConfigParam;
    entry.m_Password = record.Password;
    entry.m_PeripheralNumber = record.PeripheralNumber;
    entry.m_EnterpriseName = record.EnterpriseName;
    entry.m_FirstName = record.FirstName;
    entry.m_LastName = record.LastName;
    entry.m_LoginName = record.LoginName;
    entry.m_Description = record.Description;
    entry.m_Enc2Password = record.Enc2Password;
    return entry;
}

}  // namespace

// Builds the entry for a single change from the received record. The record lists the groups of
// every MRD together, so each one is looked up to pick out the voice groups.
qtf_config::AgentSkillGroupMemberEntry PeripheralAgents::BuildQTFAgentEntry(const AgentConfig& record,
                                                                            int32_t skillTargetID) const {
    const PeripheralAgents& agents = *this;
    qtf_config::AgentSkillGroupMemberEntry entry = QTFAgentEntryFields(record, skillTargetID);
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    for (int32_t i = 0; i < record.GetNumSkillGroups(); ++i) {
        const int32_t id = record.GetSkillGroup(i).SkillTargetID;
        AgentGroupPerform* group = agents.FindAgentGroupPerformBySkillTargetID(id);
        // A group that is not in the peripheral's tables has no known MRD and is left out without
        // a trace. The rest of the entry is still sent.
        if (group != nullptr && statistics.GetMRDomainID(*group) == kVoiceMRD)
            entry.m_SkillGroupSkillTargetIDs.push_back(id);
    }
    return entry;
}

// Builds the entry for the configuration download from the live agent. The caller hands over the
// voice entry, so its memberships need no MRD test, just the test that they are configured.
qtf_config::AgentSkillGroupMemberEntry PeripheralAgents::BuildQTFAgentEntry(const Agent& agent,
                                                                            const MRDListEntry& voice) const {
    qtf_config::AgentSkillGroupMemberEntry entry =
        QTFAgentEntryFields(*agent.BuildAgentConfig(), agent.GetSkillTargetID());
    for (int32_t j = 0; j < voice.GetNumSkillGroups(); ++j) {
        const AgentSkillGroup* membership = voice.GetSkillGroup(j);
        if (membership != nullptr && membership->IsSkillGroupMemberConfigured())
            entry.m_SkillGroupSkillTargetIDs.push_back(membership->GetSkillTargetID());
    }
    return entry;
}

// Serves both the single change and the download, so that the two describe the flag in the same
// way.
qtf_config::AgentAttributeFlagConfigEntry PeripheralAgents::BuildQTFAttributeFlagEntry(
    int32_t skillTargetID, uint8_t hasAttributes) {
    qtf_config::AgentAttributeFlagConfigEntry entry;
    entry.m_SkillTargetID = skillTargetID;
    entry.m_HasAttributes = hasAttributes;
    return entry;
}

// ---- the configuration of one agent ----

void PeripheralAgents::ConfigureAgentTable(const AgentConfig& record, bool informCTI) {
    // The form object decides how the record is applied and gets this object to work on. Callers
    // go through here and not straight to ConfigureAgentTableCommonForm.
    GetAgentConfigurationForm().ConfigureAgentTable(*this, record, informCTI);
}

// Applies one record in a fixed order: first the agent tables, then the CTI servers, then the QTF.
// UpdateType 1 adds, 2 deletes and 3 updates. The messages are built after the switch because they
// read the tables as the change left them.
void PeripheralAgents::ConfigureAgentTableCommonForm(const AgentConfig& record, bool informCTI) {
    if (m_Peripheral == nullptr) return;
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    // Points into the record and not into an agent, so it stays valid after RemoveAgent.
    const char* number = record.PeripheralNumber.c_str();
    // The lookup is by number, not by id: an add may meet a temporary agent that already bears the
    // number under another id.
    Agent* current = FindAgentByPeripheralNumber(number);
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // Set by the cases that could not apply the record. It keeps the record from going to the QTF.
    bool failed = false;
    bool keptTemporary = false;
    // Replaced further down when a deleted agent stays on under a temporary id.
    int32_t qtfSkillTargetID = record.SkillTargetID;
    switch (record.UpdateType) {
        case 1: {
            if (block != nullptr) KQConfigTables(*block).AddSkillTarget(record.SkillTargetID, m_Peripheral);
            // The number is already in use, normally by a temporary agent the QTF reported. That
            // object is converted in place, so its login and state carry over.
            if (current != nullptr) {
                ConvertTempAgentToConfiguredAgent(*current, record);
                break;
            }
            // The agent enters the tables with the placeholder id -1. SetConfiguration gives it
            // the real one, so it is taken out first and put back after; otherwise it would stay
            // filed under -1.
            if (Agent* agent = AddAgent(number, -1, true)) {
                HashOutAgent(*agent);
                agent->SetConfiguration(record, true);
                HashInAgent(*agent);
            }
            // The fresh lookup also catches an AddAgent that returned null. In that case neither
            // the CTI servers nor the QTF hear of the record.
            Agent* added = FindAgentByPeripheralNumber(number);
            if (added == nullptr) {
                QVOTraceMessage(FAIL_CONFIG,
                                "Peripheral::ConfigureAgentTable - Agent %s not found on PID:%d!", number,
                                peripheralID);
                return;
            }
            if (m_Peripheral->GetConfigured() != 0) QueueAgentForZelvoUpdate(*added);
            if (TraceAgentTables())
                LNQTraceMessage("Agent %s ADDED to Peripheral %d configuration.", number, peripheralID);
            break;
        }
        case 2: {
            // The id is given up even when no agent of that number is found below.
            if (block != nullptr) KQConfigTables(*block).RemoveSkillTarget(record.SkillTargetID);
            if (current == nullptr) {
                LNQ::ReportEventI1S1(kEventDeleteUnknownAgent, 0, 0, peripheralID, number);
                failed = true;
                break;
            }
            // Non-voice MRDs are logged out first, so that the voice state alone decides whether
            // the agent can go or has to stay.
            LogAgentOutOfNonVoiceMRDs(*current, kLogoutReasonConfiguration, 0);
            // Logged out on voice, the agent is removed and the CTI servers drop it. In any other
            // voice state the object is kept, because the agent is still logged in at the QTF.
            if (agent_states::ComputeOverallAgentStateInMRD(*current, kVoiceMRD) == as::LOGOUT) {
                RemoveAgent(number);
                if (CtiServersConfigured())
                    agent_cti::RemoveCTIServerAgent(peripheralID, record.PeripheralNumber);
            } else {
                // Still logged in on voice: it stays as a temporary agent.
                HashOutAgent(*current);
                // Queued while the agent still bears its configured id; after the next line it
                // would be filed under the temporary one.
                QueueAgentCommandRecord(*current);
                // Temporary agents have ids below 0, which is how
                // ConvertTempAgentToConfiguredAgent recognises them if the number is configured
                // again.
                current->SetSkillTargetID(GetNewDynamicAgentID());
                current->SetConfigured(false);
                SyncAgentState(*current, 1);
                HashInAgent(*current);
                agent_cti::RefreshAllMRDs(*current);
                // The QTF must keep this agent, so the delete will be sent to it as an update that
                // carries the temporary id.
                keptTemporary = true;
                qtfSkillTargetID = current->GetSkillTargetID();
            }
            if (TraceAgentTables())
                LNQTraceMessage("Agent %s REMOVED from Peripheral %d configuration.", number, peripheralID);
            break;
        }
        case 3:
            failed = !UpdateConfiguredAgent(record);
            break;
        default:
            // An unknown operation changes no table and is not passed to the QTF.
            LNQ::ReportEventI2(kEventBadAgentOperation, 0, 0, record.UpdateType, peripheralID);
            failed = true;
            break;
    }
    // The CTI servers get the operation as received, so a delete stays a delete for them even when
    // the agent lives on as temporary.
    if (informCTI)
        cti_config_update::SendToEveryCTIServer(record.UpdateType, kCtiItemAgent,
                                                BuildCTIAgentRecord(record));
    // Nothing goes to the QTF if the change failed, the peripheral is in state QTF_NULL, the
    // number is an NV one or the record does not ask for it. WriteQTFAgents builds the download
    // from the same tables, so changes held back by the state are included there.
    if (failed || m_Peripheral->GetState() == QTF_NULL || record.IsNVPeripheralNumber() ||
        record.SendToQTF != 1)
        return;
    // For example, deleting an agent that is still logged in on voice sends operation 3 with its
    // new negative id, while deleting a logged-out one sends operation 2 with the record's id.
    qtf_config::ConfigMessage message(peripheralID, keptTemporary ? 3 : record.UpdateType,
                                      qtf_config::kEntryAgentSkillGroupMember);
    // A failure here drops just the QTF message; the tables and the CTI servers already have the
    // change.
    if (!qtf_config::AppendEntry(message, BuildQTFAgentEntry(record, qtfSkillTargetID))) {
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::ConfigureAgentTable - AgentSkillGroupMemberEntry VString encoding failed!");
        return;
    }
    m_Peripheral->SendQTFMessage(qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
}

// Finds which agent the update means. If the number and id belong to one agent, it is updated in
// place. If the number is free, the agent was renamed and gets a new object. If a temporary agent
// bears the number, that one becomes the configured agent. In the last two cases the old object
// hands over its non-voice work and is retired. Returns false, with the id left where it was, if
// the id is unknown or has no voice entry.
bool PeripheralAgents::UpdateConfiguredAgent(const AgentConfig& record) {
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    const char* number = record.PeripheralNumber.c_str();
    Agent* current = FindAgentByPeripheralNumber(number);
    // The number now belongs to another configured agent: that one is renamed out of the way first.
    while (current != nullptr && current->GetSkillTargetID() >= 0 &&
           current->GetSkillTargetID() != record.SkillTargetID) {
        std::string renamed;
        // Tries suffixes until one is free: 1001 becomes 1001.config_error.0, or
        // 1001.config_error.1 if that is taken as well.
        for (int32_t i = 0;; ++i) {
            renamed = record.PeripheralNumber + ".config_error." + std::to_string(i);
            if (FindAgentByPeripheralNumber(renamed.c_str()) == nullptr) break;
        }
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::ConfigureAgentTable - invalid temp agent %ld on PID:%ld!  Changing "
                        "PeripheralNumber from [%s] to [%s]",
                        static_cast<long>(current->GetSkillTargetID()), static_cast<long>(peripheralID),
                        number, renamed.c_str());
        // The number is a key of the tables, so the agent has to be out of them while it changes.
        HashOutAgent(*current);
        current->SetPeripheralNumber(renamed.c_str());
        HashInAgent(*current);
        // Looked up again because another agent may bear the same number. The loop ends when the
        // number is free, held by a temporary agent or held by the agent the record means.
        current = FindAgentByPeripheralNumber(number);
    }
    // Number and id both stay the same here, so the agent can be reconfigured without leaving the
    // tables.
    if (current != nullptr && current->GetSkillTargetID() == record.SkillTargetID) {
        current->SetConfiguration(record, true);
        TraceUpdated(number);
        return true;
    }
    // The number did not lead to the agent, so the id has to. A negative id is refused because it
    // could match a temporary agent.
    Agent* old = FindAgentBySkillTargetID(record.SkillTargetID);
    if (old == nullptr || record.SkillTargetID < 0) {
        LNQ::ReportEventI1S1(kEventUpdateUnknownAgent, 0, 0, peripheralID, number);
        return false;
    }
    // The configured agent's voice entry is checked before anything changes, so that no agent is ever
    // left out of the tables.
    MRDListEntry* voice = old->GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::ConfigureAgentTable - MRD not found for the domain ID %d Agent(%s-%s)",
                        kVoiceMRD, old->GetPeripheralNumber().c_str(), old->GetExtension().c_str());
        return false;
    }
    // Either the temporary agent that holds the number or null, which means a new object is
    // needed.
    Agent* renewed = current;
    // Remembered now because renewed is filled in below, and the team is handed on just for a new
    // object.
    const bool replaced = renewed == nullptr;
    if (renewed != nullptr) {
        // The temporary agent that bears the number becomes the configured agent.
        HashOutAgent(*renewed);
        // Queued under the temporary id, before the agent takes over the configured one.
        QueueAgentCommandRecord(*renewed);
        // For a moment two agents bear this id. That does no harm to the tables because this one
        // stays out of them until the old agent has given the id up.
        renewed->SetSkillTargetID(record.SkillTargetID);
        agent_cti::RefreshAllMRDs(*renewed);
    }
    QueueAgentCommandRecord(*old);
    HashOutAgent(*old);
    // Still logged in on voice, the old agent goes on as a temporary agent with a new id. Logged
    // out, it gets -1, as it is about to be removed.
    old->SetSkillTargetID(voice->GetState() != as::LOGOUT ? GetNewDynamicAgentID() : -1);
    old->SetConfigured(false);
    if (voice->GetState() != as::LOGOUT) agent_cti::RefreshAllMRDs(*old);
    // Read now because RetireReplacedAgent may remove the old agent.
    const int32_t team = old->GetAgentTeamID();
    if (renewed == nullptr) {
        // Renamed: a new agent object takes the configuration under the new number.
        renewed = CreateAgent(number);
        renewed->SetSkillTargetID(record.SkillTargetID);
        agent_cti::RefreshAllMRDs(*renewed);
        // CreateAgent is used here in place of AddAgent, so the count is raised by hand.
        ++m_NumAgents;
    }
    // Has to come before the old agent is retired, or its non-voice entries would go with it. It
    // also comes before SetConfiguration, so that the new groups are applied to the entries taken
    // over.
    MoveTaskData(*renewed, *old);
    HashInAgent(*old);  // RetireReplacedAgent removes it from here when it is logged out
    // Neither old nor voice may be used after this call, since a logged-out agent is removed in
    // it.
    RetireReplacedAgent(*old, *voice);
    renewed->SetConfiguration(record, true);
    // A new agent object takes the old one's place in its team.
    if (replaced)
        if (AgentTeam* joined = FindAgentTeam(team)) joined->AddAgent(renewed);
    // Entered into the tables once number, id and configuration are final. The state is reported
    // after that.
    HashInAgent(*renewed);
    SyncAgentState(*renewed, 1);
    agent_cti::RefreshAllMRDs(*renewed);
    TraceUpdated(number);
    return true;
}

void PeripheralAgents::TraceUpdated(const char* number) const {
    if (TraceAgentTables())
        LNQTraceMessage("Agent %s UPDATED for Peripheral %d configuration.", number,
                        m_Peripheral->GetPeripheralID());
}

// Turns a temporary agent into the configured one without replacing the object, so its MRD entries
// and tasks stay. An agent whose id is 0 or higher is already configured and is left as it is.
void PeripheralAgents::ConvertTempAgentToConfiguredAgent(Agent& agent, const AgentConfig& record) {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    if (agent.GetSkillTargetID() >= 0) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::ConvertTempAgentToConfiguredAgent - invalid temp agent %s on PID:%d!",
                        agent.GetPeripheralNumber().c_str(), peripheralID);
        return;
    }
    // The id is a key of the tables, so the agent leaves them before it changes and returns after.
    // The command record is queued in between, while the temporary id still holds.
    HashOutAgent(agent);
    QueueAgentCommandRecord(agent);
    agent.SetSkillTargetID(record.SkillTargetID);
    agent.SetConfiguration(record, true);
    HashInAgent(agent);
    SyncAgentState(agent, 1);
    agent_cti::RefreshAllMRDs(agent);
    LNQ::ReportEventI1S1(kEventTempAgentConverted, 0, 0, peripheralID, agent.GetPeripheralNumber().c_str());
}

// Hands the old agent's non-voice MRD entries, with their tasks, to the new agent. The voice entry
// stays behind, because a voice login belongs to the number the old agent bears.
void PeripheralAgents::MoveTaskData(Agent& newAgent, Agent& oldAgent) {
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    // The new agent's non-voice entries are about to be deleted, so they must hold no tasks. A
    // single one that does stops the whole move before anything has changed.
    for (int32_t slot = 0; slot < newAgent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = newAgent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr || entry->GetMRDomainID() == kVoiceMRD || entry->GetNumTasks() == 0) continue;
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::MoveTaskData - invalid NumTasks %d on agent %s on MRD %d on PID:%d!",
                        entry->GetNumTasks(), newAgent.GetPeripheralNumber().c_str(), entry->GetMRDomainID(),
                        peripheralID);
        return;
    }
    bool oldVoiceTasks = false;
    bool movedTasks = false;
    for (int32_t slot = 0; slot < oldAgent.GetNumMRDListEntries(); ++slot) {
        MRDListEntry* entry = oldAgent.GetMRDListEntryByIndex(slot);
        if (entry == nullptr) continue;
        if (entry->GetMRDomainID() == kVoiceMRD) {
            // Remembered for the interruption data below, which must stay with the old agent in
            // part if it still has voice tasks.
            oldVoiceTasks = entry->GetNumTasks() > 0;
            continue;
        }
        // The new agent's own (empty) entry of that MRD gives way to the old agent's.
        newAgent.DeleteMRDListEntry(entry->GetMRDomainID());
        // The slot is emptied before the new agent adopts the entry, so that the entry never has
        // two owners.
        oldAgent.ClearMRDListSlot(slot);
        newAgent.AdoptMRDListEntry(entry);
        movedTasks = movedTasks || entry->GetNumTasks() > 0;
    }
    // The non-interruptible state follows the tasks. If no task moved, both agents keep what they
    // had.
    if (movedTasks && oldAgent.IsWorkingOnNonInterruptibleTask()) {
        newAgent.SetWorkingOnNonInterruptibleTask(true);
        newAgent.SetInterruptingInvokeID(oldAgent.GetInterruptingInvokeID());
        // Without voice tasks the old agent has no work left, so the whole state moves. If the
        // interrupting MRD was 7, the new agent gets 7 and the old one is cleared to -1.
        if (!oldVoiceTasks) {
            newAgent.SetInterruptingMRDomainID(oldAgent.GetInterruptingMRDomainID());
            oldAgent.SetWorkingOnNonInterruptibleTask(false);
            oldAgent.SetInterruptingMRDomainID(-1);
        } else if (oldAgent.GetInterruptingMRDomainID() != kVoiceMRD) {
            // The old agent still has voice tasks and keeps its flag, but the MRD it names has
            // moved away. The new agent takes that MRD and the old one points to voice. If voice
            // was the interrupting MRD already, it stays so on the old agent.
            newAgent.SetInterruptingMRDomainID(oldAgent.GetInterruptingMRDomainID());
            oldAgent.SetInterruptingMRDomainID(kVoiceMRD);
        }
    }
}

// Ends the replacement for the old object: removed if logged out on voice, otherwise kept as a
// temporary agent. It must already be back in the tables, because RemoveAgent looks it up by
// number.
void PeripheralAgents::RetireReplacedAgent(Agent& oldAgent, MRDListEntry& voice) {
    if (voice.GetState() == as::LOGOUT) {
        // Copied because the number is still needed for the CTI servers after the agent is gone.
        const std::string number = oldAgent.GetPeripheralNumber();
        RemoveAgent(number.c_str());
        if (CtiServersConfigured() && m_Peripheral != nullptr)
            agent_cti::RemoveCTIServerAgent(m_Peripheral->GetPeripheralID(), number);
        return;
    }
    bool sent = false;
    // The agent is no longer configured, so its skill groups are cleaned up before its state is
    // reported under the temporary id.
    oldAgent.CleanupSkillGroups(nullptr, &sent);
    SyncAgentState(oldAgent, 1);
    agent_cti::RefreshAllMRDs(oldAgent);
}

// Adds to a record those of the agent's present memberships that the change at hand must not lose.
// Mode 1 keeps the PQ memberships. Any other mode keeps the non-PQ ones and the PQ ones of MRDs
// other than mrdID. With mrdID 5, a PQ membership on MRD 7 is kept and one on MRD 5 is left out.
void PeripheralAgents::AddKeptSkillGroupMemberships(AgentConfig& record, int32_t mode, int32_t mrdID) {
    Agent* agent = FindAgentBySkillTargetID(record.SkillTargetID);
    // Temporary agents have negative ids and no configured memberships to keep.
    if (agent == nullptr || record.SkillTargetID < 0) return;
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    ForEachConfiguredMembership(*agent, [&](const MRDListEntry& entry, const AgentSkillGroup& membership) {
        AgentGroupPerform* group = FindAgentGroupPerformBySkillTargetID(membership.GetSkillTargetID());
        if (group == nullptr) {
            LNQTraceMessage("Unable to find AgentGroupPerform object for Agent %d SkillGroup %d",
                            record.SkillTargetID, membership.GetSkillTargetID());
            // Going on means that one unknown group costs just that membership and not the rest of
            // the entry.
            return true;
        }
        int32_t attributes[AgentConfigSkillGroup::kAttributeCount];
        membership.GetAttributeIDs(attributes);
        const bool pq = membership.GetPQSkillGroup() > 0;
        // The default group of a non-voice MRD is kept in every mode, so this test comes before
        // the mode is looked at. It is added without attributes.
        if (statistics.IsDefaultEntry(*group) != 0 && entry.GetMRDomainID() != kVoiceMRD) {
            record.AddSkillGroup(membership.GetSkillTargetID());
        } else if (mode == 1) {
            // The attributes go along with a PQ membership, since without them the record would
            // lose what the membership is based on.
            if (pq) record.AddSkillGroup(membership.GetSkillTargetID(), attributes);
        } else if (!pq) {
            record.AddSkillGroup(membership.GetSkillTargetID());
        } else if (entry.GetMRDomainID() != mrdID) {
            record.AddSkillGroup(membership.GetSkillTargetID(), attributes);
        }
        return true;
    });
}

namespace {

// The agent model's view of its peripheral, on the peripheral's agent tables.
class AgentConfigTables : public AgentConfigPeripheral {
  public:
    // Of returns null for a peripheral that has no agent tables. The lookups then answer null or
    // -1, and the other calls do nothing.
    Agent* FindAgentByPeripheralNumber(PeripheralBase& peripheral, const char* number) override {
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        return agents != nullptr ? agents->FindAgentByPeripheralNumber(number) : nullptr;
    }
    int32_t FindDefaultSkillGroupSkillTargetID(PeripheralBase& peripheral, int32_t mrdID) override {
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        return agents != nullptr ? agents->FindDefaultSkillGroupSkillTargetID(mrdID) : -1;
    }
    void AddKeptSkillGroupMemberships(PeripheralBase& peripheral, AgentConfig& record, int32_t mode,
                                      int32_t mrdID) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->AddKeptSkillGroupMemberships(record, mode, mrdID);
    }
    void ReserveAgentRecord(PeripheralBase& peripheral, Agent& agent) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->ReserveAgentStateRecords(agent);
    }
    void AgentStateElement(PeripheralBase& peripheral, Agent& agent, int32_t elementId,
                           int32_t value) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->AgentStateTable(agent, elementId, value, false);
    }
    void CloseAgentRecord(PeripheralBase& peripheral, Agent& agent) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral)) agents->CloseAgentStateRecord(agent);
    }
};

// Holds no state of its own. It is static because SetAgentConfigPeripheral is given its address.
AgentConfigTables g_AgentConfigTables;

// The agent table: each row decoded, its peripheral found (an unknown one raises 0xA108805D), applied.
void ConfigureAgents(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                     const uint8_t* end) {
    config_rows::RowReporter& reporter = config_rows::DefaultRowReporter();
    for (uint16_t i = 0; i < rowCount; ++i) {
        // The row count promises more rows than the section holds. The rows before this one stay
        // applied.
        if (rows >= end) {
            config_rows::ReportShortSection(reporter, kTableAgents, rowCount, i);
            return;
        }
        // The decoder moves rows on to the next row; the loop itself does not.
        std::unique_ptr<AgentConfig> record = AgentConfig::BuildConfigData(operation, rows, end, reporter);
        // After a row that cannot be decoded the start of the next one is unknown, so the rest of
        // the table is given up.
        if (record == nullptr) return;
        PeripheralBase* peripheral = block.FindPeripheral(record->PeripheralID);
        PeripheralAgents* agents = peripheral != nullptr ? PeripheralAgents::Of(*peripheral) : nullptr;
        if (agents == nullptr) {
            LNQ::ReportEventI2S1(config_events::kEventOwnerMissing, 0, 0, record->PeripheralID,
                                 record->SkillTargetID, "Agent");
            // This row was decoded in full, so the rows after it can still be read.
            continue;
        }
        agents->ConfigureAgentTable(*record, true);
    }
}

// The agent attribute table (qvo-tvl): each row to the peripheral it names (an unknown one raises
// 0xA108805D).
void ConfigureAgentAttributeRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                 const uint8_t* rows, const uint8_t* end) {
    config_rows::RowReporter& reporter = config_rows::DefaultRowReporter();
    for (uint16_t i = 0; i < rowCount; ++i) {
        // As with the agent table, the rows already applied stay in force when the section ends
        // early.
        if (rows >= end) {
            config_rows::ReportShortSection(reporter, kTableAgentAttributes, rowCount, i);
            return;
        }
        std::unique_ptr<AgentAttributeConfig> record =
            AgentAttributeConfig::BuildAgentAttributeConfig(operation, rows, end, reporter);
        // A failed row leaves no known start for the next one, so the table ends here.
        if (record == nullptr) return;
        PeripheralBase* peripheral = block.FindPeripheral(record->PeripheralID);
        PeripheralAgents* agents = peripheral != nullptr ? PeripheralAgents::Of(*peripheral) : nullptr;
        if (agents == nullptr) {
            LNQ::ReportEventI2S1(config_events::kEventOwnerMissing, 0, 0, record->PeripheralID,
                                 record->SkillTargetID, "Agent Attribute Table");
            continue;
        }
        agents->ConfigureAgentAttributes(*record);
    }
}

}  // namespace

// Sets the flag on the agent and passes it to the QTF. The CTI servers are not told.
void PeripheralAgents::ConfigureAgentAttributes(const AgentAttributeConfig& record) {
    // A negative id could match a temporary agent, so it is treated as unknown.
    Agent* agent = record.SkillTargetID >= 0 ? FindAgentBySkillTargetID(record.SkillTargetID) : nullptr;
    if (agent == nullptr || m_Peripheral == nullptr) {
        LNQTraceMessage("Unable to find agent with skill target id %d for agent attribute config",
                        record.SkillTargetID);
        return;
    }
    agent->SetHasAttributes(record.HasAttributes != 0);
    // The flag is already stored on the agent, where WriteQTFAttributeFlags reads it for the
    // download.
    if (m_Peripheral->GetState() == QTF_NULL) return;
    if (TraceAgentTables())
        LNQTraceMessage("ConfigureAgentAttributes:: SkillTargetID=%d, HasAttributes=%d", record.SkillTargetID,
                        record.HasAttributes);
    qtf_config::ConfigMessage message(m_Peripheral->GetPeripheralID(), record.UpdateType,
                                      qtf_config::kEntryAgentAttributeFlag);
    if (qtf_config::AppendEntry(message,
                                BuildQTFAttributeFlagEntry(record.SkillTargetID, record.HasAttributes)))
        m_Peripheral->SendQTFMessage(qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
}

namespace {

// ---- the QTF's configuration download ----

// Kind 3: every configured agent of the peripheral-number table that is not an NV agent, with the
// configured skill groups of its voice entry; an agent without a voice entry is left out (traced).
bool WriteQTFAgents(Peripheral& peripheral, ConfigKindWriter& writer) {
    const PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    for (Agent* agent : agents.ListAgents()) {
        // Temporary agents are left out because they came from the QTF in the first place.
        if (!agent->IsConfigured() || agent->IsNVPeripheralNumber()) continue;
        const MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        if (voice == nullptr) {
            QVOTraceMessage(FAIL_CONFIG, "Peripheral::ConfigureQTF - voice MRD not found on PID:%d!",
                            peripheral.GetPeripheralID());
            continue;
        }
        // A failed append ends the kind at once, and the caller learns of it through the return
        // value.
        if (!writer.Append(agents.BuildQTFAgentEntry(*agent, *voice))) return false;
    }
    return true;
}

// Kind 23 (qvo-tvl): every agent of the table that has attributes.
bool WriteQTFAttributeFlags(Peripheral& peripheral, ConfigKindWriter& writer) {
    for (Agent* agent : PeripheralAgents::Of(peripheral).ListAgents()) {
        // Agents without attributes are left out and not sent with a 0, so the value below can be
        // the constant 1.
        if (!agent->HasAttributes()) continue;
        if (!writer.Append(PeripheralAgents::BuildQTFAttributeFlagEntry(agent->GetSkillTargetID(), 1)))
            return false;
    }
    return true;
}

}  // namespace

namespace peripheral_agents {

// Connects the agent model, the two table handlers and the two download kinds to this code. It can
// be called again after UninstallAgentConfiguration.
void InstallAgentConfiguration() {
    SetAgentConfigPeripheral(&g_AgentConfigTables);
    // The old handler is removed first so that a repeated installation replaces it.
    config_tables::RemoveTableHandler(kTableAgents);
    config_tables::RegisterTableHandler(kTableAgents, &ConfigureAgents);
    config_tables::RemoveTableHandler(kTableAgentAttributes);
    config_tables::RegisterTableHandler(kTableAgentAttributes, &ConfigureAgentAttributeRows);
    // The texts are added once per process. UninstallAgentConfiguration leaves them in place, so a
    // second installation must not add them again.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kAgentConfigEventTexts,
                                            sizeof kAgentConfigEventTexts / sizeof kAgentConfigEventTexts[0]);
    });
    RegisterConfigKindSource(qtf_config::kEntryAgentSkillGroupMember, &WriteQTFAgents);
    RegisterConfigKindSource(qtf_config::kEntryAgentAttributeFlag, &WriteQTFAttributeFlags);
}

// Takes back what InstallAgentConfiguration connected, except the message texts.
void UninstallAgentConfiguration() {
    SetAgentConfigPeripheral(nullptr);
    config_tables::RemoveTableHandler(kTableAgents);
    config_tables::RemoveTableHandler(kTableAgentAttributes);
    RegisterConfigKindSource(qtf_config::kEntryAgentSkillGroupMember, nullptr);
    RegisterConfigKindSource(qtf_config::kEntryAgentAttributeFlag, nullptr);
}

}  // namespace peripheral_agents

// Walks the whole group table and returns the first default group of the MRD. If there is none it
// writes a warning and returns -1, which callers have to test for.
int32_t PeripheralAgents::FindDefaultSkillGroupSkillTargetID(int32_t mrdID) const {
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    for (const std::vector<GroupEntry>& bucket : m_GroupsBySkillTargetID)
        for (const GroupEntry& entry : bucket)
            if (statistics.GetMRDomainID(*entry.group) == mrdID &&
                statistics.IsDefaultEntry(*entry.group) != 0)
                return entry.skillTargetID;
    LNQTraceMessage(
        "\n===========================================================\nPeripheral::"
        "FindDefaultSkillGroupSkillTargetID - Warning. No default skill group found for MRDomainID "
        "'%d' PeripheralID '%d'.  This should never happen.  Contact HZX "
        "support.\n===========================================================\n",
        mrdID, m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
    return -1;
}

// Falls back to the first membership of the entry when the MRD has no default group. That
// membership need not be a configured one. An entry without memberships gives -1.
int32_t PeripheralAgents::GetDefaultSkillGroup(const MRDListEntry& entry) const {
    const int32_t id = FindDefaultSkillGroupSkillTargetID(entry.GetMRDomainID());
    if (id != -1) return id;
    for (int32_t j = 0; j < entry.GetNumSkillGroups(); ++j)
        if (const AgentSkillGroup* membership = entry.GetSkillGroup(j)) return membership->GetSkillTargetID();
    return -1;
}

// The list is built on first use and kept until m_GroupListValid is cleared, so code that changes
// m_GroupsByKey must clear the flag. Callers get a copy of the list, but the pointers in it still
// refer to the groups in the tables.
std::vector<AgentGroupPerform*> PeripheralAgents::ListAgentGroupPerforms() const {
    if (!m_GroupListValid) {
        m_GroupList.clear();
        for (const std::vector<GroupEntry>& bucket : m_GroupsByKey)
            for (const GroupEntry& entry : bucket) m_GroupList.push_back(entry.group);
        m_GroupListValid = true;
    }
    return m_GroupList;
}
