/*
 * Supplies the TDM variant of call clearing: a form object, installed once through
 * SetCallClearingForm, that answers the common clearing code's questions about rules, supervisor
 * time and short-call disposition. Separately, TdmSendRONATerminationRecord closes a
 * ring-no-answer leg while the call itself goes on. It counts the leg against route and service,
 * then for some client types sends a termination record and resets the call for its next leg.
 * Choices mostly hang on the client type of the call's peripheral.
 */
#include "flavour/tdm/clearing/tdm_clearing_form.h"

#include "flavour/tdm/agent/priority_numbers.h"
#include "model/call/call.h"
#include "model/call/call_timer.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/termination_support.h"
#include "model/peripheral/peripheral.h"

namespace {

using termination::Seconds;

constexpr int32_t kMediaRoutingClientType = 47;
constexpr int32_t kSupervisorTimeElement = 39;

// A call without a peripheral yields 0, which matches none of the client types tested here.
int32_t ClearingClientType(const Call& call) {
    return call.GetPeripheral() != nullptr ? call.GetPeripheral()->GetClientType() : 0;
}

// The client types whose ring-no-answer leg sends its record at once.
bool SendsRONARecord(int32_t clientType) {
    // The range is inclusive: 52 and 54 qualify, 53 does not.
    return clientType == 12 || clientType == 30 || (clientType >= 49 && clientType <= 52) || clientType == 54;
}

}  // namespace

CallClearingRules TdmCallClearingForm::Rules() const {
    CallClearingRules rules;
    rules.clearStampsEndTimes = false;
    rules.clearHonoursReleasePorts = true;
    rules.clearTracesPointer = false;
    rules.terminationUpdatesAgents = false;
    rules.terminationClearsRNAMarks = false;
    return rules;
}

void TdmCallClearingForm::SupervisorTimeCounted(Call& call, const char* agentID, int32_t skillGroup,
                                                int32_t seconds) {
    if (agentID == nullptr || call.GetPeripheral() == nullptr) return;
    // Skill group numbers that carry no priority add nothing here; for the others the seconds go
    // to the base number's group.
    if (!tdm_priority::CarriesPriority(skillGroup)) return;
    GetCallStatistics().AddToAgentSkillGroupElement(*call.GetPeripheral(), agentID,
                                                    tdm_priority::BaseNumber(skillGroup),
                                                    kSupervisorTimeElement, seconds);
}

// Only client type 47 keeps the call's own disposition, and only 49 or 66: a given 66 stays 66
// there, but on type 12 the result is `common`.
int32_t TdmCallClearingForm::ShortCallDisposition(const Call& call, int32_t common) {
    const int32_t given = call.GetCalledPartyDisposition();
    if (ClearingClientType(call) == kMediaRoutingClientType && (given == 49 || given == 66)) return given;
    return common;
}

void TdmSendRONATerminationRecord(Call& call) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return;
    const uint64_t now = call_env::Now();
    const int32_t oldClearedState = call.GetClearedState();
    call.SetClearedState(call.GetState());
    CallStatistics& statistics = GetCallStatistics();
    // A redirect ID of -1 means none is set, so the call's current route is used; the service
    // below follows the same pattern.
    StdObjectBase* route = call.GetRouteIDForRedirect() != -1
                               ? statistics.FindRoute(*peripheral, call.GetRouteIDForRedirect())
                               : call.GetRoute();
    StdObjectBase* service =
        call.GetServiceForRedirect() != -1
            ? statistics.FindServiceByPeripheralNumber(*peripheral, call.GetServiceForRedirect())
            : call.GetService();
    if (call.GetState() == CS_ALERTING) call.CloseAlertingPeriod(now);
    // A timer still pending means the call is counted as offered now, at the cut.
    if (call.GetServiceLevelTimer() != nullptr && call.GetServiceLevelTimer()->IsPending() != 0) {
        statistics.AddToServiceLevelCallsOfferedToday(*peripheral, 1, call.GetMRDomainID());
        if (service != nullptr) statistics.AddToServiceElement(*service, 19, 1);
        if (route != nullptr) statistics.AddToRouteElement(*route, 19, 1);
    }
    if (route != nullptr) statistics.AddToRouteElement(*route, 30, 1);
    if (service != nullptr) statistics.AddToServiceElement(*service, 62, 1);
    // Other client types stop here, with the statistics counted but no record sent and no restart.
    if (!SendsRONARecord(peripheral->GetClientType())) return;
    // A ring time already stored for the leg is kept; only zero is filled from the call's ring
    // time, before the sum below uses it.
    if (call.GetRONARingTime() == 0) call.SetRONARingTime(call.GetRingTime());
    call.SetDurationTime(termination::ClampedSum(
        {Seconds(call.GetQueueTime()), Seconds(call.GetRONARingTime()), Seconds(call.GetTalkTime()),
         Seconds(call.GetWrapupTime()), Seconds(call.GetHoldTime()), Seconds(call.GetSwitchDelayTime()),
         call.GetNetworkQTime()}));
    CallTermination::SendTerminationRecord(call, 19);
    // Must follow the send, so that the record goes out before the call is restarted.
    call.RestartAfterRONACut(now);
    call.SetClearedState(oldClearedState);
    call.ClearAlertingConnection();
    if (!call.IsServiceInitated()) call.SetRONATCDCut();
    call.ClearRedirectTargets();
}

void InstallTdmCallClearingForm() {
    // Static because the installed pointer must outlive this function; repeated calls install the
    // same object.
    static TdmCallClearingForm form;
    SetCallClearingForm(&form);
}
