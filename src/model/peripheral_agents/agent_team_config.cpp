// PeripheralAgents: the central controller's agent teams (with their members and supervisors), agent
// target rules and their ranges, applied to the peripheral's tables and passed on to its QTF and, for
// teams, to every CTI client; the handlers of those tables and of the desk settings table, and the kinds
// of the QTF's configuration download that carry them.
#include "model/peripheral_agents/agent_team_config.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/decoders/config_events.h"
#include "config/decoders/config_rows.h"
#include "config/model_objects/cti_config_update.h"
#include "config/objects/agent_desk_settings.h"
#include "config/qtf_config/qtf_config_entries.h"
#include "config/rows/agent_rows.h"
#include "config/table_catalogue.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "model/agent/agent.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral_agents/agent_target_rule.h"
#include "model/peripheral_agents/agent_team.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"

namespace {

using namespace config_rows;

// These values go to SendToEveryCTIServer beside the operation and mark which of the three entry
// layouts follows: the team entry, or the pair entry for a member or a supervisor.
constexpr int32_t kCtiItemTeam = 1;
constexpr int32_t kCtiItemTeamMember = 2;
constexpr int32_t kCtiItemTeamSupervisor = 4;

// Gates the traces of successful changes in this code; refusals and failed lookups are reported
// whether or not the bit is set.
bool TraceTeamTables() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

// Appends one value as four bytes at the end of the buffer. The write address is taken after the
// resize, because growing the vector may move its storage. The cast keeps the bit pattern, so -1
// is stored as 0xFFFFFFFF.
void PutTeamWord(std::vector<uint8_t>& out, int32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    platform::StoreU32(out.data() + at, static_cast<uint32_t>(value));
}

// Decides whether live changes are sent to the peripheral's QTF. In state QTF_NULL nothing is
// sent; the writers further down supply the tables' content when a configuration download is made.
bool QtfConfigured(const Peripheral* peripheral) {
    return peripheral != nullptr && peripheral->GetState() != QTF_NULL;
}

// One QTF configuration message of one entry with the record's operation; false when the entry failed its
// check (nothing sent).
template <class Entry>
bool SendQtfEntry(Peripheral& peripheral, int32_t operation, const Entry& entry) {
    // The entry type brings its own kind number, so a caller picks the message kind simply by the
    // type it passes. The peripheral id travels in the message itself, which is why the entries
    // built here do not carry it.
    qtf_config::ConfigMessage message(peripheral.GetPeripheralID(), operation, Entry::kKind);
    if (!qtf_config::AppendEntry(message, entry)) return false;
    peripheral.SendQTFMessage(qtf_config::QTF_CONFIGURE_REQ, message.Data(), message.Size());
    return true;
}

// Used both for live changes and for the download, so the QTF gets a membership in the same form
// on either path.
qtf_config::AgentTeamMemberConfigEntry MemberEntry(int32_t teamID, int32_t skillTargetID) {
    qtf_config::AgentTeamMemberConfigEntry entry;
    entry.m_AgentTeamID = teamID;
    entry.m_SkillTargetID = skillTargetID;
    return entry;
}

// Builds five words, 20 bytes in all, followed by the name. The order of the list is the order of
// the fields in the entry, so reordering it changes what CTI clients read.
std::vector<uint8_t> CtiTeamEntry(const AgentTeamConfig& record) {
    std::vector<uint8_t> entry;
    for (int32_t value : {record.PeripheralID, record.AgentTeamID, record.PriSupervisorID,
                          record.DialedNumberID, record.DepartmentID})
        PutTeamWord(entry, value);
    cti_config_update::AppendFloatingString(entry, record.AgentTeamName);
    return entry;
}

// Shared by members and supervisors, which differ only in the item code sent with the entry. Two
// words, 8 bytes, come before the agent's peripheral number.
std::vector<uint8_t> CtiPairEntry(int32_t teamID, int32_t skillTargetID, const std::string& number) {
    std::vector<uint8_t> entry;
    PutTeamWord(entry, teamID);
    PutTeamWord(entry, skillTargetID);
    cti_config_update::AppendFloatingString(entry, number);
    return entry;
}

// The one place where a desk settings record becomes a QTF entry, used by the live update and by
// the download. A setting added to the record reaches the QTF on either path only once it is
// copied here too.
qtf_config::AgentDeskSettingsConfigEntry DeskEntry(const AgentDeskSettingsConfig& s) {
    qtf_config::AgentDeskSettingsConfigEntry e;
    e.m_AgentDeskSettingsID = s.AgentDeskSettingsID;
    e.m_AvailAfterIncoming = s.AvailAfterIncoming;
    e.m_AvailAfterOutgoing = s.AvailAfterOutgoing;
    e.m_WrapupDataIncomingMode = s.WrapupDataIncomingMode;
    e.m_WrapupDataOutgoingMode = s.WrapupDataOutgoingMode;
    e.m_AutoAnswerEnabled = s.AutoAnswerEnabled;
    e.m_IdleReasonRequired = s.IdleReasonRequired;
    e.m_LogoutNonActivityTime = s.LogoutNonActivityTime;
    e.m_LogoutReasonRequired = s.LogoutReasonRequired;
    e.m_SupervisorCallsAllowed = s.SupervisorCallsAllowed;
    e.m_OutboundAccessLocal = s.OutboundAccessLocal;
    e.m_OutboundAccessInternational = s.OutboundAccessInternational;
    e.m_OutboundAccessNational = s.OutboundAccessNational;
    e.m_OutboundAccessPrivateNet = s.OutboundAccessPrivateNet;
    e.m_OutboundAccessOperatorAssisted = s.OutboundAccessOperatorAssisted;
    e.m_OutboundAccessPBX = s.OutboundAccessPBX;
    e.m_NonACDCallAllowed = s.NonACDCallAllowed;
    e.m_QualityRecordingRate = s.QualityRecordingRate;
    e.m_RingNoAnswerTime = s.RingNoAnswerTime;
    e.m_AgentCanSelectGroup = s.AgentCanSelectGroup;
    e.m_RemoteLoginWithoutDesktop = s.RemoteLoginWithoutDesktop;
    e.m_SilentMonitorWarningMessage = s.SilentMonitorWarningMessage;
    e.m_SilentMonitorAudibleIndication = s.SilentMonitorAudibleIndication;
    e.m_SupervisorAssistCallMethod = s.SupervisorAssistCallMethod;
    e.m_EmergencyCallMethod = s.EmergencyCallMethod;
    e.m_AutoRecordOnEmergency = s.AutoRecordOnEmergency;
    e.m_RecordingMode = s.RecordingMode;
    e.m_WorkModeTimer = s.WorkModeTimer;
    e.m_RingNoAnswerDialedNumberID = s.RingNoAnswerDialedNumberID;
    e.m_RemoteAgentType = s.RemoteAgentType;
    e.m_ACDSharedLineUsage = s.ACDSharedLineUsage;
    e.m_PlayZipTone = s.PlayZipTone;
    e.m_DefaultDevicePortAddress = s.DefaultDevicePortAddress;
    return e;
}

// Takes the four values separately because its callers hold them differently: the live path has a
// configuration record, the download has a rule and a range object.
qtf_config::AgentTargetRuleRange RangeEntry(int32_t ruleID, int32_t rangeID, const std::string& low,
                                            const std::string& high) {
    qtf_config::AgentTargetRuleRange entry;
    entry.m_AgentTargetRuleID = ruleID;
    entry.m_AgentTargetRuleRangeID = rangeID;
    entry.m_LowExtension = low;
    entry.m_HighExtension = high;
    return entry;
}

// Builds the buckets on first use and returns them untouched afterwards, so count and linkOffset
// matter only on the first call. Each bucket gets its link offset here, before any object can be
// linked into it; a bucket without it could not find the links of its objects.
std::vector<ObjectList>& InitBuckets(std::vector<ObjectList>& buckets, int32_t count, int32_t linkOffset) {
    if (buckets.empty()) {
        buckets.assign(static_cast<size_t>(count), ObjectList{});
        for (ObjectList& bucket : buckets) bucket.linkOffset = linkOffset;
    }
    return buckets;
}

// The cast to an unsigned index relies on BucketOf giving a value from 0 to count - 1. Filing,
// finding and unlinking all have to use this same function with the same count, or an object would
// be looked for in the wrong bucket.
size_t BucketIndex(int32_t id, int32_t count) {
    return static_cast<size_t>(BucketTable::BucketOf(id, count));
}

}  // namespace

// ---- tables ----

std::vector<ObjectList>& PeripheralAgents::TeamBuckets() const {
    // Callers go through this accessor rather than the member itself, because a lookup may well
    // come before the first team is filed and indexing an empty vector would be invalid.
    return InitBuckets(m_AgentTeams, AgentTeam::kBuckets, MemberOffsetOf(&AgentTeam::m_Link));
}

std::vector<ObjectList>& PeripheralAgents::RuleBuckets() const {
    // Rules are linked through their own m_Link, so the offset differs from that of the team table
    // and the two tables cannot share their buckets' setup values.
    return InitBuckets(m_AgentTargetRules, AgentTargetRule::kBuckets,
                       MemberOffsetOf(&AgentTargetRule::m_Link));
}

// Walks only the bucket the id falls in, comparing full ids because different ids can share a
// bucket. The returned team stays owned by the table.
AgentTeam* PeripheralAgents::FindAgentTeam(int32_t teamID) const {
    const ObjectList& bucket = TeamBuckets()[BucketIndex(teamID, AgentTeam::kBuckets)];
    for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
        if (static_cast<AgentTeam*>(e)->GetAgentTeamID() == teamID) return static_cast<AgentTeam*>(e);
    return nullptr;
}

// Called for a newly configured team and, from AgentTeam::TransferComplete, for a received one. It
// does not look for a team with the same id; AddAgentTeam makes that check before calling.
void PeripheralAgents::FileAgentTeam(AgentTeam& team) {
    TeamBuckets()[BucketIndex(team.GetAgentTeamID(), AgentTeam::kBuckets)].AddTail(&team);
    // The total is counted afresh from the buckets instead of raised by one, so it comes out right
    // whatever value it held before the call.
    m_NumAgentTeams = 0;
    for (const ObjectList& bucket : TeamBuckets()) m_NumAgentTeams += bucket.count;
}

// Gives a copy of the pointers in bucket order, which is not the order of the ids. The pointers
// are good only while the teams exist, so the list must not be kept across a removal.
std::vector<AgentTeam*> PeripheralAgents::ListAgentTeams() const {
    std::vector<AgentTeam*> teams;
    for (const ObjectList& bucket : TeamBuckets())
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
            teams.push_back(static_cast<AgentTeam*>(e));
    return teams;
}

// Returns the first match of the bucket, or null when the peripheral has no such rule; callers use
// the null to tell an add from an update or a delete.
AgentTargetRule* PeripheralAgents::FindAgentTargetRule(int32_t ruleID) const {
    const ObjectList& bucket = RuleBuckets()[BucketIndex(ruleID, AgentTargetRule::kBuckets)];
    for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
        if (static_cast<AgentTargetRule*>(e)->GetAgentTargetRuleID() == ruleID)
            return static_cast<AgentTargetRule*>(e);
    return nullptr;
}

// The rule must already have its id, since the id picks the bucket. As with teams, an existing
// rule of the same id is not looked for here.
void PeripheralAgents::FileAgentTargetRule(AgentTargetRule& rule) {
    RuleBuckets()[BucketIndex(rule.GetAgentTargetRuleID(), AgentTargetRule::kBuckets)].AddTail(&rule);
}

// The download walks this list for the rules and again for their ranges, so both kinds are written
// in the same rule order.
std::vector<AgentTargetRule*> PeripheralAgents::ListAgentTargetRules() const {
    std::vector<AgentTargetRule*> rules;
    for (const ObjectList& bucket : RuleBuckets())
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
            rules.push_back(static_cast<AgentTargetRule*>(e));
    return rules;
}

// ---- teams ----

void PeripheralAgents::AddAgentTeam(const AgentTeamConfig& record) {
    // The peripheral id is needed only for the trace below, with -1 standing for a table that has
    // no peripheral.
    const int32_t peripheralID = m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
    if (FindAgentTeam(record.AgentTeamID) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::AddAgentTeam - AgentTeam %d already added on PID:%d!",
                        record.AgentTeamID, peripheralID);
        return;
    }
    auto* team = new AgentTeam(m_Peripheral, record);
    team->Register();
    // Fills in what the constructor leaves out: the name, and a department of 0. Both read the
    // team id from the same record, so the id check in SetConfiguration passes.
    team->SetConfiguration(record);
    FileAgentTeam(*team);
}

void PeripheralAgents::RemoveAgentTeam(int32_t teamID) {
    AgentTeam* team = FindAgentTeam(teamID);
    if (team == nullptr) return;
    // The members must leave while the team is still in its bucket: each removal goes through
    // ConfigureAgentTeamMember, which looks the team up by id. Unlinked first, the team would not
    // be found, and the QTF and CTI clients would get no delete for its members.
    team->RemoveAllAgents();
    // Unlinked before it is destroyed, so the bucket never holds a pointer to a team that is gone.
    TeamBuckets()[BucketIndex(teamID, AgentTeam::kBuckets)].Unlink(team);
    DestroyObject(team);
    --m_NumAgentTeams;
}

void PeripheralAgents::RemoveAllAgentTeams() {
    // The peripheral's tear-down: the members only drop the team; nothing is sent.
    for (ObjectList& bucket : m_AgentTeams) {
        while (StdObjectBase* object = bucket.RemoveHead()) {
            auto* team = static_cast<AgentTeam*>(object);
            // ListMembers returns a copy, which lets RemoveAgent unlink each agent without
            // disturbing the loop. Calling RemoveAgent directly, not RemoveAllAgents, is what
            // keeps the deletes from being sent.
            for (Agent* agent : team->ListMembers()) team->RemoveAgent(agent);
            DestroyObject(team);
        }
    }
    m_NumAgentTeams = 0;
}

void PeripheralAgents::LeaveAgentTeam(Agent& agent) {
    // An id of -1 means the agent is in no team, so there is nothing to undo.
    if (agent.GetAgentTeamID() == -1) return;
    if (AgentTeam* team = FindAgentTeam(agent.GetAgentTeamID())) {
        team->RemoveAgent(&agent);
    } else {
        // The agent names a team this peripheral does not have. Its id and link are cleared by
        // hand, so it ends in the same state as after RemoveAgent.
        LNQTraceMessage("Agent::~Agent - AgentTeam:%d not found!", agent.GetAgentTeamID());
        agent.SetAgentTeamID(-1);
        agent.GetAgentTeamLinks().Reset();
    }
}

void PeripheralAgents::ConfigureAgentTeam(const AgentTeamConfig& record) {
    const int32_t id = record.AgentTeamID;
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    // Looked up once before the switch, because the add and delete cases change the answer.
    const bool present = FindAgentTeam(id) != nullptr;
    // The record's type selects the change: 1 adds, 2 deletes, 3 updates. Each is checked against
    // the table first, so an add of an existing id or a delete or update of an unknown one is
    // reported and leaves the table alone.
    switch (record.UpdateType) {
        case 1:
            if (present) {
                LNQ::ReportEventI2S1(config_events::kEventQueueExists, 0, 0, id, peripheralID,
                                     "AgentTeam ID");
            } else {
                AddAgentTeam(record);
                if (TraceTeamTables())
                    LNQTraceMessage("Agent Team ID %d ADDED to Peripheral %d configuration.", id,
                                    peripheralID);
            }
            break;
        case 2:
            if (present) {
                // This also sends a delete for every remaining member, so those messages go out
                // before the delete of the team itself further down.
                RemoveAgentTeam(id);
                if (TraceTeamTables())
                    LNQTraceMessage("Agent Team ID %d REMOVED from Peripheral %d configuration.", id,
                                    peripheralID);
            } else {
                LNQ::ReportEventI2S1(config_events::kEventQueueDeleteMissing, 0, 0, id, peripheralID,
                                     "AgentTeam ID");
            }
            break;
        case 3:
            if (present) {
                // The second lookup cannot give null, since present was taken from the same table
                // and nothing has changed it in between.
                FindAgentTeam(id)->SetConfiguration(record);
                if (TraceTeamTables())
                    LNQTraceMessage("Agent Team ID %d configuration UPDATED on Peripheral %d.", id,
                                    peripheralID);
            } else {
                LNQ::ReportEventI2S1(config_events::kEventQueueUpdateMissing, 0, 0, id, peripheralID,
                                     "AgentTeam ID");
            }
            break;
        default:
            LNQ::ReportEventI2S1(config_events::kEventQueueBadOp, 0, 0, record.UpdateType, peripheralID,
                                 "AgentTeam");
            break;
    }
    // Reached after every case of the switch, including the reported ones: what is passed on is
    // the record as it came, not the outcome in the table. Team messages to the QTF hold the id,
    // primary supervisor and dialed number only.
    if (QtfConfigured(m_Peripheral)) {
        qtf_config::AgentTeamConfigEntry entry;
        entry.m_AgentTeamID = id;
        entry.m_PriSupervisorID = record.PriSupervisorID;
        entry.m_DialedNumberID = record.DialedNumberID;
        SendQtfEntry(*m_Peripheral, record.UpdateType, entry);
    }
    // Unlike the QTF message this does not depend on the peripheral's state, and its entry also
    // carries the peripheral id, the department and the name.
    cti_config_update::SendToEveryCTIServer(record.UpdateType, kCtiItemTeam, CtiTeamEntry(record));
}

void PeripheralAgents::ConfigureAgentTeamMember(const AgentTeamMemberConfig& record) {
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    AgentTeam* team = FindAgentTeam(record.AgentTeamID);
    Agent* agent = FindAgentBySkillTargetID(record.SkillTargetID);
    // A missing team or agent ends the call before anything is forwarded, so neither the QTF nor
    // the CTI clients hear of a membership this table could not take.
    if (team == nullptr) {
        LNQ::ReportEventI2S2(kEventTeamMissing, 0, 0, record.AgentTeamID, record.SkillTargetID,
                             "AgentTeam ID", "CONFIGURE Member SkillTargetID");
        return;
    }
    if (agent == nullptr) {
        LNQ::ReportEventI2(kEventDeleteUnknownAgent, 0, 0, peripheralID, record.SkillTargetID);
        return;
    }
    // Set only when the add below really takes the agent out of another known team; it then makes
    // both forwards send a delete for the old membership first. It stays -1 in all other cases.
    int32_t oldTeamID = -1;
    switch (record.UpdateType) {
        case 1: {
            const int32_t current = agent->GetAgentTeamID();
            // An agent can be in one team only, so an add for an agent that has one is treated as
            // a move. This holds for its present team too: the agent leaves, is appended again at
            // the tail, and a delete and an add are sent for that same team.
            if (current != -1) {
                char first[128];
                char second[128];
                std::snprintf(first, sizeof first, "Agent Team Membership for Agent ID:%s (STID:%d).",
                              agent->GetPeripheralNumber().c_str(), agent->GetSkillTargetID());
                std::snprintf(second, sizeof second, "Old Team ID:%d, New Team ID:%d on PID:%d", current,
                              record.AgentTeamID, peripheralID);
                LNQ::ReportEventS2(kEventTeamMemberMoved, 0, 0, first, second);
                if (AgentTeam* old = FindAgentTeam(current)) {
                    LNQTraceMessage("Agent SkillTargetID %d REMOVED from Agent Team ID %d configuration.",
                                    record.SkillTargetID, current);
                    // Leaving the old team resets the agent's id to -1, without which AddAgent
                    // would refuse it.
                    old->RemoveAgent(agent);
                    oldTeamID = current;
                } else {
                    LNQTraceMessage("ADD: FAILED to find Team ID %d for Agent ID:%s (STID:%d)", current,
                                    agent->GetPeripheralNumber().c_str(), agent->GetSkillTargetID());
                    // The old team is not in the table, so no RemoveAgent can clear the agent.
                    // Doing it by hand lets AddAgent accept it, and with oldTeamID still -1 no
                    // delete is sent for a team this peripheral does not know.
                    agent->SetAgentTeamID(-1);
                    agent->GetAgentTeamLinks().Reset();
                }
            }
            team->AddAgent(agent);
            if (TraceTeamTables())
                LNQTraceMessage("Agent SkillTargetID %d ADDED to Agent Team ID %d configuration.",
                                record.SkillTargetID, record.AgentTeamID);
            break;
        }
        case 2:
            // The delete must name the team the agent is really in. Otherwise the event is
            // reported and the call ends here, so a late delete for team 3 cannot disturb an agent
            // that has since moved to team 8, nor reach the QTF.
            if (agent->GetAgentTeamID() != record.AgentTeamID) {
                char first[128];
                char second[128];
                std::snprintf(first, sizeof first, "for Agent ID:%s (STID:%d) on PID:%d",
                              agent->GetPeripheralNumber().c_str(), agent->GetSkillTargetID(), peripheralID);
                std::snprintf(second, sizeof second, "Agent Team membership from Team ID:%d",
                              record.AgentTeamID);
                LNQ::ReportEventS2(kEventTeamMemberWrongTeam, 0, 0, first, second);
                return;
            }
            // Safe to call for an agent that has the id but is missing from the list; it then only
            // loses the id.
            team->RemoveAgent(agent);
            if (TraceTeamTables())
                LNQTraceMessage("Agent SkillTargetID %d REMOVED from Agent Team ID %d configuration.",
                                record.SkillTargetID, record.AgentTeamID);
            break;
        default:
            // A membership has no fields besides its two ids, so there is no update case and type
            // 3 lands here as well.
            LNQ::ReportEventI2S1(config_events::kEventQueueBadOp, 0, 0, record.UpdateType, peripheralID,
                                 "AgentTeamMember");
            break;
    }
    if (QtfConfigured(m_Peripheral)) {
        // The old membership goes first. When agent 501 moves from team 3 to team 8, the QTF gets
        // a delete for (3, 501) and then an add for (8, 501), so it never sees the agent in two
        // teams.
        if (oldTeamID != -1) SendQtfEntry(*m_Peripheral, 2, MemberEntry(oldTeamID, record.SkillTargetID));
        SendQtfEntry(*m_Peripheral, record.UpdateType, MemberEntry(record.AgentTeamID, record.SkillTargetID));
    }
    const std::string number = agent->GetPeripheralNumber();
    // The CTI clients get the same pair in the same order as the QTF, with the agent's peripheral
    // number added to each entry.
    if (oldTeamID != -1)
        cti_config_update::SendToEveryCTIServer(2, kCtiItemTeamMember,
                                                CtiPairEntry(oldTeamID, record.SkillTargetID, number));
    cti_config_update::SendToEveryCTIServer(record.UpdateType, kCtiItemTeamMember,
                                            CtiPairEntry(record.AgentTeamID, record.SkillTargetID, number));
}

void PeripheralAgents::ConfigureAgentTeamSupervisors(const AgentTeamSupervisorConfig& record) {
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    // Neither lookup ends the call when it fails, unlike in ConfigureAgentTeamMember: a missing
    // team is reported in the switch, and a missing agent is left to the team's own methods.
    AgentTeam* team = FindAgentTeam(record.AgentTeamID);
    Agent* agent = FindAgentBySkillTargetID(record.SkillTargetID);
    switch (record.UpdateType) {
        case 1:
            if (team != nullptr) {
                // A null agent is traced by AddSupervisor and changes nothing, which is why it is
                // not tested here.
                team->AddSupervisor(agent);
                if (TraceTeamTables())
                    LNQTraceMessage("SupervisorSkillTargetID %d ADDED to Agent Team ID %d configuration.",
                                    record.SkillTargetID, record.AgentTeamID);
            } else {
                LNQ::ReportEventI2S2(kEventTeamMissing, 0, 0, record.AgentTeamID, record.SkillTargetID,
                                     "AgentTeam ID", "ADD Supervisor SkillTargetID");
            }
            break;
        case 2:
            if (team != nullptr) {
                // Works by the agent's skill target id, so the agent object is needed even for a
                // removal; with none, RemoveSupervisor traces and returns.
                team->RemoveSupervisor(agent);
                if (TraceTeamTables())
                    LNQTraceMessage("SupervisorSkillTargetID %d REMOVED from Agent Team ID %d configuration.",
                                    record.SkillTargetID, record.AgentTeamID);
            } else {
                LNQ::ReportEventI2S2(kEventTeamMissing, 0, 0, record.AgentTeamID, record.SkillTargetID,
                                     "AgentTeam ID", "REMOVE Supervisor SkillTargetID");
            }
            break;
        default:
            LNQ::ReportEventI2S1(config_events::kEventQueueBadOp, 0, 0, record.UpdateType, peripheralID,
                                 "AgentTeamSupervisor");
            break;
    }
    // The entry is built from the ids of the record, so it needs neither the team nor the agent
    // found above.
    if (QtfConfigured(m_Peripheral)) {
        qtf_config::AgentTeamSupervisorConfigEntry entry;
        entry.m_AgentTeamID = record.AgentTeamID;
        entry.m_SupervisorSkillTargetID = record.SkillTargetID;
        SendQtfEntry(*m_Peripheral, record.UpdateType, entry);
    }
    // The agent may be null at this point, so its number is asked for only when there is one; the
    // two ids come from the record either way.
    cti_config_update::SendToEveryCTIServer(
        record.UpdateType, kCtiItemTeamSupervisor,
        CtiPairEntry(record.AgentTeamID, record.SkillTargetID,
                     agent != nullptr ? agent->GetPeripheralNumber() : ""));
}

// ---- target rules ----

void PeripheralAgents::AddAgentTargetRule(const AgentTargetRuleCFGData& record) {
    // A second rule with the same id would be hidden behind the first in its bucket, as lookups
    // stop at the first match; hence the check before filing.
    if (FindAgentTargetRule(record.AgentTargetRuleID) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "Peripheral::AddAgentTargetRule - AgentTargetRule %d already added on PID:%d!",
                        record.AgentTargetRuleID, m_Peripheral->GetPeripheralID());
        return;
    }
    auto* rule = new AgentTargetRule();
    rule->Register();
    // The id has to be set before filing: a new rule starts with -1 and would otherwise be put in
    // the bucket of that id.
    rule->SetConfiguration(record);
    FileAgentTargetRule(*rule);
}

void PeripheralAgents::RemoveAgentTargetRule(int32_t ruleID) {
    AgentTargetRule* rule = FindAgentTargetRule(ruleID);
    if (rule == nullptr) return;
    // The rule leaves its bucket before it is destroyed; its destructor then takes its ranges with
    // it, so they need no separate removal.
    RuleBuckets()[BucketIndex(ruleID, AgentTargetRule::kBuckets)].Unlink(rule);
    DestroyObject(rule);
}

void PeripheralAgents::RemoveAllAgentTargetRules() {
    // RemoveHead unlinks each rule before it is destroyed, and the loop ends when the bucket is
    // empty. A table that was never built has no buckets and is simply passed over.
    for (ObjectList& bucket : m_AgentTargetRules)
        while (StdObjectBase* rule = bucket.RemoveHead()) DestroyObject(rule);
}

void PeripheralAgents::AddAgentTargetRuleRange(const AgentTargetRuleRangeCFGData& record) {
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    AgentTargetRule* rule = FindAgentTargetRule(record.AgentTargetRuleID);
    // Range ids are checked within one rule only, so two rules of a peripheral may each have a
    // range with the same id.
    if (rule != nullptr && rule->FindRange(record.AgentTargetRuleRangeID) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "Peripheral::AddAgentTargetRuleRange - AgentTargetRuleRange %d already added in the "
                        "AgentTargetRule %ld on PID:%d!",
                        record.AgentTargetRuleRangeID, static_cast<long>(record.AgentTargetRuleID),
                        peripheralID);
        return;
    }
    // A range is reached only through its rule, so without the rule there is no place to keep it.
    // It is dropped with a trace and not held back until the rule arrives.
    if (rule == nullptr) {
        QVOTraceMessage(
            FAIL_CONFIG,
            "Peripheral::AddAgentTargetRuleRange - AgentTargerRuleRange %ld. AgentTargetRule %d cannot "
            "find on PID:%d!",
            static_cast<long>(record.AgentTargetRuleRangeID), record.AgentTargetRuleID, peripheralID);
        return;
    }
    auto* range = new AgentTargetRuleRange();
    range->Register();
    // Copies the range id before AddRange uses it to choose the bucket. From AddRange on the rule
    // owns the range.
    range->SetConfiguration(record);
    rule->AddRange(range);
}

void PeripheralAgents::RemoveAgentTargetRuleRange(int32_t ruleID, int32_t rangeID) {
    // An unknown rule is passed over silently, as an unknown range is by RemoveRange; the caller
    // has already reported either case.
    if (AgentTargetRule* rule = FindAgentTargetRule(ruleID)) rule->RemoveRange(rangeID);
}

void PeripheralAgents::ConfigureAgentTargetRule(const AgentTargetRuleCFGData& record) {
    const int32_t id = record.AgentTargetRuleID;
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    // Taken before the switch for the same reason as for teams: adding or removing the rule
    // changes the answer.
    const bool present = FindAgentTargetRule(id) != nullptr;
    const char* text = "AgentTargetRule";
    switch (record.UpdateType) {
        case 1:
            if (present) {
                LNQ::ReportEventI2S1(config_events::kEventQueueExists, 0, 0, id, peripheralID, text);
            } else {
                AddAgentTargetRule(record);
                if (TraceTeamTables())
                    LNQTraceMessage("AgentTargetRule ID %ld ADDED to Peripheral %d configuration.",
                                    static_cast<long>(id), peripheralID);
            }
            break;
        case 2:
            if (present) {
                // The rule's ranges are destroyed along with it, and only the delete of the rule
                // is sent to the QTF; no separate delete goes out for each range.
                RemoveAgentTargetRule(id);
                if (TraceTeamTables())
                    LNQTraceMessage("AgentTargetRule ID %d REMOVED from Peripheral %d configuration.", id,
                                    peripheralID);
            } else {
                LNQ::ReportEventI2S1(config_events::kEventQueueDeleteMissing, 0, 0, id, peripheralID, text);
            }
            break;
        case 3:
            if (present) {
                // The rule was found by the id the record carries, so copying that id again leaves
                // the rule in its correct bucket.
                FindAgentTargetRule(id)->SetConfiguration(record);
                if (TraceTeamTables())
                    LNQTraceMessage("AgentTargetRule ID %d configuration UPDATED on Peripheral %d.", id,
                                    peripheralID);
            } else {
                LNQ::ReportEventI2S1(config_events::kEventQueueUpdateMissing, 0, 0, id, peripheralID, text);
            }
            break;
        default:
            LNQ::ReportEventI2S1(config_events::kEventQueueBadOp, 0, 0, record.UpdateType, peripheralID,
                                 text);
            break;
    }
    // Rules go to the QTF alone; there is no CTI update for them. The entry holds just the rule
    // id, so an update tells the QTF no more than which rule was touched.
    if (QtfConfigured(m_Peripheral)) {
        qtf_config::AgentTargetRuleConfigEntry entry;
        entry.m_AgentTargetRuleID = id;
        SendQtfEntry(*m_Peripheral, record.UpdateType, entry);
    }
}

void PeripheralAgents::ConfigureAgentTargetRuleRange(const AgentTargetRuleRangeCFGData& record) {
    const int32_t id = record.AgentTargetRuleRangeID;
    const int32_t peripheralID = m_Peripheral->GetPeripheralID();
    AgentTargetRule* rule = FindAgentTargetRule(record.AgentTargetRuleID);
    // A missing rule and a missing range look the same from here on: a delete or an update is
    // reported as missing, while an add goes on to AddAgentTargetRuleRange, which traces the
    // missing rule.
    AgentTargetRuleRange* range = rule != nullptr ? rule->FindRange(id) : nullptr;
    const char* text = "AgentTargetRuleRange";
    switch (record.UpdateType) {
        case 1:
            if (range != nullptr) {
                LNQ::ReportEventI2S1(config_events::kEventQueueExists, 0, 0, id, peripheralID, text);
            } else {
                AddAgentTargetRuleRange(record);
                if (TraceTeamTables())
                    LNQTraceMessage("AgentTargetRuleRange ID %d ADDED to Peripheral %d configuration.", id,
                                    peripheralID);
            }
            break;
        case 2:
            if (range != nullptr) {
                RemoveAgentTargetRuleRange(record.AgentTargetRuleID, id);
                if (TraceTeamTables())
                    LNQTraceMessage("AgentTargetRuleRange ID %d REMOVED from Peripheral %d configuration.",
                                    id, peripheralID);
            } else {
                LNQ::ReportEventI2S1(config_events::kEventQueueDeleteMissing, 0, 0, id, peripheralID, text);
            }
            break;
        case 3:
            if (range != nullptr) {
                // Changes the range in place. Both ids of the record were used to find it, so
                // neither its rule nor its bucket changes, only the extensions and the peripheral
                // id can.
                range->SetConfiguration(record);
                if (TraceTeamTables())
                    LNQTraceMessage("AgentTargetRuleRange ID %d configuration UPDATED on Peripheral %d.", id,
                                    peripheralID);
            } else {
                LNQ::ReportEventI2S1(config_events::kEventQueueUpdateMissing, 0, 0, id, peripheralID, text);
            }
            break;
        default:
            LNQ::ReportEventI2S1(config_events::kEventQueueBadOp, 0, 0, record.UpdateType, peripheralID,
                                 text);
            break;
    }
    // The order of the two conditions matters: the entry is built and sent only for a configured
    // QTF, and the trace follows only if that attempt failed. A peripheral in state QTF_NULL is
    // passed over without a trace.
    if (QtfConfigured(m_Peripheral) &&
        !SendQtfEntry(*m_Peripheral, record.UpdateType,
                      RangeEntry(record.AgentTargetRuleID, id, record.LowExtension, record.HighExtension))) {
        QVOTraceMessage(
            FAIL_CONFIG,
            "Peripheral::ConfigureAgentTargetRuleRange - AgentTargetRuleRangeEntry VString encoding "
            "failed on PID:%d!",
            peripheralID);
    }
}

// ---- the table handlers ----

namespace agent_team_config {

namespace {

// Lets each handler below name just its record type and what to do with one record. The walk from
// rows to end and the reporting of rows go through ReadSection with the default reporter, so all
// the tables treat their rows alike.
template <class Record, class Apply>
void EachRow(int32_t operation, uint16_t rowCount, const uint8_t* rows, const uint8_t* end, Apply&& apply) {
    ReadSection<Record>(operation, rowCount, rows, end, DefaultRowReporter(), apply);
}

// Gives null both for an unknown peripheral and for one that has no agent part, so callers need a
// single test.
PeripheralAgents* AgentsOf(QVOCtrlBlock& block, int32_t peripheralID) {
    PeripheralBase* peripheral = block.FindPeripheral(peripheralID);
    return peripheral != nullptr ? PeripheralAgents::Of(*peripheral) : nullptr;
}

// The peripheral that holds the agent of that skill target id.
PeripheralAgents* AgentsOfAgent(QVOCtrlBlock& block, int32_t skillTargetID) {
    // Asks every peripheral in turn and stops at the first that knows the agent. This runs once
    // for each row, so its cost grows with the number of rows times the number of peripherals.
    for (int32_t id : block.GetPeripheralIDs()) {
        PeripheralAgents* agents = AgentsOf(block, id);
        if (agents != nullptr && agents->FindAgentBySkillTargetID(skillTargetID) != nullptr) return agents;
    }
    return nullptr;
}

void ConfigureDeskSettingsRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                               const uint8_t* end) {
    EachRow<AgentDeskSettingsConfig>(
        operation, rowCount, rows, end, [&](const AgentDeskSettingsConfig& record) {
            // The settings are applied to the control block first and then offered to every
            // peripheral, since they belong to no single one of them.
            config_objects::ConfigureAgentDeskSettings(block, record);
            // The cast passes over ids whose object is not a Peripheral, and gives null for a null
            // pointer too, so both cases are skipped by the same test.
            for (int32_t id : block.GetPeripheralIDs())
                if (auto* peripheral = dynamic_cast<Peripheral*>(block.FindPeripheral(id)))
                    ConfigurePeripheralDeskSettings(*peripheral, record);
        });
}

void ConfigureTeamRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                       const uint8_t* end) {
    EachRow<AgentTeamConfig>(operation, rowCount, rows, end, [&](const AgentTeamConfig& record) {
        // The record names its peripheral, so the owner is found directly. Without it the row is
        // reported and the remaining rows are still handled.
        if (PeripheralAgents* agents = AgentsOf(block, record.PeripheralID)) {
            agents->ConfigureAgentTeam(record);
            return;
        }
        LNQ::ReportEventI2S1(config_events::kEventOwnerMissing, 0, 0, record.PeripheralID, record.AgentTeamID,
                             "AgentTeam");
    });
}

// One body serves members and supervisors, whose records share the fields SkillTargetID and
// AgentTeamID. The method to call comes in as a member pointer, and text only names the failing id
// in the event.
template <class Record>
void ConfigurePairRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                       const uint8_t* end, const char* text,
                       void (PeripheralAgents::*configure)(const Record&)) {
    EachRow<Record>(operation, rowCount, rows, end, [&](const Record& record) {
        // The peripheral is chosen by the agent, not by the team. If that peripheral does not have
        // the team, the row still gets there and the configure method reports the missing team
        // itself.
        if (PeripheralAgents* agents = AgentsOfAgent(block, record.SkillTargetID)) {
            (agents->*configure)(record);
            return;
        }
        // Here the agent was found on no peripheral, so its id and label come first and the team's
        // second, the reverse of the order used when the team is what is missing.
        LNQ::ReportEventI2S2(PeripheralAgents::kEventTeamMissing, 0, 0, record.SkillTargetID,
                             record.AgentTeamID, text, "AgentTeam ID");
    });
}

void ConfigureMemberRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                         const uint8_t* end) {
    // The record type is spelled out so that the template matches the signature of the method
    // passed in.
    ConfigurePairRows<AgentTeamMemberConfig>(block, operation, rowCount, rows, end, "Member SkillTargetID",
                                             &PeripheralAgents::ConfigureAgentTeamMember);
}

void ConfigureSupervisorRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                             const uint8_t* end) {
    // Since the owner is found through the agent, a supervisor whose agent is unknown everywhere
    // is reported here and never reaches ConfigureAgentTeamSupervisors from this table.
    ConfigurePairRows<AgentTeamSupervisorConfig>(block, operation, rowCount, rows, end,
                                                 "Supervisor SkillTargetID",
                                                 &PeripheralAgents::ConfigureAgentTeamSupervisors);
}

void ConfigureRuleRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                       const uint8_t* end) {
    EachRow<AgentTargetRuleCFGData>(
        operation, rowCount, rows, end, [&](const AgentTargetRuleCFGData& record) {
            // Goes by the peripheral id of the row, as for teams, because a rule has no agent
            // through which its owner could be found.
            if (PeripheralAgents* agents = AgentsOf(block, record.PeripheralID)) {
                agents->ConfigureAgentTargetRule(record);
                return;
            }
            LNQ::ReportEventI2S1(config_events::kEventOwnerMissing, 0, 0, record.PeripheralID,
                                 record.AgentTargetRuleID, "Agent Target Rule Table");
        });
}

void ConfigureRangeRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                        const uint8_t* end) {
    EachRow<AgentTargetRuleRangeCFGData>(
        operation, rowCount, rows, end, [&](const AgentTargetRuleRangeCFGData& record) {
            // Only the peripheral is checked at this level; whether the rule exists is left to
            // ConfigureAgentTargetRuleRange. Rows of rules therefore have to be applied before the
            // rows of their ranges, or the ranges are dropped.
            if (PeripheralAgents* agents = AgentsOf(block, record.PeripheralID)) {
                agents->ConfigureAgentTargetRuleRange(record);
                return;
            }
            LNQ::ReportEventI2S1(config_events::kEventOwnerMissing, 0, 0, record.PeripheralID,
                                 record.AgentTargetRuleRangeID, "Agent Target Rule Range Table");
        });
}

// ---- the QTF's configuration download ----

bool WriteDeskSettings(Peripheral& /*peripheral*/, ConfigKindWriter& writer) {
    // Desk settings live in the control block and are the same for all peripherals, so the
    // peripheral argument is not used. With no block there is nothing to write, which counts as
    // success.
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return true;
    for (AgentDeskSettings* settings : config_objects::ListAgentDeskSettings(*block))
        if (!writer.Append(DeskEntry(settings->GetSettings()))) return false;
    return true;
}

// Sends the same three fields as a live change, so a QTF that downloads ends with the same team
// data as one that followed the changes. In all these writers a false from Append ends the kind at
// once and is passed up.
bool WriteTeams(Peripheral& peripheral, ConfigKindWriter& writer) {
    for (AgentTeam* team : PeripheralAgents::Of(peripheral).ListAgentTeams()) {
        qtf_config::AgentTeamConfigEntry entry;
        entry.m_AgentTeamID = team->GetAgentTeamID();
        entry.m_PriSupervisorID = team->GetPriSupervisorID();
        entry.m_DialedNumberID = team->GetDialedNumberID();
        if (!writer.Append(entry)) return false;
    }
    return true;
}

// Memberships are read from the teams' lists, so an agent that carries a team id without being
// linked in that team is not written.
bool WriteTeamMembers(Peripheral& peripheral, ConfigKindWriter& writer) {
    for (AgentTeam* team : PeripheralAgents::Of(peripheral).ListAgentTeams())
        for (Agent* agent : team->ListMembers())
            if (!writer.Append(MemberEntry(team->GetAgentTeamID(), agent->GetSkillTargetID()))) return false;
    return true;
}

bool WriteTeamSupervisors(Peripheral& peripheral, ConfigKindWriter& writer) {
    for (AgentTeam* team : PeripheralAgents::Of(peripheral).ListAgentTeams()) {
        // ListTeamSupervisors also drops the zero entries from the team's array, so the download
        // never writes a supervisor id of 0 and tidies the team as it goes.
        for (int32_t id : team->ListTeamSupervisors()) {
            qtf_config::AgentTeamSupervisorConfigEntry entry;
            entry.m_AgentTeamID = team->GetAgentTeamID();
            entry.m_SupervisorSkillTargetID = id;
            if (!writer.Append(entry)) return false;
        }
    }
    return true;
}

// An empty table writes no entry and still returns true, as only a refused entry counts as a
// failure.
bool WriteTargetRules(Peripheral& peripheral, ConfigKindWriter& writer) {
    for (AgentTargetRule* rule : PeripheralAgents::Of(peripheral).ListAgentTargetRules()) {
        qtf_config::AgentTargetRuleConfigEntry entry;
        entry.m_AgentTargetRuleID = rule->GetAgentTargetRuleID();
        if (!writer.Append(entry)) return false;
    }
    return true;
}

bool WriteTargetRuleRanges(Peripheral& peripheral, ConfigKindWriter& writer) {
    // The rule id is taken from the rule that holds the range, not from the range's own copy, so
    // an entry always names a rule that WriteTargetRules lists as well.
    for (AgentTargetRule* rule : PeripheralAgents::Of(peripheral).ListAgentTargetRules())
        for (AgentTargetRuleRange* range : rule->ListRanges())
            if (!writer.Append(RangeEntry(rule->GetAgentTargetRuleID(), range->GetAgentTargetRuleRangeID(),
                                          range->GetLowExtension(), range->GetHighExtension())))
                return false;
    return true;
}

// The numbers of the event fill %1 and %2 and its strings %3 and %4. A member row for agent 501
// and the missing team 8 reads: "Agent team configuration refused: AgentTeam ID 8, CONFIGURE
// Member SkillTargetID 501."
const platform::MessageText kAgentTeamEventTexts[] = {
    {PeripheralAgents::kEventTeamMissing, "Agent team configuration refused: %3 %1, %4 %2."},
};

// Pairs a table with its handler so that the installation can run over one list.
struct TableRowHandler {
    uint16_t table;
    config_tables::TableHandler handler;
};

}  // namespace

void ConfigurePeripheralDeskSettings(Peripheral& peripheral, const AgentDeskSettingsConfig& record) {
    // Returning here loses nothing for the QTF: the settings were stored in the control block
    // before this call, and WriteDeskSettings takes them from there for a download.
    if (!QtfConfigured(&peripheral)) return;
    if (!SendQtfEntry(peripheral, record.UpdateType, DeskEntry(record)))
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::ConfigureAgentDeskSettings - AgentDeskSettingsConfigEntry VString encoding "
            "failed!");
}

// Hooks this code in at two places: the table handlers, which bring in changes from the central
// controller, and the sources from which a QTF's download is written. Until it has run, neither
// path reaches the functions above.
void InstallAgentTeamTables() {
    const TableRowHandler handlers[] = {
        {kTableAgentDeskSettings, &ConfigureDeskSettingsRows},
        {kTableAgentTeams, &ConfigureTeamRows},
        {kTableAgentTeamMembers, &ConfigureMemberRows},
        {kTableAgentTeamSupervisor, &ConfigureSupervisorRows},
        {kTableAgentTargetRule, &ConfigureRuleRows},
        {kTableAgentTargetRuleRange, &ConfigureRangeRows},
    };
    for (const TableRowHandler& row : handlers) {
        // Any earlier handler of the table is taken out first, so the installation can be
        // repeated, also after an uninstall.
        config_tables::RemoveTableHandler(row.table);
        config_tables::RegisterTableHandler(row.table, row.handler);
    }
    static std::once_flag once;
    // The event text is added once in the life of the process, however often the tables are
    // installed, because UninstallAgentTeamTables does not take it out again.
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kAgentTeamEventTexts,
                                            sizeof kAgentTeamEventTexts / sizeof kAgentTeamEventTexts[0]);
    });
    // Each source is registered under the kind its entries have, so the kind here and the entry
    // type built in the writer must stay matched.
    RegisterConfigKindSource(qtf_config::kEntryAgentDeskSettings, &WriteDeskSettings);
    RegisterConfigKindSource(qtf_config::kEntryAgentTeam, &WriteTeams);
    RegisterConfigKindSource(qtf_config::kEntryAgentTeamMember, &WriteTeamMembers);
    RegisterConfigKindSource(qtf_config::kEntryAgentTeamSupervisor, &WriteTeamSupervisors);
    RegisterConfigKindSource(qtf_config::kEntryAgentTargetRule, &WriteTargetRules);
    RegisterConfigKindSource(qtf_config::kEntryAgentTargetRuleRange, &WriteTargetRuleRanges);
}

// Undoes the handlers and sources of InstallAgentTeamTables. The two lists here repeat those of
// the installation, so a table or kind added there has to be added here too, or it would stay
// registered.
void UninstallAgentTeamTables() {
    for (uint16_t table : {kTableAgentDeskSettings, kTableAgentTeams, kTableAgentTeamMembers,
                           kTableAgentTeamSupervisor, kTableAgentTargetRule, kTableAgentTargetRuleRange})
        config_tables::RemoveTableHandler(table);
    // A null source takes the place of the writer, so a later download no longer calls into this
    // code for that kind.
    for (int32_t kind : {qtf_config::kEntryAgentDeskSettings, qtf_config::kEntryAgentTeam,
                         qtf_config::kEntryAgentTeamMember, qtf_config::kEntryAgentTeamSupervisor,
                         qtf_config::kEntryAgentTargetRule, qtf_config::kEntryAgentTargetRuleRange})
        RegisterConfigKindSource(kind, nullptr);
}

}  // namespace agent_team_config
