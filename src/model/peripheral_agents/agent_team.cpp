/*
 * Keeps the membership of one team in two different forms: members hang in an intrusive list
 * through a link inside each agent, supervisors are bare ids in an array. An agent's stored team
 * id is the guard for the list: AddAgent accepts only an agent whose id is -1, and RemoveAgent
 * sets it back to -1. Emptying a team runs through the owning peripheral's configuration, which
 * calls back into RemoveAgent, so the team must still be filed in the peripheral's table at that
 * moment.
 */
#include "model/peripheral_agents/agent_team.h"

#include <cstdio>

#include "controller/bucket_table.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "model/agent/agent.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

IMPLEMENT_STD_CLASS(AgentTeam, StdObject)

namespace {

bool TraceAgents() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

int32_t TeamBucket(int32_t id) {
    return BucketTable::BucketOf(id, AgentTeam::kBuckets);
}

}  // namespace

AgentTeam::AgentTeam() {
    // The list finds its links inside each agent by this offset, so it has to be set before the
    // first member is linked; the other constructor delegates here for that reason.
    m_TeamMembers.linkOffset = Agent::AgentTeamLinkOffset();
}

AgentTeam::AgentTeam(Peripheral* peripheral, const config_rows::AgentTeamConfig& record) : AgentTeam() {
    m_Peripheral = peripheral;
    m_AgentTeamID = record.AgentTeamID;
    m_PriSupervisorID = record.PriSupervisorID;
    m_DialedNumberID = record.DialedNumberID;
    // A department of 0 leaves the default of -1 standing here, whereas SetConfiguration copies
    // the 0.
    if (record.DepartmentID != 0) m_DepartmentID = record.DepartmentID;
    m_Bucket = TeamBucket(m_AgentTeamID);
}

// Neither m_Link nor m_Bucket is listed, because TransferComplete rebuilds both on the receiving
// side.
void AgentTeam::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    (void)withStatics;
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_AgentTeamID, FT_LONG);
    STD_FIELD(m_PriSupervisorID, FT_LONG);
    STD_FIELD(m_DialedNumberID, FT_LONG);
    STD_FIELD(m_DepartmentID, FT_LONG);
    STD_FIELD(m_TeamMembers, FT_OBJECT_LIST);
    AddField(&m_TeamSupervisors, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_TeamSupervisors)),
             "m_TeamSupervisors");
    STD_FIELD(m_AgentTeamName, FT_STD_STRING);
}

void AgentTeam::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The link is cleared before filing, since FileAgentTeam appends the team to a bucket of the
    // receiver's own table.
    m_Link.Reset();
    m_Bucket = TeamBucket(m_AgentTeamID);
    if (m_Peripheral != nullptr) PeripheralAgents::Of(*m_Peripheral).FileAgentTeam(*this);
}

void AgentTeam::SetConfiguration(const config_rows::AgentTeamConfig& record) {
    // The id decides the bucket the team is filed in, so a record may never change it; a mismatch
    // leaves every field as it was.
    if (record.AgentTeamID != m_AgentTeamID) {
        QVOTraceMessage(FAIL_CONFIG, "AgentTeam::SetConfiguration - AgentTeamID %d mismatch %d!",
                        m_AgentTeamID, record.AgentTeamID);
        return;
    }
    m_PriSupervisorID = record.PriSupervisorID;
    m_DialedNumberID = record.DialedNumberID;
    m_DepartmentID = record.DepartmentID;
    m_AgentTeamName = record.AgentTeamName;
}

void AgentTeam::AddAgent(Agent* agent) {
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_AGENT, "AgentTeam::AddAgent - agent (NULL) cannot be added!");
        return;
    }
    if (agent->GetAgentTeamID() != -1) {
        QVOTraceMessage(FAIL_AGENT, "AgentTeam::AddAgent - agent %s already member of team %d!",
                        agent->GetPeripheralNumber().c_str(), agent->GetAgentTeamID());
        return;
    }
    agent->SetAgentTeamID(m_AgentTeamID);
    // The id test above guarantees the agent is in no team, so stale link values can be dropped
    // before it is appended.
    agent->GetAgentTeamLinks().Reset();
    m_TeamMembers.AddTail(agent);
}

void AgentTeam::RemoveAgent(Agent* agent) {
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_AGENT, "AgentTeam::RemoveAgent - agent (NULL) cannot be removed!");
        return;
    }
    if (agent->GetAgentTeamID() != m_AgentTeamID) {
        QVOTraceMessage(FAIL_AGENT,
                        "AgentTeam::RemoveAgent - agent %s not member of this team %d but member of %d!",
                        agent->GetPeripheralNumber().c_str(), m_AgentTeamID, agent->GetAgentTeamID());
        return;
    }
    // An agent that carries the id but is not linked (its team came back without it) only drops the id.
    bool linked = false;
    // Searches the list for the agent itself, because the matching team id alone does not prove
    // that it is linked here, and only a linked agent may be unlinked.
    for (StdObjectBase* e = m_TeamMembers.first; e != nullptr && !linked; e = m_TeamMembers.Next(e))
        linked = e == agent;
    if (linked) m_TeamMembers.Unlink(agent);
    agent->GetAgentTeamLinks().Reset();
    agent->SetAgentTeamID(-1);
}

void AgentTeam::RemoveAllAgents() {
    bool traced = false;
    while (m_TeamMembers.first != nullptr) {
        auto* agent = static_cast<Agent*>(m_TeamMembers.first);
        if (!traced && TraceAgents()) {
            LNQTraceMessage(
                "AgentTeam::RemoveAllAgents: Removing lingering agents from Agent Team ID %d configuration.",
                m_AgentTeamID);
        }
        traced = true;
        // A delete record (type 2) takes the same route as a configured removal, so the QTF and
        // the CTI clients are told about each member too.
        config_rows::AgentTeamMemberConfig record;
        record.UpdateType = 2;
        record.AgentTeamID = m_AgentTeamID;
        record.SkillTargetID = agent->GetSkillTargetID();
        if (m_Peripheral != nullptr) PeripheralAgents::Of(*m_Peripheral).ConfigureAgentTeamMember(record);
        // A member the configuration could not find by its id leaves here, so the loop always ends.
        if (m_TeamMembers.first == agent) RemoveAgent(agent);
        // RemoveAgent refuses an agent whose stored id names another team; unlinking it directly
        // keeps the loop from meeting the same head forever.
        if (m_TeamMembers.first == agent) {
            m_TeamMembers.Unlink(agent);
            agent->SetAgentTeamID(-1);
        }
    }
}

void AgentTeam::AddSupervisor(Agent* agent) {
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_AGENT, "AgentTeam::AddSupervisor - agent (NULL) cannot be added!");
        return;
    }
    const int32_t id = agent->GetSkillTargetID();
    // The index advances only past entries that stay. Adding 7 to {0, 5, 0, 7} drops the first 0,
    // passes 5, drops the second 0, then meets 7 and returns, leaving {5, 7}.
    for (int32_t i = 0; i < m_TeamSupervisors.GetSize();) {
        if (m_TeamSupervisors.GetAt(i) == 0) {
            m_TeamSupervisors.RemoveAt(i);
            continue;
        }
        if (m_TeamSupervisors.GetAt(i) == id) {
            if (TraceAgents())
                LNQTraceMessage(
                    "AgentTeam::AddSupervisor - Adding an already existing Supervisor:%s to AgentTeam:%d\n",
                    agent->GetPeripheralNumber().c_str(), m_AgentTeamID);
            return;
        }
        ++i;
    }
    m_TeamSupervisors.Add(id);
}

void AgentTeam::RemoveSupervisor(Agent* agent) {
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_AGENT, "AgentTeam::RemoveSupervisor - agent (NULL) cannot be removed!");
        return;
    }
    // The array is searched by id, so a supervisor can be removed whether or not the agent is a
    // member of the team.
    const int32_t at = m_TeamSupervisors.Find(agent->GetSkillTargetID());
    if (at >= 0) {
        m_TeamSupervisors.RemoveAt(at);
        return;
    }
    if (TraceAgents())
        LNQTraceMessage("AgentTeam::RemoveSupervisor - Supervisor:%s was already removed from AgentTeam:%d\n",
                        agent->GetPeripheralNumber().c_str(), m_AgentTeamID);
}

std::vector<int32_t> AgentTeam::ListTeamSupervisors() {
    std::vector<int32_t> ids;
    // After a removal the next entry has moved to index i, so i stays put; {4, 0, 9} yields 4 and
    // 9 and shrinks the array to two entries.
    for (int32_t i = 0; i < m_TeamSupervisors.GetSize();) {
        if (m_TeamSupervisors.GetAt(i) == 0) {
            m_TeamSupervisors.RemoveAt(i);
            continue;
        }
        ids.push_back(m_TeamSupervisors.GetAt(i));
        ++i;
    }
    return ids;
}

std::vector<Agent*> AgentTeam::ListMembers() const {
    std::vector<Agent*> members;
    for (StdObjectBase* e = m_TeamMembers.first; e != nullptr; e = m_TeamMembers.Next(e))
        members.push_back(static_cast<Agent*>(e));
    return members;
}

void AgentTeam::DumpAgentTeamHeader(std::string& text) {
    text += "AgentTeamID  PriSupervisorID  DialedNumberID AgentTeamName\n";
}

void AgentTeam::DumpTeam(std::string& text) const {
    char line[256];
    std::snprintf(line, sizeof line, "  %8d       %8d       %8d\t%s\n", m_AgentTeamID, m_PriSupervisorID,
                  m_DialedNumberID, m_AgentTeamName.c_str());
    text += line;
    text += "TeamMembers:";
    int32_t n = 0;
    for (Agent* agent : ListMembers()) {
        std::snprintf(line, sizeof line, "  %8d", agent->GetSkillTargetID());
        text += line;
        // Breaks the line after every fifth member: seven members give a row of five and a row of
        // two, which the newline below then closes.
        if (++n % 5 == 0) text += "\n            ";
    }
    if (n % 5 != 0) text += "\n";
    text += "TeamSupervisors:";
    for (int32_t i = 0; i < m_TeamSupervisors.GetSize(); ++i) {
        std::snprintf(line, sizeof line, "  %8d", m_TeamSupervisors.GetAt(i));
        text += line;
        if (i % 5 == 0) text += "\n            ";
    }
    text += "\n";
}
