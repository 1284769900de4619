/*
 * Connects the CTI dispatcher to the KVQ task and agent handlers and gives those handlers shared
 * helpers for lookup and failure answers. Registration wraps each table row in a callback that
 * decodes the body and runs the row's process function only if decoding succeeds. A body that
 * cannot be decoded is traced and dropped with no answer, so the process functions see decoded
 * messages only. The answer helpers build a response from the ids passed in, reduce it, trace it
 * and send it, keeping no state between calls.
 */
#include "operations/kvq_input/kvq_input.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "cti/cti_dispatcher.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "messages/peripheral/texts/message_type_names.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "operations/kvq_input/kvq_agent_input.h"
#include "operations/kvq_input/kvq_task_input.h"

namespace {

// Holds the latest refusal from a read so that Decode can put code and reason into its single
// trace line.
class TracingReporter : public KVQReadReporter {
  public:
    void Refused(uint32_t code, const char* reason) override {
        m_Code = code;
        // A std::string must not be built from a null pointer, so a missing reason becomes empty
        // text.
        m_Reason = reason != nullptr ? reason : "";
    }
    uint32_t m_Code = 0;
    std::string m_Reason;
};

}  // namespace

namespace kvq_input {

// The message is reset to a blank one of this type before any check, so on false the caller must
// not use its contents.
bool Decode(int32_t type, const uint8_t* body, size_t length, KVQMsg* message) {
    *message = KVQMsg(type);
    TracingReporter reporter;
    // The first four bytes are the CTI number, which is skipped: a 12-byte body leaves 8 bytes to
    // read, and a 4-byte body an empty range.
    if (body == nullptr || length < 4) {
        LNQTraceMessage("KVQInput - %s of %u bytes refused (no CTI number): dropped", CTIMsgTypeName(type),
                        static_cast<unsigned>(length));
        return false;
    }
    if (message->Read(body + 4, body + length, &reporter)) return true;
    LNQTraceMessage("KVQInput - %s of %u bytes refused (%u: %s): dropped", CTIMsgTypeName(type),
                    static_cast<unsigned>(length), reporter.m_Code, reporter.m_Reason.c_str());
    return false;
}

// Null means the agent is unknown; only a trace is written, so answering the sender is left to the
// caller. The last argument affects nothing but the trace category.
Agent* FindAgent(int32_t agentSkillTargetID, const char* handler, bool taskHandler) {
    Agent* agent = GetPeripheralAgentTables().FindAgent(agentSkillTargetID);
    if (agent == nullptr)
        QVOTraceMessage(taskHandler ? FAIL_MULTICHANNEL : FAIL_AGENT,
                        "%s - No agent found with agent skill target id '%d'", handler, agentSkillTargetID);
    return agent;
}

void KVQFailureResp(int32_t invokeID, int32_t clientInvokeID, const std::string& uniqueInstanceID,
                    int32_t type, int32_t sessionID, int32_t status) {
    KVQMsg response(KVQ_FAILURE_RESP);
    response.SetInt(KVQField::InvokeID, invokeID);
    response.SetInt(KVQField::ClientInvokeID, clientInvokeID);
    // The response has its own message type, so the refused indication's type travels in this
    // field.
    response.SetInt(KVQField::Type, type);
    response.SetInt(KVQField::SessionID, sessionID);
    response.SetInt(KVQField::Status, status);
    response.SetUniqueInstanceID(uniqueInstanceID);
    // Reduced before the trace, so the traced text matches what is sent.
    ReduceKVQAnswer(response);
    LNQTraceMessage("KVQFailureResp - %s", response.ToString().c_str());
    SendKVQMsg(response);
}

// Echoes the indication's own ids, so a handler supplies only the status, for example 2 for an
// unknown agent.
void FailIndication(const KVQMsg& indication, int32_t status) {
    KVQFailureResp(indication.GetInt(KVQField::InvokeID), indication.GetInt(KVQField::ClientInvokeID),
                   indication.GetUniqueInstanceID(), indication.GetMsgType(),
                   indication.GetInt(KVQField::SessionID), status);
}

void TaskIDResp(int32_t responseType, const KVQTaskID& id, int32_t invokeID, int32_t clientInvokeID,
                const std::string& uniqueInstanceID, int32_t status) {
    KVQMsg response(responseType);
    response.SetInt(KVQField::InvokeID, invokeID);
    response.SetInt(KVQField::ClientInvokeID, clientInvokeID);
    response.SetInt(KVQField::Status, status);
    response.SetTaskID(KVQField::TaskID, id);
    response.SetUniqueInstanceID(uniqueInstanceID);
    ReduceKVQAnswer(response);
    // The switch covers the trace alone; the response is sent either way.
    if (kvq_task_input::TraceTaskEvents()) {
        // Any response type other than these two is labelled TaskInitResp.
        const char* label = responseType == KVQ_OFFER_APPLICATION_TASK_RESP   ? "OfferApplicationTaskResp"
                            : responseType == KVQ_START_APPLICATION_TASK_RESP ? "StartApplicationTaskResp"
                                                                              : "TaskInitResp";
        LNQTraceMessage("%s - %s", label, response.ToString().c_str());
    }
    SendKVQMsg(response);
}

namespace {

// Each row's type goes to its process function once the body decodes.
template <class Rows>
void RegisterRows(CTIDispatcher& dispatcher, const Rows& rows) {
    for (const auto& handler : rows) {
        // Copied out so that the callback captures the function itself and not a reference to the
        // row.
        const auto process = handler.process;
        // The key is the type cut to one byte, while the message is built from the header's type.
        dispatcher.Register(
            static_cast<uint8_t>(handler.type),
            [process](CTICtrlBlock&, const XrbHeader& header, const uint8_t* body, size_t length) {
                KVQMsg message(header.messageType);
                if (Decode(header.messageType, body, length, &message)) process(message);
            });
    }
}

}  // namespace

void Register(CTIDispatcher& dispatcher) {
    RegisterRows(dispatcher, kvq_task_input::Handlers());
    RegisterRows(dispatcher, kvq_agent_input::Handlers());
}

}  // namespace kvq_input
