// The Call's state machine: SetCallState, the change-from operations of each old state and the entry
// operations of the CSTA handlers.
#include <climits>
#include <cstdio>
#include <cstring>

#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/call.h"
#include "model/call/call_timer.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_hold_agent_state.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_target_form.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace {

// The names are shifted by one because the states start at -1: CS_NONE reads entry 0 and CS_FAIL
// entry 7. The range test guards the array, as traces may pass a state that isn't valid.
const char* StateName(int32_t state) {
    static const char* const kNames[] = {"NONE",      "NULL", "INITIATE", "ALERTING",
                                         "CONNECTED", "HOLD", "QUEUED",   "FAILED"};
    return state >= CS_NONE && state <= CS_FAIL ? kNames[state + 1] : "UNKNOWN";
}

// Seconds of a 100 ns duration, rounded; a duration past the int32 range counts as its largest value.
int32_t Seconds(uint64_t time) {
    // Whole seconds and remainder are handled apart, so that rounding can't overflow as adding
    // half a second to a very large duration could. Half a second rounds up: 24,999,999 units give
    // 2 and 25,000,000 give 3.
    const uint64_t seconds = time / 10'000'000ull + (time % 10'000'000ull >= 5'000'000ull ? 1 : 0);
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

// The time from `from` to `to`: none when `from` lies ahead (a stamp taken while the clock was ahead),
// never a difference that wraps.
using call_env::Elapsed;

// A sum of seconds held within the int32 range.
int32_t ClampedSum(int64_t a, int64_t b, int64_t c) {
    // The parameters are 64 bits wide so that three int32 values are added without overflow before
    // the result is clamped.
    const int64_t sum = a + b + c;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

// The transitions the state machine expects, by old state (rows) and new state (columns), both -1..6.
// INITIATE takes any new state; CONNECT to CONNECT is handled apart.
constexpr bool kExpected[8][8] = {
    //  NONE   NULL   INIT   ALERT  CONN   HOLD   QUEUE  FAIL
    {true, true, false, true, true, false, true, true},    // NONE
    {true, true, false, true, true, false, true, true},    // NULL
    {true, true, true, true, true, true, true, true},      // INITIATE
    {true, true, false, false, true, false, true, false},  // ALERTING
    {true, true, false, false, true, true, true, false},   // CONNECT
    {true, true, false, false, true, false, true, false},  // HOLD
    {true, true, false, true, true, false, false, false},  // QUEUED
    {true, true, false, true, true, false, true, false},   // FAIL
};

}  // namespace

// The cast to unsigned lets one comparison check both ends: -1 becomes row 0, while -2 becomes a
// huge number and fails the test. The answer is advisory, since the callers trace an unexpected
// change but still make it.
bool Call::IsExpectedTransition(int32_t from, int32_t to) {
    const uint32_t row = static_cast<uint32_t>(from + 1);
    const uint32_t column = static_cast<uint32_t>(to + 1);
    return row < 8 && column < 8 && kExpected[row][column];
}

// A call without a route moves nothing, so callers needn't test for one. The same holds for the
// service below.
void Call::RouteElement(int32_t element, int32_t delta) {
    if (m_Route != nullptr) GetCallStatistics().AddToRouteElement(*m_Route, element, delta);
}

void Call::ServiceElement(int32_t element, int32_t delta) {
    if (m_Service != nullptr) GetCallStatistics().AddToServiceElement(*m_Service, element, delta);
}

namespace {

[[gnu::noinline, gnu::cold]] void TraceInvalidTransition(const Call& call, const char* from,
                                                         int32_t newState) {
    if (!call_env::TraceMaskBit(0x40)) return;
    LNQTraceMessage("ChangeFrom%sState (PID=%d): Invalid state change specified %d (ID=%d).", from,
                    call.GetPeripheralID(), newState, call.GetCallID());
}

// Doesn't test the trace mask itself; the caller has to do so first.
[[gnu::noinline, gnu::cold]] void TraceConnectToQueued(const Call& call) {
    LNQTraceMessage("ChangeFromConnectState (PID=%d): Call state changed to queued (ID=%d).",
                    call.GetPeripheralID(), call.GetCallID());
}

// Ring no answer: the alerting agent's skill group counts the call and its ring time.
[[gnu::noinline]] void CountRingNoAnswer(Call& call, int32_t seconds) {
    // Agent and skill group are read from the alerting connection, so this must run before that
    // connection is cleared. The peripheral is dereferenced without a test, which relies on
    // SetCallStateFully having turned back calls that have none.
    const CallConnection& alerting = call.GetAlertingConnection();
    const char* agentID = alerting.GetAgentID();
    if (agentID == nullptr) return;
    const int32_t skillGroup = alerting.GetSkillGroupPeripheralNumber();
    CallStatistics& statistics = GetCallStatistics();
    statistics.AddToAgentSkillGroupElement(*call.GetPeripheral(), agentID, skillGroup, 35, 1);
    statistics.AddToAgentSkillGroupElement(*call.GetPeripheral(), agentID, skillGroup, 36, seconds);
}

}  // namespace

// The route's and service's element moves and queue calls go to the installed statistics as plain virtual
// calls. GCC would guess the defaults, with a load and a test before each call to save only the call itself
// (each default is a type test and a call); a provider of its own would pay both.
#if defined(__GNUC__) && !defined(__clang__)
#define QVO_PLAIN_VIRTUAL_CALLS gnu::noinline, gnu::optimize("no-devirtualize-speculatively")
#else
#define QVO_PLAIN_VIRTUAL_CALLS gnu::noinline
#endif

// The call joins its route's and service's queues (out of line: the state change itself keeps a small frame).
// The installed statistics are read again for each move (one load, as a copy kept in a register would
// take): the call is then the only value kept across the moves, and the frame holds one register.
[[QVO_PLAIN_VIRTUAL_CALLS]] void Call::JoinTargetQueues() {
    // Element 12 goes up by one here and down by one in LeaveQueues, so it follows the calls now
    // queued. Each join therefore needs exactly one leave, made while the call still has the same
    // route and service.
    if (m_Route != nullptr) {
        GetCallStatistics().AddToRouteElement(*m_Route, 12, 1);
        GetCallStatistics().QueueCall(*m_Route, *this);
    }
    if (m_Service != nullptr) {
        GetCallStatistics().AddToServiceElement(*m_Service, 12, 1);
        GetCallStatistics().QueueCall(*m_Service, *this);
    }
}

// Leaving the queue: the service level hold ends, and the route and service let the call go (out of line:
// the state change itself keeps a small frame; the statistics are read for each move, as above). Each entry
// has its own copy, so neither keeps the answer of `left` in its frame.
[[gnu::always_inline]] inline void Call::LeaveQueues(bool left) {
    // The hold is cleared first, and that lowers element 20 on the same route and service that the
    // lines below then leave.
    if (IsServiceLevelCallQHeld()) ClearServiceLevelCallQHeld();
    if (m_Route != nullptr) {
        // Element 16 counts departures and moves only when `left` is set, whereas element 12 and
        // the queue entry are given up in either case.
        if (left) GetCallStatistics().AddToRouteElement(*m_Route, 16, 1);
        GetCallStatistics().AddToRouteElement(*m_Route, 12, -1);
        GetCallStatistics().DequeueCall(*m_Route, *this);
    }
    if (m_Service != nullptr) {
        if (left) GetCallStatistics().AddToServiceElement(*m_Service, 16, 1);
        GetCallStatistics().AddToServiceElement(*m_Service, 12, -1);
        GetCallStatistics().DequeueCall(*m_Service, *this);
    }
}

[[QVO_PLAIN_VIRTUAL_CALLS]] void Call::LeaveTargetQueues() {
    LeaveQueues(true);
}

[[QVO_PLAIN_VIRTUAL_CALLS]] void Call::LeaveTargetQueues(int32_t keepSkillGroups) {
    // With keepSkillGroups 1 and no IVR transfer awaited, element 12 falls but element 16 stays,
    // so the call leaves the queue without being counted as gone from it. With 0, or while a
    // transfer is awaited, both move.
    if (keepSkillGroups == 0 || IsAwaitingIVRXfer()) {
        LeaveTargetQueues();
    } else {
        LeaveQueues(false);
    }
}

#undef QVO_PLAIN_VIRTUAL_CALLS

inline void Call::CheckTransition(const char* from, int32_t oldState, int32_t newState) {
    // An unexpected transition is traced but not stopped; the callers have already stored the new
    // state by now. Joining the queues here means that entering CS_QUEUED from any state that uses
    // this check raises the queue figures, whether the change was expected or not.
    if (!IsExpectedTransition(oldState, newState)) TraceInvalidTransition(*this, from, newState);
    if (newState == CS_QUEUED) JoinTargetQueues();
}

// The old state's time runs from m_CurrentStateInitTime to `time` (a 64-bit difference).
inline void Call::ChangeFromNullState(int32_t newState, uint64_t time) {
    // Time spent before the call has a real state counts as switch delay, which later enters the
    // answer wait. The old state is saved first because this method serves both NONE and NULL and
    // the check needs the one actually left.
    m_SwitchDelayTime += Elapsed(m_CurrentStateInitTime, time);
    const int32_t old = m_State;
    m_CurrentStateInitTime = time;
    m_State = newState;
    CheckTransition("Null", old, newState);
}

// Has no transition check, because INITIATE may go to any state, and so it must join the queues
// itself. Its time counts as switch delay, like that of NULL.
inline void Call::ChangeFromInitiateState(int32_t newState, uint64_t time) {
    m_SwitchDelayTime += Elapsed(m_CurrentStateInitTime, time);
    m_CurrentStateInitTime = time;
    m_State = newState;
    if (newState == CS_QUEUED) JoinTargetQueues();
}

inline void Call::ChangeFromAlertingState(int32_t newState, uint64_t time, int32_t ronaFlag) {
    // A repeated alert returns before anything is touched, so the ringing period keeps its
    // original start.
    if (newState == CS_ALERTING) return;
    const uint64_t elapsed = Elapsed(m_CurrentStateInitTime, time);
    // The same period goes into two sums. m_RingTime covers the whole life of the call, while
    // m_RONARingTime is set back to 0 after an answer or a counted ring no answer.
    m_RingTime += elapsed;
    m_RONARingTime += elapsed;
    m_CurrentStateInitTime = time;
    m_State = newState;
    CheckTransition("Alerting", CS_ALERTING, newState);
    // Ring no answer: the alerting agent's skill group counts the call and its ring time.
    if (newState == CS_CONNECT || newState == CS_FAIL || IsDivertedWithAlerting() ||
        IsCallClearedInProgress() || IsFlag(CallFlag::TargetReassignmentInProgress))
        return;
    // With ronaFlag 1 the agent is charged with all ringing summed so far, otherwise with the last
    // period. If 6 seconds were banked by CloseAlertingPeriod and 4 followed, that is 10 seconds
    // against 4.
    if (m_AlertingConnection.GetAgentID() != nullptr)
        CountRingNoAnswer(*this, Seconds(ronaFlag == 1 ? m_RONARingTime : elapsed));
    // Clearing has to follow the count above, which reads the agent from this connection. A
    // nonzero flag keeps both the connection and the sum.
    if (ronaFlag == 0) {
        m_AlertingConnection.Clear();
        m_RONARingTime = 0;
    }
}

inline void Call::ChangeFromConnectState(int32_t newState, uint64_t time) {
    // CONNECT to CONNECT keeps the start stamp, so talk time runs on unbroken. Only the count of
    // talking agents is adjusted: it falls when the call was counted but no longer has a
    // destination agent, and otherwise the increment is called.
    if (newState == CS_CONNECT) {
        if (GetDestinationAgentID() == nullptr && IsAgentsTalkingCall()) {
            DecrementAgentsTalking();
        } else {
            IncrementAgentsTalking();
        }
        return;
    }
    m_TalkTime += Elapsed(m_CurrentStateInitTime, time);
    m_CurrentStateInitTime = time;
    m_State = newState;
    CheckTransition("Connect", CS_CONNECT, newState);
    if (newState == CS_QUEUED && call_env::TraceMaskBit(0x40)) TraceConnectToQueued(*this);
    // A held call stays counted as talking, and ChangeFromHoldState keeps the count when it
    // returns to CONNECT. Hold and retrieve thus leave the figure alone, while going from either
    // state to NULL, for example, lowers it.
    if (newState != CS_HOLD && IsAgentsTalkingCall()) DecrementAgentsTalking();
}

inline void Call::ChangeFromHoldState(int32_t newState, uint64_t time) {
    if (newState == CS_HOLD) return;
    // Repeated holds never reach this line, so one hold period is added once, when it ends.
    m_HoldTime += Elapsed(m_CurrentStateInitTime, time);
    m_CurrentStateInitTime = time;
    m_State = newState;
    CheckTransition("Hold", CS_HOLD, newState);
    if (newState != CS_CONNECT && IsAgentsTalkingCall()) DecrementAgentsTalking();
}

inline void Call::ChangeFromQueuedState(int32_t newState, uint64_t time, int32_t keepSkillGroups) {
    if (newState == CS_QUEUED) return;
    // The wait is added and the new state stored before the queues are left, so the statistics
    // called from there see a call that is no longer queued. The test further down saves the call
    // when there is no service level hold, route or service to let go.
    m_QueueTime += Elapsed(m_CurrentStateInitTime, time);
    m_CurrentStateInitTime = time;
    m_State = newState;
    CheckTransition("Queued", CS_QUEUED, newState);
    if (IsServiceLevelCallQHeld() || m_Route != nullptr || m_Service != nullptr)
        LeaveTargetQueues(keepSkillGroups);
}

inline void Call::ChangeFromFailedState(int32_t newState, uint64_t time) {
    const int32_t old = m_State;
    // The time spent failed is added to no total; the stamp simply restarts. FAIL to FAIL also
    // passes through here and restarts it.
    m_CurrentStateInitTime = time;
    m_State = newState;
    CheckTransition("Failed", old, newState);
}

void Call::CloseAlertingPeriod(uint64_t time) {
    // Banks the ringing so far without leaving ALERTING, and a later change adds just the rest:
    // closed after 6 seconds and answered after 10, the call gets 6 and then 4. An earlier `time`
    // is refused because moving the start back would make ringing count twice.
    if (m_State != CS_ALERTING || time < m_CurrentStateInitTime) return;
    const uint64_t elapsed = Elapsed(m_CurrentStateInitTime, time);
    m_RingTime += elapsed;
    m_RONARingTime += elapsed;
    m_CurrentStateInitTime = time;
}

void Call::SetCallStateNow(int32_t newState) {
    // The 0 asks for the usual treatment of queued and offered skill groups; a caller that wants
    // to keep them must use ChangeCallState directly.
    ChangeCallState(newState, call_env::Now(), 0);
}

namespace {

// The optional performance counters of the call states move only while the controller asks for them.
inline bool OptionalCounters() {
    return GlobalInformation::OptionalCountersOn();
}

[[gnu::noinline]] void CountEnteredState(int32_t kind) {
    GetGlobalInformation()->IncrementOptionalPerfCounter(kind);
}

// Leaving a state lowers its counter; leaving NULL or NONE lowers the null calls, then the calls in no state.
[[gnu::noinline]] void CountLeftState(int32_t state) {
    // This covers just the lowering half of the counters. Raising the counter of the state entered
    // is left to the entry operations, such as SetQueued, through CountEntered.
    GlobalInformation* information = GetGlobalInformation();
    switch (state) {
        case CS_NONE:
        case CS_NULL:
            information->DecrementOptionalPerfCounter(QVO_NULL_STATE_CALLS);
            information->DecrementOptionalPerfCounter(QVO_NONE_STATE_CALLS);
            break;
        case CS_INITIATE:
            information->DecrementOptionalPerfCounter(QVO_INITIATED_CALLS);
            break;
        case CS_ALERTING:
            information->DecrementOptionalPerfCounter(QVO_ALERTING_CALLS);
            break;
        case CS_CONNECT:
            information->DecrementOptionalPerfCounter(QVO_CONNECTED_CALLS);
            break;
        case CS_HOLD:
            information->DecrementOptionalPerfCounter(QVO_HELD_CALLS);
            break;
        case CS_QUEUED:
            information->DecrementOptionalPerfCounter(QVO_QUEUED_CALLS);
            break;
        case CS_FAIL:
            information->DecrementOptionalPerfCounter(QVO_FAILED_CALLS);
            break;
        default:
            break;
    }
}

inline void CountEntered(int32_t kind) {
    if (OptionalCounters()) CountEnteredState(kind);
}

// The rare paths of SetCallState stay out of line, so the state change itself keeps a small frame.
[[gnu::noinline, gnu::cold]] void TracePeripheralNotFound(const Call& call) {
    // The peripheral id is printed as -1 because this path is taken when the call has no
    // peripheral to ask.
    QVOTraceMessage(FAIL_CONTROLLER,
                    "Call::SetCallState - Peripheral Not Found!!!PeripheralID=%d CallID=%d CallObj=(0x%x)",
                    -1, call.GetCallID(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&call)));
}

[[gnu::noinline, gnu::cold]] void TraceStateChange(const Call& call, int32_t newState) {
    if (!Call::IsTVLForm()) {
        // qvo-tdm names the devices of the source and destination connections.
        LNQTraceMessage(
            "Call:SetCallState (PID=%d) - CallID=%d(0x%x)[SrcDev(%s) DestDev(%s)] NewState=%s OldState=%s.",
            call.GetPeripheralID(), call.GetCallID(), static_cast<uint32_t>(call.GetCallID()),
            call.GetSourceConnection().GetDeviceID(), call.GetDestinationConnection().GetDeviceID(),
            StateName(newState), StateName(call.GetState()));
        return;
    }
    LNQTraceMessage("Call:SetCallState (PID=%d) - CallID=%d CallObj=(0x%x) NewState=%s OldState=%s.",
                    call.GetPeripheralID(), call.GetCallID(),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&call)), StateName(newState),
                    StateName(call.GetState()));
}

[[gnu::noinline, gnu::cold]] void TraceInvalidCurrentState(int32_t state) {
    QVOTraceMessage(FAIL_CALL, "Call::SetCallState - Invalid current state %d!", state);
}

// The queued and offered skill groups follow the new state (the call has some).
[[gnu::noinline]] void AdjustSkillGroups(Call& call, int32_t newState) {
    // INITIATE and ALERTING drop skill groups only if the peripheral's QTF block asks for it;
    // without a block they stay. CONNECT and QUEUED change nothing here because SetConnected and
    // SetQueued handle the lists after the state change. Every other state, HOLD included, removes
    // queued and offered groups.
    switch (newState) {
        case CS_INITIATE: {
            QTFCtrlBlock* block = call_env::QtfBlockOf(call.GetPeripheral());
            if (block != nullptr && block->GetDeliveredEventsRemoveQueuedSkillGroups() != 0) {
                call.RemoveQueuedSkillGroups(-1);
                call.RemoveOfferedSkillGroups(0);
            }
            break;
        }
        case CS_ALERTING: {
            QTFCtrlBlock* block = call_env::QtfBlockOf(call.GetPeripheral());
            if (block != nullptr && block->GetAlertingEventsRemoveQueuedSkillGroups() != 0)
                call.RemoveQueuedSkillGroups(-1);
            break;
        }
        case CS_CONNECT:
        case CS_QUEUED:
            break;
        default:
            call.RemoveQueuedSkillGroups(-1);
            call.RemoveOfferedSkillGroups(0);
    }
}

}  // namespace

[[gnu::noinline]] void Call::ChangeCallState(int32_t newState, uint64_t time, int32_t keepSkillGroups) {
    SetCallState(newState, time, keepSkillGroups);
}

[[gnu::noinline]] void Call::SetCallStateFully(int32_t newState, uint64_t time, int32_t keepSkillGroups) {
    // Returns before anything changes, so a call without a peripheral keeps its state, times and
    // counters. The handlers below rely on this when they dereference the peripheral.
    if (m_Peripheral == nullptr) {
        TracePeripheralNotFound(*this);
        return;
    }
    // Traced before the change, because the trace reads the old state from the call itself.
    if (call_env::TraceMaskBit(0x40)) TraceStateChange(*this, newState);
    if (IsFlag(CallFlag::CallPartyUpdatePending)) ClearCallPartyUpdatePending();
    // Kept because the handlers overwrite m_State, while the counters below need the state that
    // was left.
    const int32_t old = m_State;
    switch (m_State) {
        case CS_NONE:
        case CS_NULL:
            ChangeFromNullState(newState, time);
            break;
        case CS_INITIATE:
            ChangeFromInitiateState(newState, time);
            break;
        case CS_ALERTING:
            // The ronaFlag of 0 means that a ring no answer reached from here charges the last
            // ringing period and then clears the alerting connection.
            ChangeFromAlertingState(newState, time, 0);
            break;
        case CS_CONNECT:
            ChangeFromConnectState(newState, time);
            break;
        case CS_HOLD:
            ChangeFromHoldState(newState, time);
            break;
        case CS_QUEUED:
            ChangeFromQueuedState(newState, time, keepSkillGroups);
            break;
        case CS_FAIL:
            ChangeFromFailedState(newState, time);
            break;
        default:
            // A state outside the known range stays as it is: no time is added, and neither
            // counters nor skill groups move.
            TraceInvalidCurrentState(m_State);
            return;
    }
    // The old state's counter falls when the state was left; NULL, NONE, INITIATE and FAIL are left even
    // for themselves.
    if ((old != newState || old == CS_NONE || old == CS_NULL || old == CS_INITIATE || old == CS_FAIL) &&
        OptionalCounters())
        CountLeftState(old);
    // Skill groups are adjusted last, after the queues were left. With both lists empty there is
    // nothing to remove and the peripheral's settings needn't be looked up.
    if (keepSkillGroups != 0 || (m_QueuedSkillGroups.GetSize() == 0 && m_OfferedSkillGroups.GetSize() == 0))
        return;
    AdjustSkillGroups(*this, newState);
}

void Call::CallQueued() {
    // Joins without changing the state. Entering CS_QUEUED through the state machine already
    // joins, so calling this for the same entry as well would raise element 12 twice against one
    // later leave.
    JoinTargetQueues();
}

void Call::SetServiceLevelCallQHeld() {
    // Expects the flag to be clear: each call here adds 1 to element 20, while the clearing below
    // takes 1 off and then ignores further calls until the flag is set again.
    SetFlag(CallFlag::ServiceLevelCallQHeld);
    RouteElement(20, 1);
    ServiceElement(20, 1);
}

void Call::ClearServiceLevelCallQHeld() {
    // The test makes repeated clearing harmless, so LeaveQueues and other callers can't lower
    // element 20 twice for one hold.
    if (!IsServiceLevelCallQHeld()) return;
    RouteElement(20, -1);
    ServiceElement(20, -1);
    ClearFlag(CallFlag::ServiceLevelCallQHeld);
}

void Call::CallConnected(int32_t skillGroup, int32_t lineType) {
    QTFCtrlBlock* block = call_env::QtfBlockOf(m_Peripheral);
    const bool sinceInit = block != nullptr && block->GetDeliveredEventsResetASACalculation() != 0;
    const int32_t clientType = ClientType();
    // The answer ends the run of unanswered ringing, so a later ring no answer starts its sum from
    // 0.
    m_RONARingTime = 0;
    const uint64_t now = call_env::Now();
    // The wait until the answer; measured only where it is counted (the times it reads do not change
    // before then).
    const auto answeredAfter = [&] {
        // The parts are rounded one by one before they are added: ringing 4.6, switch delay 1.2
        // and queueing 20.5 seconds give 5 + 1 + 21 = 27. The sums are complete only after the old
        // state was closed, which is why SetConnected changes the state before it calls
        // CallConnected. Client type 30 uses the network queue time, which is already in seconds.
        const int32_t localQueue = clientType == 30 ? m_NetworkQTime : Seconds(m_QueueTime);
        return sinceInit ? Seconds(Elapsed(m_CallInitTime, now))
                         : ClampedSum(Seconds(m_RingTime), Seconds(m_SwitchDelayTime), localQueue);
    };
    const bool counted = m_Route != nullptr || m_Service != nullptr;
    int32_t answerWait = counted ? answeredAfter() : 0;
    IncrementAgentsTalking();
    RouteElement(17, 1);
    RouteElement(9, answerWait);
    ServiceElement(17, 1);
    ServiceElement(9, answerWait);
    // A timer still pending means the answer came before the service level ran out. Cancelling it
    // also keeps this call from being credited a second time by a later pass through here. The
    // peripheral's daily figures are skipped without a peripheral, but the route and service still
    // get theirs.
    if (m_ServiceLevelTimer != nullptr && m_ServiceLevelTimer->IsPending()) {
        m_ServiceLevelTimer->Cancel();
        SetServiceLevelCall();
        if (m_Peripheral != nullptr) {
            GetCallStatistics().AddToServiceLevelCallsToday(*m_Peripheral, 1, m_MRDomainID);
            GetCallStatistics().AddToServiceLevelCallsOfferedToday(*m_Peripheral, 1, m_MRDomainID);
        }
        RouteElement(13, 1);
        RouteElement(19, 1);
        ServiceElement(13, 1);
        ServiceElement(19, 1);
        m_AnsweredWithinServiceLevel = 'Y';
    }
    // A shadow call adds no answer to a skill group or an agent.
    if (HasShadowCallData() || (lineType != 0 && lineType != 8)) return;
    // From here on the answer is credited to a skill group and an agent. The route and service
    // figures above are already in place, so the returns below withhold only the skill group and
    // agent part.
    const char* agentID = GetDestinationAgentID();
    if (agentID == nullptr) {
        LNQTraceMessage(
            "Call::CallConnected - !WARNING! - Destination Agent is NULL for CID:%d(0x%x). Incoming "
            "SkgGrp=%d",
            m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), skillGroup);
        return;
    }
    // The destination connection must already carry the answering skill group, so it has to be
    // filled before this method runs; a different group is traced and credited to nobody.
    if (skillGroup != m_DestConnection.GetSkillGroupPeripheralNumber()) {
        LNQTraceMessage(
            "Call::CallConnected - !WARNING! - Dest SG mismatch for CID:%d(0x%x). DestConn SkgGrp=%d, "
            "Incoming SkgGrp=%d",
            m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)),
            m_DestConnection.GetSkillGroupPeripheralNumber(), skillGroup);
        return;
    }
    // Without a route or service the wait wasn't worked out above, so it is done now that it is
    // needed.
    if (!counted) answerWait = answeredAfter();
    AddOfferedSkillGroups(skillGroup, 0);
    // For these client types the skill group and agent get a wait of their own, while the route
    // and service keep the one already added. With ringing 5, skill group delay 12 and switch
    // delay 1 second, type 30 gives 18 and type 51 gives 17. When waits are measured from the
    // call's start, that span is used instead.
    if (clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54) {
        answerWait = sinceInit ? Seconds(Elapsed(m_CallInitTime, now))
                               : ClampedSum(Seconds(m_RingTime), m_SkillGroupDelayQTime,
                                            clientType == 30 ? Seconds(m_SwitchDelayTime) : 0);
    }
    // The result decides whether the skill group's answer and wait are recorded as well. The
    // agent's figures below are added either way.
    if (GetCallStatistics().AddToSkillGroupElement(*m_Peripheral, skillGroup, 14, 1)) {
        GetCallTargetForm().SkillGroupAnswered(*this, skillGroup, agentID);
        GetCallStatistics().AddToSkillGroupElement(*m_Peripheral, skillGroup, 20, answerWait);
    }
    GetCallStatistics().AddToAgentSkillGroupElement(*m_Peripheral, agentID, skillGroup, 14, 1);
    GetCallStatistics().AddToAgentSkillGroupElement(*m_Peripheral, agentID, skillGroup, 9, answerWait);
    GetCallTargetForm().CallAnswered(*this, skillGroup, agentID, answerWait);
}

// ---- entry operations ----

inline bool Call::IsLiveFor(int32_t callID) const {
    // A call object can be reused under another id, so the event's id must match first. The call
    // must also be filed as active or belong to a conference controller, and must not be
    // terminated. The entry operations that test this drop late events for a call that has ended.
    return callID == m_CallID && (IsPeripheralActiveCall() || m_ConferenceControllerCall != nullptr) &&
           !IsCallTerminated();
}

void Call::TraceCleared(const char* operation, const CSTAConnectionRecord& connection,
                        const char* extension) const {
    // The alerting and connecting events name the agent's extension as such ("AgtExt").
    const bool agentExtension =
        std::strcmp(operation, "SetAlerting") == 0 || std::strcmp(operation, "SetConnected") == 0;
    // The label depends on an exact match of the operation's name, so callers must pass
    // "SetAlerting" or "SetConnected" as spelled here to get "AgtExt".
    QVOTraceMessage(
        FAIL_CALL,
        "Call::%s - Callobject IS CLEARED - Connection=(CallID=%d Dev=%s DevType=%s) Object-CallID=%d "
        "%s=%s State=%s.",
        operation, connection.callID, connection.deviceID, DeviceIDTypeName(connection.deviceIDType),
        m_CallID, agentExtension ? "AgtExt" : "Ext", extension != nullptr ? extension : "",
        StateName(m_State));
}

void Call::SetAlerting(const CSTAConnectionRecord* connection, const char* extension, int32_t lineHandle,
                       int32_t lineType, int32_t skillGroup, int32_t connectLine) {
    if (connection == nullptr) {
        LNQTraceMessage(
            "Call::SetAlerting Connection object does not exist for CallID=%d CallObj=(0x%x) "
            "AgentExt=%s",
            m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)),
            extension != nullptr ? extension : "");
        return;
    }
    if (!IsLiveFor(connection->callID)) {
        TraceCleared("SetAlerting", *connection, extension);
        return;
    }
    // While the call is ringing, an event with no extension or with the ringing one is a repeat
    // and is dropped. A different extension goes on and replaces the alerting connection, while
    // the ringing period keeps running because ALERTING to ALERTING changes nothing.
    const char* alertingExtension = m_AlertingConnection.GetAgentExtension();
    if (m_State == CS_ALERTING && (extension == nullptr || (alertingExtension != nullptr &&
                                                            std::strcmp(extension, alertingExtension) == 0)))
        return;
    CallTargetForm& form = GetCallTargetForm();
    const CallTargetRules rules = form.Rules();
    // Covers an established call whose source is blind while its destination is connected: the new
    // ringing belongs to the redirected source. Changing to ALERTING would end the talk time of a
    // call still in conversation, so the state is left alone, though the alerting party is still
    // recorded below. The target form's rules can switch this off.
    const bool blind = !rules.alertingOverRedirectedSource && m_State == CS_CONNECT &&
                       m_DestConnection.GetCallID() != -1 && m_DestConnection.GetState() == CS_CONNECT &&
                       IsBlindConnection(m_SourceConnection);
    if (!blind) {
        // The calling side counts as connected while the other side rings.
        m_SourceConnection.SetState(CS_CONNECT);
        SetCallStateNow(CS_ALERTING);
    } else if (call_env::DisplayCSTACallEventMsg()) {
        LNQTraceMessage(
            "Call::SetAlerting - Source connection (callID=%d Device=%s DevType=%s) getting redirected "
            "to (callID=%d Device=%s DevType=%s) for established call, ignoring call transition",
            m_SourceConnection.GetCallID(), m_SourceConnection.GetDeviceID(),
            DeviceIDTypeName(m_SourceConnection.GetDeviceIDType()), connection->callID, connection->deviceID,
            DeviceIDTypeName(connection->deviceIDType));
    }
    CallAgentRef agent;
    const bool found = extension != nullptr && extension[0] != '\0' &&
                       GetCallAgents().FindAgentByExtension(*m_Peripheral, extension, &agent);
    // Must precede SetAgentData and the binding, so that both carry the adjusted skill group.
    // Without a known agent the event's own group is kept.
    if (found) skillGroup = form.AlertingSkillGroup(*m_Peripheral, agent.agentID.c_str(), skillGroup);
    if (found && IsRONATCDCut() && form.AlertingClearsRONATCDCut(ClientType())) ClearRONATCDCut();
    // The alerting connection names the ringing line before the agent's voice entry takes the call as its
    // context, so that the context carries this line.
    const char* agentID = found && lineType != LT_SILENT_MONITOR ? agent.agentID.c_str() : nullptr;
    m_AlertingConnection.SetAgentData(agentID, extension, skillGroup, lineHandle, lineType, ClientType());
    m_AlertingConnection.SetState(CS_ALERTING);
    if (found) {
        CallAgents::Binding binding;
        binding.lineHandle = lineHandle;
        binding.lineType = lineType;
        binding.skillGroup = skillGroup;
        binding.shadow = HasShadowCallData();
        binding.cti = IsCTICall();
        binding.side = 1;
        // Under rules that note the agent, AlertAgent is called for every agent found and is told
        // whether to connect the line. Otherwise it is called only to connect, and then only with
        // a line handle other than -1 and a known line type.
        const bool connect = call_env::CallAlertingConnectsAgentLine() || connectLine != 0;
        if (rules.alertingNotesAgent)
            GetCallAgents().AlertAgent(*m_Peripheral, *this, *connection, agent, binding, connect);
        else if (connect && lineHandle != -1 && lineType != LT_UNKNOWN)
            GetCallAgents().AlertAgent(*m_Peripheral, *this, *connection, agent, binding, true);
    }
    // A silent monitor line has no agent id here, so it doesn't become the agent's alerting call
    // even though the agent was found.
    if (agentID != nullptr && rules.alertingNotesAgent)
        GetCallAgents().SetAgentAlertingCall(*m_Peripheral, agentID, m_CallID);
    CountEntered(QVO_ALERTING_CALLS);
}

void Call::SetConnected(const CSTAConnectionRecord* connection, const char* extension, int32_t skillGroup,
                        int32_t lineHandle, int32_t lineType, int32_t secondsAgo) {
    if (connection == nullptr) {
        LNQTraceMessage(
            "Call::SetConnected Connection object does not exist for CallID=%d CallObj=(0x%x) "
            "AgentExt=%s",
            m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)),
            extension != nullptr ? extension : "");
        return;
    }
    if (!IsLiveFor(connection->callID)) {
        TraceCleared("SetConnected", *connection, extension);
        return;
    }
    const uint64_t now = call_env::Now();
    // secondsAgo dates the change back: with 3, ringing ends and talking starts 3 seconds ago.
    // m_CallConnectedTime below still takes the present time. If the result lies before the old
    // state's start, that state is given no time, not a wrapped one.
    const uint64_t connectTime =
        secondsAgo >= 1 ? now - static_cast<uint64_t>(secondsAgo) * 10'000'000ull : now;
    bool noStateChange = false;
    bool setSource = false;
    // Which side the connecting party takes; the side it replaces is traced as it was.
    const auto traceSide = [this](const char* what, const ConnectionIDObj& side) {
        if (!call_env::TraceMaskBit(0x40)) return;
        LNQTraceMessage("Call::SetConnected - %s (callID=%d Device=%s DevType=%s) with ...", what,
                        side.GetCallID(), side.GetDeviceID(), DeviceIDTypeName(side.GetDeviceIDType()));
    };
    // A blind destination is filled first. Failing that, the source is taken if it is already this
    // device or is itself blind; otherwise the party becomes the destination. With source "4001"
    // of type 0 and extension "4001", the source is refreshed and no answer is counted, since this
    // is the calling side reporting itself.
    if (IsBlindConnection(m_DestConnection)) {
        traceSide("Replaced old destination connection", m_DestConnection);
        setSource = false;
    } else if (m_SourceConnection.HasDeviceID() && m_SourceConnection.GetDeviceID()[0] != '\0') {
        const char* sourceDevice = m_SourceConnection.GetDeviceID();
        if (m_SourceConnection.GetDeviceIDType() == 0 && extension != nullptr &&
            sourceDevice[0] == extension[0] && std::strcmp(sourceDevice, extension) == 0) {
            traceSide("Old Source connection already set", m_SourceConnection);
            noStateChange = true;
        } else if (IsBlindConnection(m_SourceConnection)) {
            traceSide("Replaced old Source connection", m_SourceConnection);
            noStateChange = true;
        }
        setSource = noStateChange;
    }
    // The connection is given and the call live for it (checked above): the setters' own checks are skipped.
    if (setSource) {
        TakeSourceConnection(*connection, extension, skillGroup, lineHandle, lineType, 0, CS_CONNECT, 1,
                             nullptr);
    } else {
        TakeDestinationConnection(*connection, extension, skillGroup, lineHandle, lineType, 0, CS_CONNECT,
                                  nullptr);
    }
    m_SourceConnection.SetState(CS_CONNECT);
    m_CallConnectedTime = now;
    if (!IsNonMonitoredCallID() && !noStateChange) {
        // The old state is read before the change, so that a second connect event doesn't count
        // another answer. CallConnected comes last because it needs the times closed by the change
        // and the destination agent set above.
        const int32_t old = m_State;
        ChangeCallState(CS_CONNECT, connectTime, 0);
        if (old != CS_CONNECT) CallConnected(skillGroup, lineType);
    }
    // The lists are emptied after CallConnected, which may itself add the answering group to the
    // offered ones; the change to CONNECT leaves them untouched.
    RemoveQueuedSkillGroups(-1);
    RemoveOfferedSkillGroups(1);
    if (call_env::TraceMaskBit(0x40)) {
        LNQTraceMessage(
            "Call::SetConnected (PID=%d): agent extension (ext=%s agent=0x%p skillGroup=%d line=%d "
            "(SrcID=%d DestID=%d).",
            GetPeripheralID(), extension != nullptr ? extension : "", static_cast<const void*>(nullptr),
            skillGroup, lineHandle, m_SourceConnection.GetCallID(), m_DestConnection.GetCallID());
    }
    CountEntered(QVO_CONNECTED_CALLS);
}

namespace {

// An event's connection as the hold operations see it: its record, or a connection object of the model
// (one without a device id names none of the call's connections).
int32_t CallIDOf(const CSTAConnectionRecord& connection) {
    // These overload pairs let the hold template take either a record or a connection object,
    // converting to a record only when a trace needs one.
    return connection.callID;
}
int32_t CallIDOf(const ConnectionIDObj& connection) {
    return connection.GetCallID();
}
// Both comparisons return 0 for a match, hence the test against 0.
bool Names(const ConnectionIDObj& side, const CSTAConnectionRecord& connection) {
    return side.Compare(&connection) == 0;
}
bool Names(const ConnectionIDObj& side, const ConnectionIDObj& connection) {
    return side.CompareConnection(connection) == 0;
}
const CSTAConnectionRecord& RecordFor(const CSTAConnectionRecord& connection, CSTAConnectionRecord*) {
    return connection;
}
// Fills the caller's record and returns a reference to it, so the result is valid no longer than
// that record.
const CSTAConnectionRecord& RecordFor(const ConnectionIDObj& connection, CSTAConnectionRecord* record) {
    connection.GetConnectionID(record);
    return *record;
}

}  // namespace

namespace {

// The call types whose hold leaves the agent's state alone: the reservation and the dialer's own calls.
bool HoldKeepsAgentState(int32_t peripheralCallType) {
    // Both ends of the range belong to it: 27 and 31 keep the agent's state, 26 and 32 don't.
    return peripheralCallType == 18 || (peripheralCallType >= 27 && peripheralCallType <= 31);
}

}  // namespace

// Inline in each operation, where `hold` is known.
template <typename Connection>
[[gnu::always_inline]] inline void Call::ChangeHoldState(const Connection& connection, const char* extension,
                                                         bool hold, const HoldLine& line) {
    if (!IsLiveFor(CallIDOf(connection))) {
        CSTAConnectionRecord record;
        TraceCleared(hold ? "SetHeld" : "SetRetrieved", RecordFor(connection, &record), extension);
        return;
    }
    // A hold is also accepted when the call is already held, so that the other side can be marked
    // too; the hold period then keeps its start. A retrieve needs a held call. Anything else is
    // ignored without a trace.
    if (hold ? m_State != CS_CONNECT && m_State != CS_HOLD : m_State != CS_HOLD) return;
    const int32_t newState = hold ? CS_HOLD : CS_CONNECT;
    // The source is tried first, then the destination. A connection that names neither is accepted
    // only if the extension belongs to the destination agent; then the call's state changes but no
    // side's does. Otherwise the event is dropped before anything is touched.
    if (Names(m_SourceConnection, connection)) {
        m_SourceConnection.SetState(newState);
    } else if (Names(m_DestConnection, connection)) {
        m_DestConnection.SetState(newState);
    } else {
        CallAgentRef agent;
        const bool found =
            extension != nullptr && GetCallAgents().FindAgentByExtension(*m_Peripheral, extension, &agent);
        const char* destination = GetDestinationAgentID();
        if (!found || destination == nullptr || agent.agentID != destination) return;
    }
    // The holding (retrieving) agent's line: an agent of a line the hold concerns hears of it.
    if (extension != nullptr && extension[0] != '\0' && line.lineHandle != -1 && line.lineType != 10 &&
        line.lineType != 11 && (!hold || !HoldKeepsAgentState(m_PeripheralCallType)))
        GetCallHoldAgentState().HoldChanged(*this, extension, line.skillGroup, line.lineHandle, line.lineType,
                                            hold ? line.reason : 0, hold);
    // Comes after the notice to the agent, so HoldChanged still finds the old state on the call,
    // though a side named by the event already has its new one.
    SetCallStateNow(newState);
    CountEntered(hold ? QVO_HELD_CALLS : QVO_CONNECTED_CALLS);
}

void Call::SetHeld(const CSTAConnectionRecord* connection, const char* extension, int32_t skillGroup,
                   int32_t lineHandle, int32_t lineType, int32_t reason) {
    if (connection != nullptr)
        ChangeHoldState(*connection, extension, true, HoldLine{skillGroup, lineHandle, lineType, reason});
}

void Call::SetHeld(const ConnectionIDObj* connection, const char* extension, int32_t skillGroup,
                   int32_t lineHandle, int32_t lineType, int32_t reason) {
    if (connection != nullptr)
        ChangeHoldState(*connection, extension, true, HoldLine{skillGroup, lineHandle, lineType, reason});
}

void Call::SetRetrieved(const CSTAConnectionRecord* connection, const char* extension, int32_t skillGroup,
                        int32_t lineHandle, int32_t lineType) {
    // The reason is fixed at 0 because a retrieve carries none.
    if (connection != nullptr)
        ChangeHoldState(*connection, extension, false, HoldLine{skillGroup, lineHandle, lineType, 0});
}

void Call::SetRetrieved(const ConnectionIDObj* connection, const char* extension, int32_t skillGroup,
                        int32_t lineHandle, int32_t lineType) {
    if (connection != nullptr)
        ChangeHoldState(*connection, extension, false, HoldLine{skillGroup, lineHandle, lineType, 0});
}

void Call::SetCallInitTime(int32_t seconds, bool alsoState) {
    // Widened before multiplying, since 215 seconds in 100 ns units already exceed the int32
    // range. The offset is signed: -5 puts the start 5 seconds into the past.
    const int64_t offset = static_cast<int64_t>(seconds) * 10'000'000LL;
    m_CallInitTime = static_cast<uint64_t>(static_cast<int64_t>(call_env::Now()) + offset);
    // Moving the state's start as well lets the next state change count the offset as time spent
    // in the current state.
    if (alsoState) m_CurrentStateInitTime = m_CallInitTime;
}

void Call::SetRetrievedState(const ConnectionIDObj* connection) {
    if (connection == nullptr) return;
    if (!IsLiveFor(connection->GetCallID())) {
        CSTAConnectionRecord record;
        connection->GetConnectionID(&record);
        TraceCleared("SetRetrievedState", record, nullptr);
        return;
    }
    // Unlike SetRetrieved, this looks up no agent and tells none. The call returns to CONNECT even
    // if the connection names neither side.
    if (m_State != CS_HOLD) return;
    if (m_SourceConnection.CompareConnection(*connection) == 0) {
        m_SourceConnection.SetState(CS_CONNECT);
    } else if (m_DestConnection.CompareConnection(*connection) == 0) {
        m_DestConnection.SetState(CS_CONNECT);
    }
    SetCallStateNow(CS_CONNECT);
}

void Call::SetQueued(const ConnectionIDObj* connection, int32_t skillGroup, int32_t secondsQueued,
                     int32_t switchDelaySeconds, int32_t priority) {
    if (connection == nullptr) return;
    if (!IsLiveFor(connection->GetCallID())) {
        QVOTraceMessage(FAIL_CALL,
                        "Call::SetQueued - Callobject IS CLEARED - Connection=(CallID=%d Dev=%s DevType=%s) "
                        "Object-CallID=%d SkgGrp=%d State=%s.",
                        connection->GetCallID(), connection->GetDeviceID(),
                        DeviceIDTypeName(connection->GetDeviceIDType()), m_CallID, skillGroup,
                        StateName(m_State));
        return;
    }
    // Added directly to the total, because the switch reports this delay itself and no state of
    // the call covers it.
    if (switchDelaySeconds > 0)
        m_SwitchDelayTime += static_cast<uint64_t>(switchDelaySeconds) * 10'000'000ull;
    const uint64_t now = call_env::Now();
    // The queue start is dated back by the time already waited, but not past the start of the
    // current state, so no period is counted in both. If the state began 10 seconds ago and 15 are
    // reported, queueing starts 10 seconds ago and the old state gets nothing.
    uint64_t start = secondsQueued > 0 ? now - static_cast<uint64_t>(secondsQueued) * 10'000'000ull : now;
    if (start < m_CurrentStateInitTime) start = m_CurrentStateInitTime;
    // The destination party is released (its agent's line drops the call).
    if (GetDestinationAgentID() != nullptr) GetCallAgents().ReleaseDestinationAgent(*m_Peripheral, *this);
    if (!IsBlindConnection(m_DestConnection)) m_DestConnection.Clear();
    // The group is added after the change of state. For a call already queued the change does
    // nothing, so the queues aren't joined twice and the call just gains a further skill group.
    ChangeCallState(CS_QUEUED, start, 0);
    m_SourceConnection.SetState(CS_QUEUED);
    AddQueuedSkillGroup(skillGroup, priority);
    m_HasBeenQueued = 1;
    if (IsRONATCDCut()) ClearRONATCDCut();
    CountEntered(QVO_QUEUED_CALLS);
}

void Call::SetFailed(const ConnectionIDObj* connection) {
    // No check that the call is live is made here. Without a connection, or with one that names
    // neither side, the call as a whole still fails.
    if (connection != nullptr) {
        if (m_SourceConnection.CompareConnection(*connection) == 0) {
            m_SourceConnection.SetState(CS_FAIL);
        } else if (m_DestConnection.CompareConnection(*connection) == 0) {
            m_DestConnection.SetState(CS_FAIL);
        }
    }
    SetCallStateNow(CS_FAIL);
    SetCallFailed();
    CountEntered(QVO_FAILED_CALLS);
}

void Call::SetNull() {
    m_SourceConnection.SetState(CS_NULL);
    m_DestConnection.SetState(CS_NULL);
    // Goes through the state machine and doesn't just store the state, so the old state's time is
    // closed, a queued call leaves its queues and the remaining skill groups are dropped.
    SetCallStateNow(CS_NULL);
    CountEntered(QVO_NULL_STATE_CALLS);
}
