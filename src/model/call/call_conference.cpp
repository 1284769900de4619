// The conference list of a call: adding, finding and removing party connections, with the conference
// time that a removal books and the end time of a conference that collapses to two parties.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_port_maps.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_vru.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"

namespace {

// Log wording for a device ID type. Type 1 reads as Dynamic and any other value as Static.
const char* TypeText(int32_t type) {
    return type == 1 ? "Dynamic" : "Static";
}

// Peeking may yield no control block, and that counts as no CTI servers, so the callers then skip
// their data update event.
bool CTIServersConfigured() {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetNumCTIServers() > 0;
}

bool TraceNCT() {
    const GlobalObject* flags = GetGlobalInformation()->GetGlobalObject();
    return flags != nullptr && flags->GetTraceNCT() != 0;
}

// Compares device type and device ID but not the call ID. A party without a device ID matches
// nothing, and testing that first keeps strcmp away from a missing string.
bool SameDevice(const ConnectionIDObj& party, int32_t type, const char* deviceID) {
    return party.HasDeviceID() && party.GetDeviceIDType() == type &&
           std::strcmp(party.GetDeviceID(), deviceID) == 0;
}

}  // namespace

// The list stores plain StdObjectBase pointers and the cast is unchecked, so nothing but
// ConferenceParty objects may be put on m_ConferenceList. An empty list gives null.
ConferenceParty* Call::FirstConferenceParty() const {
    return static_cast<ConferenceParty*>(m_ConferenceList.first);
}

// Steps on from an entry that is still linked. A loop that unlinks entries must therefore fetch
// the next one beforehand or collect its removals for later.
ConferenceParty* Call::NextConferenceParty(const ConferenceParty* party) const {
    return static_cast<ConferenceParty*>(m_ConferenceList.Next(party));
}

// The call ID plays no part in the search: an entry for device 4001 of call 50 is also found with
// a connection for device 4001 of call 70, if the device types agree. Adding and moving parties
// use this to refuse a second entry for one device.
ConferenceParty* Call::FindConferenceParty(const CSTAConnectionRecord& connection) const {
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
        if (SameDevice(*at, connection.deviceIDType, connection.deviceID)) return at;
    }
    return nullptr;
}

// A call under a controller has its entry on the controller's list, so that entry is updated; a
// call without a controller works through its own list instead. When no entry can be found,
// nothing changes.
void Call::UpdateConferencePartyConnection(const CSTAConnectionRecord& old,
                                           const CSTAConnectionRecord& next) {
    Call* controller = m_ConferenceControllerCall;
    if (controller == nullptr) {
        // A call without parties of its own (most calls) only takes its party count from the list.
        if (m_ConferenceList.first == nullptr) {
            m_ConferencePartyCount = m_ConferenceList.count;
            return;
        }
        UpdateConferencePartiesOfList(old, next);
        return;
    }
    // The new connection is tried first, because an earlier update may already have stored it. The
    // old one follows unless its call ID is -1, and last comes the entry that refers to this call,
    // which is found whatever connection it carries.
    ConferenceParty* party = controller->FindConferenceParty(next);
    if (party == nullptr && old.callID != -1) party = controller->FindConferenceParty(old);
    if (party == nullptr) party = controller->FindConferencePartyByCall(this);
    if (party == nullptr) return;
    UpdatePartyConnectionAndAgent(*party, next);
}

// Stores the new connection in the entry, then refreshes the destination agent from this call. The
// agent step also runs when the connection was unchanged, so a call that gains its agent later
// still gets it into the entry.
void Call::UpdatePartyConnectionAndAgent(ConferenceParty& party, const CSTAConnectionRecord& next) const {
    if (party.Compare(&next) != 0) {
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage(
                "Call::UpdateConferencePartyConnection - Updated old connection(callID=%d Device=%s "
                "DevType=%s) "
                "with new connection(callID=%d Device=%s DevType=%s).",
                party.GetCallID(), party.GetDeviceID(), party.GetDeviceIDType() == 0 ? "Static" : "Dynamic",
                next.callID, next.deviceID, next.deviceIDType == 0 ? "Static" : "Dynamic");
        party.SetConnectionID(&next);
    }
    // Entries without a source agent keep the destination agent they have; the rest of the method
    // concerns entries that carry both sides.
    if (party.GetSrcAgentID() == nullptr) return;
    const char* destination = GetDestinationAgentID();
    const char* kept = party.GetDstAgentID();
    // A known destination agent is replaced by a different one but not by none. With 1001 kept, a
    // destination of 1002 takes over together with its skill group, while a null destination
    // leaves 1001 and its skill group in place for the counts made at removal.
    if (kept != nullptr && (destination == nullptr || std::strcmp(destination, kept) == 0)) return;
    party.SetDstAgentID(destination);
    party.SetDstAgentSkillGrpNumber(m_DestConnection.GetSkillGroupPeripheralNumber());
}

// A call with parties of its own (not a party call): the first valid party call whose own list has an
// entry for the old connection's call id takes the new connection there, and tells the CTI clients its
// conference changed. Parties without a call, or whose call has another call id, leave the list.
void Call::UpdateConferencePartiesOfList(const CSTAConnectionRecord& old, const CSTAConnectionRecord& next) {
    // Invalid entries are collected during the walk and unlinked after it, since the walk needs
    // each entry's link to reach the next.
    std::vector<ConferenceParty*> invalid;
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
        Call* partyCall = at->GetCall();
        // The call's current ID must equal the one stored in the entry. A call that has since been
        // given another ID no longer counts as this party.
        if (partyCall == nullptr || partyCall->GetCallID() != at->GetCallID()) {
            QVOTraceMessage(FAIL_CALL,
                            " Call::UpdateConferencePartyConnection - Invalid Conference Party on Conference "
                            "List for callID %d",
                            m_CallID);
            invalid.push_back(at);
            continue;
        }
        ConferenceParty* entry = partyCall->FindConferencePartyByCallID(old.callID);
        if (entry == nullptr) continue;
        UpdatePartyConnectionAndAgent(*entry, next);
        partyCall->m_CallContextFlags |= 0x80;
        if (CTIServersConfigured()) partyCall->SendCTICallDataUpdateEvent(4, 0);
        // One matching entry ends the walk, so entries behind it are not checked for validity in
        // this pass.
        break;
    }
    for (ConferenceParty* party : invalid) {
        m_ConferenceList.Unlink(party);
        DestroyObject(party);
    }
    m_ConferencePartyCount = m_ConferenceList.count;
}

// Returns the first entry with this call ID. Several devices of one call can share an ID, so use
// FindConferenceParty when the device matters.
ConferenceParty* Call::FindConferencePartyByCallID(int32_t callID) const {
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
        if (at->GetCallID() == callID) return at;
    }
    return nullptr;
}

// Compares object identity, so the entry is found even if its stored call ID lags behind the call.
// A null argument would match an entry that has no call, so callers must pass a real one.
ConferenceParty* Call::FindConferencePartyByCall(const Call* party) const {
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
        if (at->GetCall() == party) return at;
    }
    return nullptr;
}

// Returns the new entry, which the list owns, or null when the request is refused. The refusals
// all come before the first change, so a null result leaves this call, its list and the party call
// as they were.
ConferenceParty* Call::AddConferenceParty(const CSTAConnectionRecord& connection, Call* party,
                                          int32_t createDummy) {
    CSTAConnectionRecord used = connection;
    // Without a call ID the connection can be completed only from the party call. The record is
    // then built from that call's ID and kBlindConnection, and the checks below work on this
    // completed copy.
    if (connection.callID == -1) {
        if (party == nullptr) {
            LNQTraceMessage(
                "AddConferencedCall - Requested connection (CallID=%d DeviceID=%s DevTyp=%s) invalid CallID.",
                connection.callID, connection.deviceID, TypeText(connection.deviceIDType));
            return nullptr;
        }
        MakeConnectionIDRecord(&used, party->GetCallID(), kBlindConnection);
    }
    // The comparison is by device, so a device already on the list is refused even when the
    // request names a different call.
    if (FindConferenceParty(used) != nullptr) {
        LNQTraceMessage(
            "AddConferencedCall - Requested connection (CallID=%d DeviceID=%s DevTyp=%s) already conferenced "
            "with call.",
            used.callID, used.deviceID, TypeText(used.deviceIDType));
        return nullptr;
    }
    if (party == this) {
        // A call conferenced with itself would be its own controller: every walk up the link would loop.
        LNQTraceMessage(
            "AddConferencedCall - Requested connection (CallID=%d DeviceID=%s DevTyp=%s) is the call itself.",
            used.callID, used.deviceID, TypeText(used.deviceIDType));
        return nullptr;
    }
    if (createDummy != 0) {
        LNQTraceMessage("AddConferencedCall - dummy party calls are not supported (CallID=%d)", used.callID);
        return nullptr;
    }
    // A controller's party joins at the present time. On other calls the first party sets the time
    // and later ones inherit it: parties added at 1000 and 1005 both carry 1000. Removal relies on
    // this to measure the whole conference from any of its entries.
    uint64_t joinTime = call_env::Now();
    if (IsConferenceControllerCall()) {
        if (party != nullptr) {
            // A party call leaves the peripheral's active list before it is linked to its
            // controller. Calls that are not on that list go straight to the link.
            if (m_Peripheral != nullptr && party->IsPeripheralActiveCall())
                m_Peripheral->Calls().RemoveActiveCall(party);
            party->LinkConferenceControllerCall(this);
            party->m_CTITerminationHint = 1;
        }
    } else if (ConferenceParty* first = FirstConferenceParty()) {
        joinTime = first->GetConferenceInitTime();
    }
    // The party call's start time and its entry's join time come from the same value, so the two
    // agree.
    if (party != nullptr) party->m_conferenceStartDateTimeUTC = joinTime;
    // From here the entry belongs to the list. To end it, code must unlink it, refresh
    // m_ConferencePartyCount and pass it to DestroyObject, which also lets go of the party call.
    auto* added = new ConferenceParty(used, party, joinTime);
    added->Register();
    m_ConferenceList.AddTail(added);
    m_ConferencePartyCount = m_ConferenceList.count;
    m_CallContextFlags |= 0x80;
    if (call_env::TraceMaskBit(0x40))
        LNQTraceMessage(
            "Call::AddConferenceParty - Conference party (callID=%d(0x%x) Device=%s DevType=%s) ADDED to "
            "call %d "
            "CallObj=(0x%x)(numParties=%d).",
            used.callID, static_cast<uint32_t>(used.callID), used.deviceID, TypeText(used.deviceIDType),
            m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), m_ConferenceList.count);
    return added;
}

// Uses m_Peripheral without a check, so callers must first make sure that it is not null.
void Call::AgentConferenceElement(const char* agentID, int32_t skillGroup, int32_t element, int32_t delta) {
    GetCallStatistics().AddToAgentSkillGroupElement(*m_Peripheral, agentID, skillGroup, element, delta);
}

// Takes a party off the conference and books its time and agent counts. A call that has a
// controller hands the request to it, because the entries are on the controller's list, and then
// drops its own link even if the controller found no such party.
void Call::RemoveConferencedCall(const ConnectionIDObj& connection) {
    if (m_ConferenceControllerCall != nullptr) {
        m_ConferenceControllerCall->RemoveConferencedCall(connection);
        LinkConferenceControllerCall(nullptr);
        return;
    }
    const int32_t peripheralID = GetPeripheralID();
    ConferenceParty* removed = nullptr;
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
        // A controller looks for the device, whatever call ID the connection carries. Any other
        // call looks for the call ID, whatever the device. For connection 70 with device 4001, the
        // controller removes its entry for 4001, the other call its first entry with ID 70.
        const bool match = IsConferenceControllerCall()
                               ? SameDevice(*at, connection.GetDeviceIDType(), connection.GetDeviceID())
                               : at->GetCallID() == connection.GetCallID();
        if (match) {
            removed = at;
            break;
        }
    }
    if (removed == nullptr) {
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage(
                "Call::RemoveConferencedCall (PID=%d) - Conference party (callID=%d Device=%s DevType=%s) "
                "NOT "
                "found.",
                peripheralID, connection.GetCallID(), connection.GetDeviceID(),
                TypeText(connection.GetDeviceIDType()));
        LinkConferenceControllerCall(nullptr);
        return;
    }
    // The entry leaves the list now, so that the emptiness test and the counts below see the
    // remaining parties. The object itself must live until the end of the method, as its agents
    // and device are still read.
    m_ConferenceList.Unlink(removed);
    m_ConferencePartyCount = m_ConferenceList.count;
    m_CallContextFlags |= 0x80;
    const uint64_t now = call_env::Now();
    const uint64_t joined = removed->GetConferenceInitTime();
    // The times are unsigned, so a join time later than now must give 0; a plain subtraction would
    // wrap to a huge duration.
    const uint64_t duration = now > joined ? now - joined : 0;
    Call* call = removed->GetCall();
    // A controller books every party's own stay, for itself and for the leaving call: stays of 60
    // and 90 give the controller 150. Any other call books once, when its last party goes. With
    // the shared join time 1000 and removals at 1060 and 1090, it books 90, not 150.
    if (IsConferenceControllerCall()) {
        m_ConferenceTime += duration;
        if (call != nullptr) {
            call->m_ConferenceTime += duration;
            call->m_CallContextFlags |= 0x80;
        }
    } else if (m_ConferenceList.IsEmpty()) {
        m_ConferenceTime += duration;
    }
    if (call_env::TraceMaskBit(0x40)) {
        const char* kind = call == nullptr ? "Null " : call->IsDummyConferencePartyCall() ? "Dummy " : "";
        LNQTraceMessage(
            "Call::RemoveConferencedCall (PID=%d) - %sConference party (callID=%d(0x%x) Device=%s "
            "DevType=%s) "
            "REMOVED.",
            peripheralID, kind, removed->GetCallID(), static_cast<uint32_t>(removed->GetCallID()),
            removed->GetDeviceID(), TypeText(removed->GetDeviceIDType()));
    }
    // The agents of the party that left count the conference: its destination agent a conferenced-in
    // call, its source agent a conferenced-out call (a network one for a network consult call).
    if (m_Peripheral != nullptr) {
        // Elements go in pairs, a count and its seconds. If the stay converts to 90 seconds, the
        // destination agent gets 1 on element 18 and 90 on element 19. The source agent uses 20
        // and 21, or 75 and 76 for a network consult call.
        const int32_t seconds = call_env::SecondsOf(duration);
        if (removed->GetDstAgentID() != nullptr) {
            AgentConferenceElement(removed->GetDstAgentID(), removed->GetDstAgentSkillGrpNumber(), 18, 1);
            AgentConferenceElement(removed->GetDstAgentID(), removed->GetDstAgentSkillGrpNumber(), 19,
                                   seconds);
        }
        if (removed->GetSrcAgentID() != nullptr) {
            const bool network = call != nullptr && call->IsNetworkConsult();
            if (network && TraceNCT()) LNQTraceMessage("Update NET_CONFERENCED_OUT_CALLS");
            AgentConferenceElement(removed->GetSrcAgentID(), removed->GetSrcAgentSkillGrpNumber(),
                                   network ? 75 : 20, 1);
            AgentConferenceElement(removed->GetSrcAgentID(), removed->GetSrcAgentSkillGrpNumber(),
                                   network ? 76 : 21, seconds);
        }
    }
    // Other parties of the same call go with it; a party whose source is the removed device has its
    // source agent count the conference it made and forgets that source.
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr;) {
        // The next entry is fetched first because this one may be unlinked and destroyed below.
        ConferenceParty* next = NextConferenceParty(at);
        CSTAConnectionRecord source;
        at->GetSrcConnectionID(&source);
        // The source device may be missing on either side, and both are checked before the strings
        // are compared.
        if (at->GetSrcDeviceID() != nullptr && connection.HasDeviceID() &&
            source.deviceIDType == connection.GetDeviceIDType() &&
            std::strcmp(at->GetSrcDeviceID(), connection.GetDeviceID()) == 0) {
            if (at->GetSrcAgentID() != nullptr && m_Peripheral != nullptr) {
                const bool network = IsNetworkConsult();
                if (network && TraceNCT()) LNQTraceMessage("Update NET_CONFERENCED_OUT_CALLS 2");
                // Measured from this party's own join time, not from that of the party that left,
                // but up to the same moment, so that both bookings end together.
                const int32_t seconds =
                    call_env::SecondsOf(call_env::Elapsed(at->GetConferenceInitTime(), now));
                AgentConferenceElement(at->GetSrcAgentID(), at->GetSrcAgentSkillGrpNumber(),
                                       network ? 75 : 20, 1);
                AgentConferenceElement(at->GetSrcAgentID(), at->GetSrcAgentSkillGrpNumber(),
                                       network ? 76 : 21, seconds);
            }
            // Once the source is cleared, the later removal of this party finds no source agent
            // and does not count the same conference for that agent again.
            at->ClearSrcConnection(1);
        }
        // Further entries of the leaving call are dropped without booking more conference time;
        // its stay was booked above with the first entry. An entry without a call is not caught
        // here, since two missing calls do not make one party.
        if (call != nullptr && at->GetCall() == call) {
            m_ConferenceList.Unlink(at);
            if (call_env::TraceMaskBit(0x40))
                LNQTraceMessage(
                    "Call::RemoveConferencedCall (PID=%d) - %sConference party (callID=%d(0x%x) Device=%s "
                    "DevType=%s) REMOVED.",
                    peripheralID, call->IsDummyConferencePartyCall() ? "Dummy " : "", at->GetCallID(),
                    static_cast<uint32_t>(at->GetCallID()), at->GetDeviceID(),
                    TypeText(at->GetDeviceIDType()));
            DestroyObject(at);
        }
        at = next;
    }
    // Brings the count back in line after the loop, which may have unlinked more entries. The
    // end-time test that follows needs this final size: a list going from four to three sets no
    // end time, one going from three to two does, and the leaving call receives it.
    m_ConferencePartyCount = m_ConferenceList.count;
    // The TDM form keeps no conference end time.
    const bool stamp =
        IsTVLForm() && m_ConferenceList.count <= 2 && call != nullptr && !call->IsDummyConferencePartyCall();
    DestroyObject(removed);  // releases the call's party reference and its controller link
    if (stamp) call->m_conferenceEndDateTimeUTC = now;
    LinkConferenceControllerCall(nullptr);
}

// Empties the list of one controller into another; unless both calls are controllers and differ,
// nothing happens. The entry objects themselves move, so they keep their join times, and a later
// removal here measures from the original joining. The move books no conference time.
void Call::MoveConferenceList(Call* from, const Call* excluded) {
    if (from == nullptr || from == this || !from->IsConferenceControllerCall() ||
        !IsConferenceControllerCall())
        return;
    const bool traced = call_env::TraceMaskBit(0x40);
    while (StdObjectBase* head = from->m_ConferenceList.RemoveHead()) {
        auto* party = static_cast<ConferenceParty*>(head);
        from->m_ConferencePartyCount = from->m_ConferenceList.count;
        Call* call = party->GetCall();
        // The link to the old controller is cut for each entry, moved or dropped, so no call taken
        // off the list still points to it. Moved calls get their new link below.
        if (call != nullptr) call->LinkConferenceControllerCall(nullptr);
        CSTAConnectionRecord record;
        party->GetConnectionID(&record);
        // Devices already present here keep their existing entry and the incoming one is
        // destroyed, which holds the list to one entry per device.
        if (FindConferenceParty(record) != nullptr) {
            if (traced)
                LNQTraceMessage(
                    "Call::MoveConferenceList - Conference party (call=%ld Device=%s DevType=%s) IGNORED to "
                    "call=%ld(0x%x) (numParties=%d).",
                    static_cast<long>(record.callID), record.deviceID, TypeText(record.deviceIDType),
                    static_cast<long>(m_CallID), static_cast<uint32_t>(m_CallID), m_ConferenceList.count);
            DestroyObject(party);
        } else if (call != excluded && call != this) {
            // Reached by entries that belong neither to the excluded call nor to this call. Taking
            // this call as its own party would make it its own controller.
            m_ConferenceList.AddTail(party);
            m_ConferencePartyCount = m_ConferenceList.count;
            if (call != nullptr) call->LinkConferenceControllerCall(this);
            if (traced)
                LNQTraceMessage(
                    "Call::MoveConferenceList - Conference party (call=%ld(0x%x) Device=%s DevType=%s) MOVED "
                    "to "
                    "call=%ld(0x%x) (numParties=%d).",
                    static_cast<long>(record.callID), static_cast<uint32_t>(record.callID), record.deviceID,
                    TypeText(record.deviceIDType), static_cast<long>(m_CallID),
                    static_cast<uint32_t>(m_CallID), m_ConferenceList.count);
        } else {
            if (traced)
                LNQTraceMessage(
                    "Call::MoveConferenceList - Conference party (call=%ld(0x%x) Device=%s DevType=%s) "
                    "REMOVED to "
                    "call=%ld(0x%x) (numParties=%d).",
                    static_cast<long>(record.callID), static_cast<uint32_t>(record.callID), record.deviceID,
                    TypeText(record.deviceIDType), static_cast<long>(m_CallID),
                    static_cast<uint32_t>(m_CallID), m_ConferenceList.count);
            DestroyObject(party);
        }
    }
    m_CallContextFlags |= 0x80;
    from->m_CallContextFlags |= 0x80;
}

// Removes the parties of a controller and then clears their calls. Returns 1 if at least one of
// those calls was a CTI call, otherwise 0; a call that is not a controller returns 0 untouched.
int32_t Call::RemoveAllConferencedCall() {
    if (!IsConferenceControllerCall()) return 0;
    std::vector<Call*> calls;
    while (ConferenceParty* head = FirstConferenceParty()) {
        Call* call = head->GetCall();
        // The call is remembered before its entry goes, because the entry is what leads to it.
        // Clearing waits until the list is empty, so no call is cleared in the middle of the walk.
        if (call != nullptr) calls.push_back(call);
        QVOTraceMessage(
            FAIL_CALL,
            "Call::RemoveAllConferencedCall - ConfCtrlr %d has lingering party(CallID=%d DeviceID=%s "
            "DevType=%s).",
            m_CallID, head->GetCallID(), head->GetDeviceID(), TypeText(head->GetDeviceIDType()));
        RemoveConferencedCall(*head);
        // A controller matches by device, so an entry without a device ID is not found and stays
        // at the head. Unless it is unlinked here, the loop would meet it forever. This way out
        // books no conference time and no agent counts.
        if (FirstConferenceParty() == head) {
            LNQTraceMessage(
                "Call::RemoveAllConferencedCall - Party (CallID=%d DeviceID=%s DevType=%s) UNQUEUED.",
                head->GetCallID(), head->GetDeviceID(), TypeText(head->GetDeviceIDType()));
            m_ConferenceList.Unlink(head);
            m_ConferencePartyCount = m_ConferenceList.count;
            DestroyObject(head);
        }
    }
    int32_t cti = 0;
    for (Call* call : calls) {
        // Asked before ClearActiveCTICall, so the answer reflects the state the call had while
        // conferenced.
        if (call->IsCTICall()) cti = 1;
        call->ClearActiveCTICall();
        call->Cleared(0);
    }
    return cti;
}

// Ends the conference from this call's side, controller or not, and then clears the calls that
// took part. Unlike RemoveAllConferencedCall it also removes this call's entry from the other
// calls' lists and reports the change to the CTI servers.
void Call::ClearConferencedCallList() {
    // Both facts are read before the loop, because the list is empty afterwards and the final
    // update depends on whether it had parties.
    const bool hadParties = FirstConferenceParty() != nullptr;
    const bool controller = IsConferenceControllerCall();
    std::vector<Call*> calls;
    while (ConferenceParty* head = FirstConferenceParty()) {
        Call* call = head->GetCall();
        // A call with several entries is collected once, so it is cleared once. This call is left
        // out, since ending its conference does not clear it.
        if (call != nullptr && call != this && std::find(calls.begin(), calls.end(), call) == calls.end())
            calls.push_back(call);
        if (controller) {
            QVOTraceMessage(FAIL_CALL,
                            "Call::ClearConferencedCallList - Conference Controller %d has lingering party "
                            "(CallID=%d DeviceID=%s DevType=%s) on list.",
                            m_CallID, head->GetCallID(), head->GetDeviceID(),
                            TypeText(head->GetDeviceIDType()));
        } else if (call != nullptr && call != this && call->GetCallID() == head->GetCallID()) {
            // Without a controller, each party call may keep an entry for this call on its own
            // list, and that entry must go too. The ID check before it skips a call whose ID no
            // longer agrees with the entry.
            call->RemoveConferencePartyOfCall(this);
        }
        // The removal may free the party: it works on a copy of its connection.
        ConnectionIDObj connection;
        connection.CopyConnectionID(*head);
        RemoveConferencedCall(connection);
        // The head can survive the removal: a controller finds no entry without a device ID, and a
        // call with a controller of its own passes the request on to it. Unlinking it here
        // guarantees that each round shortens the list.
        if (FirstConferenceParty() == head) {
            if (controller)
                LNQTraceMessage(
                    "Call::ClearConferenceCallList - Party (CallID=%d DeviceID=%s DevType=%s) UNQUEUED.",
                    head->GetCallID(), head->GetDeviceID(), TypeText(head->GetDeviceIDType()));
            m_ConferenceList.Unlink(head);
            m_ConferencePartyCount = m_ConferenceList.count;
            DestroyObject(head);
        }
    }
    for (Call* call : calls) {
        call->ClearActiveCTICall();
        call->Cleared(0);
    }
    // One update goes out after all removals, so the servers hear about the finished state instead
    // of each step. A list that was empty from the start sends nothing.
    if (hadParties && CTIServersConfigured()) SendCTICallDataUpdateEvent(4, 0);
}

namespace {

// Gate for the simplified traces of the VRU functions below; it needs both one of these client
// types and the trace switch.
bool SimplifiedVRUTrace() {
    const int32_t kq = call_env::KQClientType();
    return (kq == 51 || kq == 52) && call_env::TraceSimplified();
}

}  // namespace

// Gives the call a new ID and carries it into whatever refers to the old one: active list,
// connections, agents and VRU component. The old ID is saved first because the agents and the
// component are still known by it.
void Call::AssignNewCallID(int32_t callID, int32_t agentFlag) {
    const int32_t oldCallID = m_CallID;
    if (m_Peripheral != nullptr && IsPeripheralActiveCall()) {
        PeripheralCallLists& lists = m_Peripheral->Calls();
        // The call must leave the active list under its old ID and come back under the new one, so
        // that its ID does not change while the list holds it.
        lists.RemoveActiveCall(this);
        SetCallID(callID);
        lists.AddActiveCall(this);
    } else {
        SetCallID(callID);
    }
    CSTAConnectionRecord record;
    m_SourceConnection.GetConnectionID(&record);
    record.callID = callID;
    // The qualified name selects ConnectionIDObj's own setter, whatever the connection's own type
    // declares under that name. The record was read from the connection just before, so device and
    // type stay and the call ID alone changes.
    m_SourceConnection.ConnectionIDObj::SetConnectionID(&record);
    // A destination call ID of -1 means that there is no destination connection yet, and writing
    // the new ID into it would make it look set.
    if (m_DestConnection.GetCallID() != -1) {
        m_DestConnection.GetConnectionID(&record);
        record.callID = callID;
        m_DestConnection.ConnectionIDObj::SetConnectionID(&record);
    }
    // With agentFlag 0 the agents' records keep the old ID. Otherwise source and destination agent
    // are each told, for example, that call 50 is now 70; a missing or empty agent ID is passed
    // over.
    if (agentFlag != 0 && m_Peripheral != nullptr) {
        const char* source = m_SourceConnection.GetAgentID();
        const char* destination = m_DestConnection.GetAgentID();
        if (source != nullptr && source[0] != '\0')
            GetCallAgents().AssignNewCallID(*m_Peripheral, source, oldCallID, callID);
        if (destination != nullptr && destination[0] != '\0')
            GetCallAgents().AssignNewCallID(*m_Peripheral, destination, oldCallID, callID);
    }
    const int32_t client = ClientType();
    if (m_VRUComponent != nullptr && (client == 51 || client == 52 || client == 54)) {
        // The call already has its new ID here, so the old one must be passed along for the
        // component to be found under it.
        GetVRUComponents().ReKey(*m_VRUComponent, *this, oldCallID);
        if (SimplifiedVRUTrace())
            LNQTraceMessage(
                "Call::AssignNewCallID - !INFORM! - CallID:%d reclassified to %d in Call:0x%08x "
                "VRUComponent:0x%x "
                "PID:%d.",
                oldCallID, callID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)),
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_VRUComponent)), GetPeripheralID());
    }
}

// Brings a whole conference under one ID. If call 50 has parties with IDs 50 and 61 and is given
// 70, then the call, the party calls and their entries all end up with 70.
void Call::ReclassifyCallIDForConference(int32_t callID) {
    if (callID == -1) {
        LNQTraceMessage("Call::ReclassifyCallIDForConference - callID=-1 is NOT allowed\n");
        return;
    }
    // The CTI history goes before the ID changes, while the call still has the ID it was collected
    // under.
    ClearCTIHistory();
    AssignNewCallID(callID, 1);
    std::vector<ConferenceParty*> orphans;
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
        Call* party = at->GetCall();
        if (party == nullptr) {
            QVOTraceMessage(
                FAIL_CALL,
                " Call::ReclassifyCallIDForConference - No call associated with Conference Party with "
                "callID %d",
                at->GetCallID());
            // Entries without a call are set aside and unlinked after the loop, as the loop still
            // needs their link to go on.
            orphans.push_back(at);
            continue;
        }
        // This call was renumbered above, and calls that already have the ID need no second pass
        // through the lists and agents.
        if (party != this && party->GetCallID() != callID) party->AssignNewCallID(callID, 1);
        CSTAConnectionRecord record;
        at->GetConnectionID(&record);
        // The port maps must get the record while it still holds the old ID, together with the new
        // one. Setting record.callID first would lose what they are to reclassify from.
        call_port_maps::ReClassifyCallID(record, callID);
        record.callID = callID;
        at->SetConnectionID(&record);
    }
    for (ConferenceParty* orphan : orphans) {
        m_ConferenceList.Unlink(orphan);
        DestroyObject(orphan);
    }
    m_ConferencePartyCount = m_ConferenceList.count;
}

// ---- the VRU component ----

void Call::SetVRUComponent(StdObjectBase* component) {
    // Sets the component this call points to. Null detaches the present component without deleting
    // it, a different one replaces and deletes it, and the same one passes through to the check of
    // the other call below. The method makes no call that points the component back to this call.
    VRUComponents& components = GetVRUComponents();
    const bool traced = SimplifiedVRUTrace();
    const int32_t peripheralID = GetPeripheralID();
    if (m_VRUComponent != nullptr) {
        StdObjectBase* lingering = m_VRUComponent;
        if (component == nullptr) {
            if (traced)
                LNQTraceMessage(
                    "Call::SetVRUComponent - !INFORM! - VRUComponent:0x%x on PID:%d is removed from CID:%d "
                    "on PID:%d.",
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lingering)),
                    components.GetPeripheralID(*lingering), m_CallID, peripheralID);
            m_VRUComponent = nullptr;
            return;
        }
        if (lingering != component) {
            if (traced)
                LNQTraceMessage(
                    "Call::SetVRUComponent.1 - !WARNING! - Lingering VRUComponent:0x%x on PID:%d is deleted "
                    "from "
                    "CID:%d on PID:%d\n               New VRUComponent:0x%x.",
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lingering)),
                    components.GetPeripheralID(*lingering), m_CallID, peripheralID,
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(component)));
            // The pointer is emptied before the deletion, so the call holds no component that is
            // being destroyed.
            m_VRUComponent = nullptr;
            components.Delete(*lingering);
        }
    }
    if (component == nullptr) return;
    const int32_t kq = call_env::KQClientType();
    // Decides which of the component's two calls this one stands for: the IVR call for client type
    // 13 when the KQ client type is 51 or 54, otherwise the WLK call. Another call in that same
    // place has to let go of the component first.
    const bool ivrSide = (kq == 51 || kq == 54) && ClientType() == 13;
    Call* other = ivrSide ? components.GetIVRCall(*component) : components.GetWLKCall(*component);
    if (other != nullptr && other != this) {
        if (traced) {
            if (ivrSide) {
                LNQTraceMessage(
                    "Call::SetVRUComponent.2 - !WARNING! - Removing Lingering VRUCall CID:%d on PID:%d from "
                    "VRUComponent:0x%x on PID:%d",
                    other->GetCallID(), other->GetPeripheralID(),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(component)),
                    components.GetPeripheralID(*component));
            } else {
                LNQTraceMessage(
                    "Call::SetVRUComponent.3 - !WARNING! - Lingering WLKCall CID:%d on PID:%d "
                    "VRUComponent:0x%x on "
                    "PID:%d",
                    other->GetCallID(), other->GetPeripheralID(),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(component)),
                    components.GetPeripheralID(*component));
            }
        }
        other->ClearVRUComponent();
    }
    m_VRUComponent = component;
}

// Lets the call and its component part from both sides, without deleting the component here. The
// call's pointer is emptied before the component is told.
void Call::LetGoOfVRUComponent(const char* who) {
    StdObjectBase* component = m_VRUComponent;
    if (component == nullptr) return;
    m_VRUComponent = nullptr;
    VRUComponents& components = GetVRUComponents();
    // ForgetCall stands first in the condition because it does the actual work and must run even
    // when tracing is off.
    if (components.ForgetCall(component, *this) && SimplifiedVRUTrace())
        LNQTraceMessage("%s - !WARNING! - Lingering VRUComponent:0x%x on PID:%d", who,
                        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(component)),
                        components.GetPeripheralID(*component));
}

// Merges an IVR call into this call: trunk, call type, digits, queue time, pending marks and, if
// asked, call data. The steps build on each other, since the component's links are read before
// they are cut and the IVR call is cleared last.
void Call::TransferIVRContext(Call* ivr, int32_t queueTime, int32_t copyMode) {
    const bool traced = SimplifiedVRUTrace();
    const auto address = [](const void* object) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
    };
    if (ivr == nullptr) {
        if (traced)
            LNQTraceMessage(
                "Call::TransferIVRContext - !INFORM! - Bad IVR Call Context CID:%d(0x%x) on PID:%d", m_CallID,
                address(this), GetPeripheralID());
        return;
    }
    // 2. Trunk, call type and dialed digits. An IVR call whose port has let it go already (the context
    // moves as the call clears on its trunk) leaves this call the trunk it holds: that trunk still holds
    // this call and is released with it.
    m_TrunkGroupID = ivr->m_TrunkGroupID;
    if (ivr->m_Trunk != nullptr) m_Trunk = ivr->m_Trunk;
    // An ID of -1 means no call type, so it does not overwrite the one this call has.
    if (ivr->m_CallTypeID != -1) m_CallTypeID = ivr->m_CallTypeID;
    if (m_DigitsDialed == nullptr && ivr->m_DigitsDialed != nullptr) SetDigitsDialed(ivr->m_DigitsDialed, 0);
    // Without a group from the IVR call, the group is taken from the trunk: with group -1 and a
    // trunk in group 5, the call gets 5. The trunk must therefore be settled first.
    if (m_TrunkGroupID == -1 && m_Trunk != nullptr) m_TrunkGroupID = m_Trunk->GetTrunkGroupPeripheralNumber();
    SetTrunkAssigned();
    // 3. The VRU components under the default matching method.
    VRUComponents& components = GetVRUComponents();
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    const bool defaultMatching = object == nullptr || object->GetMethodForMatchingCalls() == 0x1111;
    // A component that already joins an IVR call with this call rules out the transfer of queue
    // time. This has to be decided now, because the next step cuts those links.
    bool queueTimeToTransfer = true;
    StdObjectBase* component = ivr->m_VRUComponent;
    if (component != nullptr && components.GetIVRCall(*component) != nullptr &&
        components.GetWLKCall(*component) == this)
        queueTimeToTransfer = false;
    // Under the default method the component has served its purpose once the calls are merged.
    // Whichever branches run, neither this call nor the IVR call holds a component after this
    // block.
    if (defaultMatching) {
        ivr->m_VRUComponent = nullptr;
        Call* other = component != nullptr ? components.GetWLKCall(*component) : nullptr;
        if (other != nullptr && other != this) {
            components.UnlinkCall(*component, *other);
            // Another call was holding this component. Its pointer is emptied at once, because the
            // component may be deleted further down while that call lives on.
            other->m_VRUComponent = nullptr;
            SetUpdateBlockInEffect();
            // A party of a conference that still awaits the IVR transfer is not cleared here; it
            // stays, and its controller is marked as having a ghost. Any other such call is
            // treated as a leftover and cleared.
            if (other->HasConferenceControllerCall() && other->IsAwaitingIVRXfer()) {
                other->ClearTerminationCall();
                other->SetRealTimeDataUpdateDone();
                other->GetConferenceControllerCall()->SetHasGhostAppearance();
                other->ClearTarget();
                if (traced)
                    LNQTraceMessage(
                        "Call::TransferIVRContext - !INFORM! - CID:%d(0x%x) on PID:%d is a ghost of "
                        "CID:%d(0x%x)",
                        other->m_CallID, address(other), other->GetPeripheralID(), m_CallID, address(this));
            } else {
                if (traced) {
                    LNQTraceMessage(
                        "Call::TransferIVRContext - !INFORM! - VRU Call CID:%d(0x%x) on PID:%d is already "
                        "related to "
                        "the CID:%d(0x%x) on PID:%d",
                        ivr->m_CallID, address(ivr), ivr->GetPeripheralID(), other->m_CallID, address(other),
                        other->GetPeripheralID());
                    LNQTraceMessage(
                        "Call::TransferIVRContext - !INFORM! - It is probably caused by a missing "
                        "CSTA_TRANSFERRED "
                        "event.");
                }
                // Target and call type are removed before Cleared runs, so the clearing finds
                // neither on this call.
                other->ClearTarget();
                other->m_CallTypeID = -1;
                other->Cleared(0);
            }
        }
        if (component != nullptr) {
            components.UnlinkCall(*component, *ivr);
            // A component without calls is deleted, except when it is also this call's own: the
            // branch below deletes that one, and doing it here as well would delete it twice.
            if (components.LinksNoCall(*component) && component != m_VRUComponent) {
                components.Delete(*component);
                component = nullptr;
            }
        }
        if (StdObjectBase* own = m_VRUComponent) {
            m_VRUComponent = nullptr;
            components.UnlinkCall(*own, *this);
            components.UnlinkCall(*own, *ivr);
            components.Delete(*own);
            if (own == component) component = nullptr;
        } else if (component != nullptr) {
            components.UnlinkCall(*component, *this);
            components.Delete(*component);
        }
    }
    // 4. The queue time.
    if (queueTime != 0 && queueTimeToTransfer && !(ivr == this && ClientType() == 52)) {
        m_QueueTime += ivr->m_QueueTime;
        // A call still in the queue has a current stretch that is not yet in its m_QueueTime. If
        // this call has 10, the IVR call 40, and the IVR call has been queued from 100 until now
        // at 130, the result is 10 + 40 + 30 = 80.
        if (ivr->m_State == CS_QUEUED) {
            const uint64_t now = call_env::Now();
            if (now > ivr->m_CurrentStateInitTime) m_QueueTime += now - ivr->m_CurrentStateInitTime;
        }
    }
    // 5. Who waits for whom.
    ivr->SetWLKCallIdentified();
    ivr->ClearAwaitingWLKCall();
    ClearAwaitingIVRXfer();
    if (defaultMatching && ivr->IsCallIDToBeReclassified()) {
        // The creation notice goes out before the data update, so clients learn of the call before
        // they get data for it. The reclassification mark then moves from the IVR call to this
        // one, which will take the new ID.
        GetCallCtiNotices().SendCallCreated(*this, 0);
        GetCallCtiNotices().SendCallDataUpdate(*this, 0, 0);
        ivr->ClearCallIDToBeReclassified();
        SetCallIDToBeReclassified();
    }
    // 6. The VXRT dialogue of the call manager's call, else that of the IVR call, is over.
    const int32_t dialogID = m_RoutingCrossRefID != -1 ? m_RoutingCrossRefID : ivr->m_RoutingCrossRefID;
    if (dialogID != -1) GetVXRTDialogues().DeleteDialogID(dialogID);
    // 7.
    if (traced)
        LNQTraceMessage(
            "Call::TransferIVRContext - !INFORM! - IVRCall:%d(0x%x) on PID:%d is AMALGAMATED with "
            "WLKCall:%d(0x%x) on "
            "PID:%d\n               TrunkGroupID:%d Trunk:%d CallTypeID:%d.",
            ivr->m_CallID, address(ivr), ivr->GetPeripheralID(), m_CallID, address(this), GetPeripheralID(),
            m_TrunkGroupID, GetTrunkNumber(), m_CallTypeID);
    // 8. The call data.
    if (copyMode == 1) {
        // What this call already has wins, and the IVR call fills in only missing values.
        if (m_CallerEnteredDigits == nullptr && ivr->m_CallerEnteredDigits != nullptr)
            SetCallerEnteredDigits(ivr->m_CallerEnteredDigits);
        if (m_DigitsDialed == nullptr && ivr->m_DigitsDialed != nullptr)
            SetDigitsDialed(ivr->m_DigitsDialed, 0);
        if (m_UserToUser == nullptr && ivr->m_UserToUser != nullptr) SetUserToUser(ivr->m_UserToUser);
        CopyCallData(ivr, 1, 0);
    }
    // If the IVR call's clearing was held back, it happens now, after the last read of its data.
    // Merging a call with itself must not clear it here.
    if (ivr != this && ivr->IsClearDelayed()) ivr->Cleared(0);
}

// Cuts the links without booking, unlinking or destroying anything: the entries stay on the list
// and the count stands. The controller pointer is set directly, so LinkConferenceControllerCall
// and its effects are bypassed.
void Call::ForgetConferenceLinks() {
    for (StdObjectBase* party = m_ConferenceList.first; party != nullptr;
         party = m_ConferenceList.Next(party))
        static_cast<ConferenceParty*>(party)->Detach();
    m_ConferenceControllerCall = nullptr;
}

// ---- lists of parties ----

void Call::AddConferencePartiesToArray(std::vector<ConferenceParty*>& parties) const {
    // Appends to what the array already contains. The pointers still belong to the list and become
    // invalid once their party is removed.
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at))
        parties.push_back(at);
}

// Replaces the content of the vector, in contrast to AddConferencePartiesToArray, and returns its
// new size. A call with several entries appears once for each of them.
int32_t Call::CollectConferencedIVRCalls(std::vector<Call*>& calls) const {
    calls.clear();
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
        Call* partyCall = at->GetCall();
        if (partyCall != nullptr && partyCall->IsConferencedWithIVR()) calls.push_back(partyCall);
    }
    return static_cast<int32_t>(calls.size());
}

// Drops the entry for one call quietly, with no conference time or agent counts, and returns
// whether there was one. ClearConferencedCallList uses it for the opposite side of a conference.
// The null test matters because a null call would otherwise match an entry without a call.
bool Call::RemoveConferencePartyOfCall(const Call* party) {
    ConferenceParty* entry = party != nullptr ? FindConferencePartyByCall(party) : nullptr;
    if (entry == nullptr) return false;
    m_ConferenceList.Unlink(entry);
    m_ConferencePartyCount = m_ConferenceList.count;
    m_CallContextFlags |= 0x80;
    DestroyObject(entry);
    return true;
}
