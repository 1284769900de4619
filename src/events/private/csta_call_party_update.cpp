/*
 * Brings the call model in line with a record that names one party of a call, its state and its
 * line. ProcessCallPartyUpdateInd looks up the skill group, the agent and a conference controller,
 * and from these picks the non-ACD match, the conference path or the simple call path.
 * ApplyPartyState writes the side the record names, AddFarEndPartyOnCallPartyUpdateInd then fills
 * the opposite side if it is only a placeholder, and an agent without a line for the connection
 * gets the call back. Relay runs after the sides are written. `form.common` separates the common
 * record from the TDM one.
 */
#include "events/private/csta_call_party_update.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_conferenced.h"
#include "events/call_road/csta_handler_support.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_lookups.h"
#include "events/private/csta_private_events.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/texts/agent_names.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/termination/termination_services.h"
#include "model/call_agents/call_agents_provider.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_call_assignment_form.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

constexpr int32_t kPartyUpdateEventType = 93;  // CSTA_PRIVATE
constexpr int32_t kPreRoutedCallMRD = 1;

using csta_handlers::CTIServersConfigured;
using csta_handlers::TypeText;

// An absent extension matches nothing, not even another absent one. Without the empty check, a
// record with no extension could match calls whose sides have an empty extension, and the invalid
// call id path would end them.
bool SameExtension(const char* a, const std::string& b) {
    return a != nullptr && !b.empty() && b == a;
}

bool Display() {
    return call_env::DisplayCSTACallEventMsg();
}

// A null device becomes an empty text, and a device longer than the record's field is cut with its
// terminator kept.
CSTAConnectionRecord MakeRecord(int32_t callID, const char* device, int32_t type) {
    CSTAConnectionRecord record;
    record.callID = callID;
    std::snprintf(record.deviceID, sizeof record.deviceID, "%s", device != nullptr ? device : "");
    record.deviceIDType = type;
    return record;
}

// True when the side holds no real party: it has no call id, or its device is one of the two
// placeholder names written elsewhere in these functions. Such a side may be replaced without
// losing a party.
bool IsDroppedOrBlind(const ConnectionIDObj& side) {
    const char* device = side.GetDeviceID();
    return side.GetCallID() == -1 || (device != nullptr && (std::strcmp(device, "DROPPED_CONNECTION") == 0 ||
                                                            std::strcmp(device, "BLIND_CONNECTION") == 0));
}

// The side of the call the record names (its source for a source party).
const ConnectionIDObj& PartySide(const Call& call, const CallPartyUpdateRecord& r) {
    return r.sourceFlag == 1 ? static_cast<const ConnectionIDObj&>(call.GetSourceConnection())
                             : call.GetDestinationConnection();
}

// Compare gives 0 for equal connections. Only the side chosen by the source flag is looked at, so
// a call holding the same connection on its other side does not count as having the party.
bool PartySideIsRecord(const Call& call, const CallPartyUpdateRecord& r) {
    return PartySide(call, r).Compare(&r.connection) == 0;
}

// A new active call of the connection's call id; none (traced) when the pool has none.
Call* NewPartyCall(Peripheral& peripheral, int32_t callID) {
    Call* call = CallPool::FindOrCreate(peripheral)->Allocate(callID);
    if (call == nullptr) {
        LNQFailMessage(" Catastrophic failure -- running out of memory!!!!!!!!! File:%s Line:%d", __FILE__,
                       __LINE__);
        return nullptr;
    }
    // The pool only supplies the call; entering it in the active call table is a separate step,
    // done here so that callers get a call that is already registered.
    GetActiveCallTable().AddActiveCall(peripheral, *call);
    return call;
}

// Sets a call's party from the record by the record's state. `tdm`: a queued party that is not the source
// leaves the source alone and makes the call's destination a blind connection.
void ApplyPartyState(Call& call, const CallPartyUpdateRecord& r, bool tdm = false) {
    const char* extension = r.agentExtension.c_str();
    const bool source = r.sourceFlag == 1;
    switch (r.state) {
        case CS_ALERTING:
            // An alerting source is stored as CS_CONNECT, and SetAlerting then runs for source and
            // destination parties alike. The skill group is passed as -1 in both calls, whatever
            // the record says.
            if (source)
                call.SetSourceConnection(&r.connection, extension, -1, r.lineHandle, r.lineType, 0,
                                         CS_CONNECT, 0);
            call.SetAlerting(&r.connection, extension, r.lineHandle, r.lineType, -1, 0);
            return;
        case CS_CONNECT:
            // Here the two sides exclude each other: a source party is only written to the source,
            // and SetConnected is left to destination parties.
            if (source)
                call.SetSourceConnection(&r.connection, extension, r.skillGroup, r.lineHandle, r.lineType, 0,
                                         CS_CONNECT, 0);
            else
                call.SetConnected(&r.connection, extension, r.skillGroup, r.lineHandle, r.lineType, 0);
            return;
        case CS_HOLD:
            if (source)
                call.SetSourceConnection(&r.connection, extension, r.skillGroup, r.lineHandle, r.lineType, 0,
                                         CS_HOLD, 0);
            // Runs for source parties too, and before SetHeld, so the party passes through
            // connected to held even when the record is the first news of it.
            call.SetConnected(&r.connection, extension, r.skillGroup, r.lineHandle, r.lineType, 0);
            call.SetHeld(&r.connection, extension, r.skillGroup, r.lineHandle, r.lineType, 0);
            return;
        case CS_QUEUED: {
            // A common record writes the source even when its source flag is not 1. Only a TDM
            // record with another flag takes the else branch, where the blind connection carries
            // the call's own id.
            if (!tdm || source) {
                call.SetSourceConnection(&r.connection, extension, r.skillGroup, r.lineHandle, r.lineType, 0,
                                         CS_QUEUED, 0);
            } else {
                const CSTAConnectionRecord blind = MakeRecord(call.GetCallID(), "BLIND_CONNECTION", 0);
                call.SetDestinationConnection(&blind, nullptr, -1, -1, 3, 0, CS_QUEUED);
            }
            ConnectionIDObj at;
            at.SetConnectionID(&r.connection);
            // Both forms queue the record's connection and skill group, also when the destination
            // was just made blind. SetQueued takes a connection object, hence the copy of the
            // record.
            call.SetQueued(&at, r.skillGroup, 0, 0, 0);
            return;
        }
        case CS_FAIL: {
            // A failed party is only reported to the call; neither side's connection, extension
            // nor line is rewritten from the record.
            ConnectionIDObj at;
            at.SetConnectionID(&r.connection);
            call.SetFailed(&at);
            return;
        }
        default:
            // For the remaining states the side keeps the record's state as it came, and SetNull
            // follows for both sides.
            if (source)
                call.SetSourceConnection(&r.connection, extension, r.skillGroup, r.lineHandle, r.lineType, 0,
                                         r.state, 0);
            else
                call.SetDestinationConnection(&r.connection, extension, r.skillGroup, r.lineHandle,
                                              r.lineType, 0, r.state);
            call.SetNull();
            return;
    }
}

void Relay(const CstaEventContext& event, const CallPartyUpdateRecord& r, int32_t callType,
           int32_t skillTargetID, const Call& call) {
    // The order of the two arguments is part of the relayed event: call type first, then the skill
    // group's skill target id, which is -1 when the record names no skill group.
    const int32_t arguments[2] = {callType, skillTargetID};
    CSTARelayPrivateEvent(event, &r.connection, 2, arguments, &call);
}

// An agent without an instrument has no line, so the answer is false and the callers go on to give
// the call back.
bool AgentHasLineWith(Agent& agent, const CSTAConnectionRecord& connection) {
    const AgentInstrument* instrument = agent.GetInstrument();
    return instrument != nullptr &&
           instrument->FindLineByConnection(
               AgentConnectionID(connection.callID, connection.deviceID, connection.deviceIDType)) != nullptr;
}

// The agent's line takes the recovered call back.
void Associate(Peripheral& peripheral, Agent& agent, const Call& call, const CallPartyUpdateRecord& r) {
    RecoveredCallParty party;
    // The party's identity, state and line come from the record, while the values in the last
    // argument below come from the call. The call must therefore be up to date before this runs.
    party.callID = r.connection.callID;
    party.deviceID = r.connection.deviceID;
    party.deviceIDType = r.connection.deviceIDType;
    party.sourceConnection = r.sourceFlag == 1;
    party.localConnectionState = r.state;
    party.skillGroupNumber = r.skillGroup;
    party.lineHandle = r.lineHandle;
    party.lineType = r.lineType;
    GetAgentCallAssignmentForm().AssociateAgentWithRecoveredCall(
        PeripheralAgents::Of(peripheral), party, agent, call_agents::RecoveredCallValuesOf(call));
}

// A silent-monitor line knows which side of the monitored call the supervisor is on: 1 source, 2 destination.
void MarkSilentMonitorLine(Agent& agent, const CallPartyUpdateRecord& r) {
    // The line is looked up by handle and type together and may not exist, for instance when the
    // call was not given back to the agent; then nothing is marked.
    if (r.lineType != kLineTypeSilentMonitor) return;
    AgentInstrument* instrument = agent.GetInstrument();
    AgentLine* line = instrument != nullptr ? instrument->GetLine(r.lineHandle, r.lineType) : nullptr;
    if (line != nullptr) line->SetSilentMonitorStatus(r.sourceFlag == 1 ? 1 : 2);
}

// The conference form: the party joins (or is again) a party call of the controller.
void ConferencePartyUpdate(const CstaEventContext& event, Peripheral& peripheral, Call& controller,
                           const CallPartyUpdateRecord& r, int32_t skillTargetID, Agent* agent,
                           const CallPartyUpdateForm& form) {
    Call* x = nullptr;
    bool existing = false;
    ConferenceParty* party = controller.FindConferenceParty(r.connection);
    // A party entry without a call is treated like an unknown party and gets a new call below.
    if (party != nullptr && party->GetCall() != nullptr) {
        x = party->GetCall();
        existing = true;
        // A party already in place is not applied again, so a repeated record does not run the
        // state changes twice.
        if (!PartySideIsRecord(*x, r)) ApplyPartyState(*x, r, !form.common);
    } else {
        x = NewPartyCall(peripheral, r.connection.callID);
        if (x == nullptr) return;
        // The party must join before AddFarEndPartyOnCallPartyUpdateInd runs: that function adds
        // the connection to the controller when it does not find it, and here it should find it.
        controller.AddConferenceParty(r.connection, x, 0);
        if (!form.callReferenceID.empty()) x->SetSCT_CallReferenceID(form.callReferenceID.c_str());
        ApplyPartyState(*x, r, !form.common);
        AddFarEndPartyOnCallPartyUpdateInd(*x, &controller, r);
    }
    // The call type comes from the controller for a party that was known and from the new call
    // otherwise, but the call handed to the relay is the party call in both cases.
    if (CTIServersConfigured())
        Relay(event, r, existing ? controller.GetPeripheralCallType() : x->GetPeripheralCallType(),
              skillTargetID, *x);
    // The pending mark is cleared on the controller here, not on the party call. The simple call
    // path clears it on the call itself.
    controller.ClearCallPartyUpdatePending();
    if (agent != nullptr && !AgentHasLineWith(*agent, r.connection)) Associate(peripheral, *agent, *x, r);
    // Only a silent-monitor line sets the call type from the line type on this path. The mark
    // comes after Associate, which may be what gives the agent the line to be marked.
    if (r.lineType == kLineTypeSilentMonitor) {
        CSTASetPeripheralCallTypeFromLineType(*x, r.lineType);
        if (agent != nullptr) MarkSilentMonitorLine(*agent, r);
    }
}

// A known call with another destination on a peripheral that keeps one call id for a conference becomes a
// conference: a controller of the destination's call id takes the call's two parties, and a new party call
// for the record's connection joins it → that party call, or none when the pool has none.
Call* MakeConference(Peripheral& peripheral, Call& x, const CallPartyUpdateRecord& r) {
    x.SetConferenceInitiator();
    // The controller takes the destination's call id. With a call 500 between A and B and a record
    // for C on 500, the controller is 500, A and B both join it through `x`, and C joins through
    // the new call `y`.
    Call* controller = CallPool::FindOrCreate(peripheral)->Allocate(x.GetDestinationCallID());
    if (controller == nullptr) {
        LNQFailMessage(" Catastrophic failure -- running out of memory!!!!!!!!! File:%s Line:%d", __FILE__,
                       __LINE__);
        return nullptr;
    }
    controller->SetConferenceControllerCall();
    // One record is reused for both sides; each is added as a party before the next overwrites it.
    // Both entries point to the same call, since `x` keeps its two parties.
    CSTAConnectionRecord side;
    x.GetSourceConnection().GetConnectionID(&side);
    controller->AddConferenceParty(side, &x, 0);
    x.GetDestinationConnection().GetConnectionID(&side);
    controller->AddConferenceParty(side, &x, 0);
    GetActiveCallTable().AddActiveCall(peripheral, *controller);
    controller->ClearTerminationCall();
    controller->ClearCTICall();
    Call* y = NewPartyCall(peripheral, r.connection.callID);
    if (y == nullptr) return nullptr;
    // The new party call starts with the data of the original one and names it as parent by its
    // key, so it is not an unrelated call.
    y->CopyCallData(&x, 0, 0);
    y->SetLinkKWVCallKeyParent(x.GetKWVCallKey());
    // The new call's source is a placeholder because the record's party is a destination: the
    // caller gets here only when the source flag is not 1, and ApplyPartyState writes the
    // destination afterwards.
    const CSTAConnectionRecord dropped = MakeRecord(y->GetCallID(), "DROPPED_CONNECTION", 0);
    y->SetSourceConnection(&dropped, nullptr, -1, -1, 3, 0, CS_NULL, 0);
    controller->AddConferenceParty(r.connection, y, 0);
    return y;
}

}  // namespace

void AddFarEndPartyOnCallPartyUpdateInd(Call& call, Call* controller, const CallPartyUpdateRecord& r) {
    // The far side is the one the record does not describe: the destination for a source party,
    // the source otherwise.
    const bool source = r.sourceFlag == 1;
    const ConnectionIDObj& far = source ? static_cast<const ConnectionIDObj&>(call.GetDestinationConnection())
                                        : call.GetSourceConnection();
    // A real party on the far side is kept, even if the record names a different connected party.
    if (!IsDroppedOrBlind(far)) return;
    // Without a usable connected party the far side becomes a dropped connection with the call's
    // own id. That also turns a blind far side into a dropped one.
    if (r.connectedParty.callID == -1 || r.connectedParty.deviceIDType != 1) {
        const CSTAConnectionRecord dropped = MakeRecord(call.GetCallID(), "DROPPED_CONNECTION", 0);
        if (source)
            call.SetDestinationConnection(&dropped, nullptr, -1, -1, 3, 0, CS_NULL);
        else
            call.SetSourceConnection(&dropped, nullptr, -1, -1, 3, 0, CS_NULL, 0);
        return;
    }
    const CSTAConnectionRecord& party = r.connectedParty;
    LNQTraceMessage(source ? "AddFarEndPartyOnCallPartyUpdateInd - DestConnection CallID=%ld, DevID=%s, "
                             "DevIDType=%s"
                           : "AddFarEndPartyOnCallPartyUpdateInd - SrcConnection CallID=%ld, DevID=%s, "
                             "DevIDType=%s",
                    static_cast<long>(party.callID), party.deviceID, TypeText(party.deviceIDType));
    // The far party gets the record's state as well, but no extension, skill group or line handle,
    // since the record gives those only for its own party.
    if (source)
        call.SetDestinationConnection(&party, nullptr, -1, -1, 3, 0, r.state);
    else
        call.SetSourceConnection(&party, nullptr, -1, -1, 3, 0, r.state, 0);
    // The lookup keeps a party from being entered twice. What is added is the record's own
    // connection, not the far one. The simple call path passes no controller and skips this.
    if (controller != nullptr && controller->FindConferenceParty(r.connection) == nullptr)
        controller->AddConferenceParty(r.connection, &call, 0);
}

// Returns a call only when a party known by the bare extension was matched to the record's full
// device id. Null means not handled here, and with a controller present the caller goes on to
// ConferencePartyUpdate; this includes the two cases where the connection is already a party.
Call* HandleNonAcdCallPartyUpdateIndForConference(Peripheral& peripheral, const CallPartyUpdateRecord& r) {
    auto* controller =
        dynamic_cast<Call*>(peripheral.Calls().FindConferenceControllerCall(r.connection.callID));
    if (controller == nullptr) return nullptr;
    if (controller->FindConferenceParty(r.connection) != nullptr) {
        if (Display())
            LNQTraceMessage(
                "HandleNonAcdCallPartyUpdateIndForConference - Found existing Connection for "
                "ConnectionConnectionCallID %ld, ConnectionDeviceType, ConnectionDeviceID %s",
                static_cast<long>(r.connection.callID), r.connection.deviceID);
        return nullptr;
    }
    const CSTAConnectionRecord byExtension =
        MakeRecord(r.connection.callID, r.agentExtension.c_str(), r.connection.deviceIDType);
    if (controller->FindConferenceParty(byExtension) != nullptr) {
        if (Display())
            LNQTraceMessage(
                "HandleNonAcdCallPartyUpdateIndForConference - Found existing Connection for AgentExtension "
                "%s",
                r.agentExtension.c_str());
        return nullptr;
    }
    char instrument[64] = {};
    char extension[64] = {};
    // Zero means the device id could be split. Both parts must be there, otherwise there is no
    // extension to search by.
    if (DisassembleDeviceID(r.connection.deviceID, instrument, extension, nullptr, nullptr) != 0 ||
        instrument[0] == '\0' || extension[0] == '\0')
        return nullptr;
    ConferenceParty* party = controller->FindConferenceParty(
        MakeRecord(r.connection.callID, extension, r.connection.deviceIDType));
    if (party == nullptr) return nullptr;
    // Replaces the bare extension by the full connection, so the next record for this device is
    // found by the first lookup above. The result may still be null if the party has no call.
    party->SetConnectionID(&r.connection);
    return party->GetCall();
}

// Tries the narrowest match first: the exact connection, then the agent extension as device, then
// the call id with the extension part of the device id. The first two return the call unchanged;
// only the last rewrites a side. Null sends the caller on to the simple call path.
Call* HandleNonAcdCallPartyUpdateIndForSimpleCall(Peripheral& peripheral, const CallPartyUpdateRecord& r) {
    if (Call* call = CSTAFindCallByConnection(peripheral, kPartyUpdateEventType, r.connection, -1)) {
        if (Display())
            LNQTraceMessage(
                "HandleNonAcdCallPartyUpdateIndForSimpleCall - Found existing Connection for "
                "ConnectionConnectionCallID %ld, ConnectionDeviceType, ConnectionDeviceID %s",
                static_cast<long>(r.connection.callID), r.connection.deviceID);
        return call;
    }
    const CSTAConnectionRecord byExtension =
        MakeRecord(r.connection.callID, r.agentExtension.c_str(), r.connection.deviceIDType);
    // Without an extension the record built above has an empty device, which must not be searched
    // for.
    if (!r.agentExtension.empty()) {
        if (Call* call = CSTAFindCallByConnection(peripheral, kPartyUpdateEventType, byExtension, -1)) {
            if (Display())
                LNQTraceMessage(
                    "HandleNonAcdCallPartyUpdateIndForSimpleCall - Found existing Connection for "
                    "AgentExtension "
                    "%s",
                    r.agentExtension.c_str());
            return call;
        }
    }
    Call* call = CSTAGetCallByCallID(peripheral, r.connection.callID);
    if (call == nullptr) {
        if (Display())
            LNQTraceMessage("HandleNonAcdCallPartyUpdateIndForSimpleCall - Unknown callID %ld",
                            static_cast<long>(r.connection.callID));
        return nullptr;
    }
    char instrument[64] = {};
    char extension[64] = {};
    if (DisassembleDeviceID(r.connection.deviceID, instrument, extension, nullptr, nullptr) == 0 &&
        instrument[0] != '\0' && extension[0] != '\0') {
        const CSTAConnectionRecord named =
            MakeRecord(r.connection.callID, extension, r.connection.deviceIDType);
        // The call id alone is not enough: the side chosen by the source flag must also hold the
        // bare extension. It is then replaced by the full device id together with the record's
        // line and state.
        if (r.sourceFlag == 1 && call->GetSourceConnection().Compare(&named) == 0) {
            call->SetSourceConnection(&r.connection, instrument, r.skillGroup, r.lineHandle, r.lineType, 0,
                                      r.state, 0);
            return call;
        }
        // The same for a destination party. A bare extension found on the side the flag does not
        // name is left alone, and the search ends as unknown.
        if (r.sourceFlag != 1 && call->GetDestinationConnection().Compare(&named) == 0) {
            call->SetDestinationConnection(&r.connection, instrument, r.skillGroup, r.lineHandle, r.lineType,
                                           0, r.state);
            return call;
        }
    }
    if (Display())
        LNQTraceMessage(
            "HandleNonAcdCallPartyUpdateIndForSimpleCall - Unknown Connections for known callID %ld",
            static_cast<long>(r.connection.callID));
    return nullptr;
}

void ProcessCallPartyUpdateInd(const CstaEventContext& event, Peripheral& peripheral,
                               const CallPartyUpdateRecord& r, const CallPartyUpdateForm& form) {
    if (form.common && Display())
        LNQTraceMessage(
            "CSTA_PRIVATE::PROCESS_CALL_PARTY_UPDATE_IND (PID=%d) - Connection=(CallID=%d Device=%s "
            "Type=%s)\n     "
            "SourceConn=%d State=%s AgentExt=%s\n     SkillGroup#=%d LineHdl=%d LineType=%s COC=(callID=%d "
            "deviceID=%s devType=%s) RCK (%ld, %ld) ConnectedParty=(callID=%d deviceID=%s devType=%s)",
            peripheral.GetPeripheralID(), r.connection.callID, r.connection.deviceID,
            TypeText(r.connection.deviceIDType), r.sourceFlag, LocalConnectionStateName(r.state),
            r.agentExtension.c_str(), r.skillGroup, r.lineHandle, LineTypeName(r.lineType), r.coc.callID,
            r.coc.deviceID, TypeText(r.coc.deviceIDType), static_cast<long>(r.routerCallKeyDay),
            static_cast<long>(r.routerCallKey), r.connectedParty.callID, r.connectedParty.deviceID,
            TypeText(r.connectedParty.deviceIDType));
    // A call id of -1 names no call, so the record is taken as news about the extension: the
    // active calls with it on either side are ended. The failure trace is written whether or not
    // any were found.
    if (r.connection.callID == -1) {
        // The calls are collected first and ended afterwards, so the walk along the links does not
        // depend on what EndCall does to the chains. A call with the extension on both sides is
        // collected once.
        std::vector<Call*> ending;
        for (const auto& bucket : peripheral.Calls().ActiveCalls())
            for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next)
                if (Call* call = dynamic_cast<Call*>(at))
                    if (SameExtension(call->GetSourceAgentExtension(), r.agentExtension) ||
                        SameExtension(call->GetDestinationAgentExtension(), r.agentExtension))
                        ending.push_back(call);
        for (Call* call : ending) call->EndCall(1, 1);
        QVOTraceMessage(FAIL_CSTA,
                        "ProcessCallPartyUpdateInd - Invalid callID specified in Connection (CallID=%d "
                        "DeviceID=%s DevType=%s) from peripheral %d.",
                        r.connection.callID, r.connection.deviceID, TypeText(r.connection.deviceIDType),
                        peripheral.GetPeripheralID());
        return;
    }
    // A skill group of -1 means none and is passed on as -1 without a lookup.
    const int32_t skillTargetID =
        r.skillGroup == -1 ? -1 : GetTerminationTargets().SkillGroupSkillTargetID(peripheral, r.skillGroup);
    Agent* agent =
        r.agentExtension.empty() ? nullptr : CSTAAgentOfExtension(peripheral, r.agentExtension.c_str());
    // Found by call id alone, so a controller is seen even when the record's device is not yet one
    // of its parties.
    auto* controller =
        dynamic_cast<Call*>(peripheral.Calls().FindConferenceControllerCall(r.connection.callID));

    // Non-ACD lines are matched by the extension part of their device id.
    if (CSTAConferenced::TVLForm() && (r.lineType == kLineTypeNonAcdIn || r.lineType == kLineTypeNonAcdOut)) {
        // The presence of a controller picks the search. A match ends the update after the relay;
        // no match falls through to the same paths as the other lines take.
        Call* call = controller != nullptr ? HandleNonAcdCallPartyUpdateIndForConference(peripheral, r)
                                           : HandleNonAcdCallPartyUpdateIndForSimpleCall(peripheral, r);
        if (call != nullptr) {
            if (CTIServersConfigured()) Relay(event, r, call->GetPeripheralCallType(), skillTargetID, *call);
            if (Display())
                LNQTraceMessage(
                    "ProcessCallPartyUpdateInd - NonAcdCallPartyUpdateIndication handled. CallID %ld",
                    static_cast<long>(call->GetCallID()));
            return;
        }
    }
    if (controller != nullptr) {
        // A controller takes the whole update, including relay and agent line, so nothing below
        // runs for a conference that is already known.
        ConferencePartyUpdate(event, peripheral, *controller, r, skillTargetID, agent, form);
        return;
    }

    Call* x = CSTAFindCallByConnection(peripheral, kPartyUpdateEventType, r.connection, -1);
    // The second lookup drops the device from the match. It finds a call that is known but does
    // not have this party yet, which the branches below then add; null after both means a new
    // call.
    if (x == nullptr) x = CSTAGetCallByCallID(peripheral, r.connection.callID);
    int32_t created = 0;
    if (x != nullptr && PartySideIsRecord(*x, r)) {
        // The call already has the party: only the agent's line may need it again.
        if (agent != nullptr && !AgentHasLineWith(*agent, r.connection)) {
            AgentInstrument* instrument = agent->GetInstrument();
            // A supervisor on the destination side of a monitored call gets the line data set
            // directly from the call's recovered values. Other parties, and an agent without an
            // instrument, go through Associate.
            if (r.sourceFlag != 1 && r.lineType == kLineTypeSilentMonitor && instrument != nullptr) {
                const RecoveredCallValues values = call_agents::RecoveredCallValuesOf(*x);
                instrument->SetCallData(
                    AgentConnectionID(r.connection.callID, r.connection.deviceID, r.connection.deviceIDType),
                    r.lineHandle, r.lineType, r.skillGroup, values.shadow, values.cti, true,
                    values.serviceSkillTargetID, values.routerCallKey, values.callType);
            } else {
                Associate(peripheral, *agent, *x, r);
            }
        }
    } else {
        // Covers a known call whose destination is not the record's party. A known call with a
        // source party needs no preparation, and ApplyPartyState below rewrites its source.
        if (x != nullptr && r.sourceFlag != 1) {
            // A placeholder destination is free, so the party simply takes it and the call stays a
            // two-party call. ApplyPartyState still runs for this record further down.
            if (IsDroppedOrBlind(x->GetDestinationConnection())) {
                const char* extension = r.agentExtension.c_str();
                if (r.state == CS_ALERTING)
                    x->SetAlerting(&r.connection, extension, r.lineHandle, r.lineType, -1, 0);
                else
                    x->SetConnected(&r.connection, extension, r.skillGroup, r.lineHandle, r.lineType, 0);
            } else if (peripheral.GetRulesForConferencedCallIDs() == 2) {
                // From here on `x` is the new party call; the original keeps its source and
                // destination. `created` stays 0, so this call gets neither a type from the line
                // nor a created notice.
                x = MakeConference(peripheral, *x, r);
                if (x == nullptr) return;
            }
        } else if (x == nullptr) {
            x = NewPartyCall(peripheral, r.connection.callID);
            if (x == nullptr) return;
            created = 1;
            // With both ends as placeholders, the side the record does not name counts as free
            // when AddFarEndPartyOnCallPartyUpdateInd checks it below.
            if (form.droppedEndsFirst) {
                if (Display())
                    LNQTraceMessage(
                        "ProcessCallPartyUpdateInd - Initializing Src and Dest to DROPPED_CONNECTION for "
                        "CallID=%d",
                        x->GetCallID());
                const CSTAConnectionRecord dropped = MakeRecord(x->GetCallID(), "DROPPED_CONNECTION", 0);
                x->SetSourceConnection(&dropped, nullptr, -1, -1, 3, 0, CS_NULL, 0);
                x->SetDestinationConnection(&dropped, nullptr, -1, -1, 3, 0, CS_NULL);
            }
        }
        if (!form.common) {
            // The TDM record names no consultation original call.
        } else if (r.coc.callID >= 0) {
            // The link to the consultation original is made only if that call is known; otherwise
            // a trace is left and the update goes on without it.
            if (Call* coc = CSTAGetCallByCallID(peripheral, r.coc.callID))
                CSTAUpdateCOCPointers("ProcessCallDataUpdateInd", coc, x);
            else
                LNQTraceMessage("ProcessCallDataUpdateInd - COC %d not found", r.coc.callID);
        }
        // The order matters: the named side is written first, then the record's state is set as
        // the call's state, so it has the last word over what ApplyPartyState did, and only then
        // is the opposite side filled.
        ApplyPartyState(*x, r, !form.common);
        x->SetCallStateNow(r.state);
        // No controller is passed: on this path a party call made by MakeConference has already
        // joined its conference.
        AddFarEndPartyOnCallPartyUpdateInd(*x, nullptr, r);
        // Only a new call takes its type from the line; a known call keeps the one it has.
        if (created == 1) CSTASetPeripheralCallTypeFromLineType(*x, r.lineType);
    }

    if (!form.common) {
        // The TDM form matches no pre-call; a silent-monitor line still learns its side.
        if (agent != nullptr) MarkSilentMonitorLine(*agent, r);
    } else if (agent != nullptr && (r.state == CS_ALERTING || r.state == CS_CONNECT || r.state == CS_HOLD)) {
        LNQTraceMessage("ProcessCallPartyUpdateInd - Matching PreCall with RCK (%ld, %ld), AgentSTID %ld",
                        static_cast<long>(r.routerCallKeyDay), static_cast<long>(r.routerCallKey),
                        static_cast<long>(agent->GetSkillTargetID()));
        const RouterCallKey key{r.routerCallKeyDay, r.routerCallKey};
        // The match needs the agent's skill target id together with both parts of the router call
        // key. When it succeeds, the call is processed as the arrival of that pre-routed call,
        // before the CTI notices are sent.
        if (PeripheralPreRoutedCall* pre = GetDeviceTargetPreCalls().FindByAgent(
                peripheral, kPreRoutedCallMRD, agent->GetSkillTargetID(), key))
            GetPreRoutedCallArrivals().ProcessDeviceTargetCallArrival(peripheral, *x, *event.image, *pre);
        MarkSilentMonitorLine(*agent, r);
    }
    // Comes before the return below, so the pending mark is also cleared when no CTI server is
    // configured.
    x->ClearCallPartyUpdatePending();
    if (!CTIServersConfigured()) return;
    // The created notice goes ahead of the relay and the data update, so a new call is announced
    // before events refer to it.
    if (created == 1) GetCtiCallEvents().SendCallCreated(*x, 0);
    Relay(event, r, x->GetPeripheralCallType(), skillTargetID, *x);
    // The data update follows for the common form only; a TDM record ends with the relay.
    if (form.common) GetCtiCallEvents().SendCallDataUpdate(*x, 0, 1);
}
