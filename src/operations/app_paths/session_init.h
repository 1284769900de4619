// The KVQ session initialisation of a client application that brings an application path up: for each agent
// an agent initialisation (its durations of the current interval and how many tasks follow), then one task
// initialisation per task. AppInitMember is the record of one session being initialised (in the control
// block's application init table, owned); SessionInit handles the begin and end indications and each
// initialisation message, answers each agent, paces the client with ready events (every
// InitializationFlowControlThreshold messages) and replays the buffered task durations into agent state
// time. Built on the stack over the process's control block. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"

class KVQMsg;
class KVQTaskInitMsg;
class QVOCtrlBlock;

// Agent response statuses.
inline constexpr int32_t kAgentInitOK = 0;
inline constexpr int32_t kAgentInitUnknownAgent = 2;
inline constexpr int32_t kAgentInitPathNotFound = 25;
inline constexpr int32_t kAgentInitTasksMissing = 26;

// Agent state codes the replay books.
inline constexpr int32_t kStateWorkReady = 6;
inline constexpr int32_t kStateBusyOther = 7;
inline constexpr int32_t kStateReserved = 8;
inline constexpr int32_t kStateActive = 11;
inline constexpr int32_t kStatePaused = 12;
inline constexpr int32_t kStateInterrupted = 13;

class AppInitMember : public StdObject {
    DECLARE_STD_CLASS(AppInitMember)
  public:
    AppInitMember() = default;
    AppInitMember(int32_t sessionID, int32_t pathID) : m_SessionID(sessionID), m_AppPathID(pathID) {}
    ~AppInitMember() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // qvo-tdm's member list (process-wide, chosen before any member is made or received; the class's member
    // table is built again): no client invoke id and no unique instance id, which are then never stored, so
    // the session's answers carry the request's invoke id and the status only.
    static void SetTDMMembers(bool tdm);
    static bool HasTDMMembers();

    // Inserts a copy before the first buffered message of the same MRD with a smaller total (else at the
    // end): the messages of one MRD stay ordered by falling total, equal totals in arrival order.
    void AddTaskInitMessage(KVQTaskInitMsg* message);
    void ReplayTaskInitMessages();
    void ClearTaskInitMessages();
    int32_t CountTaskInitMessages() const { return m_TaskInitMessageList.GetSize(); }
    KVQTaskInitMsg* TaskInitMessage(int32_t index) const;

    int32_t m_SessionID = 0;
    int32_t m_Count = 0;
    int32_t m_AgentID = -1;
    int32_t m_SpecifiedTaskCount = 0;
    int32_t m_ReceivedTaskInitCount = 0;
    int32_t m_InvokeID = 0;
    int32_t m_ClientInvokeID = 0;
    std::string m_UniqueInstanceID;
    int32_t m_AppPathID = 0;
    int32_t m_MRDomainID = -1;
    int32_t m_LogonDuration = 0;
    int32_t m_RoutableDuration = 0;
    int32_t m_AvailableDuration = 0;
    int32_t m_NotReadyDuration = 0;
    StdObjectArray m_TaskInitMessageList;
};

class SessionInit {
  public:
    explicit SessionInit(QVOCtrlBlock& block) : m_Block(block) {}

    // The begin indication: a member of the session replaces any old one, and the first ready event goes.
    void BeginSessionInit(int32_t sessionID, int32_t pathID);
    // An agent initialisation request (KVQ type 80).
    void ActiveSessionInitMessage(int32_t sessionID, int32_t agentID, const KVQMsg& request);
    // A task initialisation (indication or request) of the agent, as its stored copy (taken over).
    void ActiveSessionInitMessageByPath(int32_t sessionID, int32_t agentID, KVQTaskInitMsg* message);
    // The end indication.
    void LastSessionInitMessage(int32_t sessionID);
    AppInitMember* FindMember(int32_t sessionID);

  private:
    bool RestoreStep(AppInitMember& member);
    void FlowControl(AppInitMember& member);
    void Respond(int32_t invokeID, int32_t clientInvokeID, const std::string& uniqueInstanceID,
                 int32_t status, const char* trace);
    int32_t Threshold() const;

    QVOCtrlBlock& m_Block;
};
