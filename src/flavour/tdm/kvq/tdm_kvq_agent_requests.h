// TdmKVQAgentRequests: a peripheral's handling of the agent requests of multichannel agent applications in
// qvo-tdm: agent initialisation, media login and logout of an MRD, ready, not ready, routable and not
// routable. It differs from the common form in that a base skill group that stands for priority sub-groups
// is never logged in, out or set by itself (its sub-groups carry it), no MRD entry is made at login, there
// is no attribute login and no default skill group is joined, and a request that would change nothing is
// answered with success instead of being refused. A not-ready or not-routable request that needs the
// central controller's word goes there as the 16-byte PD request below and is completed by the common
// answer handling. Each request returns its KVQ response code (0 done). A view on one peripheral's agent
// tables; main thread only.
#pragma once

#include <array>
#include <cstdint>

class Agent;
class AgentSkillGroup;
class KVQMsg;
class MRDListEntry;
class PeripheralAgents;

namespace tdm_kvq {

// The PD request to the central controller's agent-unavailable service (XRB class 130, type 34), 16 bytes
// little-endian: @0 uint16 peripheral id, @2 uint16 0, @4 uint32 agent skill target id, @8 uint32 MRD id,
// @12 uint32 kind (1 not routable, 2 not ready).
inline constexpr uint8_t kAgentUnavailableReq = 34;
inline constexpr int32_t kUnavailableRequestSize = 16;
inline constexpr int32_t kKindNotRoutable = 1;
inline constexpr int32_t kKindNotReady = 2;
std::array<uint8_t, kUnavailableRequestSize> BuildAgentUnavailableRequest(int32_t peripheralID,
                                                                          int32_t agentID, int32_t mrdID,
                                                                          int32_t kind);

class TdmKVQAgentRequests {
  public:
    // Logout reason of an agent whose MRD entry waits for re-initialisation at a media login.
    static constexpr int32_t kReasonReinitialisation = 42;
    // Logout reason of an agent whose application re-announces it with a longer login.
    static constexpr int32_t kReasonApplicationInit = 51;
    // Seconds a re-announced login may exceed the entry's own before the agent is logged in afresh.
    static constexpr int32_t kLoginSlackSeconds = 30;
    // An MRD entry with no membership to log out.
    static constexpr int32_t kNoConfiguredSkillGroups = 7;

    explicit TdmKVQAgentRequests(PeripheralAgents& agents) : m_Agents(agents) {}

    int32_t ProcessKVQAgentInitReq(Agent& agent, const KVQMsg& message, MRDListEntry& entry);
    int32_t ProcessKVQMediaLoginReq(Agent& agent, const KVQMsg& message);
    int32_t ProcessKVQMediaLogoutInd(Agent& agent, const KVQMsg& message);
    int32_t ProcessKVQMakeAgentNotReadyReq(Agent& agent, const KVQMsg& message);
    int32_t ProcessKVQMakeAgentNotRoutableReq(Agent& agent, const KVQMsg& message);
    int32_t ProcessKVQMakeAgentReadyInd(Agent& agent, const KVQMsg& message);
    int32_t ProcessKVQMakeAgentRoutableInd(Agent& agent, const KVQMsg& message);

    void ProcessKVQSkillGroupLogin(Agent& agent, AgentSkillGroup& membership, int32_t mrdID, int32_t state,
                                   int32_t loginSeconds, int32_t notReadySeconds);
    void ProcessKVQSkillGroupLogout(Agent& agent, AgentSkillGroup& membership, int32_t mrdID, int32_t reason);
    // Ends the entry's tasks (with `taskReason`) and logs every sub-group and plain membership out → 0, or 7
    // when the entry had none to log out; 0 with nothing done for no entry or one logged out.
    int32_t LogAgentOutOfMRD(Agent& agent, int32_t mrdID, int32_t taskReason, int32_t reason);

    // The two answers, with the invoke id and the code only.
    static void MakeAgentNotReadyResp(int32_t invokeID, int32_t code);
    static void MakeAgentNotRoutableResp(int32_t invokeID, int32_t code);

  private:
    int32_t CheckEntry(const char* handler, Agent& agent, int32_t mrdID, MRDListEntry** entry);
    void SendAgentUnavailableRequest(Agent& agent, int32_t mrdID, int32_t kind);
    void Reserve(MRDListEntry& entry);
    int32_t PeripheralID() const;

    PeripheralAgents& m_Agents;
};

// Installs, over the provider of an agent's configuration (AgentConfigPeripheral) installed now, the TDM
// form of the KVQ skill-group login into a skill group newly configured in a logged-in MRD and of the logout
// of one dropped from it (durations 0).
void InstallTdmConfiguredSkillGroupLogins();

}  // namespace tdm_kvq
