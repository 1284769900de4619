/*
 * Shrinks a conference when one of its connections clears, and ends whole calls. A clear on a
 * party call goes up to its conference controller, which drops the connection from its list; with
 * one or two parties left the list is emptied, a surviving call is chosen and, where a case needs
 * it, given an end of the losing call, then made active again while the loser is cleared. Ends are
 * copied before the loser is cleared, because the copy reads from it. The helpers for transfers,
 * intercepts and line changes work on the same party lists, and a transfer lets its device leave
 * through the same clear.
 */
#include "flavour/tdm/clearing/tdm_call_clearing.h"

#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "flavour/tdm/agent/priority_numbers.h"
#include "flavour/tdm/clearing/tdm_clearing_form.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_services.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"

using csta_handlers::CTIServersConfigured;

namespace {

const char* TypeText(int32_t type) {
    return type == 1 ? "Dynamic" : "Static";
}

// Gates the case and conference traces; the lines about a party that can't be removed, a kept call
// or a missing primary call are written without asking it.
bool Traced() {
    return call_env::TraceMaskBit(0x40);
}

// The traces print addresses with %x, which takes 32 bits, so a 64-bit pointer is cut to its low
// half. The number helps to match lines of one log and can't be turned back into a pointer.
uint32_t Address(const void* object) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

// The same device: equal device id types and device ids (the call id is not compared).
bool Same(const ConnectionIDObj& x, const ConnectionIDObj& c) {
    // Both sides need a device id before strcmp reads them, so two connections without a device
    // are not the same device and empty ends don't match each other.
    return x.HasDeviceID() && c.HasDeviceID() && x.GetDeviceIDType() == c.GetDeviceIDType() &&
           std::strcmp(x.GetDeviceID(), c.GetDeviceID()) == 0;
}

// TdmConnectionCleared puts this marker on the source of a party call whose device left while more
// than two parties remained. When the conference later falls to two, the cases below use it to
// find a source that needs a real device again.
bool IsDropped(const ConnectionIDObj& x) {
    return x.HasDeviceID() && std::strcmp(x.GetDeviceID(), kDroppedConnection) == 0;
}

// Seconds since the call's init (0 when unset).
uint64_t Age(const Call& call) {
    const uint64_t init = call.GetCallInitTime();
    const uint64_t now = call_env::Now();
    // A clock behind the init time counts as age 0 too, since the unsigned subtraction would wrap
    // to a huge age. With init 100, now 130 gives 30 and now 90 gives 0.
    return init == 0 || now < init ? 0 : now - init;
}

void TraceCase(const char* label, const Call& controller, const ConnectionIDObj& x) {
    if (!Traced()) return;
    LNQTraceMessage(
        "Call::ConnectionCleared%s (PID=%d) - Conference call (0x%x)(callID=%d Device=%s DevType=%s) "
        "changing "
        "to simple call.",
        label, controller.GetPeripheralID(), Address(&controller), x.GetCallID(), x.GetDeviceID(),
        TypeText(x.GetDeviceIDType()));
}

// `target` is an end of `into`, and it may be the source: the destination of `from` then lands in
// the source slot. This is how a survivor gets a new source from a call that held the cleared
// device as its own source.
void AdoptDestination(Call& into, CallConnection& target, const Call& from) {
    into.CopyDestinationConnectionOf(&target, &from);
}

void AdoptSource(Call& into, CallConnection& target, const Call& from) {
    into.CopySourceConnectionOf(&target, &from);
}

// The text before the first ".".
std::string BeforeDot(const char* text) {
    const char* dot = std::strchr(text, '.');
    return dot != nullptr ? std::string(text, static_cast<size_t>(dot - text)) : std::string(text);
}

// The dot rule of the dummy cases: on a DMS100 or generic-27 peripheral a cleared device "1234.5" is the
// survivor's "1234.7".
void DotRule(Call& survivor, const Call& dummy, const ConnectionIDObj& x) {
    const Peripheral* peripheral = survivor.GetPeripheral();
    const int32_t client = peripheral != nullptr ? peripheral->GetClientType() : 0;
    if (client != 18 && client != 27) return;
    // A cleared device without a dot stops here, so "1234" is not taken for the survivor's
    // "1234.7".
    if (!x.HasDeviceID() || std::strchr(x.GetDeviceID(), '.') == nullptr) return;
    CallConnection& source = survivor.GetSourceConnection();
    CallConnection& destination = survivor.GetDestinationConnection();
    // DummyCase comes here after these same three tests have failed, so they restate the
    // precondition of the dot rule: no end is an exact match and the source is no dropped marker.
    if (Same(source, x) || Same(destination, x) || IsDropped(source)) return;
    const std::string cleared = BeforeDot(x.GetDeviceID());
    // With "1234.5" cleared and a source "1234.7", both give "1234" and the source takes the
    // dummy's destination. The source is tried first and one end at most is replaced.
    if (source.HasDeviceID() && BeforeDot(source.GetDeviceID()) == cleared) {
        AdoptDestination(survivor, source, dummy);
    } else if (destination.HasDeviceID() && BeforeDot(destination.GetDeviceID()) == cleared) {
        AdoptDestination(survivor, destination, dummy);
    }
}

// A dummy party call `dummy` leaves with the other call `other` (may be none) surviving.
void DummyCase(Call& dummy, Call* other, const ConnectionIDObj& x) {
    // The dummy's destination is the device that stays in the conversation, so it moves into the
    // survivor's end that held the cleared device. With no other call there is nothing to repair,
    // and the caller just clears the dummy.
    if (other == nullptr) return;
    const CallConnection& dummyDestination = dummy.GetDestinationConnection();
    CallConnection& source = other->GetSourceConnection();
    CallConnection& destination = other->GetDestinationConnection();
    // The survivor already reaches that device; copying it in again would put the same device on
    // both ends.
    if (Same(source, dummyDestination) || Same(destination, dummyDestination)) return;
    // A dropped source is filled before the destination is looked at, even when the destination is
    // the cleared device.
    if (Same(source, x) || IsDropped(source)) {
        AdoptDestination(*other, source, dummy);
    } else if (Same(destination, x)) {
        AdoptDestination(*other, destination, dummy);
    } else {
        DotRule(*other, dummy, x);
    }
}

// What a two-party case decided. A null label means that no case applied and the caller touches
// neither call; otherwise the survivor is reactivated first and the loser cleared after it, and
// either may be null.
struct Outcome {
    const char* label = nullptr;
    Call* survivor = nullptr;
    Call* loser = nullptr;
};

// The two-party cases, in their order; A and B have left the list already.
Outcome TwoPartyCase(Call* a, Call* b, const ConnectionIDObj& x, Call* other) {
    // The dummy tests stand before the null tests, so a dummy party without a partner still
    // becomes the loser, with a null survivor, and is cleared.
    if (a != nullptr && a->IsDummyConferencePartyCall()) {
        DummyCase(*a, b, x);
        return {"-2.dummy.1", b, a};
    }
    if (b != nullptr && b->IsDummyConferencePartyCall()) {
        DummyCase(*b, a, x);
        return {"-2.dummy.2", a, b};
    }
    // One party has a call of its own; the other entry had none, or pointed at the controller and
    // was set to null. The remaining call takes the source of `other` when the clear came with
    // one, whatever its source held before.
    if (a != nullptr && b == nullptr) {
        if (other != nullptr) AdoptSource(*a, a->GetSourceConnection(), *other);
        return {"-2.12", a, nullptr};
    }
    if (b != nullptr && a == nullptr) {
        if (other != nullptr) AdoptSource(*b, b->GetSourceConnection(), *other);
        return {"-2.13", b, nullptr};
    }
    // After the two tests above this means that both are null; the empty outcome has a null label,
    // so only the controller is left to clear.
    if (a == nullptr || b == nullptr) return {};
    CallConnection& aSource = a->GetSourceConnection();
    CallConnection& aDestination = a->GetDestinationConnection();
    CallConnection& bSource = b->GetSourceConnection();
    CallConnection& bDestination = b->GetDestinationConnection();
    // Equally old: B is the younger.
    Call* younger = Age(*a) < Age(*b) ? a : b;
    // Age is in seconds, so calls set up within the same second count as equally old and the
    // choice falls on B.
    Call* older = younger == a ? b : a;
    // Both calls led to the cleared device, so the two sources are joined. With A 100 to 300, B
    // 200 to 300, B younger and 300 clearing, B becomes 200 to 100 and A is cleared.
    if (Same(aDestination, x) && Same(bDestination, x)) {
        AdoptSource(*younger, younger->GetDestinationConnection(), *older);
        return {"-2.1", younger, older};
    }
    // The cleared device sat between the calls. With A 100 to 300 and B 300 to 200, B takes A's
    // source and becomes 100 to 200, so the direction of the conversation is kept and age plays no
    // part.
    if (Same(aDestination, x) && Same(bSource, x)) {
        AdoptSource(*b, bSource, *a);
        return {"-2.2", b, a};
    }
    // The cleared device had placed both calls, so the two destinations are joined. With A 300 to
    // 100, B 300 to 200 and B younger, B becomes 100 to 200.
    if (Same(aSource, x) && Same(bSource, x)) {
        AdoptDestination(*younger, younger->GetSourceConnection(), *older);
        return {"-2.3", younger, older};
    }
    // The mirror of -2.2: with A 300 to 100 and B 200 to 300, A takes B's source and becomes 200
    // to 100.
    if (Same(aSource, x) && Same(bDestination, x)) {
        AdoptSource(*a, aSource, *b);
        return {"-2.4", a, b};
    }
    // From here to -2.8 one end of one call is the cleared device. That call loses, and the other
    // survives as it stands unless its source is the dropped marker. With A 300 to 100 and B
    // dropped to 200, B becomes 100 to 200.
    if (Same(aSource, x)) {
        if (IsDropped(bSource)) AdoptDestination(*b, bSource, *a);
        return {"-2.5", b, a};
    }
    if (Same(aDestination, x)) {
        if (IsDropped(bSource)) AdoptSource(*b, bSource, *a);
        return {"-2.6", b, a};
    }
    if (Same(bSource, x)) {
        if (IsDropped(aSource)) AdoptDestination(*a, aSource, *b);
        return {"-2.7", a, b};
    }
    if (Same(bDestination, x)) {
        if (IsDropped(aSource)) AdoptSource(*a, aSource, *b);
        return {"-2.8", a, b};
    }
    // Neither call names the cleared device, so an earlier dropped source decides, and A with such
    // a source loses. If B's source is dropped too, it takes A's destination: dropped to 100 and
    // dropped to 200 become 100 to 200. That is left out when B already has this device on one of
    // its ends.
    if (IsDropped(aSource)) {
        if (IsDropped(bSource) && !Same(bSource, aDestination) && !Same(bDestination, aDestination))
            AdoptDestination(*b, bSource, *a);
        return {"-2.9", b, a};
    }
    if (IsDropped(bSource)) return {"-2.10", a, b};
    // Both entries lead to one call, which is then returned as the loser alone, so it is cleared
    // and not reactivated first.
    if (a == b) return {"-2.11", nullptr, a};
    return {"-2.11", a, b};
}

// Takes every party off the controller's list; one removal may take several parties (those of one call).
void TakeAllPartiesOff(Call& controller) {
    while (ConferenceParty* party = controller.FirstConferenceParty()) {
        // The removal may take the party entry with it, so its connection is copied out first and
        // the copy is passed.
        ConnectionIDObj connection;
        connection.CopyConnectionID(*party);
        controller.RemoveConferencedCall(connection);
        // A changed head means that the removal made progress. The old pointer is only compared
        // here and is read again only when it is still the head of the list.
        if (controller.FirstConferenceParty() != party) continue;
        Call* partyCall = party->GetCall();
        // Removal by connection left the entry in place, so it is tried by call. If this fails as
        // well the loop has to stop, since the same head would come back on every pass; the
        // controller then keeps a party and TdmConnectionCleared returns 0 without clearing it.
        if (partyCall == nullptr || !controller.RemoveConferenceParty(*partyCall)) {
            LNQTraceMessage(
                "Call::ConnectionCleared (PID=%d) - CallID=%d keeps a conference party it cannot remove",
                controller.GetPeripheralID(), controller.GetCallID());
            return;
        }
    }
}

}  // namespace

void TdmReactivatePartyCall(Call& party) {
    if (Traced()) {
        const CallConnection& s = party.GetSourceConnection();
        const CallConnection& d = party.GetDestinationConnection();
        LNQTraceMessage(
            "Call::ConnectionCleared (PID=%d) - AddActiveCall\n     SrcConnection (CallID=%d Device=%s "
            "DevType=%s)\n     DestConnection (CallID=%d Device=%s DevType=%s)",
            party.GetPeripheralID(), s.GetCallID(), s.GetDeviceID(), TypeText(s.GetDeviceIDType()),
            d.GetCallID(), d.GetDeviceID(), TypeText(d.GetDeviceIDType()));
        LNQTraceMessage("ActivatedCall=%d CallObj=(0x%x)", party.GetCallID(), Address(&party));
    }
    // A dummy party stands for no call that can go on alone, so it is cleared before the hint, the
    // active list or the CTI clients are touched.
    if (party.IsDummyConferencePartyCall()) {
        CallTermination::ClearCall(party, 0);
        return;
    }
    // The hint is reset and the call listed as active before the CTI update goes out, so the
    // update describes a call that goes on. The IsPeripheralActiveCall test keeps a listed call
    // from being added twice.
    party.SetCTITerminationHint(0);
    if (party.GetPeripheral() != nullptr && !party.IsPeripheralActiveCall())
        party.GetPeripheral()->Calls().AddActiveCall(&party);
    if (CTIServersConfigured()) GetTerminationNotices().SendCallDataUpdate(party, 0);
}

int32_t TdmConnectionCleared(Call& call, const ConnectionIDObj& cleared, Call* other) {
    // A clear on a party call is the controller's business first: it goes up with this call as
    // `other`, whose source a lone survivor may take. Then the party call itself is cleared, and
    // that result is returned whatever the controller answered.
    if (Call* controller = call.GetConferenceControllerCall()) {
        TdmConnectionCleared(*controller, cleared, &call);
        return CallTermination::ClearCall(call, 0);
    }
    if (!call.IsConferenceControllerCall()) return CallTermination::ClearCall(call, 0);
    // The list is counted after the removal because one removal can take several parties; the
    // count left, not the count before, selects the branch.
    call.RemoveConferencedCall(cleared);
    const int32_t left = call.GetConferenceListCount();
    if (left == 1) {
        ConferenceParty* last = call.FirstConferenceParty();
        Call* lastCall = last != nullptr ? last->GetCall() : nullptr;
        // A party that points at the controller is no separate call to reactivate; the controller
        // is cleared at the end of this method.
        if (lastCall == &call) lastCall = nullptr;
        if (Traced())
            LNQTraceMessage(
                "Call::ConnectionCleared-1 (PID=%d) - Conference call (0x%x) (callID=%d Device=%s "
                "DevType=%s) "
                "changing to simple call.",
                call.GetPeripheralID(), Address(&call), cleared.GetCallID(), cleared.GetDeviceID(),
                TypeText(cleared.GetDeviceIDType()));
        // The call pointer was read above because the party entries are gone after this. The list
        // is emptied before the call is made active again, so that it is no longer a conference
        // party by then.
        TakeAllPartiesOff(call);
        if (lastCall != nullptr) TdmReactivatePartyCall(*lastCall);
    } else if (left == 2) {
        ConferenceParty* first = call.FirstConferenceParty();
        ConferenceParty* second = call.NextConferenceParty(first);
        // Both calls are read from the entries before the list is emptied, and the controller
        // itself counts as no call, which leads TwoPartyCase to its cases for a single call.
        Call* a = first->GetCall();
        Call* b = second->GetCall();
        if (a == &call) a = nullptr;
        if (b == &call) b = nullptr;
        TakeAllPartiesOff(call);
        const Outcome outcome = TwoPartyCase(a, b, cleared, other);
        if (outcome.label != nullptr) {
            TraceCase(outcome.label, call, cleared);
            if (outcome.survivor != nullptr) TdmReactivatePartyCall(*outcome.survivor);
            // Two entries of one call can make survivor and loser the same object; it was just
            // reactivated and must not be cleared again.
            if (outcome.loser != nullptr && outcome.loser != outcome.survivor)
                CallTermination::ClearCall(*outcome.loser, 0);
        }
    } else if (left > 2) {
        // The conference goes on, so party calls whose source was the cleared device stay in it
        // with the dropped marker in place of the device. TwoPartyCase relies on this marker
        // later.
        CSTAConnectionRecord dropped;
        MakeConnectionIDRecord(&dropped, cleared.GetCallID(), kDroppedConnection);
        for (ConferenceParty* at = call.FirstConferenceParty(); at != nullptr;
             at = call.NextConferenceParty(at)) {
            Call* party = at->GetCall();
            if (party == nullptr || !Same(party->GetSourceConnection(), cleared)) continue;
            CallConnection& source = party->GetSourceConnection();
            // The state is read before Clear and written back after the new id, so the connection
            // changes its device and keeps its state.
            const int32_t state = source.GetState();
            source.Clear();
            source.SetConnectionID(&dropped);
            source.SetState(state);
        }
        if (Traced())
            LNQTraceMessage("Call::ConnectionCleared- (PID=%d): %d parties remain in the conference.",
                            call.GetPeripheralID(), left);
    }
    // A nonzero count means that the conference lives on. It is zero after a collapse or when the
    // removal took the last party, and then the controller has no more use and is cleared.
    if (call.GetConferenceListCount() != 0) return 0;
    return CallTermination::ClearCall(call, 0);
}

void TdmCallTermination::ReportRONATCDCut(Call& call) {
    TdmSendRONATerminationRecord(call);
}

void TdmEndCall(Call& call, int32_t markFailed, int32_t keepHint, int32_t finish, int32_t releasePorts) {
    if (markFailed != 0) call.SetFailed(nullptr);
    // With `keepHint` a hint of 6 stays 6 and another value, say 3, becomes 0; without it the hint
    // is 6 in each case.
    if (keepHint == 0) {
        call.SetCTITerminationHint(6);
    } else if (call.GetCTITerminationHint() != 6) {
        call.SetCTITerminationHint(0);
    }
    const int32_t kq = call_env::KQClientType();
    if ((kq == 51 || kq == 54) && call.GetPeripheral() != nullptr &&
        call.GetPeripheral()->GetClientType() == 13)
        GetIVRCallManagers().AbnormalCallTermination(call);
    // The clear may release the trunk already: its number is taken first.
    const int32_t trunkNumber = call.GetTrunkNumber();
    // A nonzero result of the clear ends the work here: the call is neither terminated nor parted
    // from its trunk below.
    if (CallTermination::ClearCall(call, 0, releasePorts) != 0) return;
    if (finish != 0) {
        GetCallEnding().TerminateCall(call, 1);
        return;
    }
    // Kept, not finished here: only its trunk goes; the call keeps the trunk's number.
    call.SetKeptTrunkNumber(trunkNumber);
    call.ClearTrunk(1);
    LNQTraceMessage("Call:END - clear the Trunk, CallID = %d", call.GetCallID());
}

Call* CheckForDeviceInConference(Call* primary, ConferenceSide primarySide, Call* controller,
                                 ConferenceSide partySide) {
    if (primary == nullptr || controller == nullptr) {
        LNQTraceMessage(
            "CheckForDeviceInConference - !!ERROR!! No Primary or ConferenceControllerCall available for "
            "comparison");
        return nullptr;
    }
    const CallConnection& wanted = primarySide == ConferenceSide::kSource
                                       ? primary->GetSourceConnection()
                                       : primary->GetDestinationConnection();
    for (ConferenceParty* at = controller->FirstConferenceParty(); at != nullptr;
         at = controller->NextConferenceParty(at)) {
        Call* party = at->GetCall();
        if (party == nullptr) continue;
        const CallConnection& candidate = partySide == ConferenceSide::kSource
                                              ? party->GetSourceConnection()
                                              : party->GetDestinationConnection();
        // The comparison ignores the call id, so a party on another call id still matches; with
        // several matches the first in list order is returned.
        if (!Same(candidate, wanted)) continue;
        LNQTraceMessage(partySide == ConferenceSide::kSource
                            ? "CheckForDeviceInConference - Source Call found %ld(0x%x)"
                            : "CheckForDeviceInConference - Destination Call found %ld(0x%x)",
                        static_cast<long>(party->GetCallID()), static_cast<uint32_t>(party->GetCallID()));
        return party;
    }
    return nullptr;
}

namespace {

// Returns a copy, which stays good when the connection it was read from is changed or cleared
// later.
CSTAConnectionRecord RecordOf(const ConnectionIDObj& connection) {
    CSTAConnectionRecord record;
    connection.GetConnectionID(&record);
    return record;
}

bool SameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// A null party adds nothing and a connection already in the list is skipped, so the same event
// data can be applied again without doubling a party.
void AddUnlessParty(Call& controller, const CSTAConnectionRecord& connection, Call* party) {
    if (party != nullptr && controller.FindConferenceParty(connection) == nullptr)
        controller.AddConferenceParty(connection, party, 0);
}

}  // namespace

void CSTATransferConferencedParties(Peripheral& peripheral, Call* transferring, Call* consult,
                                    const CSTAConnectionRecord* parties, int32_t count, const char* device) {
    if (peripheral.GetRulesForConferencedCallIDs() != 2) return;
    Call* primaryController = transferring != nullptr ? transferring->GetConferenceControllerCall() : nullptr;
    Call* secondaryController = consult != nullptr ? consult->GetConferenceControllerCall() : nullptr;
    Call* controller = primaryController != nullptr ? primaryController : secondaryController;
    if (primaryController != nullptr && secondaryController != nullptr &&
        primaryController != secondaryController) {
        // The consultation's conference takes the transferring conference's parties.
        secondaryController->MoveConferenceList(primaryController, nullptr);
        // The old controller is cleared after its list has moved, so its parties are not caught up
        // in its end.
        primaryController->Cleared(0);
        controller = secondaryController;
    }
    if (controller == nullptr) return;
    const int32_t conferenceCallID = controller->GetCallID();
    // New parties join before the transferring device leaves: the count left after that clear
    // decides whether the conference collapses, and counting too early could break it up.
    for (int32_t i = 0; parties != nullptr && i < count; ++i)
        AddUnlessParty(*controller, parties[i], consult);
    if (transferring != nullptr) {
        // SameText is false for a null `device`, which makes the transferring call's destination
        // the leaving end.
        const bool bySource = SameText(device, transferring->GetSourceAgentExtension());
        const CSTAConnectionRecord leaving =
            RecordOf(bySource ? static_cast<const ConnectionIDObj&>(transferring->GetSourceConnection())
                              : transferring->GetDestinationConnection());
        // The party is looked up before the clear, because its entry is gone from the list
        // afterwards.
        ConferenceParty* party = controller->FindConferenceParty(leaving);
        Call* partyCall = party != nullptr ? party->GetCall() : nullptr;
        ConnectionIDObj connection;
        connection.SetConnectionID(&leaving);
        TdmConnectionCleared(*controller, connection, transferring);
        const int32_t client = peripheral.GetClientType();
        // The clear above may have ended this call already, so a call id of -1 or a terminated
        // call is passed over and not cleared a second time.
        if ((client == 1 || client == 12) && partyCall != nullptr && partyCall != transferring &&
            partyCall->GetCallID() != -1 && partyCall->IsDummyConferencePartyCall() &&
            !partyCall->IsCallTerminated()) {
            if (Traced())
                LNQTraceMessage("CSTATransferConferencedParties - clearing Dummy Call=%ld(0x%x)",
                                static_cast<long>(partyCall->GetCallID()),
                                static_cast<uint32_t>(partyCall->GetCallID()));
            CallTermination::ClearCall(*partyCall, 0);
        }
    }
    // A controller that ended is back in its pool (call id -1).
    if (controller->GetCallID() != -1 && !controller->IsCallTerminated() &&
        controller->GetCallID() != conferenceCallID)
        controller->ReclassifyCallIDForConference(conferenceCallID);
}

void ReclassifyLineInfo(Call& call, int32_t handle, int32_t type, int32_t source) {
    // The call's own step is in its TDM form in qvo-tdm (the common handlers that reach it run that too).
    call.ReclassifyLineInfo(handle, type, source);
}

namespace {

constexpr int32_t kSupervisorInterceptCallType = 24;
constexpr int32_t kConferenceCallType = 15;
constexpr int32_t kInterceptCallsElement = 68;
constexpr int32_t kTraceEventTalking = 4;
constexpr int32_t kTraceStateTalking = 4;

// The party call's destination agent counts the intercept on the skill group of its destination line, and
// in the base group when that is a priority sub-group.
void CountIntercept(Peripheral& peripheral, const Call& party) {
    Agent* agent = CSTAAgentOfExtension(peripheral, party.GetDestinationAgentExtension());
    if (agent == nullptr) return;
    const int32_t number =
        agent->GetLineSkillGroupPeripheralNumber(party.GetDestinationConnection().GetLineHandle());
    // -1 means that the line belongs to no skill group, so there is nothing to count on.
    if (number == -1) return;
    if (AgentSkillGroup* membership = agent->FindSkillGroupByPeripheralNumber(number))
        membership->AddToElement(kInterceptCallsElement, 1);
    // The base group is counted even when the agent has no membership object for the sub-group
    // itself.
    if (!tdm_priority::CarriesPriority(number)) return;
    if (AgentSkillGroup* base = agent->FindSkillGroupByPeripheralNumber(tdm_priority::BaseNumber(number)))
        base->AddToElement(kInterceptCallsElement, 1);
}

}  // namespace

void CountConferenceOnAgentSkillGroups(Call& controller, int32_t code,
                                       const CSTAConnectionRecord& intercepted) {
    if (code != kSupervisorInterceptCallType || !controller.IsConferenceControllerCall()) return;
    Peripheral* peripheral = controller.GetPeripheral();
    if (peripheral == nullptr) return;
    ConferenceParty* party = controller.FindConferenceParty(intercepted);
    if (party == nullptr) return;
    if (party->GetCall() != nullptr) CountIntercept(*peripheral, *party->GetCall());
    if (controller.GetConferenceListCount() != 3) return;
    for (ConferenceParty* at = controller.FirstConferenceParty(); at != nullptr;
         at = controller.NextConferenceParty(at)) {
        Call* call = at->GetCall();
        if (call == nullptr || call->GetPeripheralCallType() != kConferenceCallType) continue;
        if (call->GetSourceConnection().CompareDevice(&intercepted) != 0) continue;
        // The type changes before the count, so a call that appears in the list twice no longer
        // has type 15 at its second entry and is counted once here.
        call->SetPeripheralCallType(kSupervisorInterceptCallType);
        CountIntercept(*peripheral, *call);
    }
}

bool CSTAReworkLineHandle(Peripheral* peripheral, Call* call, int32_t handle, int32_t type,
                          int32_t skillGroup, int32_t service) {
    if (peripheral == nullptr || call == nullptr) {
        LNQTraceMessage("CSTAReworkLineHandle - Invalid Peripheral=0x%x Call=0x%x", Address(peripheral),
                        Address(call));
        return false;
    }
    const CallConnection& source = call->GetSourceConnection();
    if (source.GetLineHandle() == -1) return false;
    if (source.GetLineHandle() == handle && source.GetLineType() == type) return false;
    const char* extension = call->GetSourceAgentExtension();
    Agent* agent = CSTAAgentOfExtension(*peripheral, extension);
    if (agent != nullptr) {
        // Must run before ReclassifyLineInfo: the source still holds the old line handle here, and
        // the skill group is looked up by it.
        if (skillGroup == -1) skillGroup = agent->GetLineSkillGroupPeripheralNumber(source.GetLineHandle());
        if (AgentInstrument* instrument = agent->GetInstrument()) {
            const AgentConnectionID connection(source.GetCallID(),
                                               source.HasDeviceID() ? source.GetDeviceID() : "",
                                               source.GetDeviceIDType());
            const int32_t serviceTarget =
                service == -1 ? -1 : GetTerminationTargets().ServiceSkillTargetID(*peripheral, service);
            // The same connection is passed as old and new, since the call stays where it is and
            // just its line, skill group and service change.
            instrument->TransferLineResources(connection, connection, skillGroup, handle, type,
                                              serviceTarget);
        }
    }
    // Runs without an agent too, so the result is true once the source line is changed. The state
    // trace follows it, so that it is given the call with its new line.
    ReclassifyLineInfo(*call, handle, type, 1);
    if (agent != nullptr)
        CSTASendAgentStateTrace(*peripheral, agent, skillGroup, kTraceEventTalking, 0, kTraceStateTalking,
                                call);
    return true;
}

void TdmSendCTITerminateAllCalls(int32_t peripheralID) {
    GlobalInformation* info = GetGlobalInformation();
    const QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    if (block == nullptr) return;
    // An entry that is no Peripheral gives null from the cast, just like an unknown id, and
    // nothing is sent.
    auto* peripheral = dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID));
    if (peripheral == nullptr) return;
    const GlobalObject* global = info->PeekGlobalObject();
    Call::SendCTITerminateAllCalls(peripheral, info->GetClientType(), block->GetDKMEnabled(),
                                   global != nullptr ? global->GetTraceCTIMsg() : 0);
}

namespace {

// The call tables' services with the TDM all-calls event; the rest is the provider installed before.
class TdmCallListServices : public CallListServices {
  public:
    // The earlier provider is kept by reference, so it has to outlive this object, which is static
    // and lasts for the whole process.
    explicit TdmCallListServices(CallListServices& inner) : m_Inner(inner) {}
    void SendCTITerminateAllCalls(PeripheralBase& peripheral) override {
        // Goes by the id and not by the object, so the peripheral is looked up again and must be
        // known to the control block.
        TdmSendCTITerminateAllCalls(peripheral.GetPeripheralID());
    }
    void RemoveAllRoutedCalls(PeripheralBase& peripheral) override {
        m_Inner.RemoveAllRoutedCalls(peripheral);
    }
    bool RoutingClientSupportsGracefulShutdown(PeripheralBase& peripheral) override {
        return m_Inner.RoutingClientSupportsGracefulShutdown(peripheral);
    }
    bool FindAgentSkillTargetID(PeripheralBase& peripheral, const std::string& peripheralNumber,
                                int32_t* skillTargetID) override {
        return m_Inner.FindAgentSkillTargetID(peripheral, peripheralNumber, skillTargetID);
    }

  private:
    CallListServices& m_Inner;
};

}  // namespace

void InstallTdmCallListServices() {
    // The static is built on the first call and wraps the provider installed at that moment, so
    // the routing client's provider has to be in place before. A second call installs the same
    // object again and does not wrap it in itself.
    static TdmCallListServices services(GetCallListServices());
    SetCallListServices(&services);
}
