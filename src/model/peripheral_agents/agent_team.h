// AgentTeam: agents of one peripheral grouped under a primary supervisor and a set of supervisors, with a
// dialed number and a department. The team lists its member agents directly (each agent carries its team
// id and a team link) and its supervisors by skill target id (an entry of 0 is a free place). Owned by
// its peripheral's agent part, filed in the peripheral's team table (37 buckets by id, not transferred:
// a received team files itself again); state-transferred with its member list. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/rows/agent_rows.h"
#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class Agent;
class Peripheral;

class AgentTeam : public StdObject {
    DECLARE_STD_CLASS(AgentTeam)
  public:
    static constexpr int32_t kBuckets = 37;

    AgentTeam();
    // Takes the id, primary supervisor and dialed number, and the department when it is not 0; the name
    // waits for SetConfiguration.
    AgentTeam(Peripheral* peripheral, const config_rows::AgentTeamConfig& record);
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // Copies the primary supervisor, dialed number, department (also 0) and name; a record of another team
    // id is traced (category 8) and changes nothing.
    void SetConfiguration(const config_rows::AgentTeamConfig& record);

    // Members: an agent already in a team (or none) is traced and not added; one of another team is traced
    // and left.
    void AddAgent(Agent* agent);
    void RemoveAgent(Agent* agent);
    // Every lingering member leaves through the peripheral's team-member configuration (a delete record).
    void RemoveAllAgents();
    // Supervisors by skill target id: free places (0) met on the way are dropped; a duplicate is traced.
    void AddSupervisor(Agent* agent);
    void RemoveSupervisor(Agent* agent);
    // The non-zero supervisor ids in order (free places are dropped from the team's own array).
    std::vector<int32_t> ListTeamSupervisors();

    int32_t GetAgentTeamID() const { return m_AgentTeamID; }
    std::string GetAgentTeamName() const { return m_AgentTeamName; }
    int32_t GetPriSupervisorID() const { return m_PriSupervisorID; }
    int32_t GetDialedNumberID() const { return m_DialedNumberID; }
    int32_t GetDepartmentID() const { return m_DepartmentID; }
    int32_t GetBucket() const { return m_Bucket; }
    Peripheral* GetPeripheral() const { return m_Peripheral; }
    // The member agents in list order.
    std::vector<Agent*> ListMembers() const;
    int32_t GetNumMembers() const { return m_TeamMembers.count; }

    // The admin dump.
    void DumpTeam(std::string& text) const;
    static void DumpAgentTeamHeader(std::string& text);

    ObjectLink m_Link;  // in the peripheral's team table

  private:
    Peripheral* m_Peripheral = nullptr;
    int32_t m_AgentTeamID = -1;
    std::string m_AgentTeamName;
    int32_t m_PriSupervisorID = -1;
    int32_t m_DialedNumberID = -1;
    int32_t m_DepartmentID = -1;
    int32_t m_Bucket = -1;  // not transferred
    ObjectList m_TeamMembers;
    StdLongArray m_TeamSupervisors;
};
