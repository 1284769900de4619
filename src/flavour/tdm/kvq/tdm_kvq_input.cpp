/*
 * Takes agent messages of the KVQ interface from the CTI dispatcher, decodes them and hands each
 * to a TdmKVQAgentRequests object built for that one message. Login and initialisation have
 * functions of their own, while the remaining types share one function driven by a table, which
 * also supplies the types to register. The paths first resolve the agent, then the agents of its
 * peripheral, and turn the resulting status into an answer. What differs is when they stay silent:
 * login answers every status, the others only those that are not success.
 */
#include "flavour/tdm/kvq/tdm_kvq_input.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "flavour/tdm/kvq/tdm_kvq_agent_requests.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/app_paths/session_init.h"
#include "operations/kvq_input/kvq_input.h"

using agent_env::DisplayAgentChanges;

namespace tdm_kvq {

namespace {

// Folds three cases into one null: no agent, an agent without a peripheral, and one whose
// peripheral is not a Peripheral. A non-null result therefore proves the agent non-null too, which
// is why callers dereference the agent after testing only this result.
PeripheralAgents* AgentsOf(Agent* agent) {
    Peripheral* peripheral = agent != nullptr ? dynamic_cast<Peripheral*>(agent->GetPeripheral()) : nullptr;
    return peripheral != nullptr ? &PeripheralAgents::Of(*peripheral) : nullptr;
}

// A request's own response: its invoke id and the status.
void Answer(const char* label, int32_t type, const KVQMsg& request, int32_t status) {
    KVQMsg response(type);
    response.SetInt(KVQField::InvokeID, request.GetInt(KVQField::InvokeID));
    response.SetInt(KVQField::Status, status);
    if (DisplayAgentChanges()) LNQTraceMessage("%s - %s", label, response.ToString().c_str());
    SendKVQMsg(response);
}

// What one agent request asks of the peripheral → its status.
using Step = int32_t (*)(TdmKVQAgentRequests& requests, Agent& agent, const KVQMsg& message);

// Ties a message type to its handling and to the form of its refusal. A row with responseType 0
// has a null responseLabel, so it must never reach Answer, which prints the label with %s.
struct AgentRequestRow {
    int32_t type;
    const char* handler;
    int32_t responseType;  // 0: an indication, answered with KVQ_FAILURE_RESP
    const char* responseLabel;
    Step step;
};

// The lambdas capture nothing, which lets them convert to the plain function pointer Step. Types
// must stay distinct, because the lookup keeps the last match. A row added here is registered as
// well, with no further change.
const AgentRequestRow kAgentRequestRows[] = {
    {KVQ_MEDIA_LOGOUT_IND, "KVQInput::ProcessKVQMediaLogoutInd", 0, nullptr,
     [](TdmKVQAgentRequests& r, Agent& a, const KVQMsg& m) { return r.ProcessKVQMediaLogoutInd(a, m); }},
    {KVQ_MAKE_AGENT_ROUTABLE_IND, "KVQInput::ProcessKVQMakeAgentRoutableInd", 0, nullptr,
     [](TdmKVQAgentRequests& r, Agent& a, const KVQMsg& m) {
         return r.ProcessKVQMakeAgentRoutableInd(a, m);
     }},
    {KVQ_MAKE_AGENT_READY_IND, "KVQInput::ProcessKVQMakeAgentReadyInd", 0, nullptr,
     [](TdmKVQAgentRequests& r, Agent& a, const KVQMsg& m) { return r.ProcessKVQMakeAgentReadyInd(a, m); }},
    {KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ, "KVQInput::ProcessKVQMakeAgentNotRoutableInd",
     KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP, "MakeAgentNotRoutableResp",
     [](TdmKVQAgentRequests& r, Agent& a, const KVQMsg& m) {
         return r.ProcessKVQMakeAgentNotRoutableReq(a, m);
     }},
    {KVQ_MAKE_AGENT_NOT_READY_REQ, "KVQInput::ProcessKVQMakeAgentNotReadyInd", KVQ_MAKE_AGENT_NOT_READY_RESP,
     "MakeAgentNotReadyResp",
     [](TdmKVQAgentRequests& r, Agent& a, const KVQMsg& m) {
         return r.ProcessKVQMakeAgentNotReadyReq(a, m);
     }},
};

}  // namespace

void ProcessKVQAgentRequest(const KVQMsg& message) {
    const AgentRequestRow* row = nullptr;
    for (const AgentRequestRow& r : kAgentRequestRows)
        if (r.type == message.GetMsgType()) row = &r;
    // A type without a row is dropped with no answer.
    if (row == nullptr) return;
    Agent* agent = kvq_input::FindAgent(message.GetInt(KVQField::HZXAgentID), row->handler, false);
    PeripheralAgents* agents = AgentsOf(agent);
    // Stays in force when no agents are found, so an unresolved agent takes the same refusal path
    // as a status returned by the step.
    int32_t status = kvq_status::kNoAgent;
    if (agents != nullptr) {
        TdmKVQAgentRequests requests(*agents);
        status = row->step(requests, *agent, message);
    }
    // Success sends nothing from here, even for the two rows that have a response type; their
    // response goes out below only with another status.
    if (status == kvq_status::kDone) return;
    if (row->responseType == 0) {
        // An indication has no response type to identify it, so the failure names the message type
        // and session along with the invoke id.
        kvq_input::KVQFailureResp(message.GetInt(KVQField::InvokeID), 0, std::string(), message.GetMsgType(),
                                  message.GetInt(KVQField::SessionID), status);
        return;
    }
    Answer(row->responseLabel, row->responseType, message, status);
}

void ProcessKVQMediaLoginReq(const KVQMsg& message) {
    const int32_t agentID = message.GetInt(KVQField::HZXAgentID);
    Agent* agent = kvq_input::FindAgent(agentID, "KVQInput::ProcessKVQMediaLoginReq", false);
    PeripheralAgents* agents = AgentsOf(agent);
    int32_t status = kvq_status::kNoAgent;
    if (agents != nullptr) {
        TdmKVQAgentRequests requests(*agents);
        status = requests.ProcessKVQMediaLoginReq(*agent, message);
    }
    // Every result is answered, -1 as well.
    Answer("MediaLoginResp", KVQ_MEDIA_LOGIN_RESP, message, status);
}

// Checks run in the order agent, voice MRD, MRD entry. Each failure is answered once and returns
// before the session or the peripheral's handling is touched, so a refused request leaves both as
// they were.
void ProcessKVQAgentInitReq(const KVQMsg& message) {
    if (DisplayAgentChanges()) LNQTraceMessage("AgentInitReq - %s", message.ToString().c_str());
    // The agent id is read from AgentID here, whereas the other handlers read HZXAgentID.
    const int32_t agentID = message.GetInt(KVQField::AgentID);
    const int32_t mrdID = message.GetInt(KVQField::MRDID);
    const auto answer = [&](int32_t status) {
        Answer("KVQInput::ProcessKVQAgentInitReq", KVQ_AGENT_INIT_RESP, message, status);
    };
    Agent* agent = kvq_input::FindAgent(agentID, "KVQInput::ProcessKVQAgentInitReq", false);
    PeripheralAgents* agents = AgentsOf(agent);
    if (agents == nullptr) return answer(kvq_status::kNoAgent);
    // Tested before the entry lookup, so the voice MRD is refused even for an agent that has an
    // entry in it.
    if (mrdID == kVoiceMRD) {
        QVOTraceMessage(FAIL_AGENT,
                        "Peripheral::ProcessKVQAgentInitReq - Attempt to log Agent '%d' into the voice MRD.  "
                        "Agents do not log in to the voice MRD via the KVQ interface",
                        agentID);
        return answer(kvq_status::kVoiceMediaLogin);
    }
    // An MRD the agent has no entry in is refused: the entry is never made here.
    MRDListEntry* entry = agent->GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "KVQInput::ProcessKVQAgentInitReq - Agent '%d' does not have an MRD list entry for MRD "
            "'%d'. Either the MRD id is invalid or the agent is not associated with any skill groups "
            "in the MRD",
            agentID, mrdID);
        return answer(kvq_status::kNoMRDEntry);
    }
    // Without a control block the session step is skipped and the request still goes on. With one,
    // the session gets the message before the peripheral's status is known.
    if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
        SessionInit(*block).ActiveSessionInitMessage(message.GetInt(KVQField::SessionID), agentID, message);
    TdmKVQAgentRequests requests(*agents);
    const int32_t status = requests.ProcessKVQAgentInitReq(*agent, message, *entry);
    // With NumTasks 0 the entry is marked initialised once the handler has returned, whatever its
    // status; with 2, for example, this function leaves the mark alone.
    if (message.GetInt(KVQField::NumTasks) == 0) entry->SetInitialized();
    if (status != 0) answer(status);
}

void RegisterTdmKVQHandlers(CTIDispatcher& dispatcher) {
    const auto add = [&](int32_t type, void (*process)(const KVQMsg&)) {
        // The stored handler captures the function pointer by value, since it is called after this
        // function and its locals are gone. Registration uses the type cut to eight bits, so types
        // must fit in 0 to 255.
        dispatcher.Register(static_cast<uint8_t>(type), [process](CTICtrlBlock&, const XrbHeader& header,
                                                                  const uint8_t* body, size_t length) {
            // The message is built with the type from the header, which the shared function later
            // uses to find its row. A body that fails to decode reaches no handler.
            KVQMsg message(header.messageType);
            if (kvq_input::Decode(header.messageType, body, length, &message)) process(message);
        });
    };
    add(KVQ_MEDIA_LOGIN_REQ, &ProcessKVQMediaLoginReq);
    add(KVQ_AGENT_INIT_REQ, &ProcessKVQAgentInitReq);
    for (const AgentRequestRow& row : kAgentRequestRows) add(row.type, &ProcessKVQAgentRequest);
}

}  // namespace tdm_kvq
