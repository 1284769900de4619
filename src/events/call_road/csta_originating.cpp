/*
 * Applies three events of an outgoing call (service initiated, originated and network reached) to
 * the call model. Each handler reads the event body from event.image, takes extra fields from
 * event.area2 as the client type requires, finds the call by its connection or adds one, and
 * publishes it in event.call. It then fills in call type, source, trunk and digits before a switch
 * applies the local connection state, and last reports to the CTI clients. An early return
 * therefore also drops the relay. The network reached handler leaves agent binding and the state
 * switch to CSTANetworkReachedAgentAndState, which is defined outside the namespace.
 */
#include "events/call_road/csta_originating.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_cleared.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "events/call_road/csta_target_assignment.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_lookups.h"
#include "events/dispatch/vru_delivered_data.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_type_config.h"
#include "model/call/seams/call_services.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/trunk/trunk.h"
#include "platform/byte_order.h"

namespace originating {

// Trace categories of malformed input and of agent table bookkeeping.
constexpr uint32_t kCategoryInput = 2;
constexpr uint32_t kCategoryTables = 8;
// Agent state trace record of an initiated call: event and state codes.
constexpr int32_t kTraceEventInitiated = 9;
constexpr int32_t kTraceEventNetworkReached = 4;
// Sent with both event codes above, so an agent whose call was merely initiated is traced with the
// same state as one whose call reached the network.
constexpr int32_t kTraceStateTalking = 4;
// The cause of a call the switch places back to a customer.
constexpr int32_t kCauseCallBack = 4;
// The media routing domain of voice calls.
constexpr int32_t kVoiceMRD = 1;
// The outbound ACD line a VRU's originated call is on.
constexpr int32_t kLineTypeOutboundACD = 1;

// In the originated and network reached handlers these types select the CSTA private data record.
// Type 13 is let through separately, and any other value is traced as invalid, after which the
// event is still applied with default line and service values.
bool IsIPClientType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// Without a global object the trace is off. The setting governs only the message: whether an event
// is blocked does not depend on it.
bool TraceNCT() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceNCT() != 0;
}

// The fallback 0x1111 is the very value Originated compares with, so its check for calls queued at
// an IVR is active when there is no global object, and a configured method other than 0x1111
// switches it off.
int32_t MatchingMethod() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr ? object->GetMethodForMatchingCalls() : 0x1111;
}

// A network consult call whose transfer the network already fired: the event is not applied (traced with
// TraceNCT) → true.
bool BlockedByFiredTransfer(const Call& call, const char* text) {
    // This test alone decides the result. On true the caller must return at once, before it
    // changes the connection state or relays the event.
    if (!CSTAIsTransferFired(&call)) return false;
    if (TraceNCT()) {
        // The original call may no longer be linked; the trace then shows -1 as its id.
        const Call* original = call.GetConsultationOriginalCall();
        LNQTraceMessage(text, call.GetCallID(), original != nullptr ? original->GetCallID() : -1);
    }
    return true;
}

// The relay and the call event of a handled call (created for a new call, else a data update).
void TellCTIClients(const CstaEventContext& event, Call& call, bool newCall, int32_t count,
                    const int32_t* arguments, const uint8_t* secondArea) {
    // With no CTI server configured neither message goes out. Otherwise the created or update
    // notification comes first, so that a new call is announced before the relayed event that
    // refers to it.
    if (!csta_handlers::CTIServersConfigured()) return;
    CSTANotifyCreatedOrUpdate(call, newCall);
    SendCTICSTAMessage(&event.connection, count, arguments, *event.image, &call, secondArea, nullptr);
}

// The skill group's skill target id (-1 for none or an unknown group).
int32_t SkillGroupTarget(Peripheral& peripheral, int32_t skillGroup) {
    return skillGroup == -1 ? -1 : GetTerminationTargets().SkillGroupSkillTargetID(peripheral, skillGroup);
}

// The instrument port number of a station's extension: its text read as a 64-bit number (decimal, or
// hexadecimal or octal by its prefix); -1 when it does not fit.
int64_t ExtensionPortNumber(const char* extension) {
    // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would turn
    // a good number into -1. With base 0, "4001" gives 4001, "0x1F" gives 31 and "010" gives 8.
    // The pointer must not be null; the caller passes only non-empty text.
    errno = 0;
    const long long number = std::strtoll(extension, nullptr, 0);
    return errno == ERANGE ? -1 : number;
}

// The extension part of a device id (the text before the first '.'), at most 15 characters.
std::string ExtensionPartOf(const char* deviceID) {
    // A null id is treated as empty text. For example "4001.10.1" gives "4001", a text without a
    // dot is kept up to 15 characters, and one that starts with a dot gives an empty result.
    std::string text(deviceID != nullptr ? deviceID : "");
    const size_t dot = text.find('.');
    if (dot != std::string::npos) text.resize(dot);
    if (text.size() > 15) text.resize(15);
    return text;
}

// ---- service initiated ----

// The four integers of a relay that carry a 16-byte text (at most 15 characters and a NUL, zero-filled).
void PackExtension(const char* extension, int32_t* slots) {
    // Copying at most 15 bytes into a zeroed buffer guarantees the closing NUL. The text "4001"
    // fills the first slot with its four characters and leaves the other three slots 0; a null
    // extension gives four zero slots.
    uint8_t bytes[16] = {};
    if (extension != nullptr) std::memcpy(bytes, extension, strnlen(extension, 15));
    for (int i = 0; i < 4; ++i) slots[i] = static_cast<int32_t>(platform::LoadU32(bytes + 4 * i));
}

// The device target a service-initiated call starts at: its CorrData read as a number (decimal, or
// hexadecimal with 0x), -1 when empty.
int32_t DeviceTargetOf(const CSTAServiceInitiatedEvent_PD& data) {
    // The caller reads -1 as "no device target" and then skips the search for a pre-call.
    const char* correlation = data.GetText(CSTAServiceInitiatedEvent_PD::kCorrData);
    if (correlation == nullptr || correlation[0] == '\0') return -1;
    return static_cast<int32_t>(ParseHexOrDecimal(correlation));
}

// The KQs whose calls start at device targets that the router announces pre-calls for.
bool IsDeviceTargetKQ(int32_t kqClientType) {
    // Narrower than IsIPClientType, as 54 is absent. It is also asked about the KQ's client type,
    // not the peripheral's, so the two tests can differ for the same call.
    return kqClientType == 30 || kqClientType == 51 || kqClientType == 52;
}

// Cause 4, a call back to a customer: a voice callback whose pre-routed call (the MRD's of the agent and
// router call key) the call arrives for on an IP peripheral; a pending invoke id becomes the active call's
// of the extension's agent, whose real-time and state records then go to the central controller.
void ServiceInitiatedCallBack(Peripheral& peripheral, Call& call, const CSTAImage& image,
                              const CSTAServiceInitiatedEvent_PD& data, const char* extension) {
    // Set before the client type is checked, so the call counts as a callback even if no pre-call
    // is found. NetworkReached relies on this value: it leaves a voice callback's type alone
    // instead of changing it to DBCD_OUT.
    call.SetPeripheralCallType(DBCD_VOICE_CALLBACK);
    const int32_t clientType = peripheral.GetClientType();
    if (IsIPClientType(clientType)) {
        const int32_t agent = static_cast<int32_t>(data.GetInt(CSTAServiceInitiatedEvent_PD::kAGSTID));
        // The pre-call is identified by agent and router call key together, the key being the date
        // and the call id. With agent -1 the search is skipped without a trace; a search that
        // finds nothing is only traced, and the call continues without the pre-call.
        const RouterCallKey key{
            static_cast<int32_t>(data.GetInt(CSTAServiceInitiatedEvent_PD::kDateOfCall)),
            static_cast<int32_t>(data.GetInt(CSTAServiceInitiatedEvent_PD::kRouterCallID))};
        if (agent != -1) {
            PeripheralPreRoutedCall* pre =
                GetDeviceTargetPreCalls().FindByAgent(peripheral, kVoiceMRD, agent, key);
            if (pre != nullptr) {
                GetPreRoutedCallArrivals().ProcessDeviceTargetCallArrival(peripheral, call, image, *pre);
            } else {
                LNQTraceMessage(
                    "CSTAServiceInitiated - !INFO! - A PreCallInd is not found for AgentSTID:%d "
                    "RtrCallKey:(%d-%d).",
                    agent, key.dateOfCall, key.callID);
            }
        }
    } else {
        QVOTraceMessage(kCategoryInput, "CSTAServiceInitiatedEvent - Invalid ClientType %d specified",
                        clientType);
    }
    // Reached for an invalid client type as well. An invoke id of -1 means none is pending, and
    // then the agent's active call and its records are left as they are.
    if (call.GetInvokeID() == -1) return;
    Agent* agent = CSTAAgentOfExtension(peripheral, extension);
    if (agent == nullptr) return;
    agent->SetActiveCallInvokeID(call.GetInvokeID());
    // The central controller hears the agent's real-time and state records with the call it now has.
    PeripheralAgents::Of(peripheral).SendAgentRealTimeAndState(*agent, kVoiceMRD);
}

// Works in two stages. First the call is found or added, typed and linked to its original call;
// then, unless a fired transfer blocks it, the agent is traced, the source connection set, the
// state applied and the event relayed.
void ServiceInitiated(CstaEventContext& event) {
    Peripheral& peripheral = *event.peripheral;
    // 66 is the type number of this event. The same number goes to the flags, the call search and
    // the consultation step, so they must all agree.
    const CSTAEventBodyLayout& layout = *FindBodyLayout(66);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const int32_t cause = ReadBodyInt32(*event.image, CauseOffset(layout));
    PreCallFlags flags;
    flags.ReadFromPrivateData(66, event.area2, peripheral.GetClientType());
    // An event without private data gets a default record, so the reads below need no null check
    // of their own.
    CSTAServiceInitiatedEvent_PD data =
        event.area2 != nullptr ? CSTAServiceInitiatedEvent_PD(event.area2) : CSTAServiceInitiatedEvent_PD();
    if (call_env::DisplayCSTACallEventMsg()) data.Print();
    // Not const, because the dialer port map is given its address further down and may replace it.
    // The trace, the source connection and the relay use the value as it stands after that.
    int32_t skillGroup = static_cast<int32_t>(data.GetInt(CSTAServiceInitiatedEvent_PD::kSG));
    const int32_t line = static_cast<int32_t>(data.GetInt(CSTAServiceInitiatedEvent_PD::kLine));
    const int32_t lineType = static_cast<int32_t>(data.GetInt(CSTAServiceInitiatedEvent_PD::kLineType));
    const int64_t device = data.GetInt(CSTAServiceInitiatedEvent_PD::kDev);
    // The text "-1" names no extension.
    std::string extensionText = data.GetText(CSTAServiceInitiatedEvent_PD::kAGExt);
    if (extensionText == "-1") extensionText.clear();
    // From here on a null pointer stands for "no extension". The string must outlive every use of
    // this pointer and must not be changed any more.
    const char* extension = extensionText.empty() ? nullptr : extensionText.c_str();
    // A supervisor's silent-monitor line goes off hook.
    CSTAMarkSilentMonitorLine(peripheral, extensionText.c_str(), line, lineType, 1);

    Call* call = CSTAFindCallByConnection(peripheral, 66, event.connection, -1);
    // A repeated event for a known connection is traced but still processed. Only the steps for a
    // new call are left out: shadow mark, pre-call match and the CTI and termination flags keep
    // what was set earlier.
    const bool newCall = call == nullptr;
    if (!newCall) {
        QVOTraceMessage(
            kCategoryInput,
            "CSTAServiceInitiatedEvent - Originating connection (callID=%d DeviceID=%s DevType=%s) "
            "already exist from Peripheral %d.",
            event.connection.callID, event.connection.deviceID,
            csta_handlers::TypeText(event.connection.deviceIDType), peripheral.GetPeripheralID());
    } else {
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection, false);
        if (call == nullptr) return;
        if (flags.GetPreCallFlag() != 0) call->MakeShadowCall();
        // A call that starts at a device target takes the router's pre-call for that target.
        const int32_t deviceTarget = DeviceTargetOf(data);
        if (deviceTarget != -1 && IsDeviceTargetKQ(call_env::KQClientType()))
            GetPreRoutedCallArrivals().MatchDeviceTargetPreCall(peripheral, *call, *event.image,
                                                                deviceTarget);
        call->SetServiceInitated();
        call->SetCTICall(flags.GetCTICallFlag());
        call->SetTerminationCall(flags.GetTerminationCallFlag());
    }
    // Stored before the early returns below, so event.call names the call even when the rest of
    // the event is blocked.
    event.call = call;
    // The call type: the extension's dialer port map, else the line type (which also tells whether the
    // call is internal).
    int32_t internal = 0;
    // A result of 0 means that the port map did not decide the type, and the line type is used
    // instead. When the map does decide, internal stays 0.
    if (CSTASetPeripheralCallTypeFromDialerPortMap(peripheral, *call, extension, &skillGroup) == 0)
        internal = CSTASetPeripheralCallTypeFromLineType(*call, lineType);
    // Comes after the general typing because it overrides the type with a voice callback. The
    // silent monitor check follows last, so a silent monitor line gets its type from the line
    // again even with cause 4.
    if (cause == kCauseCallBack) ServiceInitiatedCallBack(peripheral, *call, *event.image, data, extension);
    if (lineType == LT_SILENT_MONITOR) internal = CSTASetPeripheralCallTypeFromLineType(*call, lineType);
    // A consultation call starts here: linked to its original call, its consultation time starts, and the
    // digits dialed for the original call are not its own.
    if (CSTAUpdateConsultativeCallsContext(
            peripheral, call, CSTAConsultOriginalConnection(data, CSTAServiceInitiatedEvent_PD::kCOC), 66,
            0) != 0)
        call->SetDigitsDialed(nullptr, 1);
    // Placed after the consultation link, because the message names the original call. A blocked
    // event leaves the call in the model but skips source connection, state and relay.
    if (BlockedByFiredTransfer(
            *call,
            "CSTAServiceInitiatedEvent !INFORM! - KWV Tx event already sent for NBT, Blocking "
            "ServiceInitiated Event. CallID(ConsultCall)=%ld, CallID(ConsultOriginalCall)=%ld"))
        return;
    // The agent of the extension must have its voice entry; its reason code goes into the state trace.
    Agent* agent = CSTAAgentOfExtension(peripheral, extension);
    int32_t reason = 0;
    if (agent != nullptr) {
        const MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        // An agent without a voice entry ends the event here, before the source connection is set.
        // No agent at all is no obstacle: the trace then goes out with a null agent and reason 0.
        if (voice == nullptr) {
            QVOTraceMessage(kCategoryTables, "Peripheral::UpdateAgentStateTable - voiceMRD not found ");
            return;
        }
        reason = voice->GetReasonCode();
    }
    CSTASendAgentStateTrace(peripheral, agent, skillGroup, kTraceEventInitiated, reason, kTraceStateTalking,
                            call);
    // The source starts as CS_INITIATE whatever state the event reports; the switch below handles
    // that state. It must be set before the ANI step, which reads the device id back from the
    // source connection.
    call->SetSourceConnection(&event.connection, extension, skillGroup, line, lineType, 0, CS_INITIATE, 0);
    call->SetInternalCallStatus(internal);
    // The device number is read as 64 bits, but only values in the signed 32-bit range are kept:
    // 4001 is stored as it is, while 3000000000 becomes -1.
    call->SetInstrumentPortNumber(device >= INT32_MIN && device <= INT32_MAX ? device : -1);
    const int32_t kq = call_env::KQClientType();
    const char* ani = call->GetANI();
    // Fills only a missing ANI, so a number the call already has is kept. With the source device
    // "4001.10.1" the ANI becomes "4001"; an empty extension part leaves it unset.
    if ((IsIPClientType(peripheral.GetClientType()) || kq == 30) && (ani == nullptr || ani[0] == '\0')) {
        const std::string part = ExtensionPartOf(call->GetSourceConnection().GetDeviceID());
        if (!part.empty()) call->SetANI(part.c_str());
    }
    const ConnectionIDRef connection(event.connection);
    switch (state) {
        case CS_ALERTING:
            call->SetAlerting(&event.connection, extension, line, lineType, skillGroup, 0);
            break;
        case CS_CONNECT:
        case CS_HOLD:
            // A known call is not connected a second time; for it the source connection set above
            // is the only connection update in this state.
            if (newCall) call->SetConnected(&event.connection, extension, skillGroup, line, lineType, 0);
            break;
        case CS_QUEUED:
            call->SetQueued(&connection, skillGroup, 0, 0, 0);
            break;
        case CS_FAIL:
            call->SetFailed(&connection);
            break;
        default:
            call->SetNull();
            break;
    }
    // Ten integers go out: six single values, with slots 2 and 3 unused at -1, then the extension
    // packed as 16 bytes in slots 6 to 9. The count passed below must match this layout.
    int32_t arguments[10] = {line, lineType, -1, -1, skillGroup, SkillGroupTarget(peripheral, skillGroup)};
    PackExtension(extension, arguments + 6);
    TellCTIClients(event, *call, newCall, 10, arguments, event.area2);
}

// ---- originated ----

void Originated(CstaEventContext& event) {
    // Handles both a call already known, normally from its service initiated event, and one first
    // seen here. The values are collected from body and private data first, so that the later
    // steps are the same for all client types.
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(63);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const CSTAExtendedDevice calling = ReadBodyDevice(*event.image, PartOffset(layout, 1));
    const CSTAExtendedDevice called = ReadBodyDevice(*event.image, PartOffset(layout, 2));
    PreCallFlags flags;
    flags.ReadFromPrivateData(63, event.area2, peripheral.GetClientType());
    const int32_t clientType = peripheral.GetClientType();
    // These defaults stay in force for a client type that matches no branch below: no service, no
    // line, an unknown line type and empty texts.
    int32_t service = -1;
    int32_t line = -1;
    int32_t lineType = LT_UNKNOWN;
    std::string digitsDialed;
    std::string userToUser;
    std::string uniqueID;
    // A VRU record supplies service, digits and user data but no line, so line stays -1 and the
    // line type is fixed. User data is taken only if the record marks it as valid.
    if (clientType == 13) {
        const VRUOriginateData vru = ReadVRUOriginateData(event.area2);
        service = vru.service;
        if (vru.validUserToUser) userToUser = vru.userToUser;
        digitsDialed = vru.digitsDialed;
        lineType = kLineTypeOutboundACD;
        if (call_env::DisplayCSTACallEventMsg())
            LNQTraceMessage("VRUPrivateCallOriginateData_t: Svc=%d DigDialed=%s UUI=%s", vru.service,
                            vru.digitsDialed.c_str(), vru.userToUser.c_str());
    } else if (IsIPClientType(clientType)) {
        CSTAOriginatedEvent_PD data =
            event.area2 != nullptr ? CSTAOriginatedEvent_PD(event.area2) : CSTAOriginatedEvent_PD();
        CSTAProcessPrivateData(peripheral, data);
        service = static_cast<int32_t>(data.GetInt(CSTAOriginatedEvent_PD::kSvc));
        line = static_cast<int32_t>(data.GetInt(CSTAOriginatedEvent_PD::kLine));
        lineType = static_cast<int32_t>(data.GetInt(CSTAOriginatedEvent_PD::kLineType));
        uniqueID = data.GetText(CSTAOriginatedEvent_PD::kUniqueID);
        // The source of the digits depends on the type. 30 and 51 use the private data, cut to 40
        // characters; 52 and 54 use the called device of the event body, and if that is not
        // provided the digits stay empty.
        if (clientType == 30 || clientType == 51)
            digitsDialed = std::string(data.GetText(CSTAOriginatedEvent_PD::kDigDialed)).substr(0, 40);
        else if (IsDeviceIDProvided(called))
            digitsDialed = called.deviceID;
    } else {
        QVOTraceMessage(kCategoryInput, "CSTAOriginatedEvent - Invalid ClientType %d specified", clientType);
    }

    Call* call = CSTAFindCallByConnection(peripheral, 63, event.connection, -1);
    bool queuedAtIVR = false;
    if (call != nullptr) {
        // Remembers that a known call waits in an IVR queue, so that the state switch below is
        // skipped and the call is not moved out of it. The other updates, such as trunk, port and
        // digits, still happen. Type 30 does not take part.
        if ((clientType == 51 || clientType == 52 || clientType == 54) && MatchingMethod() == 0x1111)
            queuedAtIVR = call->HasVRUComponent() && GetIVRCallPorts().IsQueuedAtIVR(*call);
    } else {
        // No call has exactly this connection, so the consultation rule decides whether the call
        // already in event.call may be used. A null result leads to a new call.
        call = CSTAApplyConsultRule(peripheral, event.call);
    }
    // The calling station is the instrument port; a calling trunk is the port and names its group.
    std::string extensionText;
    // havePort is kept apart from the value because -1 is ambiguous. A station whose extension
    // overflows does store -1 as its port, whereas a trunk number of -1 means that no port is
    // known and the call's port is left alone.
    int64_t port = -1;
    bool havePort = false;
    int32_t trunkValue = -1;
    int32_t trunkGroup = -1;
    if (IsDeviceIDProvided(calling)) {
        if (IsStationDeviceType(calling)) {
            extensionText = CSTAExtensionFromDevice(calling);
            if (!extensionText.empty()) {
                port = ExtensionPortNumber(extensionText.c_str());
                havePort = true;
            }
        } else if (IsTrunkDevice(calling)) {
            // For example trunk 12 in group 3 gives port 12 and trunkGroup 3. A trunk the
            // peripheral does not know still supplies the port, but its group stays -1.
            trunkValue = CSTATrunkNumberFromDevice(calling);
            port = trunkValue;
            havePort = trunkValue != -1;
            if (const Trunk* trunk = peripheral.FindTrunkByPeripheralNumber(trunkValue))
                trunkGroup = trunk->GetTrunkGroupPeripheralNumber();
        }
    }
    const char* extension = extensionText.empty() ? nullptr : extensionText.c_str();
    const bool newCall = call == nullptr;
    if (newCall) {
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection, false);
        if (call == nullptr) return;
        if (flags.GetPreCallFlag() != 0) call->MakeShadowCall();
        call->SetCTICall(flags.GetCTICallFlag());
        call->SetTerminationCall(flags.GetTerminationCallFlag());
        call->SetSourceConnection(&event.connection, extension, -1, line, lineType, 0, state, 0);
        int32_t skillGroup = -1;
        int32_t internal = 0;
        // The skill group is only a receiver for the port map and is not used further. If the map
        // decides the type, no service target is assigned and the call counts as not internal.
        if (CSTASetPeripheralCallTypeFromDialerPortMap(peripheral, *call, extension, &skillGroup) == 0) {
            internal = CSTASetPeripheralCallTypeFromLineType(*call, lineType);
            if (service != -1) call->AssignTarget(service, internal == 0 ? 1 : 0, 0);
        }
        call->SetInternalCallStatus(internal);
        CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
        const char* ani = call->GetANI();
        if ((ani == nullptr || ani[0] == '\0') && extension != nullptr) call->SetANI(extension);
    }
    event.call = call;
    if (BlockedByFiredTransfer(
            *call,
            "CSTAOriginatedEvent !INFORM! - KWV Tx event already sent for NBT, Blocking "
            "OriginatedEvent Event. CallID(ConsultCall)=%ld, CallID(ConsultOriginalCall)=%ld"))
        return;
    // Done for known calls too. The call's own DNIS is passed back in, so what this event
    // contributes is the trunk group, or -1 if no known trunk is calling.
    call->SetPeripheralTarget(trunkGroup, call->GetDNIS(), -1);
    call->AssignOutboundTrunk(called.deviceID, called.deviceIDType, called.deviceIDStatus, 1);
    // Without a usable calling device the port set earlier, for example by the service initiated
    // event, stays in place.
    if (havePort) call->SetInstrumentPortNumber(port);
    if (!uniqueID.empty()) call->SetSCT_CallReferenceID(uniqueID.c_str());
    if (queuedAtIVR) {
        const int32_t kq = call_env::KQClientType();
        if ((kq == 51 || kq == 52) && call_env::TraceSimplified())
            LNQTraceMessage(
                "CSTAOriginatedEvent - !INFORM! - WLKCallID:%d(0x%x) on PID:%d is in QUEUED state, thus "
                "ignoring the state change.",
                call->GetCallID(), static_cast<uint32_t>(call->GetCallID()), peripheral.GetPeripheralID());
    } else {
        const ConnectionIDRef connection(event.connection);
        switch (state) {
            case CS_ALERTING:
                call->SetAlerting(&event.connection, extension, line, lineType, -1, 0);
                break;
            case CS_CONNECT:
            case CS_HOLD:
                // A known call is updated only if the comparison with its source connection is
                // nonzero. Type 13 then goes through SetConnected; the other types only get a new
                // source connection in state CS_CONNECT.
                if (newCall || call->GetSourceConnection().Compare(&event.connection) != 0) {
                    if (clientType == 13)
                        call->SetConnected(&event.connection, extension, -1, line, lineType, 0);
                    else
                        call->SetSourceConnection(&event.connection, extension, -1, line, lineType, 0,
                                                  CS_CONNECT, 0);
                }
                break;
            case CS_QUEUED:
                call->SetQueued(&connection, -1, 0, 0, 0);
                break;
            case CS_FAIL:
                call->SetFailed(&connection);
                break;
            default:
                call->SetNull();
                break;
        }
    }
    if (!userToUser.empty()) call->SetUserToUser(userToUser.c_str());
    // Empty digits do not overwrite those the call already has; the same holds for the user data
    // above.
    if (!digitsDialed.empty()) call->SetDigitsDialed(digitsDialed.c_str(), 0);
    // (The originated record carries no consultation original connection: a consultation is linked by the
    // service initiated event before it.)
    int32_t serviceNumber = -1;
    int32_t serviceTarget = -1;
    CSTAServiceArguments(*call, service, &serviceNumber, &serviceTarget);
    const int32_t arguments[6] = {line, lineType, serviceNumber, serviceTarget, -1, -1};
    TellCTIClients(event, *call, newCall, 6, arguments, nullptr);
}

// ---- network reached ----

void NetworkReached(CstaEventContext& event) {
    // Can be the first event seen for a call, so it is able to build one from the trunk used and
    // the called device alone. Agent and state handling come after that, in the shared function.
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(62);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const CSTAExtendedDevice trunkUsed = ReadBodyDevice(*event.image, PartOffset(layout, 1));
    const CSTAExtendedDevice called = ReadBodyDevice(*event.image, PartOffset(layout, 2));
    const int32_t trunkValue = CSTATrunkNumberFromDevice(trunkUsed);
    // Searches from strict to loose: first the whole connection, then the call id alone. A match
    // by call id must still pass the consultation rule before it is used.
    Call* call = CSTAFindCallByConnection(peripheral, 62, event.connection, -1);
    if (call == nullptr)
        call = CSTAApplyConsultRule(peripheral,
                                    CSTAFindCallByCallID(peripheral, 62, event.connection.callID, -1));
    // A call that still holds another outbound trunk than the one used is stale: it ends.
    call = CSTAValidateOutboundTrunkAssignment(peripheral, 62, call, trunkValue);
    // Tested after the trunk check, so a call that was dropped there as stale is replaced by a new
    // one instead of being reused.
    const bool newCall = call == nullptr;
    if (newCall) {
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection);
        if (call == nullptr) return;
        CSTAConnectionRecord source;
        // The body parts read here name a trunk and the called device but not the caller. The
        // source therefore holds just the call id with an empty device id, without extension, line
        // or skill group.
        MakeConnectionIDRecord(&source, event.connection.callID, "");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->SetInternalCallStatus(0);
        CSTAAssignTarget(call, peripheral, trunkUsed, called, -1, 0);
    }
    event.call = call;
    // (The local connection state is applied once, below, with the agent's line.)
    if (call->GetPeripheralCallType() != DBCD_VOICE_CALLBACK) call->SetPeripheralCallType(DBCD_OUT);
    call->AssignOutboundTrunk(trunkUsed.deviceID, trunkUsed.deviceIDType, trunkUsed.deviceIDStatus, 1);
    // The private data of an IP peripheral: the agent's extension, line and skill group.
    int32_t skillGroup = -1;
    int32_t line = -1;
    int32_t lineType = LT_UNKNOWN;
    std::string extensionText;
    // The agent's leg may be another connection than the one in the event. It starts as the
    // event's own and is replaced only if the private data carries a source connection whose call
    // id is not -1.
    CSTAConnectionRecord agentConnection = event.connection;
    const int32_t clientType = peripheral.GetClientType();
    if (IsIPClientType(clientType)) {
        CSTANetworkReachedEvent_PD data =
            event.area2 != nullptr ? CSTANetworkReachedEvent_PD(event.area2) : CSTANetworkReachedEvent_PD();
        CSTAProcessPrivateData(peripheral, data);
        skillGroup = static_cast<int32_t>(data.GetInt(CSTANetworkReachedEvent_PD::kSG));
        line = static_cast<int32_t>(data.GetInt(CSTANetworkReachedEvent_PD::kLine));
        lineType = static_cast<int32_t>(data.GetInt(CSTANetworkReachedEvent_PD::kLineType));
        extensionText = data.GetText(CSTANetworkReachedEvent_PD::kAGExt);
        if (data.GetCallID(CSTANetworkReachedEvent_PD::kSrcConn) != -1)
            agentConnection = CSTAConsultOriginalConnection(data, CSTANetworkReachedEvent_PD::kSrcConn);
    } else if (clientType != 13) {
        QVOTraceMessage(kCategoryInput, "CSTANetworkReached - Invalid ClientType %d specified", clientType);
    }
    CSTANetworkReachedAgentAndState(peripheral, *call, event, extensionText, agentConnection, line, lineType,
                                    skillGroup, state, false);
    // The filter comes after all changes to the call, so a call that is not relayed is still fully
    // updated here.
    if (!CSTAIsCTIRelayCall(*call)) return;
    int32_t trunkNumber = -1;
    int32_t trunkGroup = -1;
    CSTATrunkArguments(trunkValue, &trunkNumber, &trunkGroup);
    const int32_t arguments[4] = {line, lineType, trunkNumber, trunkGroup};
    TellCTIClients(event, *call, newCall, 4, arguments, nullptr);
}

}  // namespace originating

// Has two independent halves. The agent part runs only if an agent is found; the state part runs
// in any case. For states without a case of their own, clearAlertingOnOtherState chooses between
// clearing just the alerting connection and setting the call to null; NetworkReached passes false
// and so gets the latter.
void CSTANetworkReachedAgentAndState(Peripheral& peripheral, Call& call, const CstaEventContext& event,
                                     const std::string& extensionText,
                                     const CSTAConnectionRecord& agentConnection, int32_t line,
                                     int32_t lineType, int32_t skillGroup, int32_t state,
                                     bool clearAlertingOnOtherState) {
    // The agent of the extension, else of the call's source: its line talks on the call.
    const char* agentExtension =
        !extensionText.empty() ? extensionText.c_str() : call.GetSourceAgentExtension();
    if (Agent* agent = CSTAAgentOfExtension(peripheral, agentExtension)) {
        // A skill group missing from the event is taken from the agent's line, found by the line
        // handle of the call's source. The parameter itself is changed, so the binding, the trace
        // and the alerting case below all see the new value.
        if (skillGroup == -1)
            skillGroup = agent->GetLineSkillGroupPeripheralNumber(call.GetSourceConnection().GetLineHandle());
        CallAgentRef ref;
        // The binding needs its own agent reference. If this search fails, only the assignment is
        // skipped; line information and trace still follow.
        if (GetCallAgents().FindAgentByExtension(peripheral, agentExtension, &ref)) {
            CallAgents::Binding binding;
            binding.lineHandle = line;
            binding.lineType = lineType;
            binding.skillGroup = skillGroup;
            binding.cti = call.IsCTICall();
            GetCallAgents().AssignAgentCall(peripheral, call, agentConnection, ref, binding);
        }
        call.ReclassifyLineInfo(line, lineType, 1);
        CSTASendAgentStateTrace(peripheral, agent, skillGroup, originating::kTraceEventNetworkReached, 0,
                                originating::kTraceStateTalking, &call);
    }
    const ConnectionIDRef connection(event.connection);
    // Only the event's own extension goes into the alerting connection. The one borrowed from the
    // call's source served to find the agent and is not used here.
    const char* extension = extensionText.empty() ? nullptr : extensionText.c_str();
    switch (state) {
        case CS_ALERTING:
            call.SetAlerting(&event.connection, extension, line, lineType, skillGroup, 0);
            break;
        case CS_CONNECT:
        case CS_HOLD:
            // No extension, line or skill group is passed, unlike for alerting. The agent's line
            // details went into the binding above, with the agent's own connection.
            call.SetConnected(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0);
            break;
        case CS_QUEUED:
            call.SetQueued(&connection, -1, 0, 0, 0);
            break;
        case CS_FAIL:
            call.SetFailed(&connection);
            break;
        default:
            if (clearAlertingOnOtherState) {
                call.ClearAlertingConnection();
            } else {
                call.SetNull();
            }
            break;
    }
}

// The entry points only forward to the handlers. event.peripheral must be set beforehand, because
// each handler dereferences it at once.
void CSTAServiceInitiatedEvent(CstaEventContext& event) {
    originating::ServiceInitiated(event);
}

void CSTAOriginatedEvent(CstaEventContext& event) {
    originating::Originated(event);
}

void CSTANetworkReachedEvent(CstaEventContext& event) {
    originating::NetworkReached(event);
}
