/*
 * Applies connection-cleared and call-cleared events to the calls they name. Events without a
 * peripheral and those of client types 30, 51, 52 and 54 go to the common handlers. For the others
 * the call is looked up, the event is relayed to the CTI clients where that is due, private data
 * is copied to the call, and the client type decides whether one party is released, a connection
 * cleared or the whole call ended. The relay comes before the clearing because its cause is worked
 * out from the call's state and stored cause, which the clearing changes. Data for the call is
 * likewise written before the call is cleared.
 */
#include "flavour/tdm/clearing/tdm_cleared_events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_cleared.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_handler_support.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "flavour/tdm/clearing/tdm_call_clearing.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "statistics/kq_statistics/router_call_keys.h"

using csta_handlers::CTIServersConfigured;

namespace {

constexpr uint16_t kConnectionClearedType = 56;
constexpr uint16_t kCallClearedType = 54;
constexpr int32_t kKeptCause = 1034;
constexpr int32_t kCauseLimit = 1067;
constexpr int32_t kCauseIntercept = 49;
constexpr int32_t kSupervisorInterceptCode = 24;
constexpr int32_t kCTIPortDeviceType = 73;
constexpr int32_t kRedirectedCause = 1015;
constexpr int32_t DBCD_PICK = 44;
constexpr int32_t DBCD_PULL = 45;

const char* ConnectionTypeText(int32_t type) {
    return type == 1 ? "Dynamic" : "Static";
}

void CTIUpdate(Call& call) {
    if (CTIServersConfigured()) GetCtiCallEvents().SendCallDataUpdate(call, 0, 0);
}

// Compare gives 0 for a match, as strcmp does, hence the test against 0 here and in IsSource.
bool IsDestination(const Call& call, const CSTAConnectionRecord& connection) {
    return call.GetDestinationConnection().Compare(&connection) == 0;
}

bool IsSource(const Call& call, const CSTAConnectionRecord& connection) {
    return call.GetSourceConnection().Compare(&connection) == 0;
}

// The event relayed to the CTI clients with the call's remapped cause and `count` values (out of line:
// most processes have no CTI servers, and the caller asks that inline).
[[gnu::noinline]] void RelayToServers(const CstaEventContext& event, uint16_t type, const Call* call,
                                      int32_t count, const int32_t* values) {
    const size_t at = CauseOffset(*FindBodyLayout(type));
    const int32_t cause = ReadBodyInt32(*event.image, at);
    const int32_t relayed = TdmCTICause(cause, call);
    // An unchanged cause lets the event's own image go out without a copy.
    if (relayed == cause) {
        SendCTICSTAMessage(&event.connection, count, values, *event.image, call, nullptr, nullptr);
        return;
    }
    // The new cause goes into a copy because the event's image is still needed with the switch's
    // cause: ProcessTdmCallClearedEvent reads the cause from it again after the relay.
    auto copy = std::make_unique<CSTAImage>(*event.image);
    WriteBodyInt32(*copy, at, relayed);
    SendCTICSTAMessage(&event.connection, count, values, *copy, call, nullptr, nullptr);
}

inline void Relay(const CstaEventContext& event, uint16_t type, const Call* call, int32_t count,
                  const int32_t* values) {
    if (CTIServersConfigured()) RelayToServers(event, type, call, count, values);
}

// A variable's text up to its first NUL, cut to the 40 characters a call variable holds.
void CopyVariable(char (&to)[41], const std::string& text) {
    const char* from = text.c_str();
    size_t n = 0;
    while (n < sizeof to - 1 && from[n] != '\0') {
        to[n] = from[n];
        ++n;
    }
    to[n] = '\0';
}

// The record's variables, when it carries them, go to the call (`source` and `ignoreEmpty` as
// Call::SetPeripheralVariables takes them).
void SetRecordVariables(Call& call, const AcdWorkingValues& values, int32_t source, int32_t ignoreEmpty) {
    if (!values.variablesPresent) return;
    // Empty texts change no variable of the call, unless CTI (source 3) writes them without ignoring
    // empty ones: most records carry none.
    size_t lengths = 0;  // any bit set: some variable has a text
#pragma GCC unroll 10
    for (const std::string& variable : values.variables) lengths |= variable.size();
    if (lengths == 0 && (ignoreEmpty != 0 || source != 3)) return;
    Call::PeripheralVariables variables = {};
    // Bounded by both the record's count and the ten slots of a call; slots that the record
    // doesn't fill stay empty through the initialiser.
    for (size_t i = 0; i < values.variables.size() && i < 10; ++i)
        CopyVariable(variables[i], values.variables[i]);
    call.SetPeripheralVariables(&variables, source, ignoreEmpty);
}

// The record's expanded call context replaces the call's (set, not merged), with its payload id.
void SetRecordECC(Call& call, const AcdWorkingValues& values) {
    // A size of 0 or less is passed as 0 with a null pointer, so a record without context empties
    // the call's context and its data pointer is not used.
    call.SetECCBindata(values.eccSize > 0 ? values.eccSize : 0,
                       values.eccSize > 0 ? values.eccData : nullptr);
    call.SetECCPayloadID(values.eccPayloadID);
}

// The variables, user-to-user data and expanded call context of an ATT record go to the call.
void ApplyATTData(Call& call, const AcdWorkingValues& values, bool userToUser) {
    // The call-cleared path passes false for `userToUser`, so only a cleared connection can change
    // this data, and it needs both a header and a text.
    if (userToUser && values.userToUserHeader != 0 && !values.userToUser.empty())
        call.SetUserToUser(values.userToUser.c_str());
    SetRecordVariables(call, values, 0, 1);
    // Merged, not set: a record without context leaves the call's own alone, unlike SetRecordECC,
    // which would empty it.
    if (values.eccSize > 0 && values.eccData != nullptr) {
        const std::vector<uint8_t> image(values.eccData, values.eccData + values.eccSize);
        call.MergeECCImage(image, "CSTAConnectionClearedEvent");
    }
}

// The agent of an extension lets the call go from its lines.
void ReleaseAgentLine(Call& call, const char* agentID) {
    // A connection without an agent gives a null or empty id, and then there is no line to
    // release.
    if (agentID == nullptr || agentID[0] == '\0' || call.GetPeripheral() == nullptr) return;
    GetTerminationAgents().RemoveCallFromLines(*call.GetPeripheral(), agentID, call);
}

void ReleaseDestination(Call& call, const CSTAConnectionRecord& connection, int32_t cause, int32_t state) {
    if (cause == 10 && (call.GetState() == CS_ALERTING || call.GetState() == CS_CONNECT))
        call.SetCallStateNow(CS_NULL);
    // The agent id is read from the destination, so the agent's line has to be released before the
    // destination is cleared. A blind destination stays as it is, and the call state is derived
    // last, when the ends are final.
    ReleaseAgentLine(call, call.GetDestinationAgentID());
    if (!IsBlindConnection(call.GetDestinationConnection())) call.ClearDestinationConnection();
    TdmSetCallStateFromConnectionState(connection, call, state);
}

void ReleaseSource(Call& call) {
    // The agent goes first for the same reason: its id is read from the source, which is
    // overwritten below.
    ReleaseAgentLine(call, call.GetSourceAgentID());
    CSTAConnectionRecord blind;
    // The call keeps its call id with a blind device in the source. TdmConnectionClearedEvent
    // builds the same kind of record to look for a call that it can't find by the event's own
    // connection.
    MakeConnectionIDRecord(&blind, call.GetCallID(), kBlindConnection);
    call.SetSourceConnection(&blind, nullptr, -1, -1, LT_UNKNOWN, 0, call.GetState(), 0);
}

// On a generic peripheral of client type 49 or 50 a releasing station (not "-1") that is the agent the
// call rang at ends that ring with its own record instead of leaving the source.
bool RingNoAnswerLegCleared(Call& call, int32_t client, const CSTAExtendedDevice& releasing) {
    // All conditions must hold: client type 49 or 50, device type 0, an id that is neither empty
    // nor "-1", and the same extension as the alerting connection. A call without an alerting
    // agent gives null and so is no ring that ended.
    if (client != 49 && client != 50) return false;
    if (releasing.deviceIDType != 0 || releasing.deviceID[0] == '\0' ||
        std::strcmp(releasing.deviceID, "-1") == 0)
        return false;
    const char* alerting = call.GetAlertingConnection().GetAgentExtension();
    return alerting != nullptr && std::strcmp(alerting, releasing.deviceID) == 0;
}

// One party of the call leaves while the call goes on.
void SinglePartyClear(Call& call, const CSTAConnectionRecord& connection, int32_t cause, int32_t state,
                      int32_t client, const CSTAExtendedDevice& releasing) {
    // The call goes on, so it is marked active for CTI again and the clients get its data before
    // an end is released.
    call.SetActiveCTICall();
    CTIUpdate(call);
    // The destination is tested first, so a connection that matches both ends releases just that
    // one; one that matches neither changes no end.
    if (IsDestination(call, connection)) {
        ReleaseDestination(call, connection, cause, state);
    } else if (IsSource(call, connection)) {
        // The ring's record is written and the source stays, because the caller is still there
        // when the station stops ringing.
        if (RingNoAnswerLegCleared(call, client, releasing))
            call.ReportRONATCDCut();
        else
            ReleaseSource(call);
    }
}

// The connection leaves the call with `stored` as the call's cause; a supervisor's intercept (event cause
// 49) is first counted on the conference.
void ClearTheConnection(Call& call, const CSTAConnectionRecord& connection, int32_t stored, int32_t cause) {
    // The count looks up the party by this connection in the controller's list, and the clear
    // below takes it off that list, so the order can't be turned round.
    if (cause == kCauseIntercept) {
        if (Call* controller = call.GetConferenceControllerCall())
            CountConferenceOnAgentSkillGroups(*controller, kSupervisorInterceptCode, connection);
    }
    // Stored before the clear, since the call may have ended when ConnectionCleared returns.
    TdmStoreClearingCause(call, stored);
    const ConnectionIDRef dropped(connection);
    call.ConnectionCleared(dropped, nullptr);
}

// The trunk number a device of a private-data record names (-1: none).
int32_t TrunkOfDevice(const AcdConnection& device, int32_t status) {
    CSTAExtendedDevice extended;
    // The snprintf cuts a device id that is longer than the fixed field and still ends it with a
    // NUL.
    std::snprintf(extended.deviceID, sizeof extended.deviceID, "%s", device.deviceID.c_str());
    extended.deviceIDType = device.devIDType;
    extended.deviceIDStatus = status;
    return CSTATrunkNumberFromDevice(extended);
}

// An Aspect clear that names a trunk the call does not use is not this call's clear → whether it is
// ignored (traced).
bool AspectClearIgnored(const Call& call, const AcdWorkingValues& values) {
    const int32_t trunk = TrunkOfDevice(values.callingDevice, values.callingDeviceStatus);
    // A record that names no trunk can't contradict the call, so the clear goes ahead.
    if (trunk == -1) return false;
    const int32_t outbound = call.GetOutboundTrunkNumber();
    // Without a trunk of its own the call ignores the clear only if it is internal and the named
    // trunk is not its outbound one. With outbound 12, a record naming 12 clears the call and one
    // naming 15 does not.
    if (call.GetTrunk() == nullptr) {
        if (!call.IsInternalCallStatus() || trunk == outbound) return false;
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage(
                "CSTACallClearedEvent - Clear requested on INTERNAL call %d specified a trunk device (%d).",
                call.GetCallID(), trunk);
        return true;
    }
    const int32_t own = call.GetTrunkNumber();
    // With own trunk 7 and outbound trunk 12, a record naming 7 or 12 clears the call and one
    // naming 15 is ignored.
    if (trunk == own || trunk == outbound) return false;
    if (call_env::TraceMaskBit(0x40))
        LNQTraceMessage(
            "CSTACallClearedEvent - Clear requested on EXTERNAL call %d specified a different originating "
            "trunk "
            "device (%d, %d).",
            call.GetCallID(), trunk, own);
    return true;
}

// The media-routing record's values that every call a call-cleared event clears takes.
void ApplyMRClearedValues(Call& call, const TdmCstaEvent& tdm) {
    // The values are present only in a record of client type 47 that was read. The caller applies
    // them before ProcessTdmCallClearedEvent, which ends such a call.
    if (tdm.clientType != 47 || !tdm.privateDataRead) return;
    const AcdWorkingValues& values = tdm.values;
    call.SetCalledPartyDisposition(values.hzxDisposition);
    call.SetApplicationDisposition(values.applicationDisposition);
    call.SetTaskAgentSkillTargetID(values.taskAgentSkillTargetID);
    call.SetECCPayloadID(values.eccPayloadID);
    SetPeripheralCallTypeForTask(call, values.pickOrPull);
}

// The media-routing record's variables, expanded call context (set, not merged) and router call key.
void ApplyMRClearedData(Call& call, const AcdWorkingValues& values) {
    SetRecordVariables(call, values, 0, 1);
    SetRecordECC(call, values);
    // The router call key goes to the control block and not to the call; without a block it is
    // left out and the rest still applies.
    if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
        router_call_keys::Add(*block, values.routerCallKeyDay, values.routerCallID,
                              values.routerCallKeySequence, call_env::KQClientType(), call_env::Now());
    if (call_env::DisplayCSTACallEventMsg())
        LNQTraceMessage(
            "MRPrivate: RCKey=(%d-%d) RCKSeq=%d HZXDisposition=%d ApplicationDisposition=%d eccDataSize=%d "
            "TaskAgentSkillTargetID=%d",
            values.routerCallKeyDay, values.routerCallID, values.routerCallKeySequence, values.hzxDisposition,
            values.applicationDisposition, values.eccSize, values.taskAgentSkillTargetID);
}

// The VRU's final call data of a call-cleared event (the fixed TDM record): the router call key with its
// sequence number, the call type, the called number as the digits dialed, the peripheral call type (when
// not 0), the variables and the expanded call context (set, not merged) with its payload id.
void ApplyVRUClearedData(Call& call, const AcdWorkingValues& values) {
    const RouterCallKey key{values.plqCallIDDate, values.plqCallIDID};
    // A sequence number of -1 means that the record has none, so the call's own is passed back in
    // with the new day and id. The fields below follow the same idea: -1, an empty text or 0
    // leaves the call's value alone.
    call.SetRouterCallKey(
        key, values.plqCallIDSeq != -1 ? values.plqCallIDSeq : call.GetRouterCallKeySequenceNumber());
    if (values.callTypeID != -1) call.SetCallTypeID(values.callTypeID);
    if (!values.jvnCalledPartyNumber.empty()) call.SetDigitsDialed(values.jvnCalledPartyNumber.c_str(), 0);
    if (values.peripheralCallType != 0) call.SetPeripheralCallType(values.peripheralCallType);
    // One text in the record is enough for all slots to be handed over, empty ones included,
    // because `ignoreEmpty` is 0; a record with nothing but empty texts is dropped in
    // SetRecordVariables.
    SetRecordVariables(call, values, 1, 0);
    SetRecordECC(call, values);
    if (!call_env::DisplayCSTACallEventMsg()) return;
    std::string line(512, '\0');
    const int used = std::snprintf(
        line.data(), line.size(),
        "VRUPrivateCallClearedData_t: PLQCallID_Date=%lu PLQCallID_ID=%lu PLQCallID_Seq#:%d CallTypeID=%d "
        "JVNCalledParty#=%s ECCSize=%d PeripheralCallType=%d",
        static_cast<unsigned long>(static_cast<uint32_t>(values.plqCallIDDate)),
        static_cast<unsigned long>(static_cast<uint32_t>(values.plqCallIDID)), values.plqCallIDSeq,
        values.callTypeID, values.jvnCalledPartyNumber.c_str(), values.eccSize, values.peripheralCallType);
    // The snprintf returns the length it wanted, which can be more than the buffer holds: 600 is
    // cut to 511, and a negative result gives an empty line. The variables are appended after
    // this, so the 512 characters don't limit them.
    line.resize(used > 0 ? std::min(static_cast<size_t>(used), line.size() - 1) : 0);
    if (call_env::TracePeriphVars() && values.variablesPresent) {
        for (size_t i = 0; i < values.variables.size(); ++i)
            line += " PV" + std::to_string(i + 1) + "=" + values.variables[i].c_str();
    }
    LNQTraceMessage("%s", line.c_str());
}

// The call is no longer assigned to its target: its route and service count it as terminated otherwise.
void ClearAgentAssignment(Call& call) {
    call.UnlinkAsTerminatedOther(call.PeekServicePeripheralNumber());
}

// The destination connection moves whole (device, state, agent, skill group and line) into the source;
// the destination is left empty, so the clear that follows finds the agent's line through the source.
void MakeDestinationTheSource(Call& call) {
    CallConnection& source = call.GetSourceConnection();
    const CallConnection& destination = call.GetDestinationConnection();
    // An empty destination must not wipe the source, so nothing moves when it has neither a call
    // id nor an agent.
    if (destination.GetCallID() == -1 && destination.GetAgentID() == nullptr) return;
    // Each part is read from the destination before it is cleared at the end; clearing it sooner
    // would move empty values.
    source.CopyConnectionID(destination);
    source.SetState(destination.GetState());
    source.SetAgentData(destination.GetAgentID(), destination.GetAgentExtension(),
                        destination.GetSkillGroupPeripheralNumber(), destination.GetLineHandle(),
                        destination.GetLineType(), 0);
    call.ClearDestinationConnection();
}

}  // namespace

int32_t TdmCTICause(int32_t cause, const Call* call) {
    // Without a call there is nothing to remap by. With one, the result depends on the cause
    // stored in it, so this has to run before TdmStoreClearingCause changes that.
    if (call == nullptr) return cause;
    return CSTACTIEventCause(cause, call->GetEventCause(), call->GetRNAReasonCodeReceived(),
                             call->GetState());
}

int32_t TdmReverseCTICause(int32_t cause) {
    // 54 becomes 1058 and 58 becomes 1062; values outside this range pass unchanged.
    return cause >= 54 && cause <= 58 ? cause - 54 + 1058 : cause;
}

void TdmStoreClearingCause(Call& call, int32_t cause) {
    // A stored 1034 stays for good as far as this method goes: no later clear overwrites it.
    if (call.GetEventCause() == kKeptCause) return;
    // Cause 5 is stored as 1026 and also marks the call as bad.
    if (cause == 5) {
        call.SetEventCause(1026);
        call.SetBadCallTag();
        return;
    }
    // 1066 is stored as it is, while 1067 and above become -1.
    call.SetEventCause(cause >= kCauseLimit ? -1 : cause);
}

void TdmConnectionClearedEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr) {
        common.Handle(event);
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    const int32_t client = tdm.clientType;
    // The call manager's peripherals keep the common handling whole.
    if (client == 30 || client == 51 || client == 52 || client == 54) {
        common.Handle(event);
        return;
    }
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kConnectionClearedType);
    // State and cause are read from the image by the offsets of this event's layout, before
    // anything can change the call.
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const int32_t cause = ReadBodyInt32(*event.image, CauseOffset(layout));
    // The releasing device is read whole only where more than its type is needed.
    const uint8_t* releasingRecord = event.image->Fixed() + PartOffset(layout, 1);
    const int32_t releasingType = ReadBodyInt32(*event.image, PartOffset(layout, 1) + kDeviceIDFieldSize);
    const CSTAConnectionRecord& connection = event.connection;
    // A call manager's CTI port lets its call go (the process's client type asked only for such a port).
    if (releasingType == kCTIPortDeviceType) {
        const int32_t kq = call_env::KQClientType();
        if (kq == 51 || kq == 52)
            GetIVRCallPorts().ConnectionClearedAtCTIPort(peripheral,
                                                         ReadExtendedDevice(releasingRecord).deviceID);
    }
    Call* call = event.call;
    // Sent as the one value of the relayed event: 1 when the call goes on without this connection,
    // -1 when no call has this call id, else 0. For a call that was found it also decides below
    // whether the CTI call is retained.
    int32_t flag = 0;
    bool networkHandled = false;
    if (call == nullptr) {
        // The exact connection matched no call, but another connection of the same call id may
        // still be alive; the clients are told this by 1 and not -1.
        flag = CSTAGetCallByCallID(peripheral, connection.callID) != nullptr ? 1 : -1;
    } else if (call->HasConferenceControllerCall() || call->IsConferenceControllerCall()) {
        flag = 1;
    } else if ((cause == 20 || cause == 21 || cause == 24 || cause == 30) &&
               (client == 30 || client == 51 || client == 52 || client == 54)) {
        flag = 1;
    } else if (cause == 28) {
        // Cause 28 takes one party out of a call that goes on; the client types that know it
        // answer it with SinglePartyClear.
        flag = 1;
    } else if (cause == 52) {
        // The network consultation call outlives this one, so it keeps the id of the call that
        // goes and a mark that this call has cleared. The flag stays 0.
        Call* consult = call->GetConsultationCall();
        if (consult != nullptr && consult->IsNetworkConsult()) {
            consult->SaveOldCallID(call->GetCallID());
            consult->SetCOCCleared(1);
        }
    } else {
        // A nonzero result means that the network transfer has taken over the clear: the event is
        // then not relayed and the call's CTI marks stay untouched, though the clearing by client
        // type still runs.
        networkHandled = CSTANetworkTransferCallCleared(peripheral, *call) != 0;
    }
    if (!networkHandled) Relay(event, kConnectionClearedType, call, 1, &flag);
    if (call == nullptr) {
        if ((client == 12 || client == 30 || client == 51 || client == 52 || client == 54) &&
            (cause == 28 || cause == 1015)) {
            // A call whose source was released earlier holds a blind connection, so it is searched
            // by call id with that device. If it rings at the releasing device, the event is the
            // end of that ring and is answered with the ring's record alone.
            CSTAConnectionRecord blind;
            MakeConnectionIDRecord(&blind, connection.callID, kBlindConnection);
            Call* blindCall = CSTAFindCallByConnection(peripheral, kConnectionClearedType, blind, -1);
            const char* alerting =
                blindCall != nullptr ? blindCall->GetAlertingConnection().GetAgentExtension() : nullptr;
            if (alerting != nullptr &&
                std::strcmp(alerting, ReadExtendedDevice(releasingRecord).deviceID) == 0) {
                blindCall->ReportRONATCDCut();
                return;
            }
        }
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage(
                "CSTAConnectionClearedEvent - Call not found for specified connection (CallID=%d, Device=%s "
                "DevType=%s) on Peripheral %d.",
                connection.callID, connection.deviceID, ConnectionTypeText(connection.deviceIDType),
                peripheral.GetPeripheralID());
        return;
    }
    if (!networkHandled) {
        // Must follow the relay: clearing the active mark first would change the call before the
        // clients have heard of the event.
        if (flag == 1)
            call->SetRetainCTICall(1);
        else
            call->ClearActiveCTICall();
    }
    switch (client) {
        case 1:
        case 12:
            if (tdm.privateDataRead) ApplyATTData(*call, tdm.values, true);
            // Tested before state 6, so a single party's leaving does not end the call even when
            // the state says failed.
            if (cause == 28) {
                SinglePartyClear(*call, connection, cause, state, client,
                                 ReadExtendedDevice(releasingRecord));
                return;
            }
            CTIUpdate(*call);
            // State 6 is a failed connection and ends the whole call, marked as failed, instead of
            // clearing one connection. The record's data is on the call by then and the clients
            // have been updated.
            if (state == 6) {
                call->EndCall(1, 1);
                return;
            }
            ClearTheConnection(*call, connection, cause, cause);
            return;
        case 5:
        case 11:
        case 18:
        case 19:
        case 27:
        case 28:
        case 29:
        case 32:
            if (state == 6) {
                call->EndCall(1, 1);
                return;
            }
            ClearTheConnection(*call, connection, cause, cause);
            return;
        case 26:
        case 49:
        case 50: {
            if (cause == 28) {
                SinglePartyClear(*call, connection, cause, state, client,
                                 ReadExtendedDevice(releasingRecord));
                return;
            }
            if (state == 6) {
                call->EndCall(1, 1);
                return;
            }
            // The stored cause is worked out while the call still has its old one: a remapped 55
            // is stored as 1059. The raw cause goes along separately, because the intercept test
            // needs the switch's own 49.
            ClearTheConnection(*call, connection, TdmReverseCTICause(TdmCTICause(cause, call)), cause);
            return;
        }
        case 47:
        case 48:
            // Such a connection's clear reaches the CTI clients and the call's CTI marks, but the
            // call itself is left as it is.
            return;
        default:
            QVOTraceMessage(FAIL_CSTA, "CSTAConnectionClearedEvent - Invalid ClientType %d specified",
                            client);
            return;
    }
}

int32_t ProcessTdmCallClearedEvent(Call& call, TdmCstaEvent& tdm) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return 0;
    CstaEventContext& event = *tdm.context;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kCallClearedType);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const int32_t cause = ReadBodyInt32(*event.image, CauseOffset(layout));
    // Taken from the call's own peripheral, not from the event's record.
    const int32_t client = peripheral->GetClientType();
    switch (client) {
        case 1:
        case 12:
            // User-to-user data is left out here, in contrast to a cleared connection.
            if (tdm.privateDataRead) ApplyATTData(call, tdm.values, false);
            CTIUpdate(call);
            break;
        case 5:
        case 11:
        case 18:
        case 19:
        case 26:
        case 27:
        case 28:
        case 29:
        case 32:
        case 49:
        case 50:
            break;
        case 4:
            if (tdm.privateDataRead) {
                // Leaves before any data is copied, so a clear meant for another trunk changes
                // nothing on this call; 0 tells the caller that the call was not cleared.
                if (AspectClearIgnored(call, tdm.values)) return 0;
                if (call_env::DisplayCSTACallEventMsg())
                    LNQTraceMessage("AspectPrivate: CallingDevice=(DeviceID=%s DevIDType=%d DevIDStatus=%d)",
                                    tdm.values.callingDevice.deviceID.c_str(),
                                    tdm.values.callingDevice.devIDType, tdm.values.callingDeviceStatus);
                ApplyATTData(call, tdm.values, false);
            }
            CTIUpdate(call);
            break;
        case 13:
            // The VRU's record is the fixed TDM one; the clearing then takes the common VRU steps with the
            // TDM rule for the stored cause.
            if (tdm.privateDataRead) ApplyVRUClearedData(call, tdm.values);
            CTIUpdate(call);
            ProcessVRUCallClearing(call, state, cause, &TdmStoreClearingCause);
            return 1;
        case 47:
            if (tdm.privateDataRead) ApplyMRClearedData(call, tdm.values);
            // A media-routing clear ends here: its state is not examined and its cause is not
            // stored.
            call.Cleared(0);
            return 1;
        case 48:
            return 1;
        default:
            // The call manager's forms keep the common handling.
            ProcessCSTACallClearedEvent(event.connection, call, *event.image, event.area2);
            return 1;
    }
    // A failed call ends at once, so neither the assignment rules nor the stored cause below apply
    // to it.
    if (state == 6) {
        call.EndCall(1, 1);
        return 1;
    }
    int32_t stored = cause;
    switch (client) {
        case 5:
        case 29:
            // NT: a call the switch took from its agent is no agent's call; a redirected call leaves its
            // route and service, and the party it was redirected from becomes its source.
            if (cause == 1009 || cause == 1010 || cause == 1022) {
                ClearAgentAssignment(call);
            } else if (cause == kRedirectedCause) {
                // The target is dropped before the ends move. The redirected party then sits in
                // the source, where Cleared finds it.
                call.ClearTarget();
                MakeDestinationTheSource(call);
            }
            break;
        case 18:
            if (cause == kRedirectedCause || cause == 15) {
                // Causes 15 and 1015 are treated alike, and both are stored as 1015, so later
                // readers of the stored cause see one value for a redirected call.
                call.ClearTarget();
                ClearAgentAssignment(call);
                stored = kRedirectedCause;
            }
            break;
        case 19:
        case 26:
        case 27:
        case 28:
        case 32:
        case 49:
        case 50:
            if (cause == 1031 || cause == 1032) ClearAgentAssignment(call);
            // For client type 50 alone the cause is shifted, so 56 is stored as 1060, which is
            // below the limit of 1067 and survives TdmStoreClearingCause.
            if (client == 50 && cause >= 54 && cause <= 58) stored = TdmReverseCTICause(cause);
            break;
        default:
            break;
    }
    // The cause has to be on the call before Cleared runs, because the call may be finished when
    // it returns.
    TdmStoreClearingCause(call, stored);
    call.Cleared(0);
    return 1;
}

void TdmCallClearedEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr) {
        common.Handle(event);
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    const int32_t client = tdm.clientType;
    if (client == 30 || client == 51 || client == 52 || client == 54) {
        common.Handle(event);
        return;
    }
    const CSTAConnectionRecord& connection = event.connection;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kCallClearedType);
    // A whole call's clear names no local state but a failed one.
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    // Returns before the search, the relay and the clearing, so an event with another state has no
    // effect.
    if (state != -1 && state != 6) {
        QVOTraceMessage(FAIL_CSTA, "CSTACallClearedEvent - Invalid localConnectionInfo %d specified.", state);
        return;
    }
    const int32_t cause = ReadBodyInt32(*event.image, CauseOffset(layout));
    bool found = false;
    bool relayed = false;
    // The call of the exact connection.
    Call* exact = CSTAGetCallByCallID(peripheral, connection.callID);
    // The lookup went by call id alone. A call that has this id but the connection on neither end
    // is not the exact one, and the wider search below takes over.
    if (exact != nullptr && exact->GetSourceConnection().Compare(&connection) != 0 &&
        exact->GetDestinationConnection().Compare(&connection) != 0)
        exact = nullptr;
    if (exact != nullptr) {
        found = true;
        // A call with a VRU part is cleared without a relay; `relayed` then stays false and the
        // calls waiting in the cleared list are left alone.
        if (exact->IsCTICall() && !exact->HasVRUComponent()) {
            Relay(event, kCallClearedType, exact, 0, nullptr);
            relayed = true;
        } else if (exact->IsCTICall()) {
            const int32_t kq = call_env::KQClientType();
            if ((kq == 51 || kq == 52) && call_env::TraceSimplified())
                LNQTraceMessage(
                    "CSTACallClearedEvent - !INFORM! - CID:%d(0x%x) on PID:%d will NOT BE reported to CTI "
                    "Server since it is at the VRU.",
                    exact->GetCallID(), static_cast<uint32_t>(exact->GetCallID()), exact->GetPeripheralID());
        }
        // The conference is taken apart before the call is cleared, so that its end doesn't work
        // on a list of parties.
        exact->RemoveAllConferencedCall();
        ApplyMRClearedValues(*exact, tdm);
        ProcessTdmCallClearedEvent(*exact, tdm);
    }
    // Clears one call found by the wider search. It shares `found` and `relayed` with the code
    // around it, so several calls of one call id give a single relayed event.
    auto clearOne = [&](Call& call) {
        found = true;
        int32_t delay = 0;
        if (cause == 52) {
            if (Call* consult = call.GetConsultationCall();
                consult != nullptr && consult->IsNetworkConsult()) {
                consult->SaveOldCallID(call.GetCallID());
                consult->SetCOCCleared(1);
            }
        } else {
            // Nonzero when a network transfer has to be finished first; the relay is then held
            // back for this call, while the clear itself goes on.
            delay = CSTANetworkTransferCallCleared(peripheral, call);
        }
        if (delay == 0 && call.IsCTICall() && !relayed && !call.HasVRUComponent()) {
            Relay(event, kCallClearedType, &call, 0, nullptr);
            relayed = true;
        }
        // Comes after the relay, whose test and cause depend on the call as it was.
        call.ClearActiveCTICall();
        ApplyMRClearedValues(call, tdm);
        ProcessTdmCallClearedEvent(call, tdm);
    };
    if (exact == nullptr) {
        // The search widens step by step: the exact call, then a call found by the connection,
        // then all calls of the call id.
        if (Call* call = CSTAFindCallByConnection(peripheral, kCallClearedType, connection, -1)) {
            clearOne(*call);
        } else {
            std::vector<PeripheralCall*> calls;
            // The calls are gathered first and cleared afterwards, because a clear can take calls
            // out of the peripheral's tables while they are being walked.
            peripheral.Calls().CollectCalls(connection.callID, calls);
            for (PeripheralCall* entry : calls)
                if (auto* other = dynamic_cast<Call*>(entry)) clearOne(*other);
        }
    }
    // Calls that were cleared but are still active for CTI wait for this event. They are let go
    // when the clients have been told or when no live call was left to tell them about; the retain
    // mark is taken off before the active mark.
    if (!found || relayed) {
        std::vector<PeripheralCall*> pending;
        peripheral.Calls().CollectClearedCalls(connection.callID, pending);
        for (PeripheralCall* entry : pending) {
            auto* waiting = dynamic_cast<Call*>(entry);
            if (waiting == nullptr || !waiting->IsActiveCTICall()) continue;
            waiting->SetRetainCTICall(0);
            waiting->ClearActiveCTICall();
        }
    }
    if (found) return;
    // The clients still hear of a call that is not known here, with no call attached, except for
    // client type 5.
    if (client != 5 && !relayed) Relay(event, kCallClearedType, nullptr, 0, nullptr);
    if (call_env::TraceMaskBit(0x40))
        LNQTraceMessage(
            "CSTACallClearedEvent - Call not found for specified connection (CallID=%d, Device=%s "
            "DevType=%s) on "
            "Peripheral %d.",
            connection.callID, connection.deviceID, ConnectionTypeText(connection.deviceIDType),
            peripheral.GetPeripheralID());
}

void TdmClearAllActiveCalls(Peripheral& peripheral, int32_t cause, CstaEventContext& /*event*/,
                            CstaEventHandlers& /*common*/) {
    LNQTraceMessage("Peripheral::ClearAllActiveCalls (PID=%d Cause=%d)", peripheral.GetPeripheralID(), cause);
    peripheral.ClearAllCalls(cause);
}

bool SetPeripheralCallTypeForTask(Call& call, int32_t mediaCode) {
    int32_t type = -1;
    switch (mediaCode) {
        case 4:
        case 6:
        case 8:
            type = DBCD_PICK;
            break;
        case 5:
        case 9:
            type = DBCD_PULL;
            break;
        default:
            return false;
    }
    // False covers both an unknown code and an unchanged type, so true means that the call really
    // changed. Codes 4, 6 and 8 give 44, codes 5 and 9 give 45.
    if (call.GetPeripheralCallType() == type) return false;
    // The device-target store marks the context changed (0x40) when the type changes.
    call.SetDeviceTargetCallType(type);
    return true;
}

void TdmSetCallStateFromConnectionState(const CSTAConnectionRecord& connection, Call& call, int32_t state) {
    // State 5 means queued, which needs a skill group and so bypasses the common mapping.
    if (state != 5) {
        CSTASetCallStateFromConnectionState(connection, call, state);
        return;
    }
    const Peripheral* peripheral = call.GetPeripheral();
    // For client type 29 the group comes from the alerting connection; for others, or without a
    // peripheral, -1 is passed as no group.
    const int32_t skillGroup = peripheral != nullptr && peripheral->GetClientType() == 29
                                   ? call.GetAlertingConnection().GetSkillGroupPeripheralNumber()
                                   : -1;
    const ConnectionIDRef object(connection);
    call.SetQueued(&object, skillGroup, 0, 0, 0);
}
