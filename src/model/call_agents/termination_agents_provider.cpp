// The end of a call as the peripheral's agents meet it: the agents found by their agent id or skill target
// id, their instrument lines holding and letting go of the call's connections, their voice memberships and
// their Zelvo real-time updates.
#include <string>
#include <utility>

#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/call/call.h"
#include "model/call/termination/termination_services.h"
#include "model/call/termination/termination_support.h"
#include "model/call_agents/call_agents_provider.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

// The connection is flattened into a CSTA record first, and its call id, device id and device id
// type make up the key by which an agent's lines are searched. Nothing is checked here, so callers
// pass the result through NamesALine before using it.
AgentConnectionID AgentConnectionOf(const ConnectionIDObj& connection) {
    CSTAConnectionRecord record;
    connection.GetConnectionID(&record);
    return AgentConnectionID(record.callID, record.deviceID, record.deviceIDType);
}

// The id is matched against the agent's peripheral number. A null or empty id gives null before
// any lookup, so callers can pass on an agent id that a call never had set.
Agent* AgentByID(Peripheral& peripheral, const char* agentID) {
    if (agentID == nullptr || agentID[0] == '\0') return nullptr;
    return PeripheralAgents::Of(peripheral).FindAgentByPeripheralNumber(agentID);
}

// A null out is accepted, which lets FindAgent and FindAgentBySkillTargetID serve as plain
// existence checks.
void Describe(const Agent& agent, TerminationAgent* out) {
    if (out == nullptr) return;
    out->skillTargetID = agent.GetSkillTargetID();
    out->teamID = agent.GetAgentTeamID();
    out->peripheralNumber = agent.GetPeripheralNumber();
    out->extension = agent.GetExtension();
    out->sessionID = agent.GetSessionID();
    out->ghostCallInTheHouse = agent.HasGhostCallInTheHouse();
}

// A connection with a call id and a device: an empty one names no line.
bool NamesALine(const AgentConnectionID& connection) {
    // Both parts are required: call id 12 without a device fails, and so does a device with call
    // id -1. Call id 0 with a device passes.
    return connection.m_CallID != -1 && !connection.m_DeviceID.empty();
}

// The provider has no fields. Each lookup by id starts again from the peripheral, so no Agent
// pointer is kept between calls and an agent that is gone simply isn't found.
class TerminationAgentsProvider : public TerminationAgents {
  public:
    bool FindAgent(Peripheral& peripheral, const char* agentID, TerminationAgent* agent) override {
        Agent* found = AgentByID(peripheral, agentID);
        if (found == nullptr) return false;
        Describe(*found, agent);
        return true;
    }
    bool FindAgentBySkillTargetID(Peripheral& peripheral, int32_t skillTargetID,
                                  TerminationAgent* agent) override {
        // -1 stands for no skill target and is answered without a search. On a false return the
        // caller's TerminationAgent is left as it was.
        if (skillTargetID == -1) return false;
        Agent* found = PeripheralAgents::Of(peripheral).FindAgentBySkillTargetID(skillTargetID);
        if (found == nullptr) return false;
        Describe(*found, agent);
        return true;
    }
    int32_t FirstSkillGroupNumber(Peripheral& peripheral, const char* agentID, int32_t mrd) override {
        Agent* agent = AgentByID(peripheral, agentID);
        // -1 is the answer for an unknown agent, the same value MembershipSkillTargetID takes as
        // no skill group.
        return agent != nullptr ? agent->GetFirstActiveSkillGroupNumber(mrd) : -1;
    }
    bool LineHoldsConnection(Peripheral& peripheral, const char* agentID, const ConnectionIDObj& connection,
                             int32_t lineState) override {
        Agent* agent = AgentByID(peripheral, agentID);
        if (agent == nullptr) return false;
        const AgentConnectionID named = AgentConnectionOf(connection);
        if (!NamesALine(named)) return false;
        const AgentLine* line = agent->FindLineByConnection(named);
        if (line == nullptr) return false;
        // A lineState outside 0 to 5 works as a wildcard: -1 or 6 accepts the line in whatever
        // state it is, while 2 is true only for a line whose state is 2.
        return lineState < 0 || lineState > 5 || line->GetLineState() == lineState;
    }
    // The lines holding either of the call's connections let it go (no completion: the call's end is
    // not the agent completing it).
    void RemoveCallFromLines(Peripheral& peripheral, const char* agentID, Call& call) override {
        Agent* agent = AgentByID(peripheral, agentID);
        if (agent == nullptr) return;
        // Both ends are tried because the agent may be on either one. The line check is made again
        // for each connection, after any removal for the one before, so the source is tested
        // against the lines as they stand then.
        for (const ConnectionIDObj* connection :
             {&call.GetDestinationConnection(), &call.GetSourceConnection()}) {
            const AgentConnectionID named = AgentConnectionOf(*connection);
            if (NamesALine(named) && agent->HasLineWithConnection(named))
                agent->RemoveCallReference(named, false);
        }
    }
    void DropLineOfConnection(Peripheral& peripheral, const char* agentID,
                              const ConnectionIDObj& connection) override {
        Agent* agent = AgentByID(peripheral, agentID);
        if (agent == nullptr) return;
        // The same two checks as in RemoveCallFromLines, for one connection given by the caller;
        // the false again means the agent did not complete the call.
        const AgentConnectionID named = AgentConnectionOf(connection);
        if (NamesALine(named) && agent->HasLineWithConnection(named))
            agent->RemoveCallReference(named, false);
    }
    int32_t MembershipSkillTargetID(Peripheral& peripheral, const char* agentID,
                                    int32_t skillGroupNumber) override {
        Agent* agent = AgentByID(peripheral, agentID);
        // An unknown agent and a skill group number of -1 both give -1. Otherwise the number is
        // resolved through the agent's voice entry, so the answer concerns the voice membership.
        if (agent == nullptr || skillGroupNumber == -1) return -1;
        return agent->GetSkillGroupSkillTargetIDByNumber(skillGroupNumber, agent->GetMRDListEntry(kVoiceMRD));
    }
    void SendRealTimeUpdate(Peripheral& peripheral, const char* agentID) override {
        // The agent is handed to the peripheral's update queue; an id that matches no agent queues
        // nothing.
        if (Agent* agent = AgentByID(peripheral, agentID))
            PeripheralAgents::Of(peripheral).QueueAgentForZelvoUpdate(*agent);
    }
    // Only non-zero talk and hold seconds count, and only on a non-ACD line (10 incoming, 11 outgoing).
    void CountNonACDCall(Call& call) override {
        // Nothing is counted for a call without a peripheral, or where the peripheral's multiline
        // agent control is 0.
        Peripheral* peripheral = call.GetPeripheral();
        if (peripheral == nullptr || peripheral->GetMultilineAgentControl() == 0) return;
        // Talk and hold time are added before the conversion, so a single seconds value is used
        // for both parties.
        const int32_t seconds = termination::Seconds(call.GetTalkTime() + call.GetHoldTime());
        if (seconds == 0) return;
        // Each agent id is paired with the line type of its own end, so one call can count twice.
        // With 30 seconds, a destination on type 10 gets (10, 30) and a source on type 11 gets
        // (11, 30).
        const std::pair<const char*, int32_t> parties[] = {
            {call.GetDestinationAgentID(), call.GetDestinationLineType()},
            {call.GetSourceAgentID(), call.GetSourceLineType()}};
        for (const auto& [agentID, lineType] : parties) {
            if (lineType != line_type::LT_NON_ACD_IN && lineType != line_type::LT_NON_ACD_OUT) continue;
            // A missing agent or voice entry skips this party only; the other one is still
            // counted.
            Agent* agent = AgentByID(*peripheral, agentID);
            MRDListEntry* voice = agent != nullptr ? agent->GetMRDListEntry(kVoiceMRD) : nullptr;
            if (voice != nullptr) voice->AddNonACDCall(lineType, seconds);
        }
    }
};

// This one object is what InstallTerminationAgents registers. It has static storage, so the
// registered pointer stays valid while the program runs and nobody has to free it.
TerminationAgentsProvider g_TerminationAgents;

}  // namespace

namespace call_agents {

void InstallTerminationAgents() {
    SetTerminationAgents(&g_TerminationAgents);
}

void UninstallTerminationAgents() {
    SetTerminationAgents(nullptr);
}

}  // namespace call_agents
