/*
 * Builds the two requests that carry an agent through maintenance mode. Both start from Common,
 * which fills in identity, device and sign-on fields; each builder then sets its own mode and
 * reason, and the final one adds the calls in progress and the voice state. The agent's migrated
 * flag ties them together: the initial builder refuses while it is set and then sets it, and the
 * final builder clears it so that a later initial request is possible.
 */
#include "model/agent/state/agent_maintenance.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/state/agent_state_common.h"

namespace agent_maintenance {
namespace {

constexpr int32_t kModeLogIn = 0;
constexpr int32_t kModeNotReady = 2;

std::unique_ptr<TPCSTASetAgentStateMsg> Common(Agent& agent, uint16_t peripheralID, int32_t invokeID) {
    using M = TPCSTASetAgentStateMsg;
    auto request = std::make_unique<M>(peripheralID, invokeID, 0);
    const AgentInstrument* instrument = agent.GetInstrument();
    // A missing instrument or a null instrument string gives an empty device name. A remote phone
    // number is appended after a semicolon: "4711" with remote "555" becomes "4711;555", and
    // without an instrument it becomes ";555".
    const char* name = instrument != nullptr ? instrument->GetInstrumentString() : nullptr;
    std::string device = name != nullptr ? name : "";
    if (!agent.GetRemotePhoneNumber().empty()) device += ";" + agent.GetRemotePhoneNumber();
    request->SetText(M::kDev, device.c_str());
    request->SetText(M::kAGID, agent.GetPeripheralNumber().c_str());
    const int32_t phoneType = agent.GetPhoneType();
    // Phone types 1 and 2 become work modes 3 and 4; any other value is passed through, so 0 stays
    // 0.
    request->SetInt(M::kWorkMode, phoneType == 1 ? 3 : phoneType == 2 ? 4 : phoneType);
    request->SetText(M::kSG, "-1");
    request->SetText(M::kPassword, agent.GetPassword().c_str());
    request->SetText(M::kTerminalName, agent.GetTerminalName().c_str());
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // The control block's setting decides unless it is 2, which hands the choice to the agent's
    // own setting. Without a control block the value is 0.
    int32_t sso = block != nullptr ? block->GetSSOEnabled() : 0;
    if (sso == 2) sso = agent.GetSSOEnabled();
    request->SetInt(M::kSSOEnabled, sso);
    return request;
}

// The failover record of the call alerting at the agent, when the peripheral still has it.
void SaveAlertingCallFailoverData(Agent& agent) {
    PeripheralBase* peripheral = agent.GetPeripheral();
    // No record is made when no call is alerting, when the agent has no peripheral, or when the
    // peripheral no longer finds the call. The request is still built in those cases.
    if (agent.GetAlertingCallID() == -1 || peripheral == nullptr) return;
    AgentCalls& calls = GetAgentCalls();
    Call* call = calls.FindCall(*peripheral, agent.GetAlertingCallID());
    if (call == nullptr) return;
    const AgentCalls::AlertingValues values = calls.GetAlertingValues(*call);
    AgentFailoverData record;
    record.agentSkillTargetID = agent.GetSkillTargetID();
    record.peripheralNumber = agent.GetPeripheralNumber();
    record.callID = agent.GetAlertingCallID();
    record.deviceID = values.agentExtension;
    record.skillGroup = values.skillGroup;
    record.lineHandle = values.lineHandle;
    record.lineType = values.lineType;
    // The connection is looked up by the call id and device just stored in the record, so both
    // must be filled in before the role.
    record.role = calls.GetConnectionRole(*call, AgentConnectionID(record.callID, record.deviceID, 0));
    record.peripheral = peripheral;
    if (agent_state_common::DisplayAgentChanges() || agent.IsTraced()) {
        LNQTraceMessage(
            "AgentInstrument::SaveAgentFailoverDataForLine - Creating FailoverData - Agent %ld, %s, CallID "
            "%ld, "
            "SG %ld, LT %ld, Dev %s, CT %ld",
            long(record.agentSkillTargetID), record.peripheralNumber.c_str(), long(record.callID),
            long(record.skillGroup), long(record.lineType), record.deviceID.c_str(), long(record.role));
    }
    // The record is moved into the agent, so its strings must not be read after this; the trace
    // above has to come first.
    agent.AddFailoverData(std::move(record));
}

// The lines' and the alerting call's failover records become the request's handled calls (at most five
// are kept); the agent's failover list is emptied.
void AddFailoverData(Agent& agent, TPCSTASetAgentStateMsg& request) {
    // The instrument stores its lines' records before the alerting call's record is added, which
    // puts the line calls ahead when only a limited number fits into the request.
    if (AgentInstrument* instrument = agent.GetInstrument()) instrument->SaveAgentFailoverData();
    SaveAlertingCallFailoverData(agent);
    for (const AgentFailoverData& record : agent.TakeFailoverData()) {
        // A record without a call is dropped for good, since taking the list has already removed
        // it from the agent.
        if (record.callID == -1) continue;
        LNQTraceMessage(
            "CreateFinalSetAgentStateRequestForMM - Adding FailoverData - Agent %ld, %s, CallID %ld, SG %ld, "
            "LT "
            "%ld, Dev %s",
            long(record.agentSkillTargetID), record.peripheralNumber.c_str(), long(record.callID),
            long(record.skillGroup), long(record.lineType), record.deviceID.c_str());
        request.AddHandledCall(record.callID, record.skillGroup, record.lineType, record.role,
                               record.deviceID.c_str());
    }
}

}  // namespace

std::unique_ptr<TPCSTASetAgentStateMsg> CreateInitialSetAgentStateRequestForMM(Agent& agent,
                                                                               uint16_t peripheralID,
                                                                               int32_t invokeID) {
    if (agent.IsMigrated()) return nullptr;
    auto request = Common(agent, peripheralID, invokeID);
    request->SetInt(TPCSTASetAgentStateMsg::kAgentMode, kModeLogIn);
    request->SetInt(TPCSTASetAgentStateMsg::kEventReasonCode, kInitialReasonCode);
    // Set once the request exists. Until a final request or a logout from an MRD clears it,
    // further initial requests return null.
    agent.SetMigrated(true);
    return request;
}

std::unique_ptr<TPCSTASetAgentStateMsg> CreateFinalSetAgentStateRequestForMM(Agent& agent,
                                                                             uint16_t peripheralID,
                                                                             int32_t invokeID) {
    using M = TPCSTASetAgentStateMsg;
    auto request = Common(agent, peripheralID, invokeID);
    request->SetInt(M::kAgentMode, kModeNotReady);
    AddFailoverData(agent, *request);
    // Without a voice entry the four words are left unset, and the request still goes back to the
    // caller with its handled calls.
    if (const MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD)) {
        request->SetInt(M::kWord1152, voice->GetState());
        request->SetInt(M::kWord1156, voice->GetDurationCurrentState());
        request->SetInt(M::kWord1160, voice->GetStateBeforeCall());
        request->SetInt(M::kWord1164, voice->GetReasonCode());
    }
    request->SetInt(M::kEventReasonCode, kFinalReasonCode);
    agent.SetMigrated(false);
    return request;
}

}  // namespace agent_maintenance
