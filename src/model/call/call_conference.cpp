// The conference list of a call: adding, finding and removing party connections, with the conference
// time that a removal books and the end time of a conference that collapses to two parties.

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/call/call_environment.h"
#include "model/call/conference_party.h"
#include "model/peripheral/peripheral.h"

namespace {

const char* TypeText(int32_t type) {
    return type == 1 ? "Dynamic" : "Static";
}

bool SameDevice(const ConnectionIDObj& party, int32_t type, const char* deviceID) {
    return party.HasDeviceID() && party.GetDeviceIDType() == type &&
           std::strcmp(party.GetDeviceID(), deviceID) == 0;
}

}  // namespace

ConferenceParty* Call::FirstConferenceParty() const {
    return static_cast<ConferenceParty*>(m_ConferenceList.first);
}

ConferenceParty* Call::NextConferenceParty(const ConferenceParty* party) const {
    return static_cast<ConferenceParty*>(m_ConferenceList.Next(party));
}

ConferenceParty* Call::FindConferenceParty(const CSTAConnectionRecord& connection) const {
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
        if (SameDevice(*at, connection.deviceIDType, connection.deviceID)) return at;
    }
    return nullptr;
}

ConferenceParty* Call::FindConferencePartyByCall(const Call* party) const {
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
        if (at->GetCall() == party) return at;
    }
    return nullptr;
}

ConferenceParty* Call::AddConferenceParty(const CSTAConnectionRecord& connection, Call* party,
                                          int32_t createDummy) {
    CSTAConnectionRecord used = connection;
    if (connection.callID == -1) {
        if (party == nullptr) {
            LNQTraceMessage(
                "AddConferencedCall - Requested connection (CallID=%d DeviceID=%s DevTyp=%s) invalid CallID.",
                connection.callID, connection.deviceID, TypeText(connection.deviceIDType));
            return nullptr;
        }
        MakeConnectionIDRecord(&used, party->GetCallID(), kBlindConnection);
    }
    if (FindConferenceParty(used) != nullptr) {
        LNQTraceMessage(
            "AddConferencedCall - Requested connection (CallID=%d DeviceID=%s DevTyp=%s) already conferenced "
            "with call.",
            used.callID, used.deviceID, TypeText(used.deviceIDType));
        return nullptr;
    }
    if (createDummy != 0) {
        LNQTraceMessage("AddConferencedCall - dummy party calls are not supported (CallID=%d)", used.callID);
        return nullptr;
    }
    uint64_t joinTime = call_env::Now();
    if (IsConferenceControllerCall()) {
        if (party != nullptr) {
            if (m_Peripheral != nullptr && party->IsPeripheralActiveCall())
                m_Peripheral->Calls().RemoveActiveCall(party);
            party->LinkConferenceControllerCall(this);
            party->m_CTITerminationHint = 1;
        }
    } else if (ConferenceParty* first = FirstConferenceParty()) {
        joinTime = first->GetConferenceInitTime();
    }
    if (party != nullptr) party->m_conferenceStartDateTimeUTC = joinTime;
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

void Call::RemoveConferencedCall(const ConnectionIDObj& connection) {
    if (m_ConferenceControllerCall != nullptr) {
        m_ConferenceControllerCall->RemoveConferencedCall(connection);
        LinkConferenceControllerCall(nullptr);
        return;
    }
    const int32_t peripheralID = GetPeripheralID();
    ConferenceParty* removed = nullptr;
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr; at = NextConferenceParty(at)) {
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
    m_ConferenceList.Unlink(removed);
    m_ConferencePartyCount = m_ConferenceList.count;
    m_CallContextFlags |= 0x80;
    const uint64_t now = call_env::Now();
    const uint64_t joined = removed->GetConferenceInitTime();
    const uint64_t duration = now > joined ? now - joined : 0;
    Call* call = removed->GetCall();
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
    // Other parties of the same call go with it; sources on the removed device are forgotten.
    for (ConferenceParty* at = FirstConferenceParty(); at != nullptr;) {
        ConferenceParty* next = NextConferenceParty(at);
        if (at->GetSrcDeviceID() != nullptr && connection.HasDeviceID() &&
            std::strcmp(at->GetSrcDeviceID(), connection.GetDeviceID()) == 0)
            at->ClearSrcConnection(1);
        if (call != nullptr && at->GetCall() == call) {
            m_ConferenceList.Unlink(at);
            DestroyObject(at);
        }
        at = next;
    }
    m_ConferencePartyCount = m_ConferenceList.count;
    const bool stamp = m_ConferenceList.count <= 2 && call != nullptr && !call->IsDummyConferencePartyCall();
    DestroyObject(removed);  // releases the call's party reference and its controller link
    if (stamp) call->m_conferenceEndDateTimeUTC = now;
    LinkConferenceControllerCall(nullptr);
}

void Call::MoveConferenceList(Call* from, const Call* excluded) {
    if (from == nullptr || from == this || !from->IsConferenceControllerCall() ||
        !IsConferenceControllerCall())
        return;
    const bool traced = call_env::TraceMaskBit(0x40);
    while (StdObjectBase* head = from->m_ConferenceList.RemoveHead()) {
        auto* party = static_cast<ConferenceParty*>(head);
        from->m_ConferencePartyCount = from->m_ConferenceList.count;
        Call* call = party->GetCall();
        if (call != nullptr) call->LinkConferenceControllerCall(nullptr);
        CSTAConnectionRecord record;
        party->GetConnectionID(&record);
        if (FindConferenceParty(record) != nullptr) {
            if (traced)
                LNQTraceMessage(
                    "Call::MoveConferenceList - Conference party (call=%ld Device=%s DevType=%s) IGNORED to "
                    "call=%ld(0x%x) (numParties=%d).",
                    static_cast<long>(record.callID), record.deviceID, TypeText(record.deviceIDType),
                    static_cast<long>(m_CallID), static_cast<uint32_t>(m_CallID), m_ConferenceList.count);
            DestroyObject(party);
        } else if (call != excluded) {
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

int32_t Call::RemoveAllConferencedCall() {
    if (!IsConferenceControllerCall()) return 0;
    std::vector<Call*> calls;
    while (ConferenceParty* head = FirstConferenceParty()) {
        Call* call = head->GetCall();
        if (call != nullptr) calls.push_back(call);
        QVOTraceMessage(
            FAIL_CALL,
            "Call::RemoveAllConferencedCall - ConfCtrlr %d has lingering party(CallID=%d DeviceID=%s "
            "DevType=%s).",
            m_CallID, head->GetCallID(), head->GetDeviceID(), TypeText(head->GetDeviceIDType()));
        RemoveConferencedCall(*head);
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
        if (call->IsCTICall()) cti = 1;
        call->ClearFlag(CallFlag::ActiveCTICall);
        call->Cleared(0);
    }
    return cti;
}

void Call::AssignNewCallID(int32_t callID, int32_t agentFlag) {
    (void)agentFlag;
    if (m_Peripheral != nullptr && IsPeripheralActiveCall()) {
        PeripheralCallLists& lists = m_Peripheral->Calls();
        lists.RemoveActiveCall(this);
        SetCallID(callID);
        lists.AddActiveCall(this);
    } else {
        SetCallID(callID);
    }
    CSTAConnectionRecord record;
    m_SourceConnection.GetConnectionID(&record);
    record.callID = callID;
    m_SourceConnection.ConnectionIDObj::SetConnectionID(&record);
    if (m_DestConnection.GetCallID() != -1) {
        m_DestConnection.GetConnectionID(&record);
        record.callID = callID;
        m_DestConnection.ConnectionIDObj::SetConnectionID(&record);
    }
}

void Call::ReclassifyCallIDForConference(int32_t callID) {
    if (callID == -1) {
        LNQTraceMessage("Call::ReclassifyCallIDForConference - callID=-1 is NOT allowed\n");
        return;
    }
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
            orphans.push_back(at);
            continue;
        }
        if (party != this && party->GetCallID() != callID) party->AssignNewCallID(callID, 1);
        CSTAConnectionRecord record;
        at->GetConnectionID(&record);
        record.callID = callID;
        at->SetConnectionID(&record);
    }
    for (ConferenceParty* orphan : orphans) {
        m_ConferenceList.Unlink(orphan);
        DestroyObject(orphan);
    }
    m_ConferencePartyCount = m_ConferenceList.count;
}
