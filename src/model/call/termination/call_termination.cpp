/*
 * Brings a call to its end: takes it off agent lines and waiting lists, books its statistics,
 * sends its closing record and gives it back to its pool. ConnectionCleared shrinks or dissolves a
 * conference before it clears; ClearCall then either leaves the call waiting for an agent (0) or
 * passes it on (1), after which the call may be gone. DeassignAgent resumes a waiting call.
 * TerminateCall with final 0 books statistics while the call still waits, and with final 1
 * finishes it. Marks on the call (cleared, terminated, statistics done) and its CTI termination
 * hint keep repeated entries from doing the same work twice.
 */
#include "model/call/termination/call_termination.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/call_timer.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_port_maps.h"
#include "model/call/seams/call_clearing_form.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/tcd_record.h"
#include "model/call/termination/termination_services.h"
#include "model/call/termination/termination_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "model/trunk/trunk.h"

QVO_SEAM_DEFINE(TerminationAgents)
QVO_SEAM_DEFINE(TerminationTargets)
QVO_SEAM_DEFINE(PostRouteClearing)
QVO_SEAM_DEFINE(TerminationNotices)
QVO_SEAM_DEFINE(TCDStream)
QVO_SEAM_DEFINE(TCDPublisher)
QVO_SEAM_DEFINE(IVRCallManagers)

namespace {

using termination::IsDialerType;
using termination::Seconds;

// Anything other than 1 reads as Static, unexpected values included. The text goes into traces and
// decides nothing.
const char* TypeText(int32_t type) {
    return type == 1 ? "Dynamic" : "Static";
}

// Gates the detailed traces. Messages about dropped records and conference errors are logged
// without asking it.
bool Traced() {
    return call_env::TraceMaskBit(0x40);
}

// Keeps the low 32 bits of the pointer, because the trace format prints it with %x. On a 64-bit
// build two objects can show the same number, so it must not serve as a key.
uint32_t Address(const void* object) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

// A missing control block reads as no CTI servers, so notices and wrap-up waits are then skipped.
bool CTIServersConfigured() {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetNumCTIServers() > 0;
}

// Connection x is the same device as c (device id type and device id).
bool Has(const ConnectionIDObj& x, const ConnectionIDObj& c) {
    // The call id takes no part, so connections of two different calls at one device match, which
    // the conference rules depend on. HasDeviceID is asked before strcmp reads the texts; a
    // connection without a device matches nothing, not even another one without a device.
    return x.HasDeviceID() && c.HasDeviceID() && x.GetDeviceIDType() == c.GetDeviceIDType() &&
           std::strcmp(x.GetDeviceID(), c.GetDeviceID()) == 0;
}

// The look-up of an agent id, with the agent's texts.
[[gnu::noinline]] bool LookUpAgent(Call& call, const char* agentID) {
    Peripheral* peripheral = call.GetPeripheral();
    // A call without a peripheral finds no agent, so a true answer from FindAgent also tells the
    // caller that the peripheral is there. SourceConnectionCleared and
    // DestinationConnectionCleared dereference it on that ground.
    if (peripheral == nullptr) return false;
    // Filled by the lookup and then dropped; callers need to know just whether the agent exists.
    TerminationAgent agent;
    return GetTerminationAgents().FindAgent(*peripheral, agentID, &agent);
}

// The agent's texts are made only when there is an id to look up; a call that names none (most ask for
// two agents) asks inline.
inline bool FindAgent(Call& call, const char* agentID) {
    if (agentID == nullptr || agentID[0] == '\0') return false;
    return LookUpAgent(call, agentID);
}

// Does nothing for a call without a route. Because it reads the route from the call, statistics
// must be booked before TerminateCall drops route and service.
void RouteElement(Call& call, int32_t element, int32_t delta) {
    if (call.GetRoute() != nullptr) GetCallStatistics().AddToRouteElement(*call.GetRoute(), element, delta);
}

// Service elements are numbered apart from route elements: talk time is 10 in both, but hold time
// is 28 for a route and 59 for a service. A number must not be carried from one to the other.
void ServiceElement(Call& call, int32_t element, int32_t delta) {
    if (call.GetService() != nullptr)
        GetCallStatistics().AddToServiceElement(*call.GetService(), element, delta);
}

// The route's and the service's half-hour maxima of the wait of an abandoned call (abandoned) or of a
// call answered after queueing.
void RaiseLongestWait(Call& call, bool abandoned, int32_t seconds) {
    CallStatistics& statistics = GetCallStatistics();
    for (StdObjectBase* target : {call.GetRoute(), call.GetService()}) {
        // Route and service are treated independently, so a call with just one of them still
        // raises that one.
        if (target == nullptr) continue;
        if (abandoned) {
            statistics.RaiseLongestCallAbandTime(*target, seconds);
        } else {
            statistics.RaiseLongestCallDelayQTime(*target, seconds);
        }
    }
}

// Needs an agent id and a peripheral but does not check that the agent exists. Where that matters
// the caller asks FindAgent first, as the alerting statistics do.
void AgentElement(Call& call, const char* agentID, int32_t skillGroup, int32_t element, int32_t delta) {
    if (agentID == nullptr || call.GetPeripheral() == nullptr) return;
    GetCallStatistics().AddToAgentSkillGroupElement(*call.GetPeripheral(), agentID, skillGroup, element,
                                                    delta);
}

// ---- the end-of-call rules ----

// State statistics: cleared in CONNECT or HOLD counts as handled, in NONE, NULL, ALERTING or QUEUED as
// abandoned, in INITIATE not at all.
void UpdateClearedStateStatistics(Call& call, int32_t clearedState, bool countServiceLevel) {
    const int32_t talk = Seconds(call.GetTalkTime());
    const int32_t hold = Seconds(call.GetHoldTime());
    // Converted once from the sum of the raw times, not added up from the separately converted
    // talk, hold and wrap-up seconds.
    const int32_t handle = Seconds(call.GetWrapupTime() + call.GetHoldTime() + call.GetTalkTime());
    switch (clearedState) {
        case CS_CONNECT:
        case CS_HOLD: {
            const int32_t queued = Seconds(call.GetQueueTime());
            // A call that was answered without queueing leaves the delay maximum alone.
            if (queued > 0) RaiseLongestWait(call, false, queued);
            RouteElement(call, 4, 1);
            RouteElement(call, 11, handle);
            RouteElement(call, 10, talk);
            RouteElement(call, 28, hold);
            ServiceElement(call, 4, 1);
            ServiceElement(call, 11, handle);
            ServiceElement(call, 10, talk);
            ServiceElement(call, 59, hold);
            const int32_t type = call.GetPeripheralCallType();
            // Some call types are counted a second time in a group of their own, starting at base:
            // handle time at base, talk at base + 1, hold at base + 3. Type 17 gives base 49 and
            // so elements 49, 50 and 52; type 29 gives 55, 56 and 58. A type in none of the groups
            // keeps 0 and counts in the general elements alone.
            int32_t base = 0;
            if (type == 7 || type == 34 || type == 37) base = 43;
            if (type == 17 || type == 32 || type == 33 || type == 35 || type == 36) base = 49;
            if (type == 18 || (type >= 27 && type <= 31)) base = 55;
            if (base != 0) {
                ServiceElement(call, base, handle);
                ServiceElement(call, base + 1, talk);
                ServiceElement(call, base + 3, hold);
            }
            return;
        }
        case CS_NONE:
        case CS_NULL:
        case CS_ALERTING:
        case CS_QUEUED: {
            // The wait of an abandoned call is made of ring, switch delay and queue time. Talk and
            // hold time are left out, as is wrap-up.
            const int32_t delay =
                termination::ClampedSum({Seconds(call.GetRingTime()), Seconds(call.GetSwitchDelayTime()),
                                         Seconds(call.GetQueueTime())});
            Peripheral* peripheral = call.GetPeripheral();
            const int32_t wait = peripheral != nullptr ? peripheral->GetAbandonedCallWaitTime() : 0;
            const int32_t threshold = call.GetService() != nullptr
                                          ? GetCallStatistics().ServiceLevelThreshold(*call.GetService())
                                          : 0;
            // The lower bound is included and the upper one is not: with a wait of 5 and a
            // threshold of 20, a delay of 5 or 12 counts here, while 3 or 20 does not. A call
            // without a service has threshold 0, so a delay of zero or more fails the test.
            if (countServiceLevel && delay >= wait && delay < threshold) {
                ServiceElement(call, 14, 1);
                ServiceElement(call, 19, 1);
                RouteElement(call, 14, 1);
                RouteElement(call, 19, 1);
            }
            RouteElement(call, 8, delay);
            RouteElement(call, 5, 1);
            ServiceElement(call, 8, delay);
            ServiceElement(call, 5, 1);
            // Raised for delays outside the service level too, since the abandoned count and delay
            // above are booked in either case.
            RaiseLongestWait(call, true, delay);
            return;
        }
        default:
            return;
    }
}

int32_t UpdateConferencedDisposition(Call& call, int32_t disposition) {
    // A call that spent time in a conference ends with 30, whatever it had before, and its event
    // cause is overwritten with 1030. The given disposition stays when there was no conference
    // time, when the new transaction is 5, or when a call of type 14 or 15 has an empty conference
    // list.
    const int32_t type = call.GetPeripheralCallType();
    if (call.GetConferenceTime() == 0 || call.GetNewTransaction() == 5) return disposition;
    if ((type == 14 || type == 15) && call.GetConferenceListCount() == 0) return disposition;
    call.SetEventCause(1030);
    return 30;
}

int32_t UpdateClearedConnectedDisposition(Call& call, bool destinationAgent, int32_t handleSeconds) {
    // Later tests win over earlier ones. A known destination agent gives 13, none gives 14; a
    // consult that is no CTI network transfer makes it 54; a cleared state other than CONNECT
    // makes it 6. A blind consult cleared on hold thus goes 13, 54, 6, and a conference may still
    // turn that into 30.
    int32_t disposition = destinationAgent ? 13 : 14;
    if ((call.IsNetworkConsult() || call.IsBlindConsult()) && !call.IsCTINetworkTransfer()) disposition = 54;
    if (call.GetClearedState() != CS_CONNECT) disposition = 6;
    // CONNECT is passed for held calls as well, as both states share one branch there. The service
    // level flag matters to the abandoned branch alone, hence false.
    UpdateClearedStateStatistics(call, CS_CONNECT, false);
    if (call.IsTransferredInCall()) {
        const int32_t sg = call.GetDestinationConnection().GetSkillGroupPeripheralNumber();
        // Of the two elements, 45 counts the transferred call and 44 adds its handle seconds.
        AgentElement(call, call.GetDestinationAgentID(), sg, 45, 1);
        AgentElement(call, call.GetDestinationAgentID(), sg, 44, handleSeconds);
    }
    const int32_t type = call.GetPeripheralCallType();
    // These types credit the source agent. A network consult uses elements 73 and 74, any other
    // call 16 and 17; the first of each pair is a count, the second takes the handle seconds.
    if (type == 12 || type == 13) {
        const int32_t sg = call.GetSourceConnection().GetSkillGroupPeripheralNumber();
        const bool network = call.IsNetworkConsult();
        AgentElement(call, call.GetSourceAgentID(), sg, network ? 73 : 16, 1);
        AgentElement(call, call.GetSourceAgentID(), sg, network ? 74 : 17, handleSeconds);
    }
    return UpdateConferencedDisposition(call, disposition);
}

void UpdateClearedAlertingStatistics(Call& call) {
    // Compares the stored duration with the abandon wait, so FinalizeCallStatistics has to set the
    // duration first.
    Peripheral* peripheral = call.GetPeripheral();
    const int32_t wait = peripheral != nullptr ? peripheral->GetAbandonedCallWaitTime() : 0;
    const int32_t cause = call.GetEventCause();
    const CallConnection& alerting = call.GetAlertingConnection();
    // A call shorter than the wait, or one ended with cause 1015 or 1019, is not held against the
    // agent it was ringing at.
    if (call.GetDurationTime() < wait || cause == 1015 || cause == 1019) return;
    // The agent comes from the alerting connection, not from the destination connection. An id
    // that is not found there counts nothing.
    if (!FindAgent(call, alerting.GetAgentID())) return;
    AgentElement(call, alerting.GetAgentID(), alerting.GetSkillGroupPeripheralNumber(), 0, 1);
    AgentElement(call, alerting.GetAgentID(), alerting.GetSkillGroupPeripheralNumber(), 1,
                 Seconds(call.GetRingTime()));
}

void UpdateClearedHeldStatistics(Call& call) {
    // The destination agent gets one held-call count. A source agent who had put a call of type 8,
    // 9 or 41 on hold is counted in addition, not instead.
    const int32_t type = call.GetPeripheralCallType();
    if (IsDialerType(type) || type == 18) return;
    AgentElement(call, call.GetDestinationAgentID(),
                 call.GetDestinationConnection().GetSkillGroupPeripheralNumber(), 2, 1);
    if (call.IsHeldBySourceConnection() && (type == 8 || type == 9 || type == 41))
        AgentElement(call, call.GetSourceAgentID(),
                     call.GetSourceConnection().GetSkillGroupPeripheralNumber(), 72, 1);
}

int32_t AbandonDisposition(Call& call) {
    // The first matching test in the chain gives the disposition, so an interflow call gets 5 even
    // when it was ringing or queued. With no peripheral the client type is 0 and the tests on
    // client types fail.
    const int32_t client = call.GetPeripheral() != nullptr ? call.GetPeripheral()->GetClientType() : 0;
    const int32_t state = call.GetClearedState();
    int32_t disposition = 4;
    if (call.IsInterflowCall()) {
        disposition = 5;
    } else if (state == CS_ALERTING) {
        disposition = 3;
    } else if (state == CS_QUEUED) {
        disposition = 2;
    } else if (call.IsServiceInitated() && call.GetDigitsDialed() != nullptr &&
               (client == 30 || client == 50 || client == 51 || client == 52 || client == 54)) {
        disposition = 10;
    } else if (state == CS_NONE && (client == 30 || client == 51 || client == 52 || client == 54)) {
        // Reached for a call cleared in state NONE under one of four client types. Event cause
        // 1028 gives 28; other causes keep the default 4.
        disposition = call.GetEventCause() == 1028 ? 28 : 4;
    }
    // The consult tests run after the chain and replace its result, and blind wins over network. A
    // call that is both and was cleared while ringing goes 3, 57, 54.
    if (call.IsNetworkConsult()) disposition = 57;
    if (call.IsBlindConsult()) disposition = 54;
    return disposition;
}

int32_t UpdateClearedOtherDisposition(Call& call, bool countFlag, int32_t disposition) {
    Peripheral* peripheral = call.GetPeripheral();
    const int32_t wait = peripheral != nullptr ? peripheral->GetAbandonedCallWaitTime() : 0;
    // Short calls leave here before any abandon statistics. The form gets 54, 57 or 7 as the
    // proposed disposition and decides. With a wait of 10 a duration of 4 is short and a duration
    // of 10 is not.
    if (call.GetDurationTime() < wait)
        return GetCallClearingForm().ShortCallDisposition(call, call.IsBlindConsult()     ? 54
                                                                : call.IsNetworkConsult() ? 57
                                                                                          : 7);
    const int32_t cause = call.GetEventCause();
    // These causes leave the incoming disposition as it was and count no abandoned call. The test
    // comes after the short-call test, so a short call with such a cause is still treated as
    // short.
    if (cause == 1015 || cause == 1019) return disposition;
    // A call abandoned while its service level ran counts as abandoned within it, and as offered.
    if (countFlag && peripheral != nullptr) {
        GetCallStatistics().AddToServiceLevelAbandToday(*peripheral, 1, call.GetMRDomainID());
        GetCallStatistics().AddToServiceLevelCallsOfferedToday(*peripheral, 1, call.GetMRDomainID());
    }
    UpdateClearedStateStatistics(call, call.GetClearedState(), countFlag);
    return AbandonDisposition(call);
}

// The ring-no-answer abort test of an agent letting a connected call go.
bool AwaitsRNAAbort(Call& call) {
    // True while the connected time is still under the limit: with a limit of 10, 6 seconds of
    // talk plus 3 of wrap-up await the abort, while 7 plus 3 do not. No QTF block means a limit of
    // 0, which no sum of zero or more stays under.
    QTFCtrlBlock* qtf = call_env::QtfBlockOf(call.GetPeripheral());
    const int32_t handleRNATime = qtf != nullptr ? qtf->GetHandleRNATime() : 0;
    return call.GetClearedState() == CS_CONNECT && call.IsFlag(CallFlag::RequeryEnabled) &&
           call.GetPeripheralCallType() != 41 &&
           handleRNATime > Seconds(call.GetTalkTime()) + Seconds(call.GetWrapupTime());
}

void RemoveFromPendingLists(Call& call, int32_t wrapupToo) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return;
    if (call.IsPendingClearedCall()) peripheral->Calls().RemoveMatchingClearedCall(call);
    // TerminateCall passes its final flag here. A non-final termination leaves the call on the
    // wrap-up list, where it still waits for its data.
    if (wrapupToo != 0 && call.IsPendingWrapupDataCall())
        peripheral->Calls().RemoveMatchingWrapupDataCall(call);
}

// ---- conferences collapsing ----

void TraceCollapse(const char* ruleText, int32_t peripheralID, const ConnectionIDObj& c) {
    if (!Traced()) return;
    LNQTraceMessage(
        "Call::ConnectionCleared-%s (PID=%d) - Conference call (callID=%d Device=%s DevType=%s) changing to "
        "simple call.",
        ruleText, peripheralID, c.GetCallID(), c.GetDeviceID(), TypeText(c.GetDeviceIDType()));
}

// The two-party rules: A and B left the conference list (either may be missing) → the survivor and the
// call to clear, by the first rule that applies.
struct Collapse {
    // Null when neither party had a call left. ApplyTwoPartyRules has already rewired the ends of
    // this call by the time it is returned.
    Call* survivor = nullptr;
    // Null when just one call was left, so there is nothing more to clear.
    Call* cleared = nullptr;
    std::string rule;
};

// c is the device that has just left and d the dropped pseudo-connection that earlier departures
// left behind as a source. Two calls that met at a missing device are joined into one: the
// survivor's end at that device is overwritten with the far end of the other call. The survivor is
// changed here, but clearing the other call is left to the caller.
Collapse ApplyTwoPartyRules(Call* a, Call* b, const ConnectionIDObj& c, const ConnectionIDObj& d,
                            Call* partyCall) {
    Collapse out;
    auto copyDestination = [](Call& into, CallConnection& target, const Call& from) {
        into.CopyDestinationConnectionOf(&target, &from);
    };
    auto copySource = [](Call& into, CallConnection& target, const Call& from) {
        into.CopySourceConnectionOf(&target, &from);
    };
    if (a != nullptr && b != nullptr) {
        // The dummy rule, with A, B and then swapped.
        for (int pass = 1; pass <= 2; ++pass) {
            // Pass 1 takes a as the dummy and pass 2 takes b, so if both are dummies a goes and b
            // survives.
            Call* x = pass == 1 ? a : b;
            Call* y = pass == 1 ? b : a;
            if (!x->IsDummyConferencePartyCall()) continue;
            const CallConnection& xDest = x->GetDestinationConnection();
            // Copied only if the dummy's destination is not yet at either end of y. If y runs from
            // the departed device 100 to 200 and the dummy points at 300, the source of y becomes
            // 300. When no end of y matches, y survives unchanged.
            if (!Has(y->GetDestinationConnection(), xDest) && !Has(y->GetSourceConnection(), xDest)) {
                if (Has(y->GetSourceConnection(), c) || Has(y->GetSourceConnection(), d)) {
                    copyDestination(*y, y->GetSourceConnection(), *x);
                } else if (Has(y->GetDestinationConnection(), c)) {
                    copyDestination(*y, y->GetDestinationConnection(), *x);
                }
            }
            return {y, x, "2.dummy." + std::to_string(pass)};
        }
        // The younger call: fewer seconds since call init.
        Call* younger = a->GetCallInitTime() >= b->GetCallInitTime() ? a : b;
        // Equal init times make a the younger, as the comparison accepts equality.
        Call* older = younger == a ? b : a;
        // Both calls ended at the departed device. With an older call 200 to 100 and a younger one
        // 300 to 100, the younger becomes 300 to 200 when 100 leaves.
        if (Has(a->GetDestinationConnection(), c) && Has(b->GetDestinationConnection(), c)) {
            copySource(*younger, younger->GetDestinationConnection(), *older);
            return {younger, older, "2.1"};
        }
        // The mirror case, where both calls started at the departed device: older 100 to 200 and
        // younger 100 to 300 leave the younger running from 200 to 300.
        if (Has(a->GetSourceConnection(), c) && Has(b->GetSourceConnection(), c)) {
            copyDestination(*younger, younger->GetSourceConnection(), *older);
            return {younger, older, "2.3"};
        }
        // Each pair holds the rule numbers for one test, the first with a as x and b as y, the
        // second with the roles swapped. Both orders of a pair are tried before the next pair, and
        // the order of the pairs decides which rule wins. If b ends and a starts at the departed
        // device, the second pass of the first pair applies and a survives by rule 2.4.
        const struct { int first, second; } pairs[] = {{2, 4}, {6, 8}, {5, 7}, {9, 10}};
        for (const auto& pair : pairs) {
            for (int pass = 0; pass < 2; ++pass) {
                Call* x = pass == 0 ? a : b;
                Call* y = pass == 0 ? b : a;
                const int number = pass == 0 ? pair.first : pair.second;
                CallConnection& ySource = y->GetSourceConnection();
                bool applies = false;
                switch (pair.first) {
                    case 2:
                        // One call ended and the other started at the departed device: x from 200
                        // to 100 and y from 100 to 300 leave y running from 200 to 300.
                        applies = Has(x->GetDestinationConnection(), c) && Has(ySource, c);
                        if (applies) copySource(*y, ySource, *x);
                        break;
                    case 6:
                        // As before, but the source of y was already replaced by the dropped
                        // pseudo-connection when an earlier party left.
                        applies = Has(x->GetDestinationConnection(), c) && Has(ySource, d);
                        if (applies) copySource(*y, ySource, *x);
                        break;
                    case 5:
                        // x started at the departed device and y has a dropped source: x from 100
                        // to 200 and y from the dropped source to 300 leave y running from 200 to
                        // 300.
                        applies = Has(x->GetSourceConnection(), c) && Has(ySource, d);
                        if (applies) copyDestination(*y, ySource, *x);
                        break;
                    default:
                        // This rule does not look at the departed device at all. A dropped source
                        // on x is enough to let y survive; the copy needs more, namely that y has
                        // a dropped source too and does not already hold the destination of x at
                        // one of its ends.
                        applies = Has(x->GetSourceConnection(), d);
                        if (applies && Has(ySource, d) && !Has(ySource, x->GetDestinationConnection()) &&
                            !Has(y->GetDestinationConnection(), x->GetDestinationConnection()))
                            copyDestination(*y, ySource, *x);
                        break;
                }
                if (applies) return {y, x, "2." + std::to_string(number)};
            }
        }
        // No rule matched: a is kept with its ends as they are and b is given up.
        return {a, b, "2.11"};
    }
    Call* only = a != nullptr ? a : b;
    if (only == nullptr) return out;
    // partyCall is set when the clearing came in through a party call. Its source then replaces
    // the survivor's source.
    if (partyCall != nullptr) copySource(*only, only->GetSourceConnection(), *partyCall);
    return {only, nullptr, a != nullptr ? "2.12" : "2.13"};
}

// The connection becomes a pseudo-connection: the record, no agent, state unchanged.
void ReplaceConnection(CallConnection& connection, const CSTAConnectionRecord& record) {
    // Read before Clear and set again afterwards, so the end keeps its state while its id and
    // agent go.
    const int32_t state = connection.GetState();
    connection.Clear();
    connection.SetConnectionID(&record);
    connection.SetState(state);
}

// The party leaves the controller's list (its conference time booked) → its call.
Call* TakePartyOff(Call& controller, ConferenceParty* party) {
    // The call and the connection id are read out before the removal, after which party must not
    // be dereferenced.
    Call* call = party->GetCall();
    ConnectionIDObj connection;
    connection.CopyConnectionID(*party);
    controller.RemoveConferencedCall(connection);
    return call;
}

// Every party leaves the controller's list. One removal can take several parties (those of one call go
// together) or none (a party without a device is not found by device): the list is read again after each,
// and a party the device lookup leaves is taken off by its call.
void TakeEveryPartyOff(Call& controller) {
    while (ConferenceParty* party = controller.FirstConferenceParty()) {
        Call* partyCall = TakePartyOff(controller, party);
        // party is compared by address and not read, as it may have left the list. A new first
        // entry means progress, and the loop starts over.
        if (controller.FirstConferenceParty() != party) continue;
        // Second attempt, by call. If that fails as well, returning is what stops the loop from
        // meeting the same first party forever.
        if (partyCall == nullptr || !controller.RemoveConferenceParty(*partyCall)) {
            LNQTraceMessage(
                "Call::ConnectionCleared (PID=%d): CallID=%d keeps a conference party it cannot remove",
                controller.GetPeripheralID(), controller.GetCallID());
            return;
        }
    }
}

}  // namespace

// ---- the default TCD stream ----

void TCDStream::SendTerminationCallDetailForCallID(Peripheral& peripheral, Call& call, int32_t size,
                                                   int32_t disposition) {
    // Nothing is built for such a call, so the record kept from an earlier call stays in place.
    if (call.IsNCTLocalClear()) {
        LNQTraceMessage("Peripheral::SendTerminationCallDetail(callid:%d) NCT Local Clear, no-op",
                        call.GetCallID());
        return;
    }
    // Here the caller gives the size. The buffer is zeroed first, so bytes that the builder does
    // not write read as 0.
    m_LastRecord.assign(static_cast<size_t>(size > 0 ? size : 0), 0);
    KeepRecord(peripheral, call, BuildClosedCallRecord(call, m_LastRecord.data(), size, disposition));
}

void TCDStream::SendTerminationCallDetail(Peripheral& peripheral, Call& call, int32_t disposition) {
    if (call.IsNCTLocalClear()) {
        LNQTraceMessage("Peripheral::SendTerminationCallDetail(callid:%d) NCT Local Clear, no-op",
                        call.GetCallID());
        return;
    }
    // The kept buffer, of the size the builder asks for. It is not zeroed first: the record layouts write
    // every byte of a record they build, and only the bytes written are kept (KeepRecord).
    struct Kept final : ClosedCallRecordPlace {
        // A reference to the stream's own buffer, so the builder writes straight into the kept
        // record without a copy.
        std::vector<uint8_t>& record;
        explicit Kept(std::vector<uint8_t>& kept) : record(kept) {}
        // The builder asks here for the room it needs. The returned pointer holds until the vector
        // is resized again, and bytes left from an earlier record may still be in it.
        uint8_t* Reserve(int32_t size) override {
            record.resize(static_cast<size_t>(size > 0 ? size : 0));
            return record.data();
        }
    } place(m_LastRecord);
    KeepRecord(peripheral, call, SizeAndBuildClosedCallRecord(call, place, disposition));
}

void TCDStream::KeepRecord(Peripheral& peripheral, Call& call, int32_t written) {
    // Size and stale mark are set before the early return below, so a later call of LastRecordHex
    // still makes the text for this record.
    m_LastRecordSize = written;
    m_LastRecordHexStale = true;
    // No stream to the central controller yet: the record is traced whole and kept. The hex text is made
    // only for a trace that something takes.
    if (LnqSkipUntakenEvent()) return;
    LNQTraceMessage("Peripheral::SendTerminationCallDetail(PID=%d CID=%d) - TCD of %d bytes held: %s",
                    peripheral.GetPeripheralID(), call.GetCallID(), written, LastRecordHex().c_str());
}

const std::string& TCDStream::LastRecordHex() const {
    if (!m_LastRecordHexStale) return m_LastRecordHex;
    static const char kDigits[] = "0123456789abcdef";
    // Bounded by the bytes written as well as by the buffer, so neither a negative count nor one
    // above the buffer size reads outside it.
    const size_t count =
        std::min(static_cast<size_t>(m_LastRecordSize > 0 ? m_LastRecordSize : 0), m_LastRecord.size());
    m_LastRecordHex.resize(2 * count);
    for (size_t i = 0; i < count; ++i) {
        // Two digits per byte, high half first: byte 0x3A becomes "3a", and three bytes fill
        // positions 0 to 5.
        m_LastRecordHex[2 * i] = kDigits[m_LastRecord[i] >> 4];
        m_LastRecordHex[2 * i + 1] = kDigits[m_LastRecord[i] & 0xF];
    }
    m_LastRecordHexStale = false;
    return m_LastRecordHex;
}

// ---- connection cleared and conference collapse ----

int32_t CallTermination::ConnectionCleared(Call& call, const ConnectionIDObj& cleared, Call* partyCall) {
    // A party call first lets its controller rearrange the conference, passing itself along as
    // partyCall, and is then cleared itself. The result returned is that of its own clearing.
    if (Call* controller = call.GetConferenceControllerCall()) {
        ConnectionCleared(*controller, cleared, &call);
        return ClearCall(call, 0);
    }
    // A call that is neither a party nor a controller has no conference to rearrange.
    if (!call.IsConferenceControllerCall()) return ClearCall(call, 0);
    const int32_t peripheralID = call.GetPeripheralID();
    // The party of the cleared device goes (by device, on a controller).
    call.RemoveConferencedCall(cleared);
    // Built with the cleared connection's call id. Has does not compare call ids, so it also
    // matches dropped sources that were written under another id.
    ConnectionIDObj dropped;
    CSTAConnectionRecord droppedRecord;
    MakeConnectionIDRecord(&droppedRecord, cleared.GetCallID(), kDroppedConnection);
    dropped.SetConnectionID(&droppedRecord);
    // Counts parties, not calls, and is taken after the cleared device has gone. One party left
    // makes a simple call, two go through the two-party rules, more keep the conference running,
    // and none leads straight to clearing the controller below.
    const int32_t left = call.GetConferenceListCount();
    if (left == 1) {
        ConferenceParty* last = call.FirstConferenceParty();
        Call* lastCall = last != nullptr ? last->GetCall() : nullptr;
        // The controller may be listed as its own party; it must not be activated as the remaining
        // simple call.
        if (lastCall == &call) lastCall = nullptr;
        // The list is emptied before the last call is activated, so that the controller can be
        // cleared at the end.
        TakeEveryPartyOff(call);
        if (lastCall != nullptr) {
            TraceCollapse("1", peripheralID, cleared);
            ActivatePartyCall(*lastCall);
        } else {
            // last may have been removed by now. It is tested for null to choose the message and
            // is not dereferenced.
            LNQTraceMessage(last != nullptr
                                ? "Call::ConnectionCleared-1 (PID=%d) - Conference call (callID=%d "
                                  "Device=%s DevType=%s): ERROR - NO CALL FOUND IN CONFPARTY OBJECT"
                                : "Call::ConnectionCleared-1 (PID=%d) - Conference call (callID=%d "
                                  "Device=%s DevType=%s) ERROR - CALL PARTY NOT PRESENT IN CONFERENCE "
                                  "LIST",
                            peripheralID, cleared.GetCallID(), cleared.GetDeviceID(),
                            TypeText(cleared.GetDeviceIDType()));
        }
    } else if (left == 2) {
        ConferenceParty* first = call.FirstConferenceParty();
        ConferenceParty* second = call.NextConferenceParty(first);
        // Both calls are read before TakeEveryPartyOff, after which the party pointers must not be
        // used.
        Call* a = first->GetCall();
        Call* b = second->GetCall();
        // One call at both devices (its source and destination) is one call left, not two; the controller
        // itself is no party call.
        if (b == a) b = nullptr;
        if (a == &call) a = nullptr;
        if (b == &call) b = nullptr;
        TakeEveryPartyOff(call);
        const Collapse collapse = ApplyTwoPartyRules(a, b, cleared, dropped, partyCall);
        if (collapse.survivor == nullptr) {
            LNQTraceMessage("No matchig case in ConnectionClear with 2 parties");
        } else {
            TraceCollapse(collapse.rule.c_str(), peripheralID, cleared);
            // The survivor goes active before the other call is cleared. The rules have already
            // copied what was needed from that call, so clearing it loses no connection.
            ActivatePartyCall(*collapse.survivor);
            if (collapse.cleared != nullptr) ClearCall(*collapse.cleared, 0);
        }
    } else if (left > 2) {
        for (ConferenceParty* at = call.FirstConferenceParty(); at != nullptr;
             at = call.NextConferenceParty(at)) {
            Call* party = at->GetCall();
            // The departed device can be the source of several party calls, and each of them gets
            // the dropped source. This is what the later two-party rules recognise as d once the
            // conference has shrunk.
            if (party == nullptr || !Has(party->GetSourceConnection(), cleared)) continue;
            ReplaceConnection(party->GetSourceConnection(), droppedRecord);
        }
        if (Traced())
            LNQTraceMessage("Call::ConnectionCleared- (PID=%d): %d parties remain in the conference.",
                            peripheralID, left);
    }
    // The list is asked again instead of using left, since taking the parties off may have failed.
    // With parties still listed the controller lives on and the answer is 0.
    if (call.GetConferenceListCount() == 0) return ClearCall(call, 0);
    return 0;
}

void CallTermination::ActivatePartyCall(Call& party) {
    if (Traced()) {
        const CallConnection& s = party.GetSourceConnection();
        const CallConnection& d = party.GetDestinationConnection();
        LNQTraceMessage(
            "Call::ConnectionCleared (PID=%d) - AddActiveCall\n     SrcConnection (CallID=%d Device=%s "
            "DevType=%s)\n"
            "     DestConnection (CallID=%d Device=%s DevType=%s)",
            party.GetPeripheralID(), s.GetCallID(), s.GetDeviceID(), TypeText(s.GetDeviceIDType()),
            d.GetCallID(), d.GetDeviceID(), TypeText(d.GetDeviceIDType()));
        LNQTraceMessage("ActivatedCall=%d CallObj=(0x%x)", party.GetCallID(), Address(&party));
    }
    // A dummy has no life outside the conference, so it is cleared and gets no active entry.
    if (party.IsDummyConferencePartyCall()) {
        ClearCall(party, 0);
        return;
    }
    // Hint 0 lets TerminateCall send the CTI notice when this call ends, even if an earlier step
    // had silenced it.
    party.SetCTITerminationHint(0);
    // Guards against a second entry on the active list.
    if (party.GetPeripheral() != nullptr && !party.IsPeripheralActiveCall())
        party.GetPeripheral()->Calls().AddActiveCall(&party);
    party.SetConferenceEndTime(call_env::Now());
    if (CTIServersConfigured()) GetTerminationNotices().SendCallDataUpdate(party, 0);
}

// ---- cleared ----

int32_t CallTermination::ClearCall(Call& call, int32_t hold) {
    return ClearCall(call, hold, 1);
}

// Answers 0 when the call stays: an agent line shows it, hold is set, post routing took it over,
// or it was cleared before but not yet terminated. Answers 1 when it went to termination or into
// ring-no-answer handling; the caller must not touch it then.
int32_t CallTermination::ClearCall(Call& call, int32_t hold, int32_t releasePorts) {
    // A text passed here has to take seven values in this order: peripheral id, then call id,
    // device and type text for the source, then the same three for the destination.
    const auto traceConnections = [&call](const char* text) {
        const CallConnection& s = call.GetSourceConnection();
        const CallConnection& d = call.GetDestinationConnection();
        LNQTraceMessage(text, call.GetPeripheralID(), s.GetCallID(), s.GetDeviceID(),
                        TypeText(s.GetDeviceIDType()), d.GetCallID(), d.GetDeviceID(),
                        TypeText(d.GetDeviceIDType()));
    };
    // 1. The link to a conference controller.
    if (Call* controller = call.GetConferenceControllerCall()) {
        if (ConferenceParty* party = controller->FindConferencePartyByCall(&call)) {
            traceConnections(
                "Cleared (PID=%d): Clearing call associated with a Conference Controller SrcConn (CID=%d "
                "Dev=%s "
                "DevType=%s) DestConn (CID=%d Dev=%s DevType=%s)");
            // ConnectionCleared takes the party off the controller's list and then clears this
            // same call again. That second pass no longer finds it listed and carries on below.
            ConnectionIDObj connection;
            connection.CopyConnectionID(*party);
            // The nested clearing decides; the call may be back in its pool afterwards.
            return ConnectionCleared(call, connection, nullptr);
        }
        traceConnections(
            "Cleared (PID=%d): Clearing call associated with a Conference Controller not found on party "
            "listSrcConn "
            "(CID=%d Dev=%s DevType=%s) DestConn (CID=%d Dev=%s DevType=%s)");
        // The link is stale. Dropped here, it no longer sends later clearings to a controller that
        // does not list the call.
        call.LinkConferenceControllerCall(nullptr);
    }
    // 2. Already cleared.
    if (call.IsCallCleared()) {
        // A second clearing does no work beyond dropping the retain mark. An answer of 0 lets
        // DeassignAgent go on with a waiting call and EndCall terminate it.
        call.SetRetainCTICall(0);
        return call.IsCallTerminated() ? 1 : 0;
    }
    // 3.
    if (!call.IsCallClearedInProgress()) {
        // The state is saved before step 6 resets it, and it later decides between handled and
        // abandoned. If post routing ended an earlier pass, the in-progress mark keeps the saved
        // state from being overwritten now.
        call.SetClearedState(call.GetState());
        call.SetCallClearedInProgress();
    }
    // 4. The conference list is emptied: its calls are cleared as whole calls.
    call.ClearConferencedCallList();
    // 5. Post route.
    if (call.IsRoutePending() && GetPostRouteClearing().ClearRoutedCall(call) != 0) return 0;
    // 6.
    const uint64_t now = call_env::Now();
    // From here on the live state is gone, and the cleared state saved in step 3 is what tells how
    // the call ended.
    call.GetSourceConnection().SetState(CS_NULL);
    call.GetDestinationConnection().SetState(CS_NULL);
    call.SetCallState(CS_NONE, now, 0);
    CallClearingForm& form = GetCallClearingForm();
    const CallClearingRules rules = form.Rules();
    if (rules.clearStampsEndTimes) {
        // A consult end is stamped only on a type 12 call whose consult had started.
        if (call.GetPeripheralCallType() == 12 && call.GetConsultStartTime() != 0)
            call.SetConsultEndTime(now);
        call.SetCallTerminatedTime(now);
    }
    // 7.
    if (Traced()) {
        const CallConnection& s = call.GetSourceConnection();
        const CallConnection& d = call.GetDestinationConnection();
        const char* kind = call.IsConferenceControllerCall()   ? "ConfCtrlr"
                           : call.IsDummyConferencePartyCall() ? "DummyConf"
                                                               : "";
        if (rules.clearTracesPointer) {
            LNQTraceMessage(
                "Cleared(PID=%d): CallObj=(0x%p) %s SrcConn(CID=%d,Dev=%s,DevType=%s) "
                "DestConn(CID=%d,Dev=%s,DevType=%s)",
                call.GetPeripheralID(), static_cast<void*>(&call), kind, s.GetCallID(), s.GetDeviceID(),
                TypeText(s.GetDeviceIDType()), d.GetCallID(), d.GetDeviceID(), TypeText(d.GetDeviceIDType()));
        } else {
            LNQTraceMessage(
                "Cleared(PID=%d): CallObj=(0x%x) %s SrcConn(CID=%d,Dev=%s,DevType=%s) "
                "DestConn(CID=%d,Dev=%s,DevType=%s)",
                call.GetPeripheralID(), Address(&call), kind, s.GetCallID(), s.GetDeviceID(),
                TypeText(s.GetDeviceIDType()), d.GetCallID(), d.GetDeviceID(), TypeText(d.GetDeviceIDType()));
        }
    }
    // 8. A VRU peripheral gives back the port the call took (its VRU port when it counted one, else its
    // call-control port), and its correlation map lets the call go.
    if (Peripheral* owner = call.GetPeripheral(); owner != nullptr && owner->GetVRUType() == 10) {
        // A releasePorts of 0 has effect only where the form's rules honour it; otherwise the port
        // is given back regardless.
        if (releasePorts == 0 && rules.clearHonoursReleasePorts) {
            // The caller keeps the port counted.
        } else if (call.IsVRUPortInUse()) {
            GetPeripheralPerformServices().DecrementVRUPorts(*owner);
        } else {
            GetPeripheralPerformServices().DecrementCallControlPorts(*owner);
        }
        const char* correlation = call.GetCorrelationID();
        if (correlation != nullptr && correlation[0] != '\0') owner->RemoveCorrelationID(correlation);
        // The router may have filed the call under an id of its own answer: no entry outlives the call.
        owner->RemoveCorrelatedCall(&call);
    }
    // 9.
    call.UnlinkRouteAndService();
    // 10. Agents.
    Peripheral* peripheral = call.GetPeripheral();
    TerminationAgents& agents = GetTerminationAgents();
    // Both ids are read before either connection is cleared below. Step 15 tests them for null, so
    // it sees how the ends stood here.
    const char* destinationID = call.GetDestinationAgentID();
    const char* sourceID = call.GetSourceAgentID();
    const bool destinationFound = FindAgent(call, destinationID);
    const bool sourceFound = FindAgent(call, sourceID);
    bool destinationHolds = false;
    bool sourceHolds = false;
    // At most one end comes out as holding, and the destination is asked first. On a failed call
    // neither does, so the lines of both agents let it go and nobody is waited for.
    if (peripheral != nullptr && !call.IsCallFailed()) {
        destinationHolds =
            destinationFound &&
            agents.LineHoldsConnection(*peripheral, destinationID, call.GetDestinationConnection(), -1);
        if (!destinationHolds)
            sourceHolds = sourceFound &&
                          agents.LineHoldsConnection(*peripheral, sourceID, call.GetSourceConnection(), -1);
    }
    // The agent whose line holds the call keeps it there: the call waits for that agent to complete it
    // (DeassignAgent finds it by the line's connection); the other agent's lines let it go.
    if (peripheral != nullptr) {
        if (destinationFound && !destinationHolds)
            agents.RemoveCallFromLines(*peripheral, destinationID, call);
        if (sourceFound && !sourceHolds) agents.RemoveCallFromLines(*peripheral, sourceID, call);
    }
    // 11.
    if (call.IsPeripheralActiveCall() && peripheral != nullptr) {
        peripheral->Calls().RemoveActiveCall(&call);
        // TerminateCall sends no notice under hint 6. The rewrite happens just for a call that was
        // on the active list.
        if (call.GetCTITerminationHint() == 1 || call.GetCTITerminationHint() == 2)
            call.SetCTITerminationHint(6);
    }
    // 12. An agent line still shows the call: it waits on the pending cleared list.
    bool waiting = false;
    if (destinationHolds || sourceHolds) {
        if (destinationHolds) {
            // For these two types the source agent's time is counted now, because
            // ClearSourceConnection below takes away the skill group that it is booked under.
            if (sourceFound && (call.GetPeripheralCallType() == 19 || call.GetPeripheralCallType() == 20)) {
                const int32_t skillGroup = call.GetSourceConnection().GetSkillGroupPeripheralNumber();
                const int32_t seconds =
                    Seconds(call.GetHoldTime() + call.GetWrapupTime() + call.GetTalkTime());
                AgentElement(call, sourceID, skillGroup, 39, seconds);
                form.SupervisorTimeCounted(call, sourceID, skillGroup, seconds);
            }
            // The end without a holding line goes, so the remaining connection is the one that the
            // waiting call is filed and found by.
            call.ClearSourceConnection();
        } else {
            call.ClearDestinationConnection();
        }
        // Dummies and calls awaiting an IVR transfer do not wait, even though a line shows them;
        // unless hold is set they go on to termination.
        if (!call.IsDummyConferencePartyCall() && !call.IsAwaitingIVRXfer()) {
            if (call.IsPendingClearedCall()) {
                waiting = true;
            } else if (peripheral != nullptr) {
                const CallConnection& kept =
                    destinationHolds ? call.GetDestinationConnection() : call.GetSourceConnection();
                // Waiting needs both a successful add and the mark on the call. If either is
                // missing no agent could find the call again, so it is not left waiting.
                waiting = peripheral->Calls().AddPendingClearedCall(&call, Call::KeyOf(kept),
                                                                    kept.GetAgentID()) == 0 &&
                          call.IsPendingClearedCall();
            }
        }
    } else if (!destinationFound && !sourceFound && !call.IsDummyConferencePartyCall() &&
               !call.IsConferenceControllerCall()) {
        // 13. No agent: another CTI call object of the same call id carries the CTI notification on.
        if (Traced())
            LNQTraceMessage("Call:Cleared - No src or dest agent associated with this CallID=%d(0x%x).",
                            call.GetCallID(), static_cast<uint32_t>(call.GetCallID()));
        const bool blindFired =
            call.IsBlindConsult() && (call.IsQtfTransferFiredForNBT() || call.IsDummyTransferFired());
        // A blind consult whose transfer has already fired keeps its hint, and no other call is
        // looked for.
        if (!blindFired && peripheral != nullptr) {
            const char* where = "active";
            auto* other = dynamic_cast<Call*>(peripheral->Calls().FindCall(call.GetCallID()));
            // The active lookup may find nothing or this very call; then the cleared list is
            // searched. The later test drops this call again if that list returns it too.
            if (other == nullptr || other == &call) {
                other = dynamic_cast<Call*>(peripheral->Calls().FindClearedCall(call.GetCallID()));
                where = "pending";
            }
            if (other != nullptr && other != &call && other->IsCTICall()) {
                if (Traced())
                    LNQTraceMessage(
                        "CSTAConnectionClearedEvent - CallID=%d(0x%x) on Peripheral %d found under %s clear "
                        "list. Hint=%s",
                        call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), call.GetPeripheralID(),
                        where, CTIHintName(6));
                // The other call will announce the end and this one stays silent, so CTI clients
                // are told once for the shared call id.
                other->SetCTITerminationHint(0);
                call.SetCTITerminationHint(6);
            }
        }
    }
    // 14.
    const int32_t client = peripheral != nullptr ? peripheral->GetClientType() : 0;
    // These client types keep the trunk for now; TerminateCall clears it for them at the end.
    if (client != 51 && client != 52 && client != 54) call.ClearTrunk(1);
    // Set before the waiting return, so that when the agent completes the call ClearCall stops at
    // step 2 and does not repeat the releases.
    call.SetCallCleared();
    if (call.GetRetainCTICall() == 0) call.ClearActiveCTICall();
    // 15.
    if (waiting || hold != 0) return 0;
    // A call that rang without an agent id and may be requeried is parked for the ring-no-answer
    // abort instead of being terminated. The answer is still 1, so that callers leave it alone.
    if (call.GetClearedState() == CS_ALERTING && sourceID == nullptr && destinationID == nullptr &&
        call.IsFlag(CallFlag::RequeryEnabled)) {
        if (!call.IsRNAAbortReceived()) {
            if (peripheral != nullptr) peripheral->Calls().AddPendingRNAAbortCall(&call);
            GetTerminationNotices().SendCallTerminated(call, call.GetCTITerminationHint());
            // Told once: the termination after the ring-no-answer answer does not tell again.
            call.SetCTITerminationHint(6);
            if (Traced()) {
                const RouterCallKey key = call.GetRouterCallKey();
                const CallConnection& alerting = call.GetAlertingConnection();
                LNQTraceMessage("Cleared: AddPendingRNAAbortCall PID=%d CID=%d AgtID=%s Inst=%s RCK=(%d-%d)",
                                call.GetPeripheralID(), call.GetCallID(),
                                alerting.GetAgentID() != nullptr ? alerting.GetAgentID() : "",
                                alerting.GetAgentExtension() != nullptr ? alerting.GetAgentExtension() : "",
                                key.dateOfCall, key.callID);
            }
        } else {
            // The abort came before the clearing, so there is nothing to wait for and it is
            // handled at once.
            call.RNACallHandler(0, 0);
        }
        return 1;
    }
    // Runs on a temporary object, so CallTermination must not keep state between calls. The call
    // may be back in its pool when this returns.
    CallTermination().TerminateCall(call, 1);
    return 1;
}

// ---- agents letting the call go ----

bool CallTermination::SourceConnectionCleared(Call& call) {
    // Taken from the connection before it is replaced. The agent's lines drop the call first,
    // while the source still names that agent.
    const char* agentID = call.GetSourceAgentID();
    const bool found = FindAgent(call, agentID);
    if (found) GetTerminationAgents().RemoveCallFromLines(*call.GetPeripheral(), agentID, call);
    CSTAConnectionRecord blind;
    MakeConnectionIDRecord(&blind, call.GetCallID(), kBlindConnection);
    ReplaceConnection(call.GetSourceConnection(), blind);
    // The blind pseudo-connection belongs to no agent line, so the line values are reset with it.
    call.GetSourceConnection().SetLine(-1, -1);
    return found;
}

void CallTermination::DestinationConnectionCleared(Call& call, int32_t cause, int32_t callID) {
    // Changing the state here changes the bookkeeping: a first ClearCall that follows saves NULL
    // as the cleared state, which counts as abandoned and not as handled.
    if (cause == 10 && (call.GetState() == CS_CONNECT || call.GetState() == CS_ALERTING))
        call.SetCallState(CS_NULL, call_env::Now(), 0);
    // The destination agent's line that holds the destination connection drops it; a given call id (1 or
    // more) names the line by that call id in place of the connection's own (the line a transfer keeps
    // under the other call's id).
    const char* agentID = call.GetDestinationAgentID();
    if (FindAgent(call, agentID)) {
        // Works on a copy, so the call id swapped in below does not reach the call's own
        // connection.
        ConnectionIDObj line;
        line.CopyConnectionID(call.GetDestinationConnection());
        // With a connection under call id 500, a callID of 612 drops the line filed as 612 at the
        // same device, while 0 drops the one filed as 500.
        if (callID >= 1) {
            CSTAConnectionRecord record;
            line.GetConnectionID(&record);
            record.callID = callID;
            line.SetConnectionID(&record);
        }
        GetTerminationAgents().DropLineOfConnection(*call.GetPeripheral(), agentID, line);
    }
    if (!IsBlindConnection(call.GetDestinationConnection())) call.ClearDestinationConnection();
}

void CallTermination::DeassignAgent(Call& call, uint64_t wrapupTime) {
    // Stored first, because the statistics booked further down and the ring-no-answer test both
    // read it.
    call.SetWrapupTime(wrapupTime);
    Peripheral* peripheral = call.GetPeripheral();
    // While a network operation runs the call is not ended here. A network consult or a call with
    // a VRU part just leaves the cleared list.
    if (call.IsNetworkOpInProgress()) {
        if ((call.IsNetworkConsult() || call.HasVRUComponent()) && call.IsPendingClearedCall() &&
            peripheral != nullptr)
            peripheral->Calls().RemoveMatchingClearedCall(call);
        return;
    }
    // A call that went on to termination here may be back in its pool: it is not touched again.
    if (ClearCall(call, 0) != 0) return;
    if (peripheral != nullptr && call.IsPeripheralActiveCall()) peripheral->Calls().RemoveActiveCall(&call);
    if (peripheral != nullptr && call.IsPendingClearedCall()) {
        std::vector<PeripheralCall*> same;
        // Of several CTI calls with one call id, the last to finish announces the end. If X and Y
        // are both pending and X is let go first, X gets 6 and Y gets 0; when Y follows it finds
        // no other and sends the notice.
        peripheral->Calls().CollectClearedCalls(call.GetCallID(), same);
        for (PeripheralCall* entry : same) {
            auto* other = dynamic_cast<Call*>(entry);
            if (other == nullptr || other == &call || other->IsDummyConferencePartyCall() ||
                other->IsConferenceControllerCall() || !other->IsCTICall() ||
                call.GetCTITerminationHint() != 0)
                continue;
            // Without an agent at either end nobody would complete that call, so it cannot take
            // over the notice.
            if (other->GetSourceAgentID() == nullptr && other->GetDestinationAgentID() == nullptr) continue;
            if (Traced())
                LNQTraceMessage(
                    "Call::DeassignAgent  - CallID=%d(0x%x) on Peripheral %d found under pending clear list. "
                    "Hint=%s)",
                    call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), call.GetPeripheralID(),
                    CTIHintName(0));
            call.SetCTITerminationHint(6);
            other->SetCTITerminationHint(0);
            break;
        }
        peripheral->Calls().RemoveMatchingClearedCall(call);
    }
    // Wrap-up data from CTI clients.
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // No control block gives a timeout of 0, which rules out a new wrap-up wait.
    const int32_t timeout = block != nullptr ? block->GetWrapupDataTimeout() : 0;
    bool waits = call.IsPendingWrapupDataCall();
    if (!waits && peripheral != nullptr && CTIServersConfigured() && call.IsCTICall() &&
        !call.IsCTIClientReleasedCall() && timeout > 0) {
        // The destination is kept if it has an agent and a call id other than -1, otherwise the
        // source. The other end is cleared, so that the list entry rests on one connection.
        const bool keepDestination =
            call.GetDestinationAgentID() != nullptr && call.GetDestinationCallID() != -1;
        if (keepDestination) {
            call.ClearSourceConnection();
        } else {
            call.ClearDestinationConnection();
        }
        const CallConnection& kept =
            keepDestination ? call.GetDestinationConnection() : call.GetSourceConnection();
        peripheral->Calls().AddPendingWrapupDataCall(&call, Call::KeyOf(kept), kept.GetAgentID());
        // The add is judged by the mark on the call. Without it no timer starts, and the call goes
        // on as if no wait had been wanted.
        if (call.IsPendingWrapupDataCall()) {
            if (call.GetWrapupDataTimer() != nullptr)
                call.GetWrapupDataTimer()->Start(static_cast<uint32_t>(timeout));
            call.SetWrapupIsExtended();
            waits = true;
        }
    }
    // An abort already received goes ahead of a wrap-up wait and is handled with the reason code
    // stored with it.
    if (call.IsRNAAbortReceived()) {
        call.RNACallHandler(call.GetRNAReasonCodeReceived(), 0);
        return;
    }
    if (waits) {
        // Books the statistics but sends no record and frees nothing, since the call object must
        // last until the wrap-up wait is over.
        CallTermination().TerminateCall(call, 0);
        return;
    }
    // Asked after the wrap-up decision, so a call waiting for CTI data does not also go on the
    // ring-no-answer list.
    if (AwaitsRNAAbort(call)) {
        if (Traced()) {
            const RouterCallKey key = call.GetRouterCallKey();
            LNQTraceMessage(
                "Call::DeassignAgent - AddPendingRNAAbortCall - PID=%d CID=%d AgentID=%s Instrument=%s "
                "RtrCallKey=(%d-%d) Sequence Number=%d.",
                call.GetPeripheralID(), call.GetCallID(),
                call.GetDestinationAgentID() != nullptr ? call.GetDestinationAgentID() : "",
                call.GetDestinationAgentExtension() != nullptr ? call.GetDestinationAgentExtension() : "",
                key.dateOfCall, key.callID, call.GetRouterCallKeySequenceNumber());
        }
        if (peripheral != nullptr) peripheral->Calls().AddPendingRNAAbortCall(&call);
        GetTerminationNotices().SendCallTerminated(call, call.GetCTITerminationHint());
        call.SetCTITerminationHint(6);  // told once (as above)
        // Non-final once more: the statistics are booked now, while the record and the return to
        // the pool are left to a later final termination.
        CallTermination().TerminateCall(call, 0);
        return;
    }
    // Nothing is left to wait for, so the step that otherwise closes a wrap-up wait runs at once.
    call.WrapupDataTimeout();
}

// ---- end and termination ----

void CallTermination::EndCall(Call& call, int32_t markFailed, int32_t keepNotify) {
    // Must come before ClearCall. A failed call is held by no agent line, skips the statistics by
    // cleared state and gets disposition 27 unless a called party disposition replaces it.
    if (markFailed != 0) call.SetFailed(nullptr);
    if (keepNotify != 0) {
        // A call whose end was already told keeps its 6, so asking for a notice does not send a
        // second one.
        if (call.GetCTITerminationHint() != 6) call.SetCTITerminationHint(0);
    } else {
        call.SetCTITerminationHint(6);
    }
    const int32_t kq = call_env::KQClientType();
    if ((kq == 51 || kq == 54) && call.GetPeripheral() != nullptr &&
        call.GetPeripheral()->GetClientType() == 13)
        GetIVRCallManagers().AbnormalCallTermination(call);
    // An answer of 0 means that the call is still there, perhaps waiting for an agent. EndCall
    // does not wait: TerminateCall takes it off the pending lists and finishes it.
    if (ClearCall(call, 0) == 0) TerminateCall(call, 1);
}

void CallTermination::FinalizeCallStatistics(Call& call) {
    // Booked once per call. A waiting call passes here at its non-final termination and again at
    // the final one, and the second pass leaves at this test.
    if (call.IsRealTimeDataUpdateDone()) return;
    const Peripheral* peripheral = call.GetPeripheral();
    call_port_maps::ResetConnection(
        peripheral != nullptr ? peripheral->GetClientType() : -1, call.GetPeripheralID(), call.GetCallID(),
        call.GetTrunk() != nullptr ? call.GetTrunk()->GetTrunkID() : -1, call.GetDestinationAgentExtension());
    const int32_t durationSeconds =
        Seconds(call.GetWrapupTime() + call.GetHoldTime() + call.GetSwitchDelayTime() + call.GetTalkTime() +
                call.GetRingTime() + call.GetQueueTime());
    // Has to be stored before the disposition helpers run, since they compare it with the abandon
    // wait.
    call.SetDurationTime(durationSeconds);
    // Cancelling also tells whether the timer was still running, that is, whether the call was
    // cleared within its service level period.
    const bool serviceLevelRunning = call.CancelServiceLevelTimer() != 0;
    // 27 stays for failed calls, for calls cleared in INITIATE, and for abandoned calls with cause
    // 1015 or 1019 that were not short.
    int32_t disposition = 27;
    if (!call.IsCallFailed()) {
        const bool destinationAgent = FindAgent(call, call.GetDestinationAgentID());
        const int32_t handle = Seconds(call.GetWrapupTime() + call.GetHoldTime() + call.GetTalkTime());
        switch (call.GetClearedState()) {
            case CS_INITIATE:
                break;
            case CS_ALERTING:
                UpdateClearedAlertingStatistics(call);
                disposition = UpdateClearedOtherDisposition(call, serviceLevelRunning, disposition);
                break;
            case CS_HOLD:
                UpdateClearedHeldStatistics(call);
                disposition = UpdateClearedConnectedDisposition(call, destinationAgent, handle);
                break;
            case CS_CONNECT:
                disposition = UpdateClearedConnectedDisposition(call, destinationAgent, handle);
                break;
            default:
                // Takes the states without a case of their own, such as QUEUED, through the
                // abandoned path. A value outside -1 to 5 counts nothing and keeps 27.
                if (call.GetClearedState() >= -1 && call.GetClearedState() <= 5)
                    disposition = UpdateClearedOtherDisposition(call, serviceLevelRunning, disposition);
                break;
        }
    }
    GetTerminationAgents().CountNonACDCall(call);
    const int32_t type = call.GetPeripheralCallType();
    const bool dialer = IsDialerType(type) || type == 18;
    // For these types a disposition above 0 that was set earlier on the call replaces the computed
    // one. For other types the computed one overwrites it below.
    if (call.GetCalledPartyDisposition() > 0 && (dialer || type == 8 || type == 9 || type == 41))
        disposition = call.GetCalledPartyDisposition();
    const int32_t queueSeconds = Seconds(call.GetQueueTime());
    // A call falls into one of three groups at most: short, ended with 27, or queued. Disposition
    // 13 after 15 seconds in queue adds 1 to element 18 and 15 to element 6; a short call that had
    // queued counts as short and not as queued.
    if (disposition == 7 && !dialer) {
        RouteElement(call, 21, 1);
        RouteElement(call, 23, durationSeconds);
        ServiceElement(call, 24, 1);
        ServiceElement(call, 26, durationSeconds);
        if (call.GetShortCallTimer() != nullptr) call.GetShortCallTimer()->Cancel();
    } else if (disposition == 27 && call.IsTerminationCall()) {
        RouteElement(call, 22, 1);
        ServiceElement(call, 25, 1);
    } else if (queueSeconds > 0) {
        RouteElement(call, 18, 1);
        RouteElement(call, 6, queueSeconds);
        ServiceElement(call, 18, 1);
        ServiceElement(call, 6, queueSeconds);
    }
    // TerminateCall reads it back from the call to put it in the closing record.
    call.SetCalledPartyDisposition(disposition);
    // Left null where the form's rules do not ask for agent updates, which skips the loop below.
    Peripheral* owner =
        GetCallClearingForm().Rules().terminationUpdatesAgents ? call.GetPeripheral() : nullptr;
    if (owner != nullptr) {
        for (const char* agentID : {call.GetDestinationAgentID(), call.GetSourceAgentID()}) {
            if (FindAgent(call, agentID)) GetTerminationAgents().SendRealTimeUpdate(*owner, agentID);
        }
    }
    // Set last, once everything is booked; from now on a repeated call does nothing.
    call.SetRealTimeDataUpdateDone();
}

int32_t CallTermination::IVRRecordCallID(int32_t peripheralID, int32_t callID) {
    // Joins the digits of both ids: peripheral 5001 and call 1234 give 50011234. Ids of ten digits
    // lose the last one. A negative call id adds nothing, because the conversion stops at its
    // minus sign: 5000 and -1 give 5000.
    const std::string text = std::to_string(peripheralID).substr(0, 9) + std::to_string(callID).substr(0, 9);
    // At most 18 characters: the number fits in 64 bits.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Longer results are cut to the 32-bit range: 5000 and 1234567 join to 50001234567, which
    // becomes 2147483647. Different calls can then share one id.
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

void CallTermination::SendTerminationRecord(Call& call, int32_t disposition) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return;
    if (call.IsNonMonitoredCallID()) {
        GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
        // The record is dropped either way; the indicator decides just whether the drop is logged.
        if (object != nullptr && object->GetDisplayClosedCallInd() != 0)
            LNQTraceMessage(
                "Call::SendTerminationRecord - Dropping TCD for Non-Monitored Call %d on Peripheral %d",
                call.GetCallID(), call.GetPeripheralID());
        return;
    }
    if (call.IsRejectedForCongestion()) {
        // The mark is used up by this one drop.
        call.ClearRejectedForCongestion();
        LNQTraceMessage(
            "Call::SendTerminationRecord - Dropping TCD for Congestion Control rejected Call %d(0x%0x) on "
            "Peripheral "
            "%d",
            call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), call.GetPeripheralID());
        return;
    }
    const int32_t kq = call_env::KQClientType();
    if ((kq == 51 || kq == 54) && peripheral->GetClientType() == 13) {
        const bool simplified = (kq == 51 || kq == 52) && call_env::TraceSimplified();
        // Such a call sends no record. With simplified tracing on, one is still built into a
        // scratch buffer, which is then discarded.
        if (call.IsWLKCallIdentified()) {
            if (simplified) {
                LNQTraceMessage(
                    "Call::SendTerminationRecord - !INFORM! - NO TCD is sent to Router for IVR "
                    "Call:%d(0x%0x) on "
                    "PID:%d.",
                    call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), call.GetPeripheralID());
                std::vector<uint8_t> scratch(static_cast<size_t>(GetClosedCallRecordSize(call)));
                BuildClosedCallRecord(call, scratch.data(), static_cast<int32_t>(scratch.size()),
                                      disposition);
            }
            return;
        }
        // The IVR call is re-keyed and its record goes through its parent call-manager peripheral.
        call.AssignNewCallID(IVRRecordCallID(call.GetPeripheralID(), call.GetCallID()), 0);
        GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
        // Method 0x2222 takes the first call manager of the IVR peripheral. With another method,
        // or without a global object, the call's own RC peripheral is used.
        Peripheral* parent = object != nullptr && object->GetMethodForMatchingCalls() == 0x2222
                                 ? GetIVRCallManagers().FirstCallManager(*peripheral)
                                 : call.GetRCPeripheral();
        // Without a parent no record goes out, although the call already carries its new id.
        if (parent == nullptr) {
            if (simplified)
                LNQTraceMessage(
                    "Call::SendTerminationRecord - !ERROR! - IVR PID:%d does not have a parent WLK "
                    "peripheral",
                    call.GetPeripheralID());
            return;
        }
        if (simplified)
            LNQTraceMessage(
                "Call::SendTerminationRecord - !WARNING! - TCD is being sent to Router for IVR "
                "Call:%d(0x%0x) "
                "on PID:%d.",
                call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), call.GetPeripheralID());
        // Replaces the peripheral for sending alone; the call itself still belongs to its own.
        peripheral = parent;
    }
    GetTCDStream().SendTerminationCallDetail(*peripheral, call, disposition);
}

void CallTermination::TerminateCall(Call& call, int32_t final) {
    if (call.IsCallTerminated()) return;
    // For a non-final termination the wrap-up entry survives, because final is passed on as the
    // flag for that list.
    RemoveFromPendingLists(call, final);
    FinalizeCallStatistics(call);
    // The statistics above are the whole of a non-final termination. The terminated mark is not
    // set, so a later final call gets past the first test and does the rest.
    if (final == 0) return;
    const int32_t kq = call_env::KQClientType();
    if (kq == 42 || kq == 51 || kq == 52) GetIVRCallManagers().CallClearedFinalWalk(call);
    // Needs FinalizeCallStatistics to have run, as it passes on the disposition stored there.
    if (call.IsTerminationCall() && !call.IsRONATCDCut())
        SendTerminationRecord(call, call.GetCalledPartyDisposition());
    const int32_t hint = call.GetCTITerminationHint();
    // Hints 1, 2 and 6 silence the notice, and so does a call id of -1. ClearCall and
    // DeassignAgent set 6 when the end was already told or another call will tell it.
    if (call.GetCallID() != -1 && CTIServersConfigured() && call.IsCTICall() && hint != 1 && hint != 2 &&
        hint != 6)
        GetTerminationNotices().SendCallTerminated(call, hint);
    // Also covers the client types for which ClearCall left the trunk in place.
    call.ClearTrunk(1);
    call.ClearCTIHistory();
    if (GetCallClearingForm().Rules().terminationClearsRNAMarks) {
        call.ClearRNAAbortReceived();
        call.SetTCDPendingRNAAbortInd(false);
    }
    // Terminated, with route and service dropped, before the pool takes the call back.
    call.SetCallTerminated();
    call.DropRouteAndService();
    Peripheral* peripheral = call.GetPeripheral();
    // The pool is found through the peripheral, so a call without one is not given back.
    if (peripheral == nullptr) return;
    call.UnfileFromPeripheral();
    // The reference is dead after this, which is why callers must not read the call again after a
    // final termination.
    if (CallPool* pool = CallPool::Find(*peripheral)) pool->Free(&call);
}

// ---- CTI release, new transactions, agent lines ----

void CallTermination::CTIClientReleaseCall(Call& call) {
    const auto release = [](Call& target) {
        // Marked before the wait is ended: DeassignAgent and AgentCompletingCall start no wrap-up
        // wait for a marked call.
        target.SetCTIClientReleasedCall();
        if (target.IsPendingWrapupDataCall()) target.WrapupDataTimeout();
    };
    Call* owner = call.GetConferenceControllerCall() != nullptr ? call.GetConferenceControllerCall() : &call;
    // The parties are collected first, because releasing one may end it and change the conference
    // list during the walk. The call passed in is left out here and released last.
    std::vector<Call*> parties;
    for (ConferenceParty* at = owner->FirstConferenceParty(); at != nullptr;
         at = owner->NextConferenceParty(at)) {
        if (at->GetCall() != nullptr && at->GetCall() != &call) parties.push_back(at->GetCall());
    }
    for (Call* party : parties) release(*party);
    release(call);
}

void CallTermination::HandOverToNewTransaction(Call& call, Call* next) {
    // Without a new call everything stays where it is, trunks included.
    if (next == nullptr) return;
    next->SetPeripheralCallType(call.GetPeripheralCallType());
    next->SetCalledPartyDisposition(call.GetCalledPartyDisposition());
    if (call.IsInboundCall()) next->SetInboundCall();
    // The trunks move to the new call.
    if (next->GetTrunk() != nullptr) next->GetTrunk()->ClearCall(false);
    // The trunk has to forget the old call before it is pointed at the new one, and both calls'
    // trunk pointers follow. Otherwise trunk and call would name different partners, and ending
    // the old call would clear a trunk now in use by the new one.
    if (Trunk* trunk = call.GetTrunk()) {
        trunk->ClearCall(false);
        trunk->SetCall(next);
    }
    // Also set when the old call had no trunk, in which case the new call ends up without one.
    next->SetTrunk(call.GetTrunk());
    call.SetTrunk(nullptr);
    if (next->GetOutboundTrunk() != nullptr) next->GetOutboundTrunk()->ClearCall(false);
    if (Trunk* trunk = call.GetOutboundTrunk()) {
        trunk->ClearCall(false);
        trunk->SetCall(next);
    }
    next->SetOutboundTrunk(call.GetOutboundTrunk());
    call.SetOutboundTrunk(nullptr);
    next->CopyPeripheralTarget(&call);
    next->SetInstrumentPortNumber(call.GetInstrumentPortNumber());
}

bool CallTermination::IsOnAgentLine(Call& call, int32_t lineState) {
    if (call.IsConferenceControllerCall()) {
        for (ConferenceParty* at = call.FirstConferenceParty(); at != nullptr;
             at = call.NextConferenceParty(at)) {
            // A controller listed as its own party is skipped, since asking it again would recurse
            // without end. One party on a line is enough.
            if (at->GetCall() != nullptr && at->GetCall() != &call &&
                IsOnAgentLine(*at->GetCall(), lineState))
                return true;
        }
        return false;
    }
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return false;
    // A value outside 0 to 5 becomes -1, the same argument that ClearCall passes when it asks
    // about the lines.
    const int32_t state = lineState >= 0 && lineState <= 5 ? lineState : -1;
    TerminationAgents& agents = GetTerminationAgents();
    const char* destinationID = call.GetDestinationAgentID();
    const char* sourceID = call.GetSourceAgentID();
    // Either end is enough. Unlike in ClearCall, the agent is not looked up first; a null id just
    // skips that end.
    return (destinationID != nullptr &&
            agents.LineHoldsConnection(*peripheral, destinationID, call.GetDestinationConnection(), state)) ||
           (sourceID != nullptr &&
            agents.LineHoldsConnection(*peripheral, sourceID, call.GetSourceConnection(), state));
}

bool CallTermination::IsOnAgentLineForState(Call& call) {
    // For a controller its own state is not read: each party is judged by its own.
    if (call.IsConferenceControllerCall()) {
        for (ConferenceParty* at = call.FirstConferenceParty(); at != nullptr;
             at = call.NextConferenceParty(at)) {
            if (at->GetCall() != nullptr && at->GetCall() != &call && IsOnAgentLineForState(*at->GetCall()))
                return true;
        }
        return false;
    }
    constexpr int32_t kTalking = 1;
    constexpr int32_t kHold = 2;
    switch (call.GetState()) {
        case CS_CONNECT:
            return IsOnAgentLine(call, kTalking);
        case CS_HOLD:
            // A held call also counts when the line is still talking; a connected call has to be
            // on a talking line.
            return IsOnAgentLine(call, kHold) || IsOnAgentLine(call, kTalking);
        default:
            return false;
    }
}

bool CallTermination::AgentCompletingCall(Call& call, int32_t agentSkillTargetID, int32_t skillGroupNumber,
                                          int32_t lineType, int32_t callReceived) {
    // Stored before the first exit, so the completion data is on the call even when the answer is
    // false.
    call.SetPendingRNACompletion(agentSkillTargetID, skillGroupNumber, lineType, callReceived);
    if (call.IsNetworkOpInProgress()) return false;
    // The call may be gone after a nonzero answer, so nothing below may read it.
    if (ClearCall(call, 0) != 0) return false;
    if (call.IsRNAAbortReceived()) return true;
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    const int32_t timeout = block != nullptr ? block->GetWrapupDataTimeout() : 0;
    // A wrap-up wait goes ahead of the ring-no-answer wait, as in DeassignAgent. Here a
    // conferenced CTI call counts as well.
    if (CTIServersConfigured() && call.IsCTICallOrConferencedCTICall() && !call.IsCTIClientReleasedCall() &&
        (call.IsPendingWrapupDataCall() || timeout > 0))
        return false;
    return AwaitsRNAAbort(call);
}

void InstallCallTermination() {
    // Static, because its address is handed out and must stay valid after this returns. Installing
    // again passes the same object.
    static CallTermination termination;
    SetCallEnding(&termination);
}
