// A Call as its peripheral's call tables see it: the status flags that mirror the table the call is in,
// the keys and agents the finders compare, and the operations the bulk ends and sweeps invoke.

#include <cstdlib>
#include <cstring>

#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/calls/peripheral_call_filing.h"
#include "model/peripheral/peripheral.h"

namespace {

// Seconds of a 100 ns span (negative spans count 0).
int32_t WholeSeconds(uint64_t from, uint64_t to) {
    // An unset start stamp (0) and an end that isn't after the start both give 0; the test must
    // come before the unsigned subtraction, which would otherwise wrap to a huge span. The
    // division truncates, so 29,999,999 units count as 2 seconds.
    if (from == 0 || to <= from) return 0;
    return static_cast<int32_t>((to - from) / 10000000ULL);
}

}  // namespace

void Call::SetCallID(int32_t callID) {
    m_CallID = callID;
    // The hash index is worked out from the call's own fields, so it has to be refreshed after the
    // new id is stored and not before.
    CalculateHashIndex();
}

ConnectionKey Call::KeyOf(const ConnectionIDObj& connection) {
    ConnectionKey key;
    key.callID = connection.GetCallID();
    key.deviceID = connection.GetDeviceID();
    // The type is folded to two values: 1 stays 1 and everything else becomes 0. Connections with
    // types 0 and 5 therefore get equal keys when call id and device id agree.
    key.deviceIDType = connection.GetDeviceIDType() == 1 ? 1 : 0;
    return key;
}

// The four marks are tested independently, because a call can be in more than one list at a time.
// The flags decide which lists are visited, so a flag cleared beforehand leaves its entry behind.
// Without a peripheral there is nothing to leave.
void Call::UnfileFromPeripheral() {
    if (m_Peripheral == nullptr) return;
    PeripheralCallLists& lists = m_Peripheral->Calls();
    if (IsPeripheralActiveCall()) lists.HashOutActiveCallOf(*this);
    if (IsPendingClearedCall()) lists.HashOutPendingClearedCall(*this);
    if (IsPendingWrapupDataCall()) lists.HashOutPendingWrapupDataCall(*this);
    if (IsPendingRNAAbort()) lists.RemovePendingRNAAbortCall(*this);
}

void Call::SetPeripheralActiveCall(bool on) {
    if (on) {
        SetFlag(CallFlag::PeripheralActiveCall);
    } else {
        ClearPeripheralActiveCall();
    }
}

void Call::SetPendingClearedCall(bool on) {
    if (on) {
        SetFlag(CallFlag::PendingClearedCall);
    } else {
        ClearPendingClearedCall();
    }
}

void Call::SetPendingWrapupDataCall(bool on) {
    if (on) {
        SetFlag(CallFlag::PendingWrapupDataCall);
    } else {
        ClearPendingWrapupDataCall();
    }
}

void Call::SetTCDPendingRNAAbortInd(bool on) {
    if (on) {
        SetFlag(CallFlag::TCDPendingRNAAbortInd);
    } else {
        ClearTCDPendingRNAAbortInd();
    }
}

void Call::SetPendingRNAAbort(bool on) {
    if (on) {
        SetPendingRNAAbortCall();
    } else {
        ClearPendingRNAAbortCall();
    }
}

// Counts from the stamp that the state changes move, so it restarts when the state is left. A
// stamp of 0 or one ahead of the clock reads as 0 seconds.
int32_t Call::GetTimeInCurrentState() const {
    return WholeSeconds(m_CurrentStateInitTime, call_env::Now());
}

// Looks one step up: the controller's own CTI mark counts, but a controller of that controller
// isn't consulted.
bool Call::IsCTICallOrConferencedCTICall() const {
    if (IsCTICall()) return true;
    return m_ConferenceControllerCall != nullptr && m_ConferenceControllerCall->IsCTICall();
}

bool Call::IsStillAtAgent() const {
    return GetCallEnding().IsStillAtAgent(const_cast<Call&>(*this));
}

bool Call::HasAgentLineInState(int32_t state) const {
    // A side without an agent id is passed over even when its state matches, so a held outside
    // party doesn't count as a held agent line.
    for (const CallConnection* side : {&m_SourceConnection, &m_DestConnection, &m_AlertingConnection}) {
        if (side->GetAgentID() != nullptr && side->GetState() == state) return true;
    }
    return false;
}

// The conference list as the peripheral's tables search it.
bool Call::RemoveConferenceParty(PeripheralCall& party) {
    return RemoveConferencePartyOfCall(dynamic_cast<Call*>(&party));
}

// The key is turned into a CSTA record for the record-based search; the device type is set
// separately because the builder takes just the call id and device. Null means either that no
// party matched or that the matching party has no call.
PeripheralCall* Call::FindConferenceParty(const ConnectionKey& connection) const {
    CSTAConnectionRecord record;
    MakeConnectionIDRecord(&record, connection.callID, connection.deviceID.c_str());
    record.deviceIDType = connection.deviceIDType;
    ConferenceParty* party = FindConferenceParty(record);
    return party != nullptr ? party->GetCall() : nullptr;
}

// Kind 0 is any party; the call model names no other kind yet.
PeripheralCall* Call::FindConferencePartyOfKind(const ConnectionKey& connection, int32_t kind) const {
    return kind == 0 ? FindConferenceParty(connection) : nullptr;
}

// Appends to what the caller already has in the vector, without clearing it. Parties that have no
// call are skipped, so no null pointer is added.
void Call::AppendConferencePartyCalls(std::vector<PeripheralCall*>& out) const {
    std::vector<ConferenceParty*> parties;
    AddConferencePartiesToArray(parties);
    for (ConferenceParty* at : parties) {
        if (at->GetCall() != nullptr) out.push_back(at->GetCall());
    }
}

// A missing agent id or extension leaves the default of CallSideDetail in place. Text that doesn't
// start with a number converts to 0.
CallSideDetail Call::GetSideDetail(bool destination) const {
    const CallConnection& side = destination ? m_DestConnection : m_SourceConnection;
    CallSideDetail detail;
    if (side.GetAgentID() != nullptr)
        detail.agent = static_cast<int32_t>(std::strtol(side.GetAgentID(), nullptr, 10));
    // The base is given explicitly because strtol with base 0 would read a leading zero as octal:
    // "010" must give 10 and not 8, while "0x1F" gives 31.
    if (side.GetAgentExtension() != nullptr) {
        // Decimal; hexadecimal only with a 0x prefix.
        detail.extension =
            static_cast<int32_t>(std::strtol(side.GetAgentExtension(), nullptr,
                                             std::strncmp(side.GetAgentExtension(), "0x", 2) == 0 ? 16 : 10));
    }
    detail.skillGroup = side.GetSkillGroupPeripheralNumber();
    detail.lineHandle = side.GetLineHandle();
    detail.lineType = side.GetLineType();
    detail.connection = KeyOf(side);
    return detail;
}

// The digit test also refuses leading blanks and signs, which strtol would accept. Conversion
// stops at the first other character, so "5551234;x" gives 5551234. When the test fails, both the
// earlier DID and its origin mark stay as they were.
void Call::SetVRURouterDIDFromUUI() {
    // The user-to-user data carries the DID as its leading decimal digits.
    if (m_UserToUser == nullptr || m_UserToUser[0] < '0' || m_UserToUser[0] > '9') return;
    m_VRURouterDID = static_cast<int32_t>(std::strtol(m_UserToUser, nullptr, 10));
    m_VRURouterDIDFromUUI = 1;
}

void Call::EndCall(int32_t markFailed, int32_t sendCTIEvents) {
    GetCallEnding().EndCall(*this, markFailed, sendCTIEvents);
}

void Call::Cleared(int32_t flag) {
    GetCallEnding().Cleared(*this, flag);
}

void Call::ConnectionCleared(const ConnectionIDObj& cleared, Call* partyCall) {
    GetCallEnding().ClearConnection(*this, cleared, partyCall);
}

void Call::RNACallHandler(int32_t reason, int32_t cause) {
    GetCallEnding().RNACallHandler(*this, reason, cause);
}

void Call::ReportRONATCDCut() {
    GetCallEnding().ReportRONATCDCut(*this);
}

void Call::SendCTICallDataUpdateEvent(int32_t reason, int32_t force) {
    GetCallCtiNotices().SendCallDataUpdate(*this, reason, force);
}

void Call::SendCTICallDeactivatedEvent(int32_t reason) {
    GetCallCtiNotices().SendCallDeactivated(*this, reason);
}

void Call::SendCTICallReactivatedEvent(int32_t reason) {
    GetCallCtiNotices().SendCallReactivated(*this, reason);
}

void Call::SendCTIReclassfiedEvent(int32_t reason, int32_t newCallID, const char* newSource,
                                   int32_t newSourceType, const char* newDestination,
                                   int32_t newDestinationType) {
    GetCallCtiNotices().SendCallReclassified(*this, reason, newCallID, newSource, newSourceType,
                                             newDestination, newDestinationType);
}

// Unlike the other notices this one passes no call, since it concerns the given peripheral as a
// whole.
void Call::SendCTITerminateAllCalls(Peripheral* peripheral, int32_t kqClientType, int32_t dkm,
                                    int32_t trace) {
    GetCallCtiNotices().SendTerminateAllCalls(peripheral, kqClientType, dkm, trace);
}
