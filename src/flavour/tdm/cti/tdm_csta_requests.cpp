/*
 * Receives the third-party CSTA requests of CTI servers and gives agent-state requests their TDM
 * handling. A message body is read, checked for its event class and handed to the common
 * third-party dispatcher with the source it came from. The install function ties this path to the
 * CTI dispatcher and registers the set-agent-state handler, so it has to run before such messages
 * arrive. That handler refuses forbidden log-ins, updates the agent's phone data, then files the
 * invocation and sends the request on to the QTF.
 */
#include "flavour/tdm/cti/tdm_csta_requests.h"

#include <string>

#include "config/objects/agent_desk_settings.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "events/third_party/cti_csta_request.h"
#include "events/third_party/tp_invocations.h"
#include "events/third_party/tp_request_dispatcher.h"
#include "events/third_party/tp_request_handlers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace tdm_cti {

namespace {

constexpr uint32_t kCategoryFailure = 2;
constexpr uint16_t kCSTAClassRequest3P = 8;
constexpr uint16_t kSetAgentState = 49;
constexpr int32_t kLoginMode = 0;
constexpr int32_t kNoSource = 0;

// Which work mode a remote agent type admits at log-in (rows: remote agent type 0 to 3; columns: work
// mode 0 to 4).
constexpr int kPhoneTypeTable[4][5] = {{1, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 0, 0, 1}, {1, 0, 0, 1, 1}};

// Tracing counts as off while the global information or its global object does not exist yet, so
// callers need no null check of their own.
bool CstaTraceTP() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr && global->GetTraceTPMessages() != 0;
}

// Gates the phone set-up at log-in: with another client type the handler below leaves the agent's
// phone type and remote number alone.
bool IsTdmIPClientType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// Turns a refused read into one trace line. It holds the CTI number because the reader reports
// only a reason, which alone would not tell which server sent the message.
class CstaTracingReporter : public CSTAReadReporter {
  public:
    explicit CstaTracingReporter(int32_t ctiNumber) : m_CTINumber(ctiNumber) {}
    void Refused(uint32_t, const char* reason) override {
        QVOTraceMessage(kCategoryFailure,
                        "ProcessCTICSTAReq - %s in CTI_CSTA_MESSAGE from CTIServer %d: dropped", reason,
                        m_CTINumber);
    }

  private:
    int32_t m_CTINumber;
};

// The log-in steps of the agent: its phone type and remote phone number.
void SetLoginPhoneOf(Peripheral& peripheral, Agent& agent, TPCSTASetAgentStateMsg& msg) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    AgentDeskSettings* settings = nullptr;
    if (block != nullptr) {
        // The agent's own desk settings win; the peripheral's are the fallback when the agent's id
        // finds none.
        settings = config_objects::FindAgentDeskSettings(*block, agent.GetAgentDeskSettingsID());
        if (settings == nullptr)
            settings = config_objects::FindAgentDeskSettings(*block, peripheral.GetAgentDeskSettingsID());
    }
    // Without settings the agent keeps its earlier phone type, and the test of the remote number
    // below then goes by that old value.
    if (settings != nullptr)
        agent.SetPhoneType(
            TdmLoginPhoneType(settings->GetRemoteAgentType(), msg.GetInt(TPCSTASetAgentStateMsg::kWorkMode)));
    // The device text may carry the remote number after its first semicolon: "2001;5551234" gives
    // "5551234". The number is taken only when the phone type is not 0; otherwise, or without a
    // semicolon, the stored number stays.
    const std::string device = msg.GetText(TPCSTASetAgentStateMsg::kDev);
    const size_t semicolon = device.find(';');
    if (agent.GetPhoneType() != 0 && semicolon != std::string::npos)
        agent.SetRemotePhoneNumber(device.substr(semicolon + 1).c_str());
}

}  // namespace

// Type 3 with work mode 4 finds a 1 in the table and gives 2; type 1 with work mode 4 finds a 0
// and stays 1.
int32_t TdmLoginPhoneType(int32_t remoteAgentType, int32_t workMode) {
    // The range tests must stand before the table lookup: the short circuit keeps a negative or
    // too large value from indexing outside the table.
    if (remoteAgentType >= 0 && remoteAgentType < 4 && workMode >= 0 && workMode < 5 &&
        kPhoneTypeTable[remoteAgentType][workMode] > 0)
        return workMode == 3 ? 1 : workMode == 4 ? 2 : workMode;
    // Values outside the table end here too, so an unknown remote agent type such as 4 or -1 comes
    // back unchanged.
    return remoteAgentType;
}

// The peripheral and the image are dereferenced unchecked, so the caller must have set both.
void ProcessTdmSetAgentState(const TPRequest& request) {
    Peripheral& peripheral = *request.peripheral;
    TPCSTASetAgentStateMsg msg(static_cast<uint16_t>(peripheral.GetPeripheralID()), *request.image,
                               request.area2);
    const bool login = msg.GetInt(TPCSTASetAgentStateMsg::kAgentMode) == kLoginMode;
    const std::string agentID = msg.GetText(TPCSTASetAgentStateMsg::kAGID);
    // Null for an unknown agent is not an error: the log-in checks are skipped and the request is
    // still filed and sent.
    Agent* agent = PeripheralAgents::Of(peripheral).FindAgentByPeripheralNumber(agentID.c_str());
    if (login && agent != nullptr && agent->IsLoginDisabled()) {
        // Refused before anything is filed or sent: the configuration forbids this agent to log in.
        LNQTraceMessage(
            "ProcessTPSetAgentState - Login refused: login is disabled for Agent %s, PeripheralID %d",
            agentID.c_str(), peripheral.GetPeripheralID());
        CTIApplication::ReplyUniversalFailure(peripheral.GetPeripheralID(), kUFGenericOperationRejection,
                                              *request.image, request.area2, std::string(), request.source);
        return;
    }
    // The agent is changed here, before the request goes out, and not on a later answer.
    if (login && agent != nullptr && IsTdmIPClientType(peripheral.GetClientType()))
        SetLoginPhoneOf(peripheral, *agent, msg);
    if (CstaTraceTP()) msg.Print("ProcessTPSetAgentState", 0, 0);
    // A CTI client's request for an agent the peripheral does not know is filed without a requester.
    const TPInvokeSource source = agent == nullptr && request.source == TPInvokeSource::kCTIClient
                                      ? static_cast<TPInvokeSource>(kNoSource)
                                      : request.source;
    // Filing comes before sending, so that the invocation is already in the map when an answer
    // arrives.
    GetTPInvocationMap().AddInvocationByCTIInvokeID(peripheral, msg, std::string(), source,
                                                    request.ctiNumber);
    SendTPRequestToQTF(peripheral, msg);
}

void ProcessTdmCTICSTAReq(int32_t ctiNumber, const uint8_t* body, size_t length, TPInvokeSource source) {
    // Each call reads into the same object, so a second thread or a nested call would overwrite a
    // request still being processed.
    static CTICSTARequest request;  // the image is large: one for the main thread
    CstaTracingReporter reporter(ctiNumber);
    // A body that does not read ends here without an answer to the client; the reporter's trace is
    // the only sign of it.
    if (!ReadCTICSTARequest(body, length, &request, &reporter)) return;
    if (request.image.EventClass() != kCSTAClassRequest3P) {
        QVOTraceMessage(kCategoryFailure,
                        "ProcessCTICSTAReq:: Invalid event class specified 0x%x from CTIServer %d",
                        static_cast<unsigned>(request.image.EventClass()), ctiNumber);
        return;
    }
    CTIApplication::ProcessCTIThirdPartyServiceReq(request.peripheralID, std::string(), std::string(),
                                                   request.image, request.image.Area2(), source, ctiNumber);
}

void InstallTdmCstaRequests(CTIDispatcher& dispatcher) {
    // This handler and the refusal setting below are kept outside the dispatcher passed in, so
    // they outlast it; a test that installs them has to reset them itself.
    RegisterTPRequestHandler(kSetAgentState, &ProcessTdmSetAgentState);
    // A clear connection of a network-consult call refused like a clear call: with a universal failure.
    SetNCTClearConnectionRefusedWithFailure(true);
    // The source is judged from the message header, not from the body.
    dispatcher.Register(kCTICSTARequestType, [](CTICtrlBlock& block, const XrbHeader& header,
                                                const uint8_t* body, size_t length) {
        ProcessTdmCTICSTAReq(
            block.GetCTINumber(), body, length,
            CTIDispatcher::FromOwnInput(header) ? TPInvokeSource::kKQInternal : TPInvokeSource::kCTIClient);
    });
}

}  // namespace tdm_cti
