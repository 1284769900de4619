// KVQAgentLogins: the sessions of multichannel agents in the non-voice media routing domains as the
// applications drive them through the KVQ interface: media login and logout of an agent in an MRD, the
// agent initialisation with which an application re-announces its agents after its own failover, the log-in
// and log-out of the agent's skill-group memberships, and the logging out of agents when an MRD or an
// application path goes away. A login that needs the central controller's agreement (an attribute login)
// is parked in the peripheral's pending media-login table until its answer or a time-out of 5 seconds
// completes it. Each request handler returns a status (kvq_status) that the KVQ layer answers with; a
// refusal changes nothing in the model. A view on one peripheral's agent tables; main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentSkillGroup;
class KVQMsg;
class MediaLoginBase;
class MediaLoginRequest;
class MRDListEntry;
class Peripheral;
class PeripheralAgents;

// Status codes of the KVQ agent requests (0 done, -1 answered later, other values refusals).
namespace kvq_status {
inline constexpr int32_t kDone = 0;
inline constexpr int32_t kAnsweredLater = -1;
inline constexpr int32_t kAlreadyLoggedIn = 1;
inline constexpr int32_t kNoAgent = 2;
inline constexpr int32_t kNoMRDEntry = 3;
inline constexpr int32_t kNoSkillGroups = 4;
inline constexpr int32_t kNoActiveSkillGroups = 5;
inline constexpr int32_t kNotLoggedIn = 6;
inline constexpr int32_t kNotRoutablePending = 8;
inline constexpr int32_t kNotReadyPending = 9;
inline constexpr int32_t kBadVoiceTaskLimit = 10;
inline constexpr int32_t kVoiceMediaLogin = 11;
inline constexpr int32_t kVoicePreCallPending = 12;
inline constexpr int32_t kVoiceCallsInProgress = 13;
inline constexpr int32_t kTasksPending = 14;  // not made not ready while tasks are pending
inline constexpr int32_t kMaxTaskLimitPending = 15;
inline constexpr int32_t kNegativeTaskLimit = 16;
inline constexpr int32_t kBadAgentMode = 17;
inline constexpr int32_t kNoTaskObject = 18;
inline constexpr int32_t kUnexpectedMessage = 19;
inline constexpr int32_t kNotPathMember = 27;
inline constexpr int32_t kWrongInvokeID = 28;
inline constexpr int32_t kObsoleteMessage = 29;
inline constexpr int32_t kLoginDisabled = 31;
inline constexpr int32_t kRCServiceInactive = 36;
inline constexpr int32_t kLoginTimedOut = 37;  // the central controller did not answer an attribute login
inline constexpr int32_t kLoginRefused = 38;   // the central controller refused an attribute login
inline constexpr int32_t kAlreadyInState = 39;
inline constexpr int32_t kAlreadyInMode = 40;
inline constexpr int32_t kAttributeLoginPending = 41;
}  // namespace kvq_status

// What the KVQ sessions need of the configuration above the agent model: the application paths' members
// and the MRD's default skill group.
class KVQSessionConfiguration {
  public:
    virtual ~KVQSessionConfiguration() = default;
    // Whether (MRD, peripheral) is a member of the application path.
    virtual bool IsApplicationPathMember(int32_t /*pathID*/, int32_t /*mrdID*/, int32_t /*peripheralID*/) {
        return false;
    }
    // The client sessions the application path holds (2 or more: a disconnected application is logged out
    // with 64).
    virtual int32_t GetApplicationPathCount(int32_t /*pathID*/) { return 0; }
    // Makes the agent a member of the MRD's default skill group when it has no membership in the MRD.
    virtual void JoinDefaultSkillGroup(Peripheral& /*peripheral*/, Agent& /*agent*/, int32_t /*mrdID*/) {}
};

// The programs install the application paths' provider (operations/app_paths): members and the paths'
// client sessions from the control block's application tables, the default skill group from the
// peripheral's skill groups (tests install doubles).
QVO_SEAM(KVQSessionConfiguration)

class KVQAgentLogins {
  public:
    // A pending attribute login is answered with status 37 after this many seconds.
    static constexpr int32_t kPendingLoginSeconds = 5;
    // PD message of an attribute login to the central controller.
    static constexpr uint8_t kAgentAttributeLoginReq = 51;
    static constexpr uint8_t kAttributeLoginSubHeader = 2;
    // Central-controller dispositions of a logout by this handling.
    static constexpr int32_t kDispositionAppPathDown = 42;
    static constexpr int32_t kDispositionAppDisconnected = 64;
    static constexpr int32_t kDispositionAppInit = 51;

    explicit KVQAgentLogins(PeripheralAgents& agents) : m_Agents(agents) {}

    // "KVQ_MEDIA_LOGIN_REQ" (message type 49) for the agent → status.
    int32_t ProcessKVQMediaLoginReq(Agent* agent, const KVQMsg& message);
    int32_t CompleteKVQMediaLogin(Agent* agent, MRDListEntry* entry, const MediaLoginBase& request);
    // The central controller's answer to an attribute login (PD type 52, qvo-tvl only; qvo-tdm has no
    // attribute logins and leaves it): the router's result (its low 16 bits) gives the response code, 1 for
    // success (AgentAttributeLoginResponseCode). The voice MRD's answer goes to the QTF with that code;
    // another MRD's completes the pending media login, granted when the code is 1.
    void ProcessAgentAttributeLoginResp(int32_t mrdID, int32_t agentSkillTargetID, int32_t routerResult);
    // The central controller's answer to an attribute login of a non-voice MRD.
    void ProcessPendingMediaLoginReq(int32_t mrdID, int32_t agentSkillTargetID, bool granted);
    // The media-login timer: pending requests older than 5 seconds are answered with status 37.
    void CheckMediaLoginRequests();
    // The peripheral's tear-down: every pending request is answered with status 37 at once, as its time-out
    // would have answered it, and destroyed, so that none outlives the peripheral it names.
    void EndPendingMediaLogins();
    // "KVQ_MEDIA_LOGOUT_IND" (51) → status.
    int32_t ProcessKVQMediaLogoutInd(Agent* agent, const KVQMsg& message);
    // "KVQ_AGENT_INIT_REQ" (80) → status.
    int32_t ProcessKVQAgentInitReq(Agent* agent, const KVQMsg& message, MRDListEntry* entry);
    // Whether an agent init request logs the agent in to (or updates) `membership` of MRD `mrdID`; a fresh
    // login into a membership already active, or a membership of another MRD, is traced and left.
    static bool AgentInitTakesMembership(const AgentSkillGroup& membership, bool fresh, int32_t agentID,
                                         int32_t mrdID);
    void ProcessKVQSkillGroupLogin(Agent& agent, AgentSkillGroup& membership, int32_t mrdID, int32_t state,
                                   int32_t loginDuration, int32_t notReadyDuration);
    void ProcessKVQSkillGroupLogout(Agent& agent, AgentSkillGroup& membership, int32_t mrdID, int32_t reason);
    // → 0 (nothing when the entry is missing or logged out).
    int32_t LogAgentOutOfMRD(Agent& agent, int32_t mrdID, int32_t disposition, int32_t reason,
                             int32_t applicationDisposition);
    void LogAllAgentsOutOfMRD(int32_t mrdID, int32_t disposition, int32_t reason, bool removeEntry);
    // The QTF's voice agent attribute login request.
    void ProcessVoiceAgentAttributeLoginReq(int32_t agentSkillTargetID);

    // Answers a media login request with "KVQ_MEDIA_LOGIN_RESP".
    static void SendMediaLoginResp(const MediaLoginBase& request, int32_t status);

  private:
    bool NeedsAttributeLogin(const Agent& agent) const;
    bool IsRCServiceActive() const;
    // Refuses an attribute login while the routing client service is down (traced when asked) or while one is
    // already pending for the agent in the MRD; 0 when it may go on.
    int32_t CheckAttributeLogin(int32_t agentID, int32_t mrdID, const char* request, bool traceInactive);
    void SendAttributeLoginReq(int32_t agentSkillTargetID, int32_t mrdID);
    int32_t PeripheralID() const;

    PeripheralAgents& m_Agents;
};

namespace kvq_agent_logins {
// Installs the media login of admitted KVQ requests (KVQMediaLogins), answering each with its status.
void InstallKVQMediaLogins();
// Installs, over the agent tables' provider of an agent's configuration (AgentConfigPeripheral), the KVQ
// skill-group login into a skill group newly configured in a logged-in MRD and the logout of one dropped
// from it (durations 0). Call it after the agent tables are installed.
void InstallConfiguredSkillGroupLogins();
}  // namespace kvq_agent_logins
