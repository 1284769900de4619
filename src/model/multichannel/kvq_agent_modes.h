// KVQAgentModes: the mode requests of the multichannel applications for an agent in a non-voice MRD (ready,
// not ready, routable, not routable, max task limit changes and overrides) and their answers to the
// interrupt advisories. A request that needs the central controller's agreement is parked on the MRD entry
// (one slot per kind; a second request of the kind is refused while one is parked) and an
// "AGENT_UNAVAILABLE_REQ" (PD type 34) or override request (PD type 39) goes to the central controller,
// whose answer completes it. Each request handler returns a kvq_status; a refusal changes nothing. A view on
// one peripheral's agent tables; main thread only.
#pragma once

#include <cstdint>

class Agent;
class KVQMsg;
class MRDListEntry;
class PeripheralAgents;
class QVOPreRoutedCall;

class KVQAgentModes {
  public:
    // PD messages to the central controller (sub-header type 1).
    static constexpr uint8_t kAgentUnavailableReq = 34;
    static constexpr uint8_t kOverrideLimitReq = 39;
    static constexpr uint8_t kSubHeaderType = 1;
    // KQ invoke ids of an AGENT_UNAVAILABLE_REQ: the kind of the parked request.
    static constexpr int32_t kMakeNotRoutable = 1;
    static constexpr int32_t kMakeNotReady = 2;
    static constexpr int32_t kChangeMaxTaskLimit = 3;
    static constexpr int32_t kVoiceUnavailable = -1;

    explicit KVQAgentModes(PeripheralAgents& agents) : m_Agents(agents) {}

    int32_t ProcessKVQMakeAgentReadyInd(Agent* agent, const KVQMsg& message);
    int32_t ProcessKVQMakeAgentNotReadyReq(Agent* agent, const KVQMsg& message);
    int32_t ProcessKVQMakeAgentRoutableInd(Agent* agent, const KVQMsg& message);
    int32_t ProcessKVQMakeAgentNotRoutableReq(Agent* agent, const KVQMsg& message);
    int32_t ProcessKVQChangeMaxTaskLimitReq(Agent* agent, const KVQMsg& message);
    int32_t ProcessKVQOverrideLimitReq(Agent* agent, const KVQMsg& message);
    // The central controller's "AGENT_UNAVAILABLE_RESP". An answer without a parked request is traced and
    // ignored.
    void ProcessKVQAgentUnavailableResp(int32_t agentSkillTargetID, int32_t mrdID, int32_t kqInvokeID,
                                        int32_t routerInvokeID);
    // The central controller's answer to a task-limit override ("ADD_ONE_TASK_LIMIT_OVERRIDE_RESP", PD type
    // 40, with the request's InvokeID): "KVQ_OVERRIDE_LIMIT_RESP" (0 granted, 18). qvo-tvl echoes the client
    // invoke id and unique instance id parked on the agent's MRD entry; qvo-tdm does not.
    void SendOverrideLimitResp(int32_t invokeID, int32_t mrdID, int32_t agentSkillTargetID, bool granted);
    int32_t ProcessKVQAgentInterruptAcceptedInd(Agent* agent, const KVQMsg& message);
    int32_t ProcessKVQAgentInterruptUnAcceptedInd(Agent* agent, const KVQMsg& message);
    int32_t ProcessKVQAgentInterruptDoneAcceptedInd(Agent* agent, const KVQMsg& message);
    void MakeAgentNotReadyInMRD(Agent& agent, MRDListEntry& entry, int32_t reason, int32_t eventCode);
    // The router's pre-call for an agent in the voice MRD → status (12: a pre-call is pending already, 13:
    // more than one call in progress).
    int32_t ProcessVoiceMRDPreCallMsg(const QVOPreRoutedCall& call);
    // The router announces a task routed to an agent in a non-voice MRD: the task takes the pre-call (a new
    // one from the task pool, filed and counted pending) → status; *taskExisted says whether it existed.
    int32_t ProcessKVQPreCallMsg(QVOPreRoutedCall& call, bool* taskExisted);
    // A routed task's pre-call whose delay ran out: the task ends (disposition 19), the agent is made not
    // routable in the MRD and the CTI servers and the application are told.
    void ProcessKVQPreCallTimeout(Agent& agent, const QVOPreRoutedCall& call);
    // "CTI_DEVICE_TARGET_ABORT_IND" (class 17, type 36) to every present CTI server when CTI servers are
    // configured: header the CTI number; record {peripheral id, task day, router call key, sequence number,
    // MRD id, agent skill target id} and the agent's extension as a floating string.
    void NotifyCTIServerAboutPreCallTimeout(Agent& agent, int32_t mrdID, int32_t day, int32_t routerCallKey,
                                            int32_t sequenceNumber);
    static constexpr uint8_t kDeviceTargetAbortInd = 36;
    static constexpr int32_t kPreCallTimeoutDisposition = 19;
    // The QTF asks the central controller whether a voice agent may be made unavailable (PD type 34 with KQ
    // invoke id -1).
    void ProcessVoiceAgentUnavailableReq(int32_t agentSkillTargetID);
    // The central controller's answer to it: a CSTA_PRIVATE event to the QTF whose private data is one
    // record {int32 18, int32 agent skill target id, int32 router invoke id, int16 result}; nothing while a
    // voice pre-call of the agent still waits in the controller's pre-call delay (`preCallDelayed`, traced).
    void ProcessVoiceAgentUnavailableResp(int32_t agentSkillTargetID, int32_t routerInvokeID, int32_t result,
                                          bool preCallDelayed);
    static constexpr int32_t kVoiceAgentUnavailableResp = 18;

  private:
    // The common checks: the entry exists (3), and with loggedIn it is not LOGOUT (6) → status; *entry set.
    int32_t CheckEntry(const char* handler, Agent& agent, int32_t mrdID, bool loggedIn, MRDListEntry** entry);
    void SendAgentUnavailableReq(int32_t agentSkillTargetID, int32_t mrdID, int32_t kqInvokeID);
    void TellCTIClients(Agent& agent, MRDListEntry& entry);
    void Reserve(MRDListEntry& entry);
    int32_t PeripheralID() const;

    PeripheralAgents& m_Agents;
};
