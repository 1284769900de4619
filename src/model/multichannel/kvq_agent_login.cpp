/*
 * Logs agents in to and out of media routing domains (MRDs) on KVQ requests and brings an agent's
 * session in line when an application initialises it. A media login is checked first, then either
 * completed at once or, when the agent needs an attribute login, parked in the pending table until
 * the router answers or the wait times out. Logins and logouts of a whole MRD both come down to
 * the per-membership steps ProcessKVQSkillGroupLogin and ProcessKVQSkillGroupLogout, which set the
 * states and write the traces and records. State that must outlive a call sits in the
 * PeripheralAgents tables, since a KVQAgentLogins object may be built for a single request.
 * Callers of LogAgentOutOfMRD reserve the agent state records before they call it.
 */
#include "model/multichannel/kvq_agent_login.h"

#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/media_login.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/agent/seams/agent_cti_configuration.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/multichannel/configured_skill_group_logins.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/routing/router_notifications.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace as = agent_state;
using agent_env::DisplayAgentChanges;
using mrd_availability::MembershipsOf;

// The logins below ask this configuration whether an MRD belongs to an application path, how many
// members the path counts, and to join an agent to the default skill group.
QVO_SEAM_DEFINE(KVQSessionConfiguration)

namespace {

// The agent and the MRD entry a KVQ request names: 0 when both exist, else the status that refuses the
// request, traced with the caller's name.
int32_t CheckAgentAndEntry(const char* caller, const Agent* agent, const MRDListEntry* entry) {
    // The agent is tested first, so a request that names neither gets kNoAgent. A missing agent is
    // traced only under trace bit 0x80, a missing entry on every call.
    if (agent == nullptr) {
        if ((LNQGetTraceMask() & 0x80) != 0) LNQTraceMessage("%s - Invalid Agent", caller);
        return kvq_status::kNoAgent;
    }
    if (entry == nullptr) {
        LNQTraceMessage("%s - Invalid MRDListEntry", caller);
        return kvq_status::kNoMRDEntry;
    }
    return 0;
}

// Clock units of agent_env::Now in one second, one unit being 100 ns. A difference of 25000000
// units, divided by this, gives 2 whole seconds.
constexpr uint64_t kLoginUnitsPerSecond = 10000000ull;

// Joins the ids for the login and logout traces with commas and no spaces, such as 5001,5002. An
// empty list gives an empty text.
std::string SkillGroupList(const std::vector<AgentSkillGroup*>& memberships) {
    std::string text;
    for (AgentSkillGroup* m : memberships) {
        if (!text.empty()) text += ",";
        text += std::to_string(m->GetSkillTargetID());
    }
    return text;
}

// Without a global object the answer is false, so the summary traces of login and logout stay off.
bool TraceDefaultOn() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceDefault() != 0;
}

// Without a control block the answer is false, and then only the agent's own attributes can call
// for an attribute login.
bool IsAttributeDeployment() {
    QVOCtrlBlock* block = GetGlobalInformation()->GetQVOCB();
    if (block == nullptr) return false;
    const int32_t type = block->GetDeploymentType();
    return type == 7 || type == 10 || type == 17 || type == 18;
}

// The request's fields from a media login message.
void FillMediaLoginRequest(MediaLoginBase& request, const KVQMsg& message, int32_t agentSkillTargetID) {
    // Fills only the fields that login and init requests share; the caller sets what belongs to
    // its own type. m_ReqType keeps the message type, which later tells the two kinds apart behind
    // a base pointer, and m_StartTime starts the wait that CheckMediaLoginRequests measures.
    request.m_InvokeID = message.GetInt(KVQField::InvokeID);
    request.m_ClientInvokeID = message.GetInt(KVQField::ClientInvokeID);
    request.m_UniqueInstanceID = message.GetUniqueInstanceID();
    request.m_MRDID = message.GetInt(KVQField::MRDID);
    request.m_AgentMode = message.GetInt(KVQField::AgentMode);
    request.m_MaxTaskLimit = message.GetInt(KVQField::MaxTaskLimit);
    request.m_MaxBeyondTaskLimit = message.GetInt(KVQField::MaxBeyondTaskLimit);
    request.m_AgentInfo = message.GetText(KVQField::AgentInfo);
    request.m_AgentSkillTargetID = agentSkillTargetID;
    request.m_ReqType = static_cast<uint32_t>(message.GetMsgType());
    request.m_StartTime = agent_env::Now();
}

}  // namespace

// Returns -1 when the agent tables have no peripheral, so traces and requests can still be built.
int32_t KVQAgentLogins::PeripheralID() const {
    return m_Agents.GetPeripheral() != nullptr ? m_Agents.GetPeripheral()->GetPeripheralID() : -1;
}

// Either condition is enough: the agent carries attributes, or the deployment type asks for it for
// every agent. The login then involves the router as well as the local tables.
bool KVQAgentLogins::NeedsAttributeLogin(const Agent& agent) const {
    return agent.HasAttributes() || IsAttributeDeployment();
}

// Tests one bit of the status, so other bits do not matter. No peripheral counts as an inactive
// service.
bool KVQAgentLogins::IsRCServiceActive() const {
    Peripheral* peripheral = m_Agents.GetPeripheral();
    return peripheral != nullptr && (peripheral->RCState().m_RCServiceStatus & kRCActive) != 0;
}

void KVQAgentLogins::SendAttributeLoginReq(int32_t agentSkillTargetID, int32_t mrdID) {
    // 12 bytes: int16 peripheral id, 2 bytes padding, int32 agent skill target id, int32 MRD id.
    std::vector<uint8_t> body(12, 0);
    // Writes the low byte first whatever the host's byte order: the value 5000 (0x1388) in two
    // bytes becomes 88 13.
    const auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) body[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // Only the low 16 bits of the peripheral id are sent, and the -1 of a missing peripheral goes
    // out as FF FF. Bytes 2 and 3 are never written and stay zero, which keeps the next field at
    // offset 4.
    put(0, static_cast<uint32_t>(PeripheralID()), 2);
    put(4, static_cast<uint32_t>(agentSkillTargetID), 4);
    put(8, static_cast<uint32_t>(mrdID), 4);
    GetPeripheralOutput().SendToKQAgent(kAgentAttributeLoginReq, kAttributeLoginSubHeader, body);
}

// Echoes the invoke ids and the instance id of the request, by which the application can match the
// answer to what it asked. It takes the base type, so immediate, delayed and timed-out answers all
// go through it.
void KVQAgentLogins::SendMediaLoginResp(const MediaLoginBase& request, int32_t status) {
    KVQMsg response(KVQ_MEDIA_LOGIN_RESP);
    response.SetInt(KVQField::InvokeID, request.m_InvokeID);
    response.SetInt(KVQField::Status, status);
    response.SetInt(KVQField::AgentSkillTargetID, request.m_AgentSkillTargetID);
    response.SetInt(KVQField::ClientInvokeID, request.m_ClientInvokeID);
    response.SetUniqueInstanceID(request.m_UniqueInstanceID);
    if (DisplayAgentChanges()) LNQTraceMessage("MediaLoginResp - %s", response.ToString().c_str());
    SendKVQMsg(response);
}

// ---- media login ----

int32_t KVQAgentLogins::CheckAttributeLogin(int32_t agentID, int32_t mrdID, const char* request,
                                            bool traceInactive) {
    // Returns 0 when an attribute login may be sent. With the service inactive nothing could
    // answer the request, so it is refused whether or not `traceInactive` lets the refusal be
    // traced.
    if (!IsRCServiceActive()) {
        if (traceInactive)
            LNQTraceMessage(
                "Peripheral::%s - AgentSTID=%d on Peripheral=%d, RC Service is not active, ResponseCode=%d",
                request, agentID, PeripheralID(), 2);
        return kvq_status::kRCServiceInactive;
    }
    // Only one request may wait for each pair of MRD and agent. The router's answer is matched by
    // that pair alone, so a second waiting request could not be told from the first.
    if (m_Agents.FindPendingMediaLogin(mrdID, agentID) != nullptr) {
        QVOTraceMessage(FAIL_AGENT, "AgentAttributeLoginRequest already pending for MRDID %d Agent %d", mrdID,
                        agentID);
        return kvq_status::kAttributeLoginPending;
    }
    return 0;
}

// Returns the status for the response, which the caller sends, except for kAnsweredLater: then the
// request waits in the pending table and is answered from there. The checks run from the request's
// data to the agent's state, and nothing is changed until they have passed.
int32_t KVQAgentLogins::ProcessKVQMediaLoginReq(Agent* agent, const KVQMsg& message) {
    if (DisplayAgentChanges()) LNQTraceMessage("MediaLoginReq - %s", message.ToString().c_str());
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t agentID = agent->GetSkillTargetID();
    const int32_t pathID = message.GetInt(KVQField::ApplicationPathID);
    KVQSessionConfiguration& configuration = GetKVQSessionConfiguration();
    // The path must contain this MRD together with this peripheral. The same MRD on another
    // peripheral of the path does not admit the agent.
    if (!configuration.IsApplicationPathMember(pathID, mrdID, PeripheralID())) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Agent '%d' associated with Peripheral '%d' is not "
            "allowed to login to mrDomain '%d' because (%d, %d) is not an application path member "
            "associated with application path '%d'",
            agentID, PeripheralID(), mrdID, mrdID, PeripheralID(), pathID);
        return kvq_status::kNotPathMember;
    }
    if (mrdID == kVoiceMRD) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Attempt to log Agent '%d' into the voice MRD.  "
            "Agents do not log in to the voice MRD via the KVQ interface",
            agentID);
        return kvq_status::kVoiceMediaLogin;
    }
    if (agent->IsLoginDisabled()) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Login is disabled in the HZX configuration for "
            "Agent '%d'",
            agentID);
        return kvq_status::kLoginDisabled;
    }
    MediaRoutingDomainSettings settings;
    if (!GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings)) {
        QVOTraceMessage(FAIL_AGENT, "Peripheral::ProcessKVQMediaLoginReq(%ld) - Invalid MRDID %ld",
                        static_cast<long>(agentID), static_cast<long>(mrdID));
        return kvq_status::kNoMRDEntry;
    }
    MRDListEntry* entry = agent->GetMRDListEntry(mrdID);
    const bool existed = entry != nullptr;
    // An entry that is not logged out blocks a second login, unless it is marked for
    // re-initialisation. In that case the new login is let through and the old session is ended
    // further down.
    if (entry != nullptr && entry->GetState() != as::LOGOUT && !entry->MustBeInitialized()) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQMediaLoginReq - Agent '%d' is already logged in to MRD '%d'.",
                        agentID, mrdID);
        return kvq_status::kAlreadyLoggedIn;
    }
    const int32_t mode = message.GetInt(KVQField::AgentMode);
    if (mode != 0 && mode != 1) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq - Invalid agent mode '%d' for Agent '%d', MRD '%d'.", mode,
            agentID, mrdID);
        return kvq_status::kBadAgentMode;
    }
    // Decided before the old session is logged out and before an entry is added, so a refusal for
    // an inactive service or a waiting request leaves the agent as it was.
    const bool attribute = NeedsAttributeLogin(*agent);
    if (attribute) {
        if (const int32_t refused = CheckAttributeLogin(agentID, mrdID, "ProcessVoiceAgentAttributeLoginReq",
                                                        DisplayAgentChanges());
            refused != 0)
            return refused;
    }
    // Every check has passed: an entry that waits for its re-initialisation is logged out now.
    if (entry != nullptr && entry->GetState() != as::LOGOUT && entry->MustBeInitialized()) {
        // Tells how the old session ended: a path count of 2 or more gives
        // kDispositionAppDisconnected, a count of 0 or 1 gives kDispositionAppPathDown.
        const int32_t disposition = configuration.GetApplicationPathCount(pathID) >= 2
                                        ? kDispositionAppDisconnected
                                        : kDispositionAppPathDown;
        // LogAgentOutOfMRD writes agent state records but does not reserve them itself, so the
        // reservation has to come first.
        m_Agents.ReserveAgentStateRecords(*agent);
        LogAgentOutOfMRD(*agent, mrdID, disposition, 0, -1);
        // Ends the mark that let this login past the test for an agent already logged in. The next
        // request must meet that test again.
        entry->SetInitialized();
    }
    // An agent may log in to an MRD it has no entry for yet. If none can be added, the request
    // ends with the same status as an unknown MRD.
    if (entry == nullptr) entry = agent->GetOrAddMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLoginReq(%ld) - Can't find or create MRDListEntry for MRDID %ld",
            static_cast<long>(agentID), static_cast<long>(mrdID));
        return kvq_status::kNoMRDEntry;
    }
    // Only a new entry is put in LOGOUT here. An existing one is already logged out at this point,
    // and setting it again would restart the time of that state.
    if (!existed) entry->SetStateAndInitTime(as::LOGOUT);
    // Taken afresh from the MRD's settings at each login, because a logout request sets the flag
    // to 0 on the entry.
    entry->SetInterruptible(settings.interruptible);
    if (attribute) {
        // The agent is not logged in yet. The entry keeps its LOGOUT state until the router's
        // answer reaches ProcessPendingMediaLoginReq.
        SendAttributeLoginReq(agentID, mrdID);
        if (DisplayAgentChanges())
            LNQTraceMessage(
                "ProcessNonVoiceAgentAttributeLoginReq - MRDomainID=%d Peripheral=%d AgentSTID=%d, Max "
                "Task Limit=%d,  Max Beyond Task Limit=%d ",
                mrdID, PeripheralID(), agentID, message.GetInt(KVQField::MaxTaskLimit),
                message.GetInt(KVQField::MaxBeyondTaskLimit));
        // Lives on the heap because it must outlast this call. Once in the pending table it is
        // ended in one of three places, ProcessPendingMediaLoginReq, CheckMediaLoginRequests or
        // EndPendingMediaLogins, and each takes it out of the table before destroying it.
        auto* request = new MediaLoginRequest;
        FillMediaLoginRequest(*request, message, agentID);
        request->m_IsAvailable = message.GetInt(KVQField::IsAvailable);
        request->m_ApplicationPathID = pathID;
        request->m_Peripheral = m_Agents.GetPeripheral();
        request->Register();
        m_Agents.HashInPendingMediaLogin(*request);
        return kvq_status::kAnsweredLater;
    }
    // Without an attribute login the request is used up before this method returns, so a local
    // object is enough and the pending table is not touched.
    MediaLoginRequest request;
    FillMediaLoginRequest(request, message, agentID);
    request.m_IsAvailable = message.GetInt(KVQField::IsAvailable);
    return CompleteKVQMediaLogin(agent, entry, request);
}

// The second half of a media login, run directly or after the router has granted the attribute
// login. It logs the agent in to each usable membership and sends the agent's records, but it only
// returns the status: the response is the caller's task.
int32_t KVQAgentLogins::CompleteKVQMediaLogin(Agent* agent, MRDListEntry* entry,
                                              const MediaLoginBase& request) {
    const char* caller = "Peripheral::CompleteKVQMediaLogin";
    if (const int32_t refused = CheckAgentAndEntry(caller, agent, entry); refused != 0) return refused;
    const int32_t agentID = agent->GetSkillTargetID();
    const int32_t mrdID = entry->GetMRDomainID();
    // An entry without memberships is of no use to a login and is removed. `entry` must not be
    // used after the deletion, which is why the method leaves at once.
    if (entry->GetNumSkillGroups() == 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "%sq - Agent '%d' has an MRD list entry for  MRD '%d', but there are no skill groups in "
            "this entry",
            caller, agentID, mrdID);
        agent->DeleteMRDListEntry(mrdID);
        return kvq_status::kNoSkillGroups;
    }
    // Collects the memberships to log in: not yet active, of the MRD the request names, and not
    // reported by IsSkillGroupNotRemoved. The first two kinds of skip are traced. It is a lambda
    // because the list is built a second time after the default skill group has been joined.
    const auto loggable = [&]() {
        std::vector<AgentSkillGroup*> list;
        for (AgentSkillGroup* m : MembershipsOf(*entry)) {
            if (m->IsActive()) {
                LNQTraceMessage(
                    "GetActiveSkillGroups -  Internal error during login of agent '%d' into MRD '%d'. "
                    "Skill group '%d' is already active.  Agent will not be logged in to this skill "
                    "group",
                    agentID, request.m_MRDID, m->GetSkillTargetID());
                continue;
            }
            if (m->GetMRDomainID() != request.m_MRDID) {
                LNQTraceMessage(
                    "GetActiveSkillGroups - MRDomainID '%d' of skill group '%d' is different than "
                    "MRDomainID '%d' specified in the Media Login Request. Should be the same.",
                    m->GetMRDomainID(), m->GetSkillTargetID(), request.m_MRDID);
                continue;
            }
            if (m->IsSkillGroupNotRemoved()) continue;
            list.push_back(m);
        }
        return list;
    };
    std::vector<AgentSkillGroup*> list = loggable();
    // Tested before the default skill group is joined, so that group alone does not let in an
    // agent who has no other usable membership.
    if (list.empty()) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::CompleteKVQMediaLogin - Agent '%d' has an MRD list entry for  MRD '%d', but "
            "there are no active skill groups in this entry",
            agentID, mrdID);
        return kvq_status::kNoActiveSkillGroups;
    }
    if (Peripheral* peripheral = m_Agents.GetPeripheral()) {
        // This can add a membership to the entry, so the first list may be out of date and is
        // built again from the entry.
        GetKVQSessionConfiguration().JoinDefaultSkillGroup(*peripheral, *agent, mrdID);
        list = loggable();
    }
    MRDAvailability availability(m_Agents);
    // Room grows with the number of memberships: an entry with 3 skill groups reserves three times
    // kRoomPerMembership. It is reserved after the join, so a default skill group added there is
    // counted.
    m_Agents.ReserveWZUAgentMessage(PeripheralAgents::kTableUpdate,
                                    PeripheralAgents::kRoomPerMembership * entry->GetNumSkillGroups());
    availability.SetAgentRoutableInMRD(*agent, *entry, request.m_AgentMode, false);
    availability.SetAgentMaxTaskLimitInMRD(*agent, *entry, request.m_MaxTaskLimit, false);
    availability.SetAgentMaxBeyondTaskLimitInMRD(*agent, entry, request.m_MaxBeyondTaskLimit);
    // The cast is valid only for a request of type KVQ_MEDIA_LOGIN_REQ, and the && tests that type
    // first. A nonzero m_IsAvailable makes the target state NOT_ACTIVE, zero makes it NOT_READY.
    const bool notActive = request.m_ReqType == static_cast<uint32_t>(KVQ_MEDIA_LOGIN_REQ) &&
                           static_cast<const MediaLoginRequest&>(request).m_IsAvailable != 0;
    // Both durations are 0 because a media login begins a new session; only an agent
    // initialisation brings earlier times with it.
    for (AgentSkillGroup* m : list)
        ProcessKVQSkillGroupLogin(*agent, *m, mrdID, notActive ? as::NOT_ACTIVE : as::NOT_READY, 0, 0);
    // An agent busy with a non-interruptible task joins the MRD as already interrupted. The
    // application gets the advisory with the interrupting MRD and invoke id, the entry notes that
    // it was sent, and the agent is made temporarily not routable so that no work is routed here
    // meanwhile.
    if (!agent->IsWorkingOnNonInterruptibleTask()) {
        entry->m_InterruptState = interrupt_state::kNoInterruptInProgress;
        LNQTraceMessage(
            "Peripheral::CompleteKVQMediaLogin - Agent not working on any Non-Interruptible task. "
            "Interrupt state set to KVQ_NO_INTERRUPT_IN_PROGRESS. ");
    } else {
        KVQMsg advisory(KVQ_AGENT_INTERRUPT_ADVISORY_EVENT);
        advisory.SetInt(KVQField::InvokeID, agent->GetInterruptingInvokeID());
        advisory.SetInt(KVQField::MRDID, mrdID);
        advisory.SetInt(KVQField::InterruptingMRDID, agent->GetInterruptingMRDomainID());
        advisory.SetInt(KVQField::HZXAgentID, agentID);
        SendKVQMsg(advisory);
        entry->m_InterruptState = interrupt_state::kAdvisorySent;
        availability.SetAgentTempNotRoutableInMRD(*agent, *entry, 1, false);
    }
    m_Agents.SendAgentRealTime(*agent, -1, false, 0, -1, false, mrdID, false);
    entry->SetAgentInfo(request.m_AgentInfo.c_str());
    // The last record write of the login. The record writes before it pass false as their final
    // argument, this one true, so a step that adds to the records belongs above it.
    m_Agents.AgentStateStringTable(*agent, wzu::AS_RT_AGENT_INFO, request.m_AgentInfo, true);
    if (TraceDefaultOn())
        LNQTraceMessage("Peripheral::CompleteKVQMediaLogin - STID=%ld MRDID=%ld, SGs=[%s], State=%s",
                        static_cast<long>(agentID), static_cast<long>(mrdID), SkillGroupList(list).c_str(),
                        AgentStateAbbreviation(entry->GetState()));
    return kvq_status::kDone;
}

// Turns the router's result into a response code, of which 1 means granted. It does nothing
// outside the TVL flavour.
void KVQAgentLogins::ProcessAgentAttributeLoginResp(int32_t mrdID, int32_t agentSkillTargetID,
                                                    int32_t routerResult) {
    if (!PeripheralAgents::IsTVLFlavour()) return;
    constexpr int32_t kVoiceMRD = 1;
    const int32_t code = AgentAttributeLoginResponseCode(routerResult);
    const bool traced = (LNQGetTraceMask() & 0x80) != 0;
    // A voice login has no entry in the pending table. Its response code goes straight to the
    // peripheral, whereas other MRDs need only know whether the code is 1.
    if (mrdID == kVoiceMRD) {
        if (traced)
            LNQTraceMessage(
                "Peripheral::ProcessAgentAttributeLoginResp result from router=%d, responseCode to QTF=%d",
                routerResult, code);
        if (Peripheral* peripheral = m_Agents.GetPeripheral())
            peripheral->ProcessVoiceAgentAttributeLoginResp(agentSkillTargetID, code);
        return;
    }
    if (traced)
        LNQTraceMessage("Peripheral::ProcessAgentAttributeLoginResp result from router=%d, success=%s",
                        routerResult, code == 1 ? "true" : "false");
    ProcessPendingMediaLoginReq(mrdID, agentSkillTargetID, code == 1);
}

// Ends the waiting request for this MRD and agent with the router's verdict. Media logins are
// completed and answered here; an init request has already done its work, so for it the verdict is
// only traced.
void KVQAgentLogins::ProcessPendingMediaLoginReq(int32_t mrdID, int32_t agentSkillTargetID, bool granted) {
    MediaLoginBase* request = m_Agents.FindPendingMediaLogin(mrdID, agentSkillTargetID);
    // An answer that comes after the time-out finds nothing, because CheckMediaLoginRequests has
    // already answered and destroyed the request.
    if (request == nullptr) {
        LNQTraceMessage("No pending media login request for MRDomainID %d Agent %d", mrdID,
                        agentSkillTargetID);
        return;
    }
    // Taken out before it is used, so the table never holds a request that is destroyed below, and
    // a repeated answer from the router finds nothing to complete twice.
    m_Agents.HashOutPendingMediaLogin(*request);
    const bool isLogin = request->m_ReqType == static_cast<uint32_t>(KVQ_MEDIA_LOGIN_REQ);
    if (!granted) {
        if (isLogin)
            SendMediaLoginResp(*request, kvq_status::kLoginRefused);
        else if (DisplayAgentChanges())
            LNQTraceMessage(
                "ProcessPendingMediaLoginRequest- PQ Login failed for MRDomainID %d Agent %d during KVQ "
                "failover",
                mrdID, agentSkillTargetID);
    } else {
        // Agent and entry are looked up again by their ids. Either may have gone while the request
        // waited, for example when LogAllAgentsOutOfMRD removed the entries of the MRD.
        Agent* agent = m_Agents.FindAgentBySkillTargetID(agentSkillTargetID);
        MRDListEntry* entry = agent != nullptr ? agent->GetMRDListEntry(mrdID) : nullptr;
        if (agent == nullptr) {
            LNQTraceMessage("ProcessPendingMediaLoginReq Unable to find agent with skill target id %d",
                            agentSkillTargetID);
        } else if (entry == nullptr) {
            LNQTraceMessage(
                "ProcessPendingMediaLoginReq Unable to find MRD list entry with MRDomainID %d, Agent %d",
                mrdID, agentSkillTargetID);
        } else if (isLogin) {
            // The final status of the delayed login, including any refusal from the completion, is
            // sent with the invoke ids kept in the request.
            SendMediaLoginResp(*request, CompleteKVQMediaLogin(agent, entry, *request));
        } else if (DisplayAgentChanges()) {
            LNQTraceMessage(
                "ProcessPendingMediaLoginRequest- PQ Login is successful for MRDomainID %d Agent %d "
                "during KVQ failover",
                mrdID, agentSkillTargetID);
        }
    }
    // Reached on every path once the request is out of the table, whether it was granted, refused
    // or had lost its agent.
    DestroyObject(request);
}

// Ends the requests the router has not answered in time, and so relies on being called at
// intervals. The loop changes the pending table, so the list it walks must be a separate one.
void KVQAgentLogins::CheckMediaLoginRequests() {
    const uint64_t now = agent_env::Now();
    for (MediaLoginBase* request : m_Agents.ListPendingMediaLogins()) {
        // A request is kept while its age is no more than the limit. With a limit of 5 seconds,
        // one aged exactly 5 seconds still waits and one a single clock unit older is ended.
        if (request->m_StartTime + kPendingLoginSeconds * kLoginUnitsPerSecond >= now) continue;
        m_Agents.HashOutPendingMediaLogin(*request);
        SendMediaLoginResp(*request, kvq_status::kLoginTimedOut);
        DestroyObject(request);
    }
}

// The same ending as a time-out but without the age test: each waiting request is answered with
// kLoginTimedOut and the table is left empty.
void KVQAgentLogins::EndPendingMediaLogins() {
    for (MediaLoginBase* request : m_Agents.ListPendingMediaLogins()) {
        m_Agents.HashOutPendingMediaLogin(*request);
        SendMediaLoginResp(*request, kvq_status::kLoginTimedOut);
        DestroyObject(request);
    }
}

// ---- logout ----

int32_t KVQAgentLogins::ProcessKVQMediaLogoutInd(Agent* agent, const KVQMsg& message) {
    // Refuses a logout that has no agent, entry, open session or memberships, and leaves the rest
    // to LogAgentOutOfMRD. Unlike the completion of a login, it keeps an entry that has no skill
    // groups.
    if (DisplayAgentChanges()) LNQTraceMessage("MediaLogoutInd - %s", message.ToString().c_str());
    if (agent == nullptr) return kvq_status::kNoAgent;
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const int32_t agentID = agent->GetSkillTargetID();
    MRDListEntry* entry = agent->GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLogoutInd - Agent '%d' does not have an MRD list entry for MRD "
            "'%d'. Either the MRD id is invalid or the agent is not associated with any skill groups "
            "in the MRD",
            agentID, mrdID);
        return kvq_status::kNoMRDEntry;
    }
    if (entry->GetState() == as::LOGOUT) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQMediaLogoutInd - Agent '%d' is not logged in to MRD '%d'.",
                        agentID, mrdID);
        return kvq_status::kNotLoggedIn;
    }
    if (entry->GetNumSkillGroups() == 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQMediaLogoutInd - Agent '%d' has an MRD list entry for  MRD '%d', but "
            "there are no skill groups in this entry",
            agentID, mrdID);
        return kvq_status::kNoSkillGroups;
    }
    // The flag goes before the tasks are ended and the states change. The next login or
    // initialisation sets it again from the MRD's settings.
    entry->SetInterruptible(0);
    m_Agents.ReserveAgentStateRecords(*agent);
    // The application disposition is narrowed to a signed 16-bit value, so 65535 in the message
    // becomes -1, the value the other logouts here pass.
    return LogAgentOutOfMRD(*agent, mrdID, message.GetInt(KVQField::HZXDisposition),
                            message.GetInt(KVQField::EventReasonCode),
                            static_cast<int16_t>(message.GetInt(KVQField::ApplicationDisposition)));
}

// Ends the tasks first, then each active membership, then clears the mode and limits of the entry.
// The result is 0 on every path, and failures are only traced. A missing or logged-out entry is
// left alone, so a repeated call changes nothing.
int32_t KVQAgentLogins::LogAgentOutOfMRD(Agent& agent, int32_t mrdID, int32_t disposition, int32_t reason,
                                         int32_t applicationDisposition) {
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr || entry->GetState() == as::LOGOUT) return 0;
    // A failure here does not stop the logout: it is traced and the memberships are still logged
    // out.
    if (!PeripheralTasks(m_Agents).EndAllTasks(entry, disposition, applicationDisposition))
        QVOTraceMessage(
            FAIL_MULTICHANNEL,
            "Peripheral::LogAgentOutOfMRD - Error in Ending the tasks AgentID %ld, MRDomainID %ld "
            "Periph %ld",
            static_cast<long>(agent.GetSkillTargetID()), static_cast<long>(mrdID),
            static_cast<long>(PeripheralID()));
    std::vector<AgentSkillGroup*> loggedOut;
    for (AgentSkillGroup* m : MembershipsOf(*entry)) {
        // Only active memberships are logged out. The others are traced and kept off the list, and
        // that list decides whether the steps for the whole MRD follow.
        if (!m->IsActive()) {
            LNQTraceMessage(
                "Peripheral::LogAgentOutOfMRD -  Internal error during logout of agent '%d' from MRD "
                "'%d'. Skill group '%d' is not active.  Agent will not be logged out of this skill "
                "group or its associated base group",
                agent.GetSkillTargetID(), mrdID, m->GetSkillTargetID());
            continue;
        }
        ProcessKVQSkillGroupLogout(agent, *m, mrdID, reason);
        loggedOut.push_back(m);
    }
    if (TraceDefaultOn())
        LNQTraceMessage("Peripheral::LogAgentOutOfMRD - STID=%ld MRDID=%ld, SGs=[%s], State=%s",
                        static_cast<long>(agent.GetSkillTargetID()), static_cast<long>(mrdID),
                        SkillGroupList(loggedOut).c_str(), AgentStateAbbreviation(entry->GetState()));
    // With no membership logged out, the mode, limits and real-time data keep their values. The
    // record still has to be closed here, because this return skips the last write below.
    if (loggedOut.empty()) {
        LNQTraceMessage(
            "Peripheral::LogAgentOutOfMRD - Agent '%d' has an MRD list entry for  MRD '%d', but there "
            "are no configured skill groups in this entry",
            agent.GetSkillTargetID(), mrdID);
        m_Agents.CloseAgentStateRecord(agent);
        return 0;
    }
    // Undoes what the login set: mode and both limits go to 0, and the real-time data carries the
    // logout reason.
    MRDAvailability availability(m_Agents);
    availability.SetAgentRoutableInMRD(agent, *entry, 0, false);
    availability.SetAgentMaxTaskLimitInMRD(agent, *entry, 0, false);
    availability.SetAgentMaxBeyondTaskLimitInMRD(agent, entry, 0);
    m_Agents.SendAgentRealTime(agent, -1, false, reason, -1, false, mrdID, false);
    // Value 0 lifts the temporary block that a login during a non-interruptible task may have set.
    // This write passes true as the last one of the logout.
    availability.SetAgentTempNotRoutableInMRD(agent, *entry, 0, true);
    // The precision-queue memberships of the MRD go with the logout, as those of the voice MRD do.
    m_Agents.RemovePQMembershipsOnLogout(agent, mrdID);
    // Sent after the precision-queue memberships are gone, so the CTI servers are given the agent
    // as the logout leaves it.
    GetAgentCtiConfiguration().SendAgentToAllCtiServers(agent);
    return 0;
}

// Agents with no session in the MRD pass through unchanged, apart from the reservation. The entry
// is deleted only after the logout, which needs it to find the tasks and memberships.
void KVQAgentLogins::LogAllAgentsOutOfMRD(int32_t mrdID, int32_t disposition, int32_t reason,
                                          bool removeEntry) {
    for (Agent* agent : m_Agents.ListAgents()) {
        m_Agents.ReserveAgentStateRecords(*agent);
        LogAgentOutOfMRD(*agent, mrdID, disposition, reason, -1);
        if (removeEntry) agent->DeleteMRDListEntry(mrdID);
    }
}

// ---- skill groups ----

void KVQAgentLogins::ProcessKVQSkillGroupLogin(Agent& agent, AgentSkillGroup& membership, int32_t mrdID,
                                               int32_t state, int32_t loginDuration,
                                               int32_t notReadyDuration) {
    // Takes one membership through LOGIN and NOT_READY to `state`. A target of NOT_ACTIVE thus
    // sets three states in turn, a target of NOT_READY only two. The durations are seconds already
    // spent in the session, 0 for a new one.
    const int32_t number = membership.GetSkillGroupPeripheralNumber();
    // Activation comes before the state changes, which find the membership by its skill group
    // number and the MRD.
    agent_states::ActivateSkillGroup(agent, number, as::LOGIN, mrdID, loginDuration);
    agent_states::SetAgentState(agent, as::LOGIN, 0, number, -1, 0, mrdID, true);
    // Without an entry the login stops here, before any trace or record is sent for the
    // membership.
    MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQSkillGroupLogin - MRD %d not found on agent %s on PID:%d!",
                        mrdID, agent.GetPeripheralNumber().c_str(), PeripheralID());
        return;
    }
    Peripheral* peripheral = m_Agents.GetPeripheral();
    AgentStateTraceRecord trace;
    trace.skillGroupNumber = number;
    trace.eventCode = wzu::EN_LOGGED_ON;
    trace.state = as::LOGIN;
    trace.mrdID = mrdID;
    if (peripheral != nullptr) GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, agent, trace);
    // Carries over not-ready time that the application counted itself: with 120, the entry's
    // accumulated seconds become 120 and NOT_READY is set with that duration. Zero or less takes
    // the plain change of state.
    if (notReadyDuration > 0) {
        entry->SetAccumulatedNotReadySeconds(notReadyDuration);
        agent_states::SetAgentState(agent, as::NOT_READY, notReadyDuration, number, -1, 0, mrdID, true);
        // The entry keeps the application's not-ready duration. Only a NOT_READY begun by this login is
        // restarted, so no open time of a state already running is lost.
        if (entry->GetState() == as::NOT_READY && entry->GetStateInitTime() == agent_env::Now())
            entry->SetApplicationState(as::NOT_READY, notReadyDuration);
    } else {
        agent_states::SetAgentState(agent, as::NOT_READY, 0, number, -1, 0, mrdID, true);
    }
    if (state != as::NOT_READY) agent_states::SetAgentState(agent, state, 0, number, -1, 0, mrdID, true);
    // The same trace record is sent a second time with the final state. Its event code stays
    // EN_LOGGED_ON, so one login gives two traces: LOGIN, then `state`.
    trace.state = state;
    if (peripheral != nullptr) GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, agent, trace);
    // The MRD and the added skill group are written before the group's state, so the state follows
    // the record that introduces the group. The logout goes the other way round.
    m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, membership.GetMRDomainID(), false);
    m_Agents.AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_ADD, membership.GetSkillTargetID(), false);
    MRDAvailability(m_Agents).WriteAgentSkillGroupState(agent, &membership, state, 0, 0, false);
    m_Agents.AgentStateTable(agent, wzu::AS_SGRT_DURATION_LOGIN, loginDuration, false);
    if (agent.IsTracing(&membership))
        LNQTraceMessage(
            "Peripheral::ProcessKVQSkillGroupLogin - STID=%ld MRDID=%ld SGSTID=%ld SG#=%ld SGState=%s",
            static_cast<long>(agent.GetSkillTargetID()), static_cast<long>(mrdID),
            static_cast<long>(membership.GetSkillTargetID()), static_cast<long>(number),
            AgentStateAbbreviation(membership.GetState()));
}

void KVQAgentLogins::ProcessKVQSkillGroupLogout(Agent& agent, AgentSkillGroup& membership, int32_t mrdID,
                                                int32_t reason) {
    // A membership already logged out is left as it is, so a repeated logout sends no second trace
    // or record.
    if (membership.GetState() == as::LOGOUT) return;
    const int32_t number = membership.GetSkillGroupPeripheralNumber();
    // The group's LOGOUT state is written before the record that removes the group below, while
    // the group still counts as one of the agent's.
    MRDAvailability(m_Agents).WriteAgentSkillGroupState(agent, &membership, as::LOGOUT, reason, 0, false);
    agent_states::SetAgentState(agent, as::LOGOUT, 0, number, -1, reason, mrdID, true);
    // A membership that has been deleted gets no removal record, but its state change and trace
    // are still made.
    if (!membership.HasBeenDeleted()) {
        m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, membership.GetMRDomainID(), false);
        m_Agents.AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_REMOVE, membership.GetSkillTargetID(), false);
    }
    if (Peripheral* peripheral = m_Agents.GetPeripheral()) {
        AgentStateTraceRecord trace;
        trace.skillGroupNumber = number;
        trace.eventCode = wzu::EN_LOGGED_OFF;
        trace.reason = reason;
        trace.state = as::LOGOUT;
        trace.direction = 0;
        trace.mrdID = mrdID;
        GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, agent, trace);
    }
    if (agent.IsTracing(&membership))
        LNQTraceMessage(
            "Peripheral::ProcessKVQSkillGroupLogout - STID=%ld MRDID=%ld SGSTID=%ld SG#=%ld SGState=%s",
            static_cast<long>(agent.GetSkillTargetID()), static_cast<long>(mrdID),
            static_cast<long>(membership.GetSkillTargetID()), static_cast<long>(number),
            AgentStateAbbreviation(membership.GetState()));
}

// ---- agent initialisation ----

bool KVQAgentLogins::AgentInitTakesMembership(const AgentSkillGroup& membership, bool fresh, int32_t agentID,
                                              int32_t mrdID) {
    // An active membership is an obstacle only to a fresh login, which is about to activate it. In
    // a continuing session active memberships are the expected case. One from another MRD is
    // turned away in both.
    if (fresh && membership.IsActive()) {
        LNQTraceMessage(
            "Peripheral::ProcessKVQAgentInitReq - Internal error during login of agent '%d' into MRD '%d'. "
            "Skill "
            "group '%d' is already active.  Agent will not be logged in to this skill group",
            agentID, mrdID, membership.GetSkillTargetID());
        return false;
    }
    if (membership.GetMRDomainID() != mrdID) {
        LNQTraceMessage(
            "Peripheral::ProcessKVQAgentInitReq - MRDomainID '%d' of skill group '%d' is different than "
            "MRDomainID '%d' specified in the Agent Init Request. They should be the same.",
            membership.GetMRDomainID(), membership.GetSkillTargetID(), mrdID);
        return false;
    }
    return true;
}

// Brings the agent's session in line with what the application reports: login and not-ready
// seconds, number of tasks, mode and limits. A fresh session is logged in anew with the reported
// times; a continuing one keeps its login and is only corrected.
int32_t KVQAgentLogins::ProcessKVQAgentInitReq(Agent* agent, const KVQMsg& message, MRDListEntry* entry) {
    const char* caller = "Peripheral::ProcessKVQAgentInitReq";
    if (const int32_t refused = CheckAgentAndEntry(caller, agent, entry); refused != 0) return refused;
    const int32_t agentID = agent->GetSkillTargetID();
    const int32_t mrdID = entry->GetMRDomainID();
    const int32_t mode = message.GetInt(KVQField::AgentMode);
    const int32_t logon = message.GetInt(KVQField::LogonDuration);
    const int32_t notReady = message.GetInt(KVQField::NotReadyDuration);
    const int32_t numTasks = message.GetInt(KVQField::NumTasks);
    const bool isNotReady = message.GetInt(KVQField::IsNotReady) != 0;
    const uint64_t login = entry->GetLoginTime();
    const uint64_t now = agent_env::Now();
    // Whole seconds since the login. It is 0 when there is no login time or when that time is not
    // in the past, as the unsigned subtraction would otherwise wrap to a huge value.
    const int64_t sinceLogin =
        login != 0 && login < now ? static_cast<int64_t>((now - login) / kLoginUnitsPerSecond) : 0;
    const bool loggedOut = entry->GetState() == as::LOGOUT;
    // The session is fresh when the agent is logged out or the application reports a login more
    // than 30 seconds longer than the one known here. With 100 seconds known, a report of 130
    // continues the session and 131 starts a new one.
    const bool fresh = loggedOut || logon > sinceLogin + 30;
    // A continuing session does not repeat the attribute login; only a fresh one asks the router.
    const bool attribute = fresh && NeedsAttributeLogin(*agent);
    // Every refusal is decided before anything changes.
    if (entry->GetNumSkillGroups() == 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "%sq - Agent '%d' has an MRD list entry for  MRD '%d', but there are no skill groups in "
            "this entry",
            caller, agentID, mrdID);
        return kvq_status::kNoSkillGroups;
    }
    if (mode != 0 && mode != 1) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::ProcessKVQAgentInitReq - Invalid agent mode '%d' for Agent '%d', MRD '%d'", mode,
            agentID, mrdID);
        return kvq_status::kBadAgentMode;
    }
    if (attribute) {
        if (const int32_t refused =
                CheckAttributeLogin(agentID, mrdID, "ProcessAgentAttributeLoginReq", true);
            refused != 0)
            return refused;
    }
    m_Agents.ReserveAgentStateRecords(*agent);
    PeripheralTasks tasks(m_Agents);
    bool skipMemberships = false;
    // The old session is ended before the new login, which does not take memberships that are
    // still active. The logout closes its records, so the steps that follow need a new
    // reservation.
    if (fresh && !loggedOut) {
        LogAgentOutOfMRD(*agent, mrdID, kDispositionAppInit, 0, -1);
        m_Agents.ReserveAgentStateRecords(*agent);
    }
    if (!fresh) {
        // With no tasks reported, those still held here are ended. With tasks reported and the
        // agent ready, tasks and states are both left alone.
        if (numTasks == 0 || isNotReady) {
            if (numTasks == 0 && !tasks.EndAllTasks(entry, kDispositionAppInit, -1))
                QVOTraceMessage(FAIL_MULTICHANNEL,
                                "Peripheral::ProcessKVQAgentInitReq - Error in Ending the tasks AgentID %ld, "
                                "MRDomainID %ld Periph %ld",
                                static_cast<long>(agentID), static_cast<long>(mrdID),
                                static_cast<long>(PeripheralID()));
            // Not ready wins over not active: an agent without tasks who is reported not ready
            // goes to NOT_READY, and one who is ready goes to NOT_ACTIVE.
            const int32_t target = isNotReady ? as::NOT_READY : as::NOT_ACTIVE;
            // An entry already in the target state is left alone, so its running state is not
            // started again.
            if (entry->GetState() != target)
                for (AgentSkillGroup* m : MembershipsOf(*entry)) {
                    if (!m->IsActive()) continue;
                    agent_states::SetAgentState(*agent, target, 0, m->GetSkillGroupPeripheralNumber(), -1, 0,
                                                mrdID, true);
                    MRDAvailability(m_Agents).WriteAgentSkillGroupState(*agent, m, target, 0, 0, false);
                }
        }
        const int32_t sessionNotReady = entry->GetNotReadySessionSeconds();
        // Only missing not-ready time needs a correction. If the application reports 40 seconds
        // and the session already counts 60, the memberships are skipped; with 90 reported, the
        // steps below make up the difference.
        skipMemberships = notReady <= sessionNotReady;
    }
    if (attribute) {
        // The initialisation goes on without waiting for the router, unlike a media login. The
        // parked request lets ProcessPendingMediaLoginReq match the later answer, and its message
        // type makes sure that no login is completed from it.
        SendAttributeLoginReq(agentID, mrdID);
        if (DisplayAgentChanges())
            LNQTraceMessage(
                "ProcessNonVoiceAgentAttributeLoginReq - MRDomainID=%d Peripheral=%d AgentSTID=%d, Max "
                "Task Limit=%d,  Max Beyond Task Limit=%d ",
                mrdID, PeripheralID(), agentID, message.GetInt(KVQField::MaxTaskLimit),
                message.GetInt(KVQField::MaxBeyondTaskLimit));
        auto* request = new MediaAgentInitRequest;
        FillMediaLoginRequest(*request, message, agentID);
        request->m_Peripheral = m_Agents.GetPeripheral();
        request->Register();
        m_Agents.HashInPendingMediaLogin(*request);
    }
    if (!skipMemberships) {
        // Joined before the walk over the memberships, so that a default skill group added here is
        // handled with the others.
        if (Peripheral* peripheral = m_Agents.GetPeripheral())
            GetKVQSessionConfiguration().JoinDefaultSkillGroup(*peripheral, *agent, mrdID);
        int32_t handled = 0;
        for (AgentSkillGroup* m : MembershipsOf(*entry)) {
            if (!AgentInitTakesMembership(*m, fresh, agentID, mrdID)) continue;
            const int32_t number = m->GetSkillGroupPeripheralNumber();
            if (fresh) {
                // The earlier login and not-ready seconds go with the login, so the new session
                // carries on from the application's times instead of starting at 0.
                ProcessKVQSkillGroupLogin(*agent, *m, mrdID, isNotReady ? as::NOT_READY : as::NOT_ACTIVE,
                                          logon, notReady);
            } else {
                // Passes through NOT_READY to add the missing seconds and returns to the state the
                // membership had. With 90 seconds reported and 60 counted, NOT_READY is set with a
                // duration of 30. The counted seconds are read again for each membership.
                const int32_t own = m->GetState();
                agent_states::SetAgentState(*agent, own, 0, number, -1, 0, mrdID, true);
                agent_states::SetAgentState(*agent, as::NOT_READY,
                                            notReady - entry->GetNotReadySessionSeconds(), number, -1, 0,
                                            mrdID, true);
                agent_states::SetAgentState(*agent, own, 0, number, -1, 0, mrdID, true);
            }
            ++handled;
        }
        // None of the memberships was taken. The record is closed here because this return skips
        // the write that would end it below.
        if (handled == 0) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::ProcessKVQAgentInitReq - Agent '%d' has an MRD list entry for MRD '%d', but "
                "there are no active skill groups in this entry",
                agentID, mrdID);
            m_Agents.CloseAgentStateRecord(*agent);
            return kvq_status::kNoActiveSkillGroups;
        }
    }
    MRDAvailability availability(m_Agents);
    availability.SetAgentRoutableInMRD(*agent, *entry, mode, false);
    availability.SetAgentMaxTaskLimitInMRD(*agent, *entry, message.GetInt(KVQField::MaxTaskLimit), false);
    availability.SetAgentMaxBeyondTaskLimitInMRD(*agent, entry, message.GetInt(KVQField::MaxBeyondTaskLimit));
    m_Agents.SendAgentRealTime(*agent, -1, false, 0, -1, false, mrdID, false);
    const std::string info = message.GetText(KVQField::AgentInfo);
    entry->SetAgentInfo(info.c_str());
    m_Agents.AgentStateStringTable(*agent, wzu::AS_RT_AGENT_INFO, info, true);
    MediaRoutingDomainSettings settings;
    // An unknown MRD does not fail the initialisation. The entry keeps the interruptible flag it
    // had.
    if (GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings))
        entry->SetInterruptible(settings.interruptible);
    else
        LNQTraceMessage("Unable to find MRD with id %d during agent initialization", mrdID);
    // Restores an interrupt the application still holds, with the MRD and invoke id that caused
    // it. When none is reported, the entry's interrupt fields are not changed.
    if (message.GetInt(KVQField::IsInterrupted) != 0) {
        entry->m_IsInterrupted = 1;
        entry->m_InterruptingMRDID = message.GetInt(KVQField::InterruptingMRDID);
        entry->m_InterruptingInvokeID = message.GetInt(KVQField::InterruptingInvokeID);
    }
    return kvq_status::kDone;
}

// ---- voice ----

void KVQAgentLogins::ProcessVoiceAgentAttributeLoginReq(int32_t agentSkillTargetID) {
    // Asks the router for a voice agent's attribute login. Nothing is put in the pending table:
    // the answer comes back through the voice branch of ProcessAgentAttributeLoginResp.
    Agent* agent = m_Agents.FindAgentBySkillTargetID(agentSkillTargetID);
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "Peripheral::ProcessVoiceAgentAttributeLoginReq - Agent %d not found on PID:%d!",
                        agentSkillTargetID, PeripheralID());
        return;
    }
    if (IsRCServiceActive()) {
        SendAttributeLoginReq(agentSkillTargetID, kVoiceMRD);
        if (DisplayAgentChanges())
            LNQTraceMessage("Peripheral::ProcessVoiceAgentAttributeLoginReq - AgentSTID=%d on Peripheral=%d",
                            agentSkillTargetID, PeripheralID());
        return;
    }
    LNQTraceMessage(
        "Peripheral::ProcessVoiceAgentAttributeLoginReq - AgentSTID=%d on Peripheral=%d, RC Service is "
        "not active, sending back response to QTF with ResponseCode=%d",
        agentSkillTargetID, PeripheralID(), 2);
    // With the service inactive the router will not answer, so response code 2 is given at once
    // and the requester is not left waiting.
    if (Peripheral* peripheral = m_Agents.GetPeripheral())
        peripheral->ProcessVoiceAgentAttributeLoginResp(agentSkillTargetID, 2);
}

// ---- the media login of admitted KVQ requests ----

namespace {

// Connects the KVQ request handling to KVQAgentLogins: it reads the message from its bytes, runs
// the login and sends the response unless the login is still waiting for the router.
class MediaLoginProvider : public KVQMediaLogins {
  public:
    int32_t ProcessKVQMediaLoginReq(PeripheralBase& peripheral, Agent* agent, const uint8_t* image,
                                    size_t length) override {
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        KVQMsg request(KVQ_MEDIA_LOGIN_REQ);
        // A peripheral without agent tables or a message that cannot be read gives kNotHandled,
        // and no response is sent from here.
        if (agents == nullptr || !request.Read(image, image + length, nullptr)) return kNotHandled;
        const int32_t status = KVQAgentLogins(*agents).ProcessKVQMediaLoginReq(agent, request);
        // A waiting login is answered later from the pending table, so a response now would be a
        // second one. The answer is built from the message and not from `agent`, which is null
        // when the status is kNoAgent.
        if (status != kvq_status::kAnsweredLater) {
            MediaLoginRequest answer;
            answer.m_InvokeID = request.GetInt(KVQField::InvokeID);
            answer.m_ClientInvokeID = request.GetInt(KVQField::ClientInvokeID);
            answer.m_UniqueInstanceID = request.GetUniqueInstanceID();
            answer.m_AgentSkillTargetID = request.GetInt(KVQField::HZXAgentID);
            KVQAgentLogins::SendMediaLoginResp(answer, status);
        }
        return status;
    }
};

}  // namespace

namespace kvq_agent_logins {

void InstallKVQMediaLogins() {
    // Static because only its address is handed over: the object has to exist for as long as
    // requests can arrive. Calling the function again hands over the same object.
    static MediaLoginProvider provider;
    SetKVQMediaLogins(&provider);
}

void InstallConfiguredSkillGroupLogins() {
    // Membership changes from the configuration thus run through the same skill-group login and
    // logout as KVQ requests, with the same traces and records.
    ConfiguredSkillGroupLogins<KVQAgentLogins>::Install();
}

}  // namespace kvq_agent_logins
