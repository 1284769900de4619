/*
 * Handles three CTI server requests in their TDM layout and supplies the search by call id that
 * the call data request falls back on. The handlers share one path: read the fields in wire order,
 * check the reader once, drop an unreadable body without an answer, then use the model and answer
 * under the request's invoke id. The agent state request can take another way, in which the switch
 * is asked and the answer comes later. InstallTdmCtiRequests connects all this to the dispatcher
 * and to the common request code.
 */
#include "flavour/tdm/cti/tdm_cti_requests.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "cti/requests/cti_agent_requests.h"
#include "cti/requests/cti_call_data_requests.h"
#include "cti/requests/cti_call_requests.h"
#include "cti/requests/cti_request_body.h"
#include "events/third_party/device_agent_requests.h"
#include "events/third_party/tp_request_dispatcher.h"
#include "flavour/tdm/agent/tdm_cti_status.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/call/call.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace tdm_cti {

namespace {

using cti_requests::AnswerWriter;
using cti_requests::BodyReader;

constexpr int32_t kAppDataVariables = 10;
constexpr size_t kAppDataVariableMax = 40;

// Either pointer may be null, and then tracing is simply off.
bool RequestTraceCTIMsg() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr && global->GetTraceCTIMsg() != 0;
}

bool RequestTracePeriphVars() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr && global->GetTracePeriphVars() != 0;
}

// Any result other than the first two reads as an invalid agent. That fits its one caller, which
// produces just these three.
const char* ClientStatusResultName(int32_t result) {
    return result == cti_requests::kResultOK                  ? "OK"
           : result == cti_requests::kResultInvalidPeripheral ? "INVALID_PERIPHERAL"
                                                              : "INVALID_AGENT";
}

bool TraceCallSearch() {
    return (LNQGetTraceMask() & 0x40) != 0;
}

// A null agent id and an empty one both count as no agent.
bool HasAgent(const CallConnection& connection) {
    return connection.GetAgentID() != nullptr && connection.GetAgentID()[0] != 0;
}

// Adapter through which the common call data code reaches the TDM search.
class TdmSetCallDataForm : public SetCallDataForm {
  public:
    Call* FindByCallID(Peripheral& peripheral, int32_t invokeID, int32_t callID, const std::string& agentID,
                       SetCallDataLoan* loan) override {
        return FindSetCallDataCallByCallID(peripheral, invokeID, callID, agentID, loan);
    }
};

}  // namespace

// Finds the call by id and fills `loan` with the agent and device of one of its connections. It
// returns null when no call has the id, when neither connection has an agent, or when the request
// names a different agent. With agent 1001 on the destination, a request naming 1001 or nobody
// gets the call; one naming 1002 does not. `loan` must not be null.
Call* FindSetCallDataCallByCallID(Peripheral& peripheral, int32_t invokeID, int32_t callID,
                                  const std::string& agentID, SetCallDataLoan* loan) {
    const unsigned invoke = static_cast<unsigned>(invokeID);
    if (TraceCallSearch())
        LNQTraceMessage(
            "CTI_SET_CALL_DATA_REQ InvokeID=0x%x - No call(s) found using Src or Dest connection. Now "
            "finding "
            "just by CallID=%d",
            invoke, callID);
    auto* call = static_cast<Call*>(peripheral.Calls().FindCall(callID));
    // Cleared calls are searched second, so data that arrives after the end of a call can still
    // find it, while a live call with the same id wins.
    if (call == nullptr) call = static_cast<Call*>(peripheral.Calls().FindClearedCall(callID));
    if (call == nullptr) {
        if (TraceCallSearch())
            LNQTraceMessage(
                "CTI_SET_CALL_DATA_REQ InvokeID=0x%x - Final search for call using just CallID=%d failed",
                invoke, callID);
        return nullptr;
    }
    const CallConnection& destination = call->GetDestinationConnection();
    const CallConnection& source = call->GetSourceConnection();
    const CallConnection* lender = nullptr;
    // The destination is preferred; the source lends its agent and device only when the
    // destination has no agent.
    if (HasAgent(destination)) {
        lender = &destination;
    } else {
        if (TraceCallSearch())
            LNQTraceMessage(
                "CTI_SET_CALL_DATA_REQ InvokeID=0x%x - Unable to find the AgentID using DestConnection for "
                "CallID=%d",
                invoke, callID);
        if (HasAgent(source)) {
            lender = &source;
        } else if (TraceCallSearch()) {
            LNQTraceMessage(
                "CTI_SET_CALL_DATA_REQ InvokeID=0x%x - Unable to find the AgentID using SrcConnection for "
                "CallID=%d",
                invoke, callID);
        }
    }
    // A call found by its id alone takes the data only for the agent on it that the request names: the
    // request's connections did not find it, so nothing else ties it to the requester.
    if (lender == nullptr || (!agentID.empty() && agentID != lender->GetAgentID())) return nullptr;
    // The loan is written only after the last refusal, so on a null return the caller's loan is as
    // it was. All its fields come from the same connection, which keeps agent and device a
    // matching pair.
    loan->agentID = lender->GetAgentID();
    loan->device = lender->GetDeviceID();
    loan->deviceType = lender->GetDeviceIDType();
    loan->byDestination = lender == &destination;
    return call;
}

// Sets the client status of one agent and answers with OK, invalid peripheral or invalid agent.
void ProcessTdmSetClientStatusReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    // Read only to move past the first word; the answer uses the block's own CTI number instead.
    reader.I32();
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    const int32_t status = reader.I32();
    const std::string agentID = reader.Text();
    const std::string signature = reader.Text();
    // One check covers all the reads above, so none of the values may be used before it. A body
    // that fails gets a trace but no answer.
    if (!reader.Ok()) {
        CtiTrace(0,
                 "ProcessCTISetClientStatusReq - CTI_SET_CLIENT_STATUS_REQ from CTIServer %d does not read: "
                 "dropped",
                 block.GetCTINumber());
        return;
    }
    const unsigned invoke = static_cast<unsigned>(invokeID);
    if (RequestTraceCTIMsg())
        LNQTraceMessage("CTI_SET_CLIENT_STATUS_REQ  InvokeID=0x%x Sig=%s", invoke, signature.c_str());
    Peripheral* peripheral = cti_requests::RequestPeripheral(peripheralID, false);
    // The agent is looked up only with a peripheral and a non-empty id; otherwise it stays null
    // and the result below says which was missing.
    Agent* agent = peripheral != nullptr && !agentID.empty()
                       ? PeripheralAgents::Of(*peripheral).FindAgentByPeripheralNumber(agentID.c_str())
                       : nullptr;
    // The peripheral is tested first, because a missing one leaves the agent null as well and
    // would otherwise be reported as an invalid agent.
    const int32_t result = peripheral == nullptr ? cti_requests::kResultInvalidPeripheral
                           : agent == nullptr    ? cti_requests::kResultInvalidAgent
                                                 : cti_requests::kResultOK;
    if (agent != nullptr) {
        tdm_agent::SetCTIStatus(*agent, status, signature.c_str(), true);
        if (RequestTraceCTIMsg())
            LNQTraceMessage("CTI_SET_CLIENT_STATUS_REQ  InvokeID=0x%x AgentID=%s", invoke, agentID.c_str());
    }
    // The answer goes out for each of the three results, so the server also learns of a refusal.
    AnswerWriter answer(block.GetCTINumber());
    answer.I32(invokeID);
    answer.I32(result);
    cti_requests::SendTo(block, cti_requests::kSetClientStatusResp, answer);
    if (RequestTraceCTIMsg())
        LNQTraceMessage("CTI_SET_CLIENT_STATUS_RESP  InvokeID=0x%x Result=%s", invoke,
                        ClientStatusResultName(result));
}

// Answers from the model or passes the question to the switch. The switch is asked only if the
// mode wants it, the peripheral's QTF is active, the service is supported and there is a device to
// name; if one of these is missing, the model answers.
void ProcessTdmGetAgentStateReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();  // the CTI number
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    const int32_t mrdID = reader.I32();
    const int32_t skillTargetID = reader.I32();
    const int32_t mode = reader.I32();
    reader.Text();  // the common form's unique instance id: not read
    const std::string extension = reader.Text();
    const std::string agentID = reader.Text();
    const std::string instrument = reader.Text();
    if (!reader.Ok()) {
        CtiTrace(
            0,
            "ProcessCTIGetAgentStateReq - CTI_GET_AGENT_STATE_REQ from CTIServer %d does not read: dropped",
            block.GetCTINumber());
        return;
    }
    const unsigned invoke = static_cast<unsigned>(invokeID);
    Peripheral* peripheral = cti_requests::RequestPeripheral(peripheralID, true);
    // The request can name the agent in several ways: skill target id, agent id, extension or
    // instrument. A null agent is allowed from here on, so both paths below have to cope with it.
    Agent* agent = cti_requests::FindRequestAgent(peripheral, skillTargetID, agentID, extension, instrument);
    if (mode == kGetAgentStateAskSwitch && peripheral != nullptr && peripheral->IsQTFActive() &&
        peripheral->IsThirdPartyServiceSupported(kTPQueryAgentState)) {
        // The agent's own extension comes first, then the extension in the request, then the
        // instrument. If the agent has no extension and the request gives 2001, the switch is
        // asked about 2001.
        const std::string device = agent != nullptr && !agent->GetExtension().empty() ? agent->GetExtension()
                                   : !extension.empty()                               ? extension
                                                                                      : instrument;
        // With no device there is nothing to ask the switch about, so control falls through to the
        // answer from the model.
        if (!device.empty()) {
            // The switch is asked; its confirmation (or failure) answers from the model.
            TPCSTAQueryAgentStateMsg query(static_cast<uint16_t>(peripheral->GetPeripheralID()), invokeID, 0);
            query.SetText(TPCSTAQueryAgentStateMsg::kDev, device.c_str());
            // The skill target id is put in only for a known agent; for an unknown one the query
            // goes by device alone.
            if (agent != nullptr) {
                query.SetInt(TPCSTAQueryAgentStateMsg::kAGSTID, agent->GetSkillTargetID());
                if (RequestTraceCTIMsg())
                    LNQTraceMessage("CTI_GET_AGENT_STATE_REQ  InvokeID=0x%x AgentSTID=%d Extension=%s",
                                    invoke, agent->GetSkillTargetID(), device.c_str());
            }
            TPRequest request;
            request.peripheral = peripheral;
            // These point into `query`, a local of this block, so the request must be used up
            // before the block ends. The CTI number set below tells which server asked.
            request.image = &query.Image();
            request.area2 = query.Area2();
            request.ctiNumber = block.GetCTINumber();
            ProcessTPQueryAgentState(request);
            // Leaving here matters: going on would also send the model's answer, and the request
            // would be answered twice.
            return;
        }
    }
    if (agent != nullptr && RequestTraceCTIMsg())
        LNQTraceMessage("CTI_GET_AGENT_STATE_REQ  InvokeID=0x%x AgentSTID=%d Extension=%s", invoke,
                        agent->GetSkillTargetID(), "");
    // The peripheral and the agent may both be null here; the response function gets them as they
    // are.
    cti_requests::ProcessCTIGetAgentStateResp(invokeID, peripheral, agent, mrdID, std::string());
}

// Stores the call type and the pre-call invoke id on a live call and reports whether one was
// found.
void ProcessTdmSetAppDataReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    const int32_t invokeID = reader.I32();
    // This word and the next are not used, but they must be read to keep the later fields in step.
    reader.I32();
    reader.I32();
    const int32_t preCallInvokeID = reader.I32();
    const int32_t callTypeID = reader.I32();
    const int32_t callID = reader.I32();
    reader.Text();  // the common form's unique instance id: not read
    std::string vars[kAppDataVariables];
    for (std::string& var : vars) var = reader.Text(kAppDataVariableMax);
    if (!reader.Ok()) {
        CtiTrace(0, "ProcessCTISetAppDataReq - CTI_SET_APP_DATA_REQ from CTIServer %d does not read: dropped",
                 block.GetCTINumber());
        return;
    }
    const unsigned invoke = static_cast<unsigned>(invokeID);
    if (RequestTraceCTIMsg()) {
        // The values of the variables are written only when the trace of peripheral variables is
        // on as well; otherwise just the invoke id is.
        if (RequestTracePeriphVars())
            LNQTraceMessage(
                "CTI_SET_APP_DATA_REQ  InvokeID=0x%x Var1=%s Var2=%s Var3=%s Var4=%s Var5=%s\n"
                "                      Var6=%s Var7=%s Var8=%s Var9=%s Var10=%s",
                invoke, vars[0].c_str(), vars[1].c_str(), vars[2].c_str(), vars[3].c_str(), vars[4].c_str(),
                vars[5].c_str(), vars[6].c_str(), vars[7].c_str(), vars[8].c_str(), vars[9].c_str());
        else
            LNQTraceMessage("CTI_SET_APP_DATA_REQ  InvokeID=0x%x ", invoke);
        // The casts match the %ld in the format: the fields are 32-bit, and long is wider on some
        // platforms.
        LNQTraceMessage("CallTypeId=%ld, PreCallInvokeId=%ld, SetAppDataCallId=%ld",
                        static_cast<long>(callTypeID), static_cast<long>(preCallInvokeID),
                        static_cast<long>(callID));
    }
    // The first peripheral with the call takes the data; one call updated answers 0.
    int32_t result = cti_requests::kResultCallNotFound;
    QVOCtrlBlock* controller = GetGlobalInformation()->PeekQVOCtrlBlock();
    // A call id of -1 names no call and skips the search, as does a missing controller; both end
    // as call not found.
    for (int32_t i = 0; controller != nullptr && callID != -1 && i < controller->GetNumPeripherals(); ++i) {
        auto* peripheral = dynamic_cast<Peripheral*>(controller->GetPeripheral(i));
        if (peripheral == nullptr) continue;
        // Only FindCall is used, so a call found only among the cleared ones is not updated here,
        // unlike in the search for the call data request.
        auto* call = static_cast<Call*>(peripheral->Calls().FindCall(callID));
        if (call == nullptr) continue;
        call->SetCallTypeID(callTypeID);
        call->SetPreCallInvokeId(preCallInvokeID);
        result = cti_requests::kResultOK;
        break;
    }
    // Written whether or not CTI message tracing is on, unlike the response trace below.
    if (result != cti_requests::kResultOK) LNQTraceMessage("ProcessCTISetAppDataReq - call not found");
    if (RequestTraceCTIMsg())
        LNQTraceMessage("CTI_SET_APP_DATA_RESP  InvokeID=0x%x ResultCode=%d Flags=%d", invoke, result, 0);
    // Sent for both outcomes. After the invoke id and the result come two zero words and an empty
    // text, which keep their places in the layout although they carry nothing.
    AnswerWriter answer(block.GetCTINumber());
    answer.I32(invokeID);
    answer.I32(result);
    answer.I32(0);
    answer.I32(0);
    answer.Text(std::string());
    cti_requests::SendTo(block, cti_requests::kSetAppDataResp, answer);
}

// Connects the three handlers and the call data form; the dispatcher must be the one that receives
// the CTI servers' messages.
void InstallTdmCtiRequests(CTIDispatcher& dispatcher) {
    // Static so that the address given to the common code stays good after this function returns.
    static TdmSetCallDataForm form;
    SetSetCallDataForm(&form);
    // Tells the common request code that the unique instance id is not carried in this flavour, in
    // line with the handlers above, which skip that text.
    cti_requests::SetUniqueInstanceIDCarried(false);
    // The lambdas here only adapt the signature: the handlers do not need the message header, so
    // it is dropped.
    dispatcher.Register(cti_requests::kGetAgentStateReq,
                        [](CTICtrlBlock& block, const XrbHeader&, const uint8_t* body, size_t length) {
                            ProcessTdmGetAgentStateReq(block, body, length);
                        });
    dispatcher.Register(cti_requests::kSetClientStatusReq,
                        [](CTICtrlBlock& block, const XrbHeader&, const uint8_t* body, size_t length) {
                            ProcessTdmSetClientStatusReq(block, body, length);
                        });
    dispatcher.Register(cti_requests::kSetAppDataReq,
                        [](CTICtrlBlock& block, const XrbHeader&, const uint8_t* body, size_t length) {
                            ProcessTdmSetAppDataReq(block, body, length);
                        });
}

}  // namespace tdm_cti
