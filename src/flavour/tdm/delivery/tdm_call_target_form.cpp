/*
 * Supplies the decisions and side effects that call-target code asks of a replaceable form, here
 * for TDM: a rule set, answer counts, the skill group of an alerting agent and the event cause of
 * a ring-no-answer. The form keeps no data of its own; its methods work from the call, the
 * peripheral and process-wide services for agents, statistics and tracing. An answered call on a
 * priority skill group is also counted on the base group, and a counted ring-no-answer sends the
 * call's data to the switch. InstallTdmCallTargetForm must run before these answers take effect.
 */
#include "flavour/tdm/delivery/tdm_call_target_form.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/third_party/tp_request_dispatcher.h"
#include "events/third_party/tp_request_handlers.h"
#include "flavour/tdm/agent/priority_numbers.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/termination_services.h"
#include "model/call/termination/termination_support.h"
#include "model/peripheral/peripheral.h"

namespace {

using termination::Seconds;

// The first active skill group of the voice domain.
constexpr int32_t kVoiceMRD = 1;

bool TracesCalls() {
    return call_env::TraceMaskBit(0x40);
}

// Without a global object the display counts as switched off, so the answer traces can be asked
// for at any time.
bool DisplayAgentChanges() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetDisplayAgentChanges() != 0;
}

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// Starts from the defaults of CallTargetRules, so a field not assigned here keeps its default
// value.
CallTargetRules TdmCallTargetForm::Rules() const {
    CallTargetRules rules;
    rules.sameRouteRunsAgain = true;
    rules.routePassesMaintain = true;
    rules.alertingOverRedirectedSource = true;
    rules.alertingNotesAgent = false;
    rules.ringNoAnswerReason6 = false;
    rules.connectRedirectsRingingCall = true;
    return rules;
}

// Leaves the call untouched; the only effect is a trace line under mask bit 0x40.
void TdmCallTargetForm::NonConfiguredService(const Call& call, int32_t service) {
    if (TracesCalls())
        LNQTraceMessage("AssignTarget(PID=%d): Trying to assign to non-configured service %d to call %d.",
                        call.GetPeripheralID(), service, call.GetCallID());
}

void TdmCallTargetForm::NullRoute(const Call& call) {
    if (TracesCalls())
        LNQTraceMessage("AssignTarget(PID=%d): Trying to assign NULL Route to call %d.",
                        call.GetPeripheralID(), call.GetCallID());
}

namespace {

// The answer trace of a skill group, with the agent's skill target id (-1 for an agent not found).
void TraceAnswer(const Call& call, const char* format, int32_t skillGroup, const char* agentID) {
    TerminationAgent agent;
    // The lookup needs both an agent id and a peripheral. The record is read only when found,
    // otherwise the trace shows -1.
    const bool found = agentID != nullptr && call.GetPeripheral() != nullptr &&
                       GetTerminationAgents().FindAgent(*call.GetPeripheral(), agentID, &agent);
    LNQTraceMessage(format, call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), skillGroup,
                    OrEmpty(agentID), found ? agent.skillTargetID : -1);
}

}  // namespace

void TdmCallTargetForm::SkillGroupAnswered(const Call& call, int32_t skillGroup, const char* agentID) {
    if (DisplayAgentChanges())
        TraceAnswer(call,
                    "Call::CallConnected - ! CallsAnswered ! - CID:%d(0x%x), SkgGrp=%d, Agent=%s STID=%d",
                    skillGroup, agentID);
}

// Adds the base group's share of an answer. A group of -1, one without a priority or a call
// without a peripheral adds nothing here.
void TdmCallTargetForm::CallAnswered(Call& call, int32_t skillGroup, const char* agentID,
                                     int32_t answerWait) {
    if (skillGroup == -1 || !tdm_priority::CarriesPriority(skillGroup) || call.GetPeripheral() == nullptr)
        return;
    const int32_t base = tdm_priority::BaseNumber(skillGroup);
    call.AddOfferedSkillGroups(base, 0);
    CallStatistics& statistics = GetCallStatistics();
    // The answer wait is added only once the answer itself was counted. If the first addition
    // fails, the wait and the trace are both left out, but the base group stays among the offered
    // ones.
    if (!statistics.AddToSkillGroupElement(*call.GetPeripheral(), base, 14, 1)) return;
    statistics.AddToSkillGroupElement(*call.GetPeripheral(), base, 20, answerWait);
    if (DisplayAgentChanges())
        TraceAnswer(
            call, "Call::CallConnected - ! CallsAnswered ! - CID:%d(0x%x), Base SkgGrp=%d, Agent=%s STID=%d",
            base, agentID);
}

// A known group passes through unchanged. Only -1 with a non-empty agent id is looked up, and then
// only in the voice domain.
int32_t TdmCallTargetForm::AlertingSkillGroup(Peripheral& peripheral, const char* agentID,
                                              int32_t skillGroup) {
    if (skillGroup != -1 || agentID == nullptr || agentID[0] == '\0') return skillGroup;
    return GetTerminationAgents().FirstSkillGroupNumber(peripheral, agentID, kVoiceMRD);
}

bool TdmCallTargetForm::AlertingClearsRONATCDCut(int32_t clientType) const {
    return clientType == 52 || clientType == 49 || clientType == 50;
}

// The reason decides first; only reason 0 goes on to the cause. For example, reason 0 with cause
// 27 gives 1058 if the abort was received, else 1059, and is counted.
int32_t TdmRingNoAnswerCause(const Call& call, int32_t reason, int32_t cause, bool* count) {
    const bool connected = call.GetClearedState() == CS_CONNECT;
    *count = false;
    // This -1 is counted, while the -1 of an unlisted reason or cause is not. A caller must
    // therefore read count separately from the returned value.
    if (reason < 0) {
        *count = true;
        return -1;
    }
    switch (reason) {
        case 0:
            break;
        case 1: {
            if (connected) return 1006;
            const Peripheral* peripheral = call.GetPeripheral();
            // Every time the call spent, in whole seconds each.
            const int64_t seconds = static_cast<int64_t>(Seconds(call.GetHoldTime())) +
                                    Seconds(call.GetWrapupTime()) + Seconds(call.GetTalkTime()) +
                                    Seconds(call.GetQueueTime()) + Seconds(call.GetRingTime()) +
                                    Seconds(call.GetSwitchDelayTime());
            // With a wait of 10, a total of 9 seconds gives 1007 and a total of 10 gives 1003. A
            // wait of 0 also gives 1003.
            const int32_t wait = peripheral != nullptr ? peripheral->GetAbandonedCallWaitTime() : -1;
            // An unset wait (-1) makes no call short: it is a signed comparison, never one that reads -1
            // as the largest wait.
            return wait > 0 && seconds < wait ? 1007 : 1003;
        }
        case 7:
            *count = true;
            return connected ? 1058 : 1019;
        case 8:
            *count = true;
            return 1059;
        case 9:
            return connected ? 1061 : 1060;
        case 10:
            return 1062;
        default:
            return -1;
    }
    switch (cause) {
        case 0:
        case -1:
            *count = true;
            return connected ? 1058 : 1019;
        case 27:
            *count = true;
            return call.IsRNAAbortReceived() ? 1058 : 1059;
        case 28:
            *count = true;
            return 1058;
        default:
            return -1;
    }
}

// Returns true even when the event cause is -1, so the outcome lies in the two output values.
bool TdmCallTargetForm::RingNoAnswerCause(const Call& call, int32_t reason, int32_t cause,
                                          int32_t* eventCause, bool* count) {
    *eventCause = TdmRingNoAnswerCause(call, reason, cause, count);
    return true;
}

void TdmCallTargetForm::RingNoAnswerCounted(Call& call) {
    SendAssociateData(call, kAssociateDataRingNoAnswer);
}

// False means that nothing was sent: no peripheral, no active QTF or no support for the service.
// True means only that the request was handed over, not that the switch accepted it.
bool SendAssociateData(Call& call, int32_t disposition) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr || !peripheral->IsQTFActive() ||
        !peripheral->IsThirdPartyServiceSupported(kTPAssociateData))
        return false;
    using R = TPCSTAAssociateDataMsg;
    R request(static_cast<uint16_t>(peripheral->GetPeripheralID()), -1, -1);
    const CallConnection& alerting = call.GetAlertingConnection();
    request.SetConnectionID(R::kExistingCall, call.GetCallID(), OrEmpty(alerting.GetDeviceID()),
                            alerting.GetDeviceIDType());
    // Zeroed first, so no stray stack bytes can enter the request, which takes the whole array as
    // one run of bytes.
    Call::PeripheralVariables variables = {};
    call.GetPeripheralVariables(&variables);
    request.SetCallVariables(reinterpret_cast<const uint8_t*>(&variables[0][0]));
    request.SetText(R::kWrapupData, call.GetWrapupData());
    request.SetText(R::kAGID, alerting.GetAgentID());
    request.SetText(R::kCED, call.GetCallerEnteredDigits());
    request.SetText(R::kANI, call.GetANI());
    request.SetText(R::kUUIData, call.GetUserToUser());
    // At most 2000 of the ECC data is passed: a size of 2500 is cut to 2000, and a size of 0 sets
    // none.
    if (call.GetECCDataSize() > 0 && call.GetECCData() != nullptr)
        request.SetECC(std::min(call.GetECCDataSize(), 2000), call.GetECCData());
    request.SetInt(R::kCalledPartyDisposition, disposition);
    CTIApplication::ProcessCTIThirdPartyServiceReq(peripheral->GetPeripheralID(), "", "", request.Image(),
                                                   request.Area2(), TPInvokeSource::kProcess);
    return true;
}

void InstallTdmCallTargetForm() {
    // Static because the form is installed by address and must outlive this function; a repeated
    // call installs the same object.
    static TdmCallTargetForm form;
    SetCallTargetForm(&form);
}
