// The Call's target assignment: binding a call to a service, a route (with its service), a peripheral
// target, another call's targets, and the late binding of a call that was answered before it was routed.
// Each assignment releases the old target first (its statistics leave it through a passage to NULL),
// does the overflow accounting, counts the call in the new target and starts the service level and short
// call timers. Main thread only.
#include <climits>
#include <cstdint>

#include "config/config_table_objects.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/call.h"
#include "model/call/call_timer.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_target_form.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace {

// The "!INFORM!" notes of the IP peripherals.
bool InformNotes() {
    const int32_t kq = call_env::KQClientType();
    return (kq == 51 || kq == 52) && call_env::TraceSimplified();
}

// Outside these types, or once the call has an overflow-out service, AssignTarget lets the restart
// setting apply and raises no immediate time-out.
bool IsIPClientType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// Without a QTF block the answer is no, so the service level timer runs only for what is left of
// the threshold.
bool RestartsServiceLevel(const Peripheral* peripheral) {
    QTFCtrlBlock* block = call_env::QtfBlockOf(peripheral);
    return block != nullptr && block->GetDeliveredEventsRestartsServiceLevel() != 0;
}

// Decides how the late binding measures the answer wait: from the call's start when set, otherwise
// as the sum of its switch delay, ring and queue times.
bool ResetsASACalculation(const Peripheral* peripheral) {
    QTFCtrlBlock* block = call_env::QtfBlockOf(peripheral);
    return block != nullptr && block->GetDeliveredEventsResetASACalculation() != 0;
}

// Without a QVO block the answer is no, and an assigned route then always passes its id to the
// call.
bool MethodForMatchRouteID() {
    QVOCtrlBlock* block = GetGlobalInformation()->GetQVOCB();
    return block != nullptr && block->GetMethodForMatchRouteID() != 0;
}

// The service element that counts a dialer call of the peripheral call type (0: none).
int32_t DialerServiceElement(int32_t callType) {
    // Call type 34, for example, counts in element 42; a type outside the three groups yields 0,
    // which the callers take as nothing to count.
    switch (callType) {
        case 7:
        case 34:
        case 37:
            return 42;
        case 17:
        case 32:
        case 33:
        case 35:
        case 36:
            return 48;
        case 18:
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
            return 54;
        default:
            return 0;
    }
}

}  // namespace

// Returns 1 when the call holds the service afterwards, or a shadow call has remembered it, and 0
// otherwise. A number of -1 asks for no service: the present one is released, and the call is left
// without any.
int32_t Call::AssignTarget(int32_t servicePeripheralNumber, int32_t incoming, int32_t maintain,
                           int32_t redirect) {
    // Read before the release below, which takes the call to NULL. Restoring it after the new
    // service is in place moves the state's own counts across: a queued call going from service 10
    // to 11 gives element 12 -1 on the old and +1 on the new.
    const int32_t oldState = m_State;
    if (IsCallCleared()) {
        m_Service = nullptr;
        return 0;
    }
    // Has to precede the IsInboundCall test further down, which decides whether elements 35 and 3
    // are counted.
    if (incoming != 0) SetInboundCall();
    CallStatistics& statistics = GetCallStatistics();
    StdObjectBase* found =
        m_Peripheral != nullptr && servicePeripheralNumber != -1
            ? statistics.FindServiceByPeripheralNumber(*m_Peripheral, servicePeripheralNumber)
            : nullptr;
    // A shadow call only remembers its service until it becomes a normal call; a service that is not
    // configured leaves the remembered one.
    if (m_ShadowCallData != nullptr) {
        if (found == nullptr) return 0;
        m_ShadowCallData->SetServiceNumber(servicePeripheralNumber);
        return 1;
    }
    // Returning here keeps a repeated assignment from counting the call twice or restarting its
    // timers. The state needs no restoring because nothing has been released yet.
    if (m_Service != nullptr && ServiceNumberOf(m_Service) == servicePeripheralNumber) return 1;
    if (m_Service != nullptr) {
        // A redirection keeps the service the call had before it (the first redirection's) and its state.
        if (redirect != 0) SetServiceForRedirect(ServiceNumberOf(m_Service));
        UnlinkService(redirect != 0);
    }
    // Needed even when no service was found, since leaving for nothing is an overflow out too.
    // Moving from 10 to 11 adds 32 and 23 on the old service and 31 and 22 on the new; going on to
    // unknown 99 first takes the 32/31 pair back, then adds 32 and 23 on service 11.
    AccountServiceOverflow(found);
    // The short call timer's expiry is what counts the call as offered to the peripheral, so a
    // call that already carries that flag must not start it again.
    const bool startShortCall = !IsUpdateBlockInEffect() && !IsPeripheralCallsOffered();
    if (found == nullptr) {
        // -1 is a deliberate request for no service and is not reported; another number that finds
        // nothing is.
        if (servicePeripheralNumber != -1)
            GetCallTargetForm().NonConfiguredService(*this, servicePeripheralNumber);
        m_Service = nullptr;
        if (startShortCall) StartShortCallTimer(m_Peripheral);
        if (maintain != 0) RestoreState(oldState);
        // No service level timer has been started on this path. AssignRouteTarget relies on the 0
        // to fall back to the route's threshold.
        return 0;
    }
    // Stays behind the overflow accounting, which must still see kind 3, because kinds 2 and 3
    // count no overflow. Moving on to 4 makes element 38 count once for the transfer, not again on
    // the next service.
    if (m_NewTransaction == 3) {
        m_NewTransaction = 4;
        statistics.AddToServiceElement(*found, 38, 1);
        SetTransferredInCall();
    }
    m_Service = found;
    statistics.AddToServiceElement(*found, 1, 1);
    const bool inbound = IsInboundCall();
    // The release takes element 35 back, so a call moved to another service counts it there again;
    // the flag limits it to one count per binding.
    if (inbound && !IsInboundCallNow()) {
        statistics.AddToServiceElement(*found, 35, 1);
        SetInboundCallNow();
    }
    // An update block holds back elements 3 and 2 only. Element 1 is counted regardless, as the
    // release subtracts it again, while 2 and 3 are not taken back.
    if (!IsUpdateBlockInEffect()) {
        if (inbound) statistics.AddToServiceElement(*found, 3, 1);
        statistics.AddToServiceElement(*found, 2, 1);
    }
    if (const int32_t dialer = DialerServiceElement(m_PeripheralCallType); dialer != 0)
        statistics.AddToServiceElement(*found, dialer, 1);
    if (startShortCall) StartShortCallTimer(m_Peripheral);
    if (call_env::DisplayCSTACallEventMsg()) {
        LNQTraceMessage("Call::AssignTarget - CallID=%d Service=%d OldState=%s Incoming=%d Maintain=%d",
                        m_CallID, servicePeripheralNumber, ConnectionStateName(oldState), incoming, maintain);
    }
    // The service level timer runs for what is left of the service's threshold.
    const int32_t threshold = statistics.ServiceLevelThreshold(*found);
    const int32_t left = threshold - SecondsSinceInit();
    // With a threshold of 20 and 5 seconds gone, client type 5 starts the timer at 15, or at the
    // full 20 if delivered events restart the service level; type 52 gets 15 either way. With 25
    // seconds gone, type 5 starts no timer, while type 52 times out at once. The checks for a
    // positive value also protect the unsigned casts.
    if (!IsIPClientType(ClientType()) || m_OverflowOutSvc != nullptr) {
        if (RestartsServiceLevel(m_Peripheral)) {
            if (threshold > 0 && m_ServiceLevelTimer != nullptr)
                m_ServiceLevelTimer->Start(static_cast<uint32_t>(threshold));
        } else if (left > 0 && m_ServiceLevelTimer != nullptr) {
            m_ServiceLevelTimer->Start(static_cast<uint32_t>(left));
        }
    } else if (left < 1) {
        // m_Service is already the new service here, so the time-out is counted there, as element
        // 19.
        ServiceLevelTimeout();
    } else if (m_ServiceLevelTimer != nullptr) {
        m_ServiceLevelTimer->Start(static_cast<uint32_t>(left));
    }
    // Only provisional when AssignRouteTarget is the caller, which replaces it with the route's
    // own type.
    m_SkillTargetType = 2;
    if (maintain != 0) RestoreState(oldState);
    return 1;
}

// Binds the route first and then its service through AssignTarget. The result is 1 for a route
// that was taken even if no service came with it, and 0 for a cleared call or a null route.
int32_t Call::AssignRouteTarget(StdObjectBase* route, int32_t servicePeripheralNumber, int32_t incoming,
                                int32_t maintain, int32_t redirect) {
    const int32_t oldState = m_State;
    if (IsCallCleared()) {
        m_Route = nullptr;
        return 0;
    }
    if (incoming != 0) SetInboundCall();
    CallStatistics& statistics = GetCallStatistics();
    CallTargetForm& form = GetCallTargetForm();
    const CallTargetRules rules = form.Rules();
    if (route == nullptr) {
        form.NullRoute(*this);
        if (m_Route != nullptr) UnlinkRoute();
        AccountRouteOverflow(nullptr);
        m_Route = nullptr;
        // Releases the service along with the route. The maintain flag is withheld because the
        // state is brought back once, below, from the value saved on entry.
        AssignTarget(-1, IsInboundCall() ? 1 : 0, 0);
        if (maintain != 0) RestoreState(oldState);
        return 0;
    }
    const bool shadow = HasShadowCallData();
    // A shadow call only remembers its route.
    if (shadow) m_ShadowCallData->SetRoute(route);
    // The service number is not looked at on this path, so the same route with a different service
    // changes nothing unless the form's rules let it run again.
    if (!shadow && route == m_Route && !rules.sameRouteRunsAgain) {
        if (call_env::TraceCallStatus())
            LNQTraceMessage("AssignTarget: Target already assigned for the route");
        if (maintain != 0) RestoreState(oldState);
        return 1;
    }
    // When the rules let the same route run again, this block is skipped and only the service step
    // repeats, so the route is not counted twice.
    if (!shadow && route != m_Route) {
        if (m_Route != nullptr) UnlinkRoute();
        AccountRouteOverflow(route);
        m_Route = route;
        statistics.AddToRouteElement(*route, 1, 1);
        if (!IsUpdateBlockInEffect()) {
            if (IsInboundCall()) statistics.AddToRouteElement(*route, 3, 1);
            statistics.AddToRouteElement(*route, 2, 1);
        }
    }
    // -1 stands for the route's own service here, unlike in AssignTarget, where it means none.
    if (servicePeripheralNumber == -1) {
        StdObjectBase* service = statistics.GetRouteService(*route);
        servicePeripheralNumber = ServiceNumberOf(service);
    }
    // Releasing the old route may already have taken the call to NULL, and AssignTarget would then
    // save NULL as the old state. The restore at the end of this method therefore works from the
    // state read on entry.
    const int32_t assigned = AssignTarget(servicePeripheralNumber, IsInboundCall() ? 1 : 0,
                                          rules.routePassesMaintain ? maintain : 0, redirect);
    if (assigned == 0 && !shadow) {
        // Without a service the route's threshold decides the service level.
        const int32_t threshold = statistics.ServiceLevelThreshold(*route);
        // A route threshold of 0 with 3 seconds gone gives -3, so the time-out runs at once. No
        // client type is consulted here, unlike in AssignTarget.
        const int32_t seconds =
            RestartsServiceLevel(m_Peripheral) ? threshold : threshold - SecondsSinceInit();
        if (seconds <= 0) {
            ServiceLevelTimeout();
        } else if (m_ServiceLevelTimer != nullptr) {
            m_ServiceLevelTimer->Start(static_cast<uint32_t>(seconds));
        }
    }
    // Has to follow AssignTarget, which sets 2 whenever it binds a new service.
    m_SkillTargetType = statistics.GetRouteSkillTargetType(*route);
    // A type 4 route leaves m_RouteID as it was: a call that had no route id still reports -1
    // after such an assignment, although m_Route points to the route.
    if (m_SkillTargetType == 4 && MethodForMatchRouteID()) {
        if (call_env::DisplayCSTACallEventMsg())
            LNQTraceMessage("Registry key MethodForMatchRouteID is set and hence matching  RouteID");
    } else {
        // A redirection keeps the route id the call had before it (the first redirection's).
        if (redirect != 0) SetRouteIDForRedirect(m_RouteID);
        m_RouteID = statistics.GetRouteID(*route);
    }
    if (maintain != 0) RestoreState(oldState);
    return 1;
}

int32_t Call::AssignTargetFromPeripheralTarget(const PeripheralTarget* target,
                                               int32_t servicePeripheralNumber, int32_t incoming,
                                               int32_t maintain) {
    // An unusable target leaves the call untouched. A usable one whose route id is not found goes
    // on as a null route, which releases the call's present route and service.
    if (target == nullptr || target->m_SkillTargetType < 1 || target->m_SkillTargetType > 4) return 0;
    StdObjectBase* route = m_Peripheral != nullptr
                               ? GetCallStatistics().FindRoute(*m_Peripheral, target->GetRouteID())
                               : nullptr;
    return AssignRouteTarget(route, servicePeripheralNumber, incoming, maintain);
}

// Drops the call's own targets before looking at the other call, so a null call or one without
// targets leaves this one with neither and returns 0. Clearing both pointers also keeps the
// same-target shortcuts from ending the assignment early.
int32_t Call::AssignTargetFromCall(const Call* other, int32_t incoming, int32_t maintain) {
    // The state before the release comes back with the maintain flag, as for any re-assignment.
    const int32_t oldState = m_State;
    if (m_Route != nullptr) UnlinkRoute();
    if (m_Service != nullptr) UnlinkService();
    m_Route = nullptr;
    m_Service = nullptr;
    int32_t result = 0;
    if (other != nullptr) {
        // The other call's service number goes along with its route, so a service that differs
        // from the route's own is carried over as well.
        const int32_t service = ServiceNumberOf(other->m_Service);
        if (other->m_Route != nullptr) {
            // The maintain flag is not passed on: the release above has already changed the state,
            // and only oldState still holds the one to bring back.
            result = AssignRouteTarget(other->m_Route, service, incoming, 0);
        } else if (other->m_Service != nullptr) {
            result = AssignTarget(service, incoming, 0);
        }
    }
    if (maintain != 0) RestoreState(oldState);
    return result;
}

// Binds a call to a routing target whose route is looked up on the routing-client peripheral, not
// on m_Peripheral. Without such a peripheral no route is found, the call loses its route and
// service, and the result is 0.
int32_t Call::LinkTarget(const PeripheralTarget* target) {
    if (target == nullptr || target->m_SkillTargetType < 1 || target->m_SkillTargetType > 4) return 0;
    CallStatistics& statistics = GetCallStatistics();
    StdObjectBase* route =
        m_RCPeripheral != nullptr ? statistics.FindRoute(*m_RCPeripheral, target->GetRouteID()) : nullptr;
    // Marked before the route is checked, which is why elements 3 and 35 are counted below without
    // asking whether the call is inbound.
    SetInboundCall();
    const int32_t oldState = m_State;
    if (route == nullptr) {
        if (InformNotes()) {
            LNQTraceMessage("Call::LinkTarget - !INFORM! - Assigning NULL Route to CallID:%d(0x%x) PID=%d.",
                            m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)),
                            GetPeripheralID());
        }
        if (m_Route != nullptr) UnlinkRoute();
        AccountRouteOverflow(nullptr);
        m_Route = nullptr;
        if (m_Service != nullptr) UnlinkService();
        if (InformNotes()) {
            LNQTraceMessage(
                "Call::LinkTarget - !INFORM! - Assigning non-configured Service:%d to CallID:%d(0x%x) "
                "PID=%d.",
                -1, m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), GetPeripheralID());
        }
        AccountServiceOverflow(nullptr);
        m_Service = nullptr;
        RestoreState(oldState);
        return 0;
    }
    // Linking the same target a second time skips this block and then returns at the service
    // comparison below, so nothing is counted twice.
    if (route != m_Route) {
        if (m_Route != nullptr) UnlinkRoute();
        AccountRouteOverflow(route);
        m_Route = route;
        m_RouteID = statistics.GetRouteID(*route);
        statistics.AddToRouteElement(*route, 1, 1);
        statistics.AddToRouteElement(*route, 3, 1);
        statistics.AddToRouteElement(*route, 2, 1);
    }
    StdObjectBase* service = statistics.GetRouteService(*route);
    const int32_t number = ServiceNumberOf(service);
    if (service != nullptr && m_Service != nullptr && ServiceNumberOf(m_Service) == number) return 1;
    if (m_Service != nullptr) UnlinkService();
    if (service == nullptr) {
        if (InformNotes()) {
            LNQTraceMessage(
                "Call::LinkTarget - !INFORM! - Assigning non-configured Service:%d to CallID:%d(0x%x) "
                "PID=%d.",
                -1, m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), GetPeripheralID());
        }
        AccountServiceOverflow(nullptr);
        m_Service = nullptr;
        return 0;
    }
    AccountServiceOverflow(service);
    m_Service = service;
    statistics.AddToServiceElement(*service, 1, 1);
    statistics.AddToServiceElement(*service, 3, 1);
    if (!IsInboundCallNow()) {
        statistics.AddToServiceElement(*service, 35, 1);
        SetInboundCallNow();
    }
    statistics.AddToServiceElement(*service, 2, 1);
    // The wait is taken from the routing-client peripheral, the one that supplied the route.
    if (!IsPeripheralCallsOffered()) StartShortCallTimer(m_RCPeripheral);
    if (InformNotes()) {
        LNQTraceMessage("Call::LinkTarget - !INFORM! - CallID=%d PID:%d Service=%d OldState=%s.", m_CallID,
                        GetPeripheralID(), number, ConnectionStateName(oldState));
    }
    // A call that overflowed out of another service gets neither a timer nor a time-out here.
    // Otherwise a threshold of 30 on a call that has just begun starts the timer at 30, and after
    // 30 seconds or more the time-out runs at once.
    if (m_OverflowOutSvc == nullptr) {
        const int32_t left = statistics.ServiceLevelThreshold(*service) - SecondsSinceInit();
        if (left < 1) {
            ServiceLevelTimeout();
        } else if (m_ServiceLevelTimer != nullptr) {
            m_ServiceLevelTimer->Start(static_cast<uint32_t>(left));
        }
    }
    m_SkillTargetType = 2;
    RestoreState(oldState);
    return 1;
}

// Does in one pass what a routed call gathers over time: offered, answered, answer wait and
// service level result are all counted here, and no timer is started for a route that was found.
void Call::AssignTargetAfterCallConnected(StdObjectBase* route, int32_t servicePeripheralNumber,
                                          int32_t queueSeconds) {
    CallStatistics& statistics = GetCallStatistics();
    const int32_t oldState = m_State;
    // The caller's queue time is used for client type 30 only; for other types the call's own
    // m_QueueTime replaces it.
    if (ClientType() != 30) queueSeconds = call_env::SecondsOf(m_QueueTime);
    m_RONARingTime = 0;
    // Added to element 9 of the new route and service. A call that rang for 4 seconds with no
    // queue or switch delay adds 4.
    const int32_t answerWait =
        ResetsASACalculation(m_Peripheral)
            ? SecondsSinceInit()
            : call_env::SecondsOf(m_RingTime) + call_env::SecondsOf(m_SwitchDelayTime) + queueSeconds;
    SetInboundCall();
    // Seconds from the call's start to its answer (0 while it has no answer time).
    const int32_t connectSeconds =
        m_CallConnectedTime != 0 && m_CallInitTime != 0
            ? call_env::SecondsOf(call_env::Elapsed(m_CallInitTime, m_CallConnectedTime))
            : 0;
    // Stays 0 when neither route nor service changes, and 0 counts neither as a service level call
    // nor as a time-out, so a repeated binding does not judge the call again. An answer exactly on
    // the threshold also gives 0.
    int32_t headroom = 0;
    if (route == nullptr) {
        if (call_env::TraceMaskBit(0x40)) {
            LNQTraceMessage(
                "Call::AssignTargetAfterCallConnected(PID=%d): Trying to assign NULL Route to call %d.",
                GetPeripheralID(), m_CallID);
        }
        if (m_Route != nullptr) UnlinkRoute();
        AccountRouteOverflow(nullptr);
        m_Route = nullptr;
        AssignTarget(-1, IsInboundCall() ? 1 : 0, 0);
        RestoreState(oldState);
        return;
    }
    if (route != m_Route) {
        if (m_Route != nullptr) UnlinkRoute();
        AccountRouteOverflow(route);
        m_Route = route;
        for (int32_t element : {1, 3, 2, 17}) statistics.AddToRouteElement(*route, element, 1);
        statistics.AddToRouteElement(*route, 9, answerWait);
        // Holds only until a newly bound service replaces it with its own threshold below.
        headroom = statistics.ServiceLevelThreshold(*route) - connectSeconds;
        LNQTraceMessage(
            "Call::AssignTargetAfterCallConnected - CallID=%d Route=%d OldState=%s Incoming=%d Maintain=%d",
            m_CallID, statistics.GetRouteID(*route), ConnectionStateName(oldState), 1, 1);
    }
    m_SkillTargetType = statistics.GetRouteSkillTargetType(*route);
    // MethodForMatchRouteID plays no part here: the route id follows the route whatever its type.
    m_RouteID = statistics.GetRouteID(*route);
    if (servicePeripheralNumber == -1)
        servicePeripheralNumber = ServiceNumberOf(statistics.GetRouteService(*route));

    StdObjectBase* service =
        m_Peripheral != nullptr && servicePeripheralNumber != -1
            ? statistics.FindServiceByPeripheralNumber(*m_Peripheral, servicePeripheralNumber)
            : nullptr;
    if (service == nullptr) {
        if (call_env::TraceMaskBit(0x40)) {
            LNQTraceMessage(
                "AssignTargetAfterCallConnected(PID=%d): Trying to assign to non-configured service %d to "
                "call %d.",
                GetPeripheralID(), servicePeripheralNumber, m_CallID);
        }
        AccountServiceOverflow(nullptr);
        if (m_Service != nullptr) UnlinkService();
        m_Service = nullptr;
    }
    // Also entered when no service was found, since m_Service is null by then; hence the null
    // checks on service inside.
    if (m_Service == nullptr || ServiceNumberOf(m_Service) != servicePeripheralNumber) {
        if (m_Service != nullptr) UnlinkService();
        if (service != nullptr) AccountServiceOverflow(service);
        m_Service = service;
        if (m_NewTransaction == 3) {
            m_NewTransaction = 4;
            if (service != nullptr) statistics.AddToServiceElement(*service, 38, 1);
            SetTransferredInCall();
        }
        if (service != nullptr) {
            for (int32_t element : {1, 3, 2, 17}) statistics.AddToServiceElement(*service, element, 1);
            statistics.AddToServiceElement(*service, 9, answerWait);
            if (!IsInboundCallNow()) {
                statistics.AddToServiceElement(*service, 35, 1);
                SetInboundCallNow();
            }
            if (const int32_t dialer = DialerServiceElement(m_PeripheralCallType); dialer != 0)
                statistics.AddToServiceElement(*service, dialer, 1);
            // With a threshold of 20 and an answer after 4 seconds this is 16, a service level
            // call; an answer after 25 seconds gives -5, a time-out.
            headroom = statistics.ServiceLevelThreshold(*service) - connectSeconds;
        }
        m_SkillTargetType = 2;
        LNQTraceMessage(
            "Call::AssignTargetAfterCallConnected - CallID=%d Service=%d OldState=%s Incoming=%d Maintain=%d",
            m_CallID, servicePeripheralNumber, ConnectionStateName(oldState), 1, 1);
    }
    // Takes the place of the short call timer. Setting the flag keeps a later AssignTarget or
    // LinkTarget from starting that timer and counting the call again.
    if (!IsPeripheralCallsOffered()) {
        if (m_Peripheral != nullptr) statistics.AddToCallsOfferedToday(*m_Peripheral, 1, m_MRDomainID);
        SetPeripheralCallsOffered();
    }
    // Moving an answered call to another route takes element 15 off the old route during the
    // release and adds it once to the new one; the flag prevents a second count.
    if (!IsAgentsTalkingCall()) {
        RouteElement(15, 1);
        ServiceElement(15, 1);
        SetAgentsTalkingCall();
    }
    // Both the peripheral's daily totals and the current route and service take the result, so
    // this has to wait until both targets are bound.
    if (headroom > 0) {
        SetServiceLevelCall();
        if (m_Peripheral != nullptr) {
            statistics.AddToServiceLevelCallsToday(*m_Peripheral, 1, m_MRDomainID);
            statistics.AddToServiceLevelCallsOfferedToday(*m_Peripheral, 1, m_MRDomainID);
        }
        RouteElement(13, 1);
        RouteElement(19, 1);
        ServiceElement(13, 1);
        ServiceElement(19, 1);
        m_AnsweredWithinServiceLevel = 'Y';
    } else if (headroom < 0) {
        ServiceLevelTimeout();
    }
    // Comes last so that the counts belonging to the state go to the new route and service.
    RestoreState(oldState);
}
