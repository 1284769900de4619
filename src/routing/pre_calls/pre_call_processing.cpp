/*
 * Turns the central controller's pre-call, pre-route and call information records into pre-routed
 * calls, and joins those to the calls that arrive later. A record is decoded, copied into a
 * pre-routed call, filed in a list of the peripheral or of the whole control block, and announced
 * to the CTI servers and the QTF. An arriving call, an abort, a replacement or a release finds the
 * filed call by target or router call key and takes it out again. A pooled call must leave its
 * list before it goes back to the pool, and nothing may read it afterwards. InstallPreRouting
 * connects these steps to the event handlers and peripheral services that call them.
 */
#include "routing/pre_calls/pre_call_processing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_table_objects.h"
#include "config/kq_config_tables.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/requests/cti_call_data_requests.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/private/csta_private_records.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/peripheral/qtf_notify/qtf_notification.h"
#include "model/call/call.h"
#include "model/multichannel/kvq_agent_modes.h"
#include "model/multichannel/media_domains.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/device_target/device_target_call.h"
#include "model/peripheral/device_target/pre_call_adapter.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/peripheral_call_services.h"
#include "model/peripheral/services/peripheral_cti_services.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"
#include "reporting/prerouted/peripheral_pre_routed_lists.h"
#include "reporting/prerouted/pre_call_record.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"
#include "routing/peripheral_routing.h"
#include "routing/route_answers.h"
#include "routing/routed_call_answers.h"
#include "routing/translation_routes.h"
#include "statistics/kq_statistics/pre_routed_calls.h"
#include "statistics/kq_statistics/router_call_keys.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace pcm = pre_call_messages;

namespace {

// The media routing domain of voice calls. A message whose mrDomainID equals it takes the voice
// road of the pre-call; any other domain goes through the KVQ agent modes alone.
constexpr int32_t kVoiceMRD = 1;
// Device-target pre-calls and agent pre-routes (plain pre-routes are 0).
constexpr int32_t kDeviceTargetPreRouteType = 1;
// Converts differences of controller times to whole seconds. The division drops the fraction:
// 25,000,000 ticks count as 2 seconds.
constexpr uint64_t kTicksPerSecond = 10'000'000ull;

// May return null, so each caller tests the result before it reaches a list, the pool or a setting
// of the control block.
QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}
GlobalObject* Global() {
    return GetGlobalInformation()->PeekGlobalObject();
}
// The TVL form of the device-target pre-call (the TDM form has no pre-call delay and no enabled services).
bool TVLForm() {
    return GetQtfLinkEnvironment().Settings().TVLFlavour;
}
// Guards the long route traces, so their texts are put together only while the route trace flag is
// on. Without a global object the answer is no.
bool RouteTraced() {
    const GlobalObject* global = Global();
    return global != nullptr && global->GetDisplayRouteMsg() != 0;
}
// The network call id set as the pre-route and pre-call traces show it, with the names of its two dialog ids.
std::string NetworkCallIDText(const pcm::NetworkCallID& n, const char* dialogName, const char* remoteName) {
    // snprintf cuts the text at the buffer's end instead of writing past it. The 8 bytes of the
    // correlation id are shown as two 32-bit words, bytes 0 to 3 and then 4 to 7.
    char text[400];
    std::snprintf(text, sizeof text,
                  "JVNCallID={PCID=%d RCID=%d Remote=%d,%d %s=0x%x %s=0x%x Grp=%d Data=%d RtrData=%d "
                  "CCID=x%8.8x/x%8.8x}",
                  n.physicalControllerID, n.routingClientID, n.remotePhysicalControllerID,
                  n.remoteRoutingClientID, dialogName, static_cast<unsigned>(n.dialogID), remoteName,
                  static_cast<unsigned>(n.remoteDialogID), n.groupDeliveryKey, n.data, n.routerPrivateData,
                  platform::LoadU32(n.ccid.data()), platform::LoadU32(n.ccid.data() + 4));
    return text;
}
// The lines that follow a pre-route or pre-call trace: the peripheral variables behind `head` when their
// trace flag is on, and the call context variables under `contextTitle` when theirs is and there are any.
void TraceVariablesAndContext(const std::string& head, const char* contextTitle,
                              const pcm::PeripheralVariables& pv, const std::vector<uint8_t>& ecc) {
    const GlobalObject* global = Global();
    if (global == nullptr) return;
    if (global->GetTracePeriphVars() != 0)
        LNQTraceMessage("%s PV1=%s PV2=%s PV3=%s PV4=%s PV5=%s PV6=%s PV7=%s PV8=%s PV9=%s PV10=%s",
                        head.c_str(), pv[0].c_str(), pv[1].c_str(), pv[2].c_str(), pv[3].c_str(),
                        pv[4].c_str(), pv[5].c_str(), pv[6].c_str(), pv[7].c_str(), pv[8].c_str(),
                        pv[9].c_str());
    // The variables are decoded from the raw ECC bytes only for this trace. When the bytes do not
    // parse, or format to nothing, the line is left out without a further message, and the message
    // itself is processed as usual.
    if (global->GetTraceECCVars() != 0 && !ecc.empty()) {
        ecc::ExpandedCallContext context;
        std::string text;
        if (context.SetECCBindata(static_cast<int32_t>(ecc.size()), ecc.data()) == 0 &&
            context.FormatVariables(text) == 0 && !text.empty())
            LNQTraceMessage("%s%s", contextTitle, text.c_str());
    }
}
// "<title>(<label>): <ids>", the head of a variables line.
std::string VariablesHead(const char* format, const char* label, int32_t a, int32_t b, int32_t c) {
    // `format` must take one string and then three ints in the order label, a, b, c, because the
    // arguments are passed on unchecked. Text beyond the buffer is cut.
    char text[200];
    std::snprintf(text, sizeof text, format, label, a, b, c);
    return text;
}
// Gives 0 without a global object. The arrival code copes with that: a time that is not after the
// pre-routed call's own counts as no network time.
uint64_t Now() {
    const GlobalObject* global = Global();
    return global != nullptr ? global->GetCurrentTime() : 0;
}
// The cast gives null for an object of the control block that is not a Peripheral, so callers see
// one answer for both an unknown id and an object of another kind.
Peripheral* FindPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = Block();
    return block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID)) : nullptr;
}
QVOPreRoutedCallPool* Pool() {
    QVOCtrlBlock* block = Block();
    return block != nullptr ? GetPreRoutedCallPool(*block) : nullptr;
}
bool CTIServersConfigured() {
    QVOCtrlBlock* block = Block();
    return block != nullptr && block->GetNumCTIServers() > 0;
}
// Each present CTI server gets its body; one whose encoding does not add up is left out (traced) and the
// others and the caller's work go on.
template <class Builder>
void SendToCTIServers(uint8_t type, const char* failure, Builder build) {
    // The body is built anew for each server because it begins with that server's number; one body
    // cannot be sent to several servers.
    for (const PresentCTIServer& server : GetPeripheralCtiServices().PresentCTIServers()) {
        std::optional<std::vector<uint8_t>> body = build(server.number);
        if (!body) {
            QVOTraceMessage(FAIL_MESSAGE, "%s", failure);
            continue;
        }
        GetPeripheralOutput().SendToCTIServer(server.xrbHandle, type, pre_routing::kCTISubHeader, *body);
    }
}

// Copies the ten values into fixed slots. The array starts as zeros and at most slot size - 1
// characters are copied, so each slot keeps its closing NUL and a longer value is cut.
void FillVariables(QVOPreRoutedCall& call, const pcm::PeripheralVariables& variables) {
    char slots[kNumPeripheralVariables][kPeripheralVariableSlot] = {};
    for (size_t i = 0; i < variables.size(); ++i)
        std::memcpy(slots[i], variables[i].data(),
                    std::min<size_t>(variables[i].size(), kPeripheralVariableSlot - 1));
    call.SetPeripheralVariables(slots);
}

// Carries the message's network call id over to the form the pre-routed call keeps. The copy
// length comes from the destination, so its ccid must not grow beyond the 8 bytes the message
// holds.
QVOPreRoutedCall::NetworkIDs NetworkIDsOf(const pcm::NetworkCallID& id) {
    QVOPreRoutedCall::NetworkIDs ids;
    ids.physicalControllerID = id.physicalControllerID;
    ids.routingClientID = id.routingClientID;
    ids.remotePhysicalControllerID = id.remotePhysicalControllerID;
    ids.remoteRoutingClientID = id.remoteRoutingClientID;
    ids.dialogID = id.dialogID;
    ids.remoteDialogID = id.remoteDialogID;
    ids.groupDeliveryKey = id.groupDeliveryKey;
    ids.data = id.data;
    ids.routerPrivateData = id.routerPrivateData;
    std::memcpy(ids.ccid, id.ccid.data(), sizeof ids.ccid);
    return ids;
}

// A record of fixed-size text fields: at most size - 1 characters and a NUL.
void PutText(uint8_t* record, size_t offset, const std::string& text, size_t size) {
    // The NUL is not written here: it is the byte left from the zeroed record. A caller must
    // therefore pass a buffer filled with zeros and write each field once.
    std::memcpy(record + offset, text.data(), std::min(text.size(), size - 1));
}
void PutI32(uint8_t* record, size_t offset, int32_t value) {
    platform::StoreU32(record + offset, static_cast<uint32_t>(value));
}

// The text getters of a pre-routed call may give null, and a std::string made from null is
// undefined behaviour, so their results pass through here first.
std::string TextOf(const char* text) {
    return text != nullptr ? text : "";
}

// Sizes as the CTI records count them.
size_t StringBytes(const std::string& text) {
    // Two length bytes, the characters and a NUL, rounded up to 4: n + 3, plus 3 for the rounding.
    // A text of 10 characters takes 16 bytes and an empty one 4.
    return (text.size() + 6) & ~static_cast<size_t>(3);
}
size_t ECCBytes(size_t length) {
    // Four length bytes and the data, rounded up to 4: n + 4, plus 3 for the rounding. A block of
    // 3 bytes takes 8, and an empty block still takes 4 for its length.
    return (length + 7) & ~static_cast<size_t>(3);
}

// A pre-routed call that leaves a list goes back to the pool.
void Release(QVOPreRoutedCall& call) {
    pre_routed_lists::Release(call);
}

// The agent's instrument for a device target pre-call: the device target's current agent, else the agent
// with the skill target id; empty when neither.
std::string InstrumentOf(Peripheral& peripheral, int32_t networkTargetID, int32_t agentSkillTargetID) {
    DeviceTargetPreCalls& preCalls = GetDeviceTargetPreCalls();
    const DeviceTargetAgent target = preCalls.DeviceTargetOf(peripheral, networkTargetID);
    // All three conditions must hold. A device target that has an agent but no extension falls
    // through to the lookup by skill target id.
    if (target.found && target.hasAgent && target.extension) return *target.extension;
    const PeripheralAgentInstrument agent = preCalls.AgentOf(peripheral, agentSkillTargetID);
    return agent.found && agent.instrument ? *agent.instrument : "";
}

void TraceDeviceTargetPreCall(const char* label, const pcm::DeviceTargetPreCall& m,
                              const std::string& instrument, int32_t serviceSkillTargetID,
                              int32_t skillTargetType, int32_t skillTargetID) {
    if (!RouteTraced()) return;
    const std::string jvn = NetworkCallIDText(m.network, "DlgID", "RemDlgID");
    // The TDM form has no enabled services and no CCAI configuration.
    std::string services;
    // The services and the CCAI configuration become one ready piece of text, which stays empty in
    // the TDM form; the format string below can then be the same for both forms.
    if (TVLForm()) {
        std::string types;
        for (uint16_t service : m.enabledServices) types += std::to_string(service) + " ";
        services = " NumEnabledServices=" + std::to_string(m.enabledServices.size()) +
                   " EnabledServiceTypes=[" + types + "] CCAIConfigParam=" + m.ccaiConfigId;
    }
    LNQTraceMessage(
        "DEVICE_TARGET_PRE_CALL_IND(%s): PID=%d RouteID=%d XrefID=%d NetworkTargetID=%d AGInst=%s "
        "DelayQTime=%d SGDelayQTime=%d DelayRtrTime=%d SvcSTID=%d STargetType=%d STID=%d SGSTID=%d AGSTID=%d "
        "RtrCK=(%d-%d) RtrSeq#=%d ECCSize=%d ANI=%s Dialed#=%s CED=%s %s JVN_CalledPartyNumber=%s "
        "CallTypeID=%d "
        "InvokeID=%d NetworkCallFlags=0x%x CallGUID=%s LocationParam(PKID=%s,Name=%s) SIPHeader=%s "
        "AgentGreeting=%s CustomerDefinitionID=%d ServiceReq=%d ECCPayloadID=%d%s "
        "OrigRCCallID={PCID=%d RCID=%d DlgID=0x%x} OrigOperationType=%d",
        label, m.peripheralID, m.routeID, m.routeCrossRefID, m.networkTargetID, instrument.c_str(),
        m.delayQTime, m.skillGroupDelayQTime, m.delayRouterTime, serviceSkillTargetID, skillTargetType,
        skillTargetID, m.skillGroupSkillTargetID, m.agentSkillTargetID, m.key.dateOfCall, m.key.callID,
        m.sequenceNumber, static_cast<int>(m.ecc.size()), m.ani.c_str(), m.dialedNumber.c_str(),
        m.ced.c_str(), jvn.c_str(), m.calledPartyNumber.c_str(), m.callTypeID, m.invokeID,
        static_cast<unsigned>(m.networkCallFlags), m.callGUID.c_str(), m.locationParamPKID.c_str(),
        m.locationParamName.c_str(), m.sipHeader.c_str(), m.agentGreeting.c_str(), m.customerDefinitionID,
        static_cast<int>(m.serviceRequested), m.eccPayloadID, services.c_str(), m.origPhysicalControllerID,
        m.origRoutingClientID, static_cast<unsigned>(m.origDialogID), static_cast<int>(m.origOperationType));
    TraceVariablesAndContext(VariablesHead("DEVICE_TARGET_PRE_CALL_IND(%s): PID=%d RouteID=%d XrefID=%d",
                                           label, m.peripheralID, m.routeID, m.routeCrossRefID),
                             "DEVICE_TARGET_PRE_CALL_IND:", m.variables, m.ecc);
}

// A pending voice pre-call with the same device target and router call key is replaced: the device-target
// abort notice to the CTI clients and the QTF, its dummy termination record, out of the list and back to
// the pool.
void ReplacePendingVoicePreCall(Peripheral& peripheral, int32_t targetID, const RouterCallKey& key) {
    // Both processing roads call this before they take a new object from the pool, so that a
    // repeated pre-call for the same target and router call does not leave two entries in the
    // voice list.
    QVOPreRoutedCall* old = pre_routed_lists::FindByTarget(peripheral, kVoiceMRD, targetID, key);
    if (old == nullptr) return;
    // The notice and the dummy record read the old call's sequence number, target and instrument,
    // so both must be sent before the call is removed and released.
    SendNotifyDeviceTargetAbort(peripheral, 1, key.dateOfCall, key.callID,
                                old->GetRouterCallKeySequenceNumber(), old->GetPeripheralTargetID(),
                                old->GetInstrument());
    // The last argument is -1 here, where the abort handling passes the router's info code: a
    // replacement has no such code.
    GetPreRoutedCallPeripherals().SendDummyTerminationCallDetail(peripheral, *old, targetID, -1);
    pre_routed_lists::Remove(peripheral, kVoiceMRD, *old);
    Release(*old);
}

void NotifyCTIServerAboutPreCallMsg(Peripheral& peripheral, const QVOPreRoutedCall& call,
                                    const std::vector<uint16_t>& services) {
    // Returns early when no CTI server is configured. The services come as a separate argument,
    // since a pre-route for a direct agent has none to announce and the waiting-call announcer
    // rebuilds them from the call.
    if (!CTIServersConfigured()) return;
    SendToCTIServers(pre_routing::kCTIDeviceTargetPreCallInd,
                     "QVOCtrlBlock::NotifyCTIServerAboutPreCallMsg - DeviceTargetPreCallInd VString encoding "
                     "failed!",
                     [&](int32_t number) {
                         return pre_routing::BuildDeviceTargetPreCallInd(number, peripheral, call, services);
                     });
}

// The router may requery the call, or not: then no ring-no-answer abort of an earlier route holds.
void TakeRequeryFlag(Call& call, bool enabled) {
    // Setting the flag leaves the ring-no-answer marks as they are; only the road below, where no
    // requery is possible, clears them together with the flag.
    if (enabled) {
        call.SetRequeryEnabled();
        return;
    }
    call.ClearRequeryEnabled();
    call.ClearRNAAbortReceived();
    call.ClearTCDPendingRNAAbortInd();
}

// The central controller's key of a call goes into the controller's router call keys.
void AddRouterCallKey(const RouterCallKey& key, int32_t sequenceNumber) {
    // The key is stored with the KQ's client type and the current time. Both the arrival of a call
    // and the answer to a waiting ACD request pass through here. Without a control block nothing
    // is stored.
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    router_call_keys::Add(*block, key.dateOfCall, key.callID, sequenceNumber,
                          GetGlobalInformation()->GetClientType(), Now());
}

// On a KQ of client type 51 or 52 a cross-reference id that the peripheral's routing client does not know
// goes to the QTF as -1.
int32_t KnownCrossReferenceID(Peripheral& peripheral, int32_t crossReferenceID) {
    // The id passes unchanged on other client types, when it is negative, or when the routing
    // client knows it. On a KQ of type 51, an id of 901 without a routed call becomes -1. The
    // message itself keeps its own id.
    const int32_t kqType = GetGlobalInformation()->GetClientType();
    if (!(kqType == 51 || kqType == 52) || crossReferenceID < 0 ||
        RoutingOf(peripheral).Client().FindRoutedCall(crossReferenceID) != nullptr)
        return crossReferenceID;
    const GlobalObject* global = Global();
    if (global != nullptr && global->GetTraceSimplified() != 0)
        LNQTraceMessage(
            "QVOCtrlBlock::ProcessPDDeviceTargetPreCallInd - !INFORM! - Replacing RouteCrossRefID %d with %d "
            "on RCID:%d.",
            crossReferenceID, -1, peripheral.GetRCServiceRoutingClientID());
    return -1;
}

// The agent model takes the voice pre-call (a refusal is traced; the pre-call stays filed).
void ProcessVoicePreCall(Peripheral& peripheral, QVOPreRoutedCall& call) {
    // Both voice roads call this after the pre-call is filed. A status other than 0 is only
    // traced, so the CTI notice and the QTF record still follow.
    const int32_t status = KVQAgentModes(PeripheralAgents::Of(peripheral)).ProcessVoiceMRDPreCallMsg(call);
    if (status != 0)
        QVOTraceMessage(
            1,
            "QVOCtrlBlock::ProcessPDDeviceTargetPreCallInd - Processing of pre call failed for agent "
            "'%d' MRD '%d' KVQ status code '%d'",
            call.GetAgentSkillTargetID(), call.GetMRDomainID(), status);
}

// Empties a non-empty "user.whisper" of the pre-call's ECC; with `onlyWithoutMedia` only when the ECC also
// holds an empty "user.media.id". → whether the ECC changed.
bool ClearPreCallWhisper(QVOPreRoutedCall& call, bool onlyWithoutMedia) {
    // Works on a decoded copy of the ECC, and the call's own bytes change only at the very end.
    // Each earlier failure returns false and leaves the call as it was.
    const uint8_t* bytes = call.GetExpandedCallContextData();
    const int32_t size = call.GetExpandedCallContextDataSize();
    if (bytes == nullptr || size <= 0) return false;
    ecc::ExpandedCallContext context;
    if (context.SetECCBindata(size, bytes) != 0) return false;
    std::string value;
    // A result other than 0 from the lookup means the variable could not be read. An ECC without
    // "user.media.id" therefore keeps its whisper; the variable has to be there and be empty.
    if (onlyWithoutMedia && (context.GetScalarValueByName("user.media.id", value) != 0 || !value.empty()))
        return false;
    // A whisper that is missing or already empty needs no new ECC, so the caller learns that
    // nothing changed.
    if (context.GetScalarValueByName("user.whisper", value) != 0 || value.empty()) return false;
    int32_t rebuiltSize = 0;
    const uint8_t* rebuilt = nullptr;
    if (context.SetScalarValueByName("user.whisper", "") != 0 ||
        context.GetECCBindata(rebuiltSize, rebuilt) != 0)
        return false;
    // The rebuilt bytes are reached through a pointer this function does not own, so they are
    // copied before the call's own context is replaced.
    const std::vector<uint8_t> copy(rebuilt, rebuilt + rebuiltSize);
    call.SetExpandedCallContextData(static_cast<int32_t>(copy.size()), copy.data());
    return true;
}

// Puts a space after each service number, for the traces only: services 7 and 9 give "7 9 " with a
// trailing space.
std::string ServiceTypes(const pcm::DeviceTargetPreCall& m) {
    std::string services;
    for (uint16_t service : m.enabledServices) services += std::to_string(service) + " ";
    return services;
}

// A peripheral of client type 51: the call-manager call of the router call that waits at the IVR side is
// the primary call of the pre-call (its id goes to the QTF), and the whisper announcement is dropped where
// it would reach a call that already has an agent, or a call with no media. → the primary call id (-1 none).
int32_t ResolvePrimaryCall(Peripheral& peripheral, const pcm::DeviceTargetPreCall& m, QVOPreRoutedCall& call,
                           const std::string& instrument) {
    // Looks up by the router call id alone, without the day of the key, and only among components
    // at the IVR. Without a control block the list stays empty and the road for no component is
    // taken.
    QVOCtrlBlock* block = Block();
    VRUComponentArray components;
    if (block != nullptr)
        FindVRUComponentsByRouterCallID(*block, m.key.callID, components, VRUComponent::kAtIVR);
    const std::string services = ServiceTypes(m);
    if (components.empty()) {
        if (!TVLForm())
            LNQTraceMessage(
                "DEVICE_TARGET_PRE_CALL_IND(%s): (INFO: Found no VRUComponent) PID=%d RouteID=%d XrefID=%d "
                "NetworkTargetID=%d AGInst=%s DelayQTime=%d SGDelayQTime=%d DelayRtrTime=%d",
                "DATA PENDING", m.peripheralID, m.routeID, m.routeCrossRefID, m.networkTargetID,
                instrument.c_str(), m.delayQTime, m.skillGroupDelayQTime, m.delayRouterTime);
        else
            LNQTraceMessage(
                "DEVICE_TARGET_PRE_CALL_IND(%s): (INFO: Found no VRUComponent) PID=%d RouteID=%d XrefID=%d "
                "NetworkTargetID=%d AGInst=%s DelayQTime=%d SGDelayQTime=%d DelayRtrTime=%d "
                "NumEnabledServices=%d "
                "EnabledServiceTypes=[%s]",
                "DATA PENDING", m.peripheralID, m.routeID, m.routeCrossRefID, m.networkTargetID,
                instrument.c_str(), m.delayQTime, m.skillGroupDelayQTime, m.delayRouterTime,
                static_cast<int>(m.enabledServices.size()), services.c_str());
        // No waiting call is known here, so the whisper is dropped only when the ECC also names an
        // empty media id; otherwise it stays for the agent.
        ClearPreCallWhisper(call, true);
        return -1;
    }
    // Several matches are reported but not treated as an error; the first component in the list is
    // used below.
    if (components.size() > 1 && !TVLForm())
        LNQTraceMessage(
            "DEVICE_TARGET_PRE_CALL_IND(%s): (INFO: Found  multiple VRUComponent %d) PID=%d RouteID=%d "
            "XrefID=%d NetworkTargetID=%d AGInst=%s DelayQTime=%d SGDelayQTime=%d DelayRtrTime=%d",
            "DATA PENDING", static_cast<int>(components.size()), m.peripheralID, m.routeID, m.routeCrossRefID,
            m.networkTargetID, instrument.c_str(), m.delayQTime, m.skillGroupDelayQTime, m.delayRouterTime);
    else if (components.size() > 1)
        LNQTraceMessage(
            "DEVICE_TARGET_PRE_CALL_IND(%s): (INFO: Found  multiple VRUComponent %d) PID=%d RouteID=%d "
            "XrefID=%d "
            "NetworkTargetID=%d AGInst=%s DelayQTime=%d SGDelayQTime=%d DelayRtrTime=%d "
            "NumEnabledServices=%d "
            "EnabledServiceTypes=[%s]",
            "DATA PENDING", static_cast<int>(components.size()), m.peripheralID, m.routeID, m.routeCrossRefID,
            m.networkTargetID, instrument.c_str(), m.delayQTime, m.skillGroupDelayQTime, m.delayRouterTime,
            static_cast<int>(m.enabledServices.size()), services.c_str());
    Call* primary = components.front()->m_WLKCall;
    // A component without a call gives no primary call, and the whisper is left as it is.
    if (primary == nullptr) return -1;
    // The owner is needed for the trace alone; when the call has none, the pre-call's own
    // peripheral is shown instead.
    const Peripheral* owner = primary->GetPeripheral();
    LNQTraceMessage(
        "DEVICE_TARGET_PRE_CALL_IND(%s): (INFO) PID=%d RouteID=%d XrefID=%d NetworkTargetID=%d AGInst=%s "
        "pimaryWLKCID=%d(0x%x) on PID:%d",
        "DATA PENDING", m.peripheralID, m.routeID, m.routeCrossRefID, m.networkTargetID, instrument.c_str(),
        primary->GetCallID(), static_cast<unsigned>(primary->GetCallID()),
        owner != nullptr ? owner->GetPeripheralID() : peripheral.GetPeripheralID());
    // A call that already has an agent loses the whisper whatever its media id says, which is why
    // the second argument is false.
    if (!primary->IsAgentlessCall()) ClearPreCallWhisper(call, false);
    return primary->GetCallID();
}

// The peripheral that has the agent of the skill target id, with the agent's instrument; none when no
// peripheral has the agent.
Peripheral* PeripheralOfAgent(int32_t agentSkillTargetID, std::string* instrument) {
    // Searches the slots in order and stops at the first peripheral that has the agent. Empty
    // slots are stepped over. `instrument` is written only on success, as an empty text when the
    // agent has none, so callers must judge by the returned pointer and not by the text.
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return nullptr;
    for (int32_t i = 0; i < block->GetPeripheralSlotCount(); ++i) {
        auto* peripheral = dynamic_cast<Peripheral*>(block->GetPeripheralSlot(i));
        if (peripheral == nullptr) continue;
        const PeripheralAgentInstrument agent =
            GetDeviceTargetPreCalls().AgentOf(*peripheral, agentSkillTargetID);
        if (!agent.found) continue;
        *instrument = agent.instrument.value_or("");
        return peripheral;
    }
    return nullptr;
}

}  // namespace

namespace pre_routing {

// ---- records ----

std::optional<std::vector<uint8_t>> BuildDeviceTargetPreCallInd(int32_t ctiNumber, Peripheral& peripheral,
                                                                const QVOPreRoutedCall& call,
                                                                const std::vector<uint16_t>& services) {
    // The order of these texts is their order in the body: instrument, dialed number, ANI, CED and
    // DB string. The size reckoning and the append loop both walk this array, so a change here
    // keeps the two in step.
    const std::string texts[] = {TextOf(call.GetInstrument()), TextOf(call.GetDialedNumber()),
                                 TextOf(call.GetANI()), TextOf(call.GetCED()), TextOf(call.GetDBString())};
    std::string variables[kNumPeripheralVariables];
    for (int32_t i = 0; i < kNumPeripheralVariables; ++i)
        variables[i] = TextOf(call.GetPeripheralVariable(i));
    const std::string guid = TextOf(call.GetSCTCallGUID());
    const std::string& ccai = call.GetCcaiConfigId();
    // The size counts only when there is data, so the block is written as empty, with just its
    // length, when the call has no context.
    const int32_t eccSize =
        call.GetExpandedCallContextData() != nullptr ? call.GetExpandedCallContextDataSize() : 0;
    // 4 bytes for the CTI server number and 72 for the 18 values after it. With empty texts, no
    // ECC and no services the whole body has 76 + 17 * 4 + 4 = 148 bytes. A value added to the
    // list below needs 4 more here, or each body is refused at the end.
    size_t expected = 4 + 72;
    for (const std::string& text : texts) expected += StringBytes(text);
    for (const std::string& text : variables) expected += StringBytes(text);
    expected += ECCBytes(static_cast<size_t>(std::max(eccSize, 0))) + StringBytes(guid) + StringBytes(ccai) +
                4 * services.size();

    PeripheralTables& tables = peripheral.GetTables();
    // Both stay -1 when the call has no route or the peripheral does not know it, and are sent
    // that way.
    int32_t skillTargetType = -1;
    int32_t skillTargetID = -1;
    if (call.GetRouteID() != -1)
        if (RoutePeriph* route = tables.FindRoute(call.GetRouteID())) {
            skillTargetType = route->GetSkillTargetType();
            skillTargetID = route->GetSkillTargetID();
        }
    // Null for an unknown service; the body then carries -1 as the service's peripheral number.
    const ServicePerform* service = tables.FindService(call.GetServiceSkillTargetID());
    // The cast reaches the base class's form that returns the key as one value; on the derived
    // class this code uses the form that fills three pointers.
    const RouterCallKey& key = static_cast<const PreRoutedCall&>(call).GetRouterCallKey();
    std::vector<uint8_t> body;
    body.reserve(expected);
    pcm::AppendI32(body, ctiNumber);
    for (int32_t value :
         {peripheral.GetPeripheralID(), call.GetRouteID(), call.GetRoutingCrossRefID(), key.dateOfCall,
          key.callID, call.GetRouterCallKeySequenceNumber(), call.GetPeripheralTargetID(),
          call.GetServiceSkillTargetID(), service != nullptr ? service->GetPeripheralNumber() : -1,
          skillTargetType, skillTargetID, call.GetSkillGroupSkillTargetID(), -1, call.GetAgentSkillTargetID(),
          call.GetMRDomainID(), call.GetInvokeID(), call.GetCallTypeID(),
          static_cast<int32_t>(services.size())})
        pcm::AppendI32(body, value);
    for (const std::string& text : texts) pcm::AppendString(body, text);
    for (const std::string& text : variables) pcm::AppendString(body, text);
    pcm::AppendECC(body, call.GetExpandedCallContextData(), eccSize);
    pcm::AppendString(body, guid);
    pcm::AppendString(body, ccai);
    // Each service takes 4 bytes, its type and a zero half-word, which matches the 4 *
    // services.size() counted above.
    for (uint16_t type : services) {
        pcm::AppendU16(body, type);
        pcm::AppendU16(body, 0);
    }
    // The size reckoned beforehand must equal what was appended. When they differ no body is
    // returned, and the sender traces the failure and leaves this server out.
    if (body.size() != expected) return std::nullopt;
    return body;
}

std::optional<std::vector<uint8_t>> BuildCallPreRouteInd(int32_t ctiNumber, const pcm::CallPreRoute& m,
                                                         const std::string& dnis) {
    const std::string texts[] = {m.dialedNumber, m.ani, dnis, m.ced, m.dbString};
    // 4 bytes for the CTI server number and 24 for the fixed part: two 16-bit values, the member
    // count and a zero, and five 32-bit ones.
    size_t expected = 4 + 24;
    for (const std::string& text : texts) expected += StringBytes(text);
    for (const std::string& text : m.variables) expected += StringBytes(text);
    expected += ECCBytes(m.ecc.size());
    // Each member has two 32-bit values and its label. "LBL-A" has 5 characters and takes 8 bytes,
    // so that member adds 16.
    for (const pcm::PreRouteMember& member : m.members) expected += 8 + StringBytes(member.label);
    std::vector<uint8_t> body;
    body.reserve(expected);
    pcm::AppendI32(body, ctiNumber);
    pcm::AppendU16(body, static_cast<uint16_t>(m.members.size()));
    pcm::AppendU16(body, 0);
    for (int32_t value : {m.routeID, m.routeCrossRefID, m.key.dateOfCall, m.key.callID, m.sequenceNumber})
        pcm::AppendI32(body, value);
    for (const std::string& text : texts) pcm::AppendString(body, text);
    for (const std::string& text : m.variables) pcm::AppendString(body, text);
    pcm::AppendECC(body, m.ecc.data(), static_cast<int32_t>(m.ecc.size()));
    for (const pcm::PreRouteMember& member : m.members) {
        // Members name a routing client, while the CTI body names a peripheral. A routing client
        // no peripheral has is sent as -1 and the member stays in the list, so the count at the
        // front remains right.
        Peripheral* owner = FindPeripheralByRoutingClientID(member.routingClientID);
        pcm::AppendI32(body, owner != nullptr ? owner->GetPeripheralID() : -1);
        pcm::AppendI32(body, -1);
        pcm::AppendString(body, member.label);
    }
    if (body.size() != expected) return std::nullopt;
    return body;
}

std::optional<std::vector<uint8_t>> BuildAgentLegacyPreCallEvent(int32_t ctiNumber,
                                                                 const pcm::LegacyPreCall& m) {
    // The third text is empty on purpose of the layout: it still takes 4 bytes, and without it the
    // dialed number and the CED would move up by one place.
    const std::string texts[] = {m.routeSelected, m.ani, std::string(), m.dialedNumber, m.ced};
    // 4 bytes for the CTI server number and 20 for the five values that follow it.
    size_t expected = 4 + 20;
    for (const std::string& text : texts) expected += StringBytes(text);
    for (const std::string& text : m.variables) expected += StringBytes(text);
    expected += ECCBytes(m.ecc.size());
    std::vector<uint8_t> body;
    body.reserve(expected);
    pcm::AppendI32(body, ctiNumber);
    for (int32_t value : {m.key.dateOfCall, m.key.callID, m.sequenceNumber, m.invokeID, m.callTypeID})
        pcm::AppendI32(body, value);
    for (const std::string& text : texts) pcm::AppendString(body, text);
    for (const std::string& text : m.variables) pcm::AppendString(body, text);
    pcm::AppendECC(body, m.ecc.data(), static_cast<int32_t>(m.ecc.size()));
    if (body.size() != expected) return std::nullopt;
    return body;
}

std::vector<uint8_t> BuildPreRouteRecord(const pcm::CallPreRoute& m, const std::string& label) {
    // Starting from zeros matters: PutText leaves the closing NUL and the unused rest of each
    // field to this fill.
    std::vector<uint8_t> bytes(kPreRouteRecordSize, 0);
    uint8_t* record = bytes.data();
    PutI32(record, 0, m.routeCrossRefID);
    PutI32(record, 4, m.key.dateOfCall);
    PutI32(record, 8, m.key.callID);
    PutI32(record, 12, m.routeID);
    PutI32(record, 16, m.peripheralTargetID);
    // The text fields follow each other without gaps: 20 + 48 = 68, then four fields of 40 up to
    // 228, where the variables begin. A changed size moves each offset after it.
    PutText(record, 20, label, 48);
    PutText(record, 68, m.dbString, 40);
    PutText(record, 108, m.dialedNumber, 40);
    PutText(record, 148, m.ced, 40);
    PutText(record, 188, m.ani, 40);
    // The ten slots must end before the ECC length at 640, so a slot may not be larger than 41
    // bytes (228 + 410 = 638).
    for (size_t i = 0; i < m.variables.size(); ++i)
        PutText(record, 228 + i * kPeripheralVariableSlot, m.variables[i], kPeripheralVariableSlot);
    // The block is cut at 2000 bytes and the length field shows the cut size. With its start at
    // 644, the record needs room for 2644 bytes.
    const size_t ecc = std::min<size_t>(m.ecc.size(), pcm::kMaxECCLength);
    PutI32(record, 640, static_cast<int32_t>(ecc));
    if (ecc != 0) std::memcpy(record + 644, m.ecc.data(), ecc);
    return bytes;
}

std::vector<uint8_t> BuildLegacyRecord(const pcm::LegacyPreCall& m) {
    // The first 80 bytes repeat the layout of the received fixed part; four text fields of 25
    // bytes follow, which end at 180.
    std::vector<uint8_t> bytes(kLegacyRecordSize, 0);
    uint8_t* record = bytes.data();
    platform::StoreU16(record, m.peripheralID);
    // The five shorts go to offsets 2 to 11 as they came in the message; their content is not
    // interpreted here.
    for (size_t i = 0; i < m.passedShorts.size(); ++i)
        platform::StoreU16(record + 2 + 2 * i, m.passedShorts[i]);
    // The sixteen values fill offsets 12 to 75 in this order. The router call key's day is the
    // eighth, at 12 + 4 * 7 = 40, and the next field, the threshold time, starts at 76. A value
    // may not be added or moved without shifting what follows.
    const int32_t longs[16] = {
        m.passedLongs[0],     m.passedLongs[1], m.passedLongs[2],  m.passedLongs[3],
        m.passedLongs[4],     m.routeID,        m.routeCrossRefID, m.key.dateOfCall,
        m.key.callID,         m.sequenceNumber, m.delayQTime,      m.skillGroupSkillTargetID,
        m.agentSkillTargetID, m.callTypeID,     m.invokeID,        m.mrDomainID};
    for (size_t i = 0; i < 16; ++i) PutI32(record, 12 + 4 * i, longs[i]);
    platform::StoreU16(record + 76, m.thresholdTime);
    platform::StoreU16(record + 78, m.notify);
    // Each text field holds at most 24 characters and a NUL; longer numbers or digits are cut.
    PutText(record, 80, m.ani, 25);
    PutText(record, 105, m.dialedNumber, 25);
    PutText(record, 130, m.ced, 25);
    PutText(record, 155, m.fourth, 25);
    return bytes;
}

// ---- the device-target pre-call ----

void ProcessPDDeviceTargetPreCallInd(const uint8_t* record, size_t length) {
    // Takes one device-target pre-call from record to filed call. Voice calls are filed first and
    // then shown to the agent model, the CTI servers and the QTF; calls of other domains are filed
    // only after the agent modes accept them. A record that does not read ends here, with its
    // reason already traced.
    pcm::DeviceTargetPreCall m;
    if (!pcm::Read(record, length, m, pcm::TraceReporter())) return;
    Peripheral* peripheral = FindPeripheral(m.peripheralID);
    if (peripheral == nullptr) {
        LNQEventI1S1(kEventPreCallUnknownPeripheral, 0, 0, m.peripheralID, "DeviceTargetPreCallInd");
        TraceDeviceTargetPreCall("UNKNOWN", m, "", -1, -1, -1);
        return;
    }
    const bool voice = m.mrDomainID == kVoiceMRD;
    // An earlier pre-call of the same target and key is cleared away before the new object is
    // requested, which also gives its object back to the pool first.
    if (voice) ReplacePendingVoicePreCall(*peripheral, m.networkTargetID, m.key);
    QVOPreRoutedCallPool* pool = Pool();
    QVOPreRoutedCall* call = pool != nullptr ? pool->GetPreRoutedCall(m.networkTargetID) : nullptr;
    // Covers both a missing pool and a pool that gives no object. The message is then dropped with
    // an event; a voice pre-call it was to replace is already gone.
    if (call == nullptr) {
        LNQEventI1S1(kEventPreRoutePoolEmpty, 0, 0, m.networkTargetID, "DeviceTargetPreCallInd");
        return;
    }
    call->SetRouteID(m.routeID);
    call->SetRouterCallKey(m.key.dateOfCall, m.key.callID, m.sequenceNumber);
    call->SetDelayQTime(m.delayQTime);
    call->SetSkillGroupSkillTargetID(m.skillGroupSkillTargetID);
    call->SetAgentSkillTargetID(m.agentSkillTargetID);
    call->SetCallTypeID(m.callTypeID);
    call->SetInvokeID(m.invokeID);
    call->SetMRDomainID(m.mrDomainID);
    // The delay without the queue part: 14 seconds at the router, of which 10 were in the queue,
    // leave 4.
    call->SetDelayTime(m.delayRouterTime - m.delayQTime);
    call->SetSkillGroupDelayQTime(m.skillGroupDelayQTime);
    call->SetCallQueuedByRouter(m.callQueuedByRouter);
    call->SetNetworkIDs(NetworkIDsOf(m.network));
    // Two bits of the network call flags are used: 0x1 allows a requery and 0x2 the whisper. The
    // value 3 sets both.
    call->SetRequeryEnabled(m.networkCallFlags & 0x1);
    call->SetWhisperEnabled(m.networkCallFlags & 0x2);
    call->SetCustomerDefinitionID(m.customerDefinitionID);
    call->SetRoutingType(m.routingType);
    call->SetServiceRequested(m.serviceRequested);
    call->SetECCPayloadID(m.eccPayloadID);
    // Packs the original call id into 8 bytes: controller id at 0, routing client id at 2, dialog
    // id at 4. The arrival code later reads these same bytes back as two 32-bit words, so the
    // layout must stay as it is.
    uint8_t orig[8] = {};
    platform::StoreU16(orig, static_cast<uint16_t>(m.origPhysicalControllerID));
    platform::StoreU16(orig + 2, static_cast<uint16_t>(m.origRoutingClientID));
    platform::StoreU32(orig + 4, static_cast<uint32_t>(m.origDialogID));
    call->SetOrigRCCallID(orig);
    call->SetOrigOperationType(static_cast<int16_t>(m.origOperationType));
    call->SetDialedNumber(m.dialedNumber.c_str());
    call->SetANI(m.ani.c_str());
    call->SetCED(m.ced.c_str());
    call->SetDBString(m.dbString.c_str());
    FillVariables(*call, m.variables);
    call->SetExpandedCallContextData(static_cast<int32_t>(m.ecc.size()), m.ecc.data());
    call->SetJVNCalledPartyNumber(m.calledPartyNumber.c_str());
    call->SetSCTCallGUID(m.callGUID.c_str());
    call->SetSCTLocationParamPKID(m.locationParamPKID.c_str());
    call->SetSCTLocationParamName(m.locationParamName.c_str());
    call->SetSCTSIPHeader(m.sipHeader.c_str());
    call->SetAgentGreeting(m.agentGreeting.c_str());
    call->SetCcaiConfigId(m.ccaiConfigId);
    // The TDM form keeps no list of enabled services.
    const std::vector<uint16_t> services = TVLForm() ? m.enabledServices : std::vector<uint16_t>();
    // The services are kept on the call as well, because the arriving call and a later
    // get-pre-call request read them from there and not from the message.
    for (uint16_t service : services) call->AddAgentService(service);
    call->SetPreRouteType(1);
    call->SetPeripheral(peripheral);
    // Looked up once here and then used for the call, the traces and the primary call search
    // alike.
    const std::string instrument = InstrumentOf(*peripheral, m.networkTargetID, m.agentSkillTargetID);
    call->SetInstrument(instrument.c_str());
    int32_t skillTargetType = -1;
    int32_t skillTargetID = -1;
    int32_t serviceSkillTargetID = -1;
    // The route's targets stay -1 when the message names no route or the peripheral's table lacks
    // it; the pre-call is processed all the same.
    if (m.routeID != -1)
        if (RoutePeriph* route = peripheral->GetTables().FindRoute(m.routeID)) {
            serviceSkillTargetID = route->GetServiceSkillTargetID();
            skillTargetType = route->GetSkillTargetType();
            skillTargetID = route->GetSkillTargetID();
        }
    call->SetServiceSkillTargetID(serviceSkillTargetID);

    PeripheralAgents* agents = &PeripheralAgents::Of(*peripheral);
    // Other domains than voice: nothing goes to the QTF and no pre-call delay applies. The call is
    // not yet in a list, so a refusal can release it directly.
    if (!voice) {
        bool taskExisted = false;
        const int32_t status =
            agents != nullptr ? KVQAgentModes(*agents).ProcessKVQPreCallMsg(*call, &taskExisted) : 0;
        if (status != 0) {
            QVOTraceMessage(
                1,
                "QVOCtrlBlock::ProcessPDDeviceTargetPreCallInd - Processing of pre call failed for agent "
                "'%d' MRD '%d' KVQ status code '%d'",
                m.agentSkillTargetID, m.mrDomainID, status);
            Release(*call);
        } else {
            // The notice reads the call, so it must come before the release that follows when the
            // task already existed; in that case the call is not filed at all.
            NotifyCTIServerAboutPreCallMsg(*peripheral, *call, services);
            if (taskExisted)
                Release(*call);
            else
                pre_routed_lists::Add(*peripheral, m.mrDomainID, *call);
        }
        // The trace is built from the message and local values only, because the call may already
        // be back in the pool.
        TraceDeviceTargetPreCall("DATA PENDING", m, instrument, serviceSkillTargetID, skillTargetType,
                                 skillTargetID);
        return;
    }
    // Filed before the agent model sees it, and it stays filed when the model refuses it, so an
    // arriving call can still find it.
    pre_routed_lists::Add(*peripheral, kVoiceMRD, *call);
    const int32_t crossReferenceID = KnownCrossReferenceID(*peripheral, m.routeCrossRefID);
    ProcessVoicePreCall(*peripheral, *call);
    NotifyCTIServerAboutPreCallMsg(*peripheral, *call, services);
    QVOCtrlBlock* block = Block();
    // The TDM form never holds a pre-call back.
    const int32_t delay = block != nullptr && TVLForm() ? block->GetPreCallDelay() : 0;
    // A delayed pre-call is already filed and announced to the CTI servers. Its start time is
    // stamped, and the QTF record and the full trace below are not reached on this road.
    if (delay > 0) {
        call->SetPreCallDelayStartTime(Now());
        LNQTraceMessage("PreCallDelayed by %d seconds", delay);
        return;
    }
    // The QTF gets the record only while it is active and the peripheral has asked for these
    // notices; otherwise the pre-call is just kept for the arrival.
    if (peripheral->IsQTFActive() && peripheral->GetNotifyDeviceTargetPreCall() != 0) {
        // The extras begin with what the call itself supplies; the cross-reference id, which may
        // have been replaced by -1, and the route's targets are then set from here.
        pre_call_record::Extras extras = pre_call_record::ExtrasOf(*call);
        extras.crossReferenceID = crossReferenceID;
        extras.serviceSkillTargetID = serviceSkillTargetID;
        extras.routeTargetSkillTargetID = skillTargetID;
        extras.primaryCallID = -1;
        // Must run before Build, since it may empty the whisper in the call's ECC and so change
        // what the record carries.
        if (peripheral->GetClientType() == 51)
            extras.primaryCallID = ResolvePrimaryCall(*peripheral, m, *call, instrument);
        const auto bytes = pre_call_record::Build(*call, extras);
        peripheral->SendPreCallToQTF(bytes);
    }
    TraceDeviceTargetPreCall("DATA PENDING", m, instrument, serviceSkillTargetID, skillTargetType,
                             skillTargetID);
}

// ---- the direct-agent pre-route ----

void ProcessDeviceTargetPreRoutedInd(const pcm::CallPreRoute& m) {
    // Files a second pre-routed call for a direct-agent pre-route, this one in the voice list of
    // the agent's peripheral. The peripheral is found through the agent, not through the message's
    // members.
    std::string instrument;
    Peripheral* peripheral = PeripheralOfAgent(m.agentSkillTargetID, &instrument);
    // Without a peripheral for the agent there is nowhere to file the call. The event names the
    // first member's routing client, or -1 when the message has no members.
    if (peripheral == nullptr) {
        LNQEventI1S1(kEventPreCallUnknownPeripheral, 0, 0,
                     m.members.empty() ? -1 : m.members.front().routingClientID, "DeviceTargetPreCallInd");
        return;
    }
    // The voice pre-call of this road is kept under the agent's skill target id.
    const int32_t target = m.agentSkillTargetID;
    ReplacePendingVoicePreCall(*peripheral, target, m.key);
    QVOPreRoutedCallPool* pool = Pool();
    // The object is made for the agent's skill target id, so a later search by target has to use
    // that id and not the router's peripheral target.
    QVOPreRoutedCall* call = pool != nullptr ? pool->GetPreRoutedCall(target) : nullptr;
    if (call == nullptr) {
        LNQEventI1S1(kEventPreRoutePoolEmpty, 0, 0, target, "DeviceTargetPreRoutedInd");
        return;
    }
    int32_t serviceSkillTargetID = -1;
    int32_t skillTargetType = -1;
    int32_t skillTargetID = -1;
    if (m.routeID != -1)
        if (RoutePeriph* route = peripheral->GetTables().FindRoute(m.routeID)) {
            serviceSkillTargetID = route->GetServiceSkillTargetID();
            skillTargetType = route->GetSkillTargetType();
            skillTargetID = route->GetSkillTargetID();
        }
    call->SetMRDomainID(kVoiceMRD);
    call->SetPeripheral(peripheral);
    call->SetAgentSkillTargetID(m.agentSkillTargetID);
    call->SetSkillGroupSkillTargetID(m.skillGroupSkillTargetID);
    call->SetServiceSkillTargetID(serviceSkillTargetID);
    call->SetSkillGroupDelayQTime(m.skillGroupDelayQTime);
    call->SetRouterCallKey(m.key.dateOfCall, m.key.callID, m.sequenceNumber);
    FillVariables(*call, m.variables);
    call->SetExpandedCallContextData(static_cast<int32_t>(m.ecc.size()), m.ecc.data());
    call->SetECCPayloadID(m.eccPayloadID);
    // Type 1 puts this call on the same footing as a device-target pre-call, which is the type the
    // search for an arriving call asks for.
    call->SetPreRouteType(1);
    call->SetRouteID(m.routeID);
    call->SetANI(m.ani.c_str());
    call->SetDialedNumber(m.dialedNumber.c_str());
    call->SetCED(m.ced.c_str());
    call->SetDBString(m.dbString.c_str());
    call->SetDelayQTime(m.delayQTime);
    call->SetCallQueuedByRouter(m.callQueuedByRouter);
    // As for the device-target pre-call, the queue time is taken out of the router's delay.
    call->SetDelayTime(m.delayRouterTime - m.delayQTime);
    call->SetInstrument(instrument.c_str());
    call->SetNetworkIDs(NetworkIDsOf(m.network));
    call->SetJVNCalledPartyNumber(m.calledPartyNumber.c_str());
    call->SetRequeryEnabled(m.networkCallFlags & 0x1);
    call->SetCallTypeID(m.callTypeID);
    call->SetInvokeID(m.invokeID);
    // The steps keep the order of the device-target road: filed first, then the agent model, then
    // the CTI servers, then the QTF.
    pre_routed_lists::Add(*peripheral, kVoiceMRD, *call);
    const int32_t crossReferenceID = KnownCrossReferenceID(*peripheral, m.routeCrossRefID);
    ProcessVoicePreCall(*peripheral, *call);
    NotifyCTIServerAboutPreCallMsg(*peripheral, *call, {});
    // No pre-call delay and no whisper step here; the record names the router's peripheral target.
    if (peripheral->IsQTFActive() && peripheral->GetNotifyDeviceTargetPreCall() != 0) {
        pre_call_record::Extras extras;
        extras.crossReferenceID = crossReferenceID;
        extras.serviceSkillTargetID = serviceSkillTargetID;
        extras.word32 = skillTargetType;
        extras.routeTargetSkillTargetID = skillTargetID;
        extras.withTail = false;
        auto bytes = pre_call_record::Build(*call, extras);
        // The call was made for the agent's skill target id, so the record's field at 16 is
        // overwritten after Build with the target the router named. Doing it earlier would have no
        // effect on the built bytes.
        PutI32(bytes.data(), 16, m.peripheralTargetID);
        peripheral->SendPreCallToQTF(bytes);
    }
    // Shows the cross-reference id as it went to the QTF, possibly -1, and not the one in the
    // message.
    if (RouteTraced()) {
        const std::string jvn = NetworkCallIDText(m.network, "DID", "RemDID");
        LNQTraceMessage(
            "DEVICE_TARGET_PRE_ROUTED_IND(%s): PID=%d RouteID=%d XrefID=%d NetworkTargetID=%d AGInst=%s "
            "DelayQTime=%d SGDelayQTime=%d DelayRouterTime=%d SvcSTID=%d SkillTargetType=%d SkillTargetID=%d "
            "SGSTID=%d AGSTID=%d RtrCK=(%d-%d) RtrSeq#=%d ECCSize=%d ANI=%s Dialed#=%s CED=%s %s "
            "JVN_CalledPartyNumber=%s CallTypeID=%d InvokeID:%d NetworkCallFlags =0x%x ECCPayloadID=%d",
            "DATA PENDING", peripheral->GetPeripheralID(), m.routeID, crossReferenceID, target,
            instrument.c_str(), m.delayQTime, m.skillGroupDelayQTime, m.delayRouterTime, serviceSkillTargetID,
            skillTargetType, skillTargetID, m.skillGroupSkillTargetID, m.agentSkillTargetID, m.key.dateOfCall,
            m.key.callID, m.sequenceNumber, static_cast<int>(m.ecc.size()), m.ani.c_str(),
            m.dialedNumber.c_str(), m.ced.c_str(), jvn.c_str(), m.calledPartyNumber.c_str(), m.callTypeID,
            m.invokeID, static_cast<unsigned>(m.networkCallFlags), m.eccPayloadID);
        TraceVariablesAndContext(
            VariablesHead("DEVICE_TARGET_PRE_ROUTED_IND(%s): PID=%d RouteID=%d XrefID=%d", "DATA PENDING",
                          peripheral->GetPeripheralID(), m.routeID, crossReferenceID),
            "DEVICE_TARGET_PRE_ROUTED_IND:", m.variables, m.ecc);
    }
}

// ---- the arrival ----

namespace {

// An offered call on a call manager takes over the IVR context of the call that waited for it at the IVR:
// the pre-routed call's own IVR call under call-matrix matching, else the VRU component of its agent and
// router call.
void MatchOfferedCallSource(QVOPreRoutedCall& routed, Call& offered) {
    // Works through a set of keys that FindSourceofOfferedCall may change; the pre-routed call is
    // updated from that set afterwards.
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    const GlobalObject* global = Global();
    const bool byCallMatrix = global != nullptr && global->GetMethodForMatchingCalls() == 0x2222;
    int32_t dateOfCall = 0, routerCallID = -1, sequenceNumber = -1;
    routed.GetRouterCallKey(&dateOfCall, &routerCallID, &sequenceNumber);
    PreRoutedCallKeys keys;
    keys.agentSkillTargetID = routed.GetAgentSkillTargetID();
    keys.routerCallID = routerCallID;
    keys.ivrCall = dynamic_cast<Call*>(routed.GetIVRCall());
    // Noted before the search, because the search may clear the key. Only a link that existed and
    // was cleared is taken off the pre-routed call.
    const bool hadIVRCall = keys.ivrCall != nullptr;
    FindSourceofOfferedCall(*block, keys, &offered, byCallMatrix);
    if (hadIVRCall && keys.ivrCall == nullptr) routed.SetIVRCall(nullptr);
}

}  // namespace

// Moves what the router sent from the pre-routed call to the call that has arrived, then removes
// and releases the pre-routed call. The queue times depend on the order of the steps: the IVR
// match comes before the start time and network queue time are worked out.
void ProcessDeviceTargetCallArrival(Peripheral& peripheral, Call& call, PeripheralPreRoutedCall& pre) {
    // Only a pre-routed call behind a PreCallAdapter has the pooled object this code needs;
    // another kind is left untouched.
    auto* adapter = dynamic_cast<PreCallAdapter*>(&pre);
    if (adapter == nullptr) return;
    QVOPreRoutedCall& routed = adapter->Underlying();
    // A copy of the router's data, used down to the trace. A second copy below is edited before
    // the call takes it, so the trace still shows the router's own ANI.
    const PreCallRouterData data = pre.GetRouterData();
    AddRouterCallKey(data.key, data.sequenceNumber);
    call.SetPreRouteSequenceNumber(data.sequenceNumber);
    const int32_t clientType = peripheral.GetClientType();
    // Client types 51, 52 and 54 count as call managers here; they use another list of call types
    // and another reckoning of the queue time.
    const bool manager = clientType == 51 || clientType == 52 || clientType == 54;
    const int32_t type = call.GetPeripheralCallType();
    if (manager) {
        // A call type in this list keeps the device target call type the call already has. Types 6
        // and 10 set it to 1, and the remaining types set it to 2; type 2, for example, gives 2.
        const bool keeps = type == 1 || type == 4 || type == 7 || (type >= 12 && type <= 15) || type == 17 ||
                           type == 18 || (type >= 27 && type <= 37) || type == 41;
        if (type == 6 || type == 10)
            call.SetDeviceTargetCallType(1);
        else if (!keeps)
            call.SetDeviceTargetCallType(2);
    } else {
        // The list is shorter than the one for call managers: types 1, 4 and 13 to 15 are kept
        // there but become 2 here, and types 6 and 10 have no case of their own.
        const bool keeps =
            type == 7 || type == 12 || type == 17 || type == 18 || (type >= 27 && type <= 37) || type == 41;
        if (!keeps) call.SetDeviceTargetCallType(2);
    }
    PreCallRouterData merged = data;
    // A call of peripheral call type 41 dials the router's ANI; any other call takes the router's ANI only
    // when it has none of its own.
    if (type == 41) {
        merged.dialedDigits = data.ani;
        merged.ani.clear();
    } else {
        const char* own = call.GetANI();
        // The router's text "Unknown" is not taken as a number, so the call's ANI stays empty
        // rather than showing that word.
        if ((own != nullptr && own[0] != 0) || data.ani == "Unknown") merged.ani.clear();
    }
    call.TakeRouterData(merged);
    // The flag holds when either side allows the requery, so a permission the call already has is
    // not lost to a pre-call without one.
    TakeRequeryFlag(call, routed.GetRequeryEnabled() != 0 || call.IsRequeryEnabled());
    const uint64_t now = Now();
    // Whole seconds from the pre-routed call's time to now. The comparison protects the unsigned
    // subtraction: a time that is not earlier than now gives 0 instead of a huge number.
    const int32_t networkTime =
        now > routed.GetDateTime() ? static_cast<int32_t>((now - routed.GetDateTime()) / kTicksPerSecond) : 0;
    const int32_t queued = routed.GetDelayQTime();
    int32_t offset = queued + networkTime;
    if (manager) {
        // The caller's time at the IVR side counts as local queue time from here on.
        MatchOfferedCallSource(routed, call);
        // Read after the match above, so it includes the time the caller spent at the IVR.
        const int32_t local = static_cast<int32_t>(call.GetQueueTime() / kTicksPerSecond);
        // Local queue time is taken off the router's queue time so it does not count twice. With
        // 30 seconds queued, 2 of network time and 12 local, the offset is 2 + 30 - 12 = 20; with
        // 40 local it is just the 2.
        offset = queued - local < 0 ? networkTime : networkTime + queued - local;
    }
    call.MoveStartTimeBack(offset);
    PeripheralTables& tables = peripheral.GetTables();
    ServicePerform* service = tables.FindService(routed.GetServiceSkillTargetID());
    // A service the peripheral does not know is passed as number -1; the assignment is made in any
    // case.
    call.AssignTargetAfterConnection(data.routeID, service != nullptr ? service->GetPeripheralNumber() : -1,
                                     queued);
    if (!manager) {
        // Without a call manager the router's whole queue time counts as network time, and a
        // service counts the call once if it queued at all.
        call.SetNetworkQueueTime(queued);
        if (queued > 0 && service != nullptr) service->AddToElement(kServiceElementNetworkQueued, 1);
    } else {
        // Read again after the target assignment. A call now in the queue adds its time in that
        // state: 30 queued against 12 + 5 local leaves 13 seconds. When nothing is left, the
        // call's network queue time is not touched.
        int32_t local = static_cast<int32_t>(call.GetQueueTime() / kTicksPerSecond);
        if (call.GetState() == CS_QUEUED) local += call.GetTimeInCurrentState();
        if (queued - local > 0) call.SetNetworkQueueTime(queued - local);
    }
    call.SetSkillGroupDelayQTime(routed.GetSkillGroupDelayQTime());
    call.SetRoutedAgentSkillTargetID(routed.GetAgentSkillTargetID());
    call.SetRoutedServiceSkillTargetID(routed.GetRoutedServiceSkillTargetID());
    call.SetRoutedSkillGroupSkillTargetID(routed.GetSkillGroupSkillTargetID());
    call.SetDelayTime(routed.GetDelayTime());
    call.SetPreCallTarget(routed.GetPeripheralTargetID(), routed.GetCallTypeID(), routed.GetInvokeID());
    call.SetCallQueuedByRouter(routed.GetCallQueuedByRouter());
    call.SetSCTCallGUID(routed.GetSCTCallGUID());
    const StdLongArray& services = routed.GetAgentServices();
    // The enabled services travel from the pre-routed call to the call one by one, since the list
    // they stand in goes back to the pool below.
    for (int32_t i = 0; i < services.GetSize(); ++i) call.AddAgentService(services.GetAt(i));
    call.SetCcaiConfigId(routed.GetCcaiConfigId());
    // Joins the 8 stored bytes into one 64-bit value, with the first word (controller and routing
    // client id) in the low half and the dialog id in the high half.
    call.SetOrigRCCallID(platform::LoadU32(routed.GetOrigRCCallID()) |
                         (static_cast<uint64_t>(platform::LoadU32(routed.GetOrigRCCallID() + 4)) << 32));
    call.SetOrigOperationType(routed.GetOrigOperationType());
    if (RouteTraced()) {
        const int32_t routingClient = peripheral.GetRCServiceRoutingClientID();
        LNQTraceMessage(
            "PROCESS_DEVICE_TARGET_CALL_ARRIVAL(%s): RCID=%d CID=%d ANI=%s XrefID=%d RouteID=%d "
            "NetworkTargetID=%d "
            "PeriphActive=%c ECCSize=%d CallGUID=%s CCAIConfigParam=%s",
            "MATCH", routingClient, call.GetCallID(), data.ani.c_str(), data.xrefID, data.routeID,
            data.networkTargetID, peripheral.IsQTFActive() ? 'T' : 'F',
            static_cast<int>(data.expandedCallContext.size()), TextOf(routed.GetSCTCallGUID()).c_str(),
            routed.GetCcaiConfigId().c_str());
        char head[120];
        std::snprintf(head, sizeof head, "PROCESS_DEVICE_TARGET_CALL_ARRIVAL(%s): RCID=%d CID=%d", "MATCH",
                      routingClient, call.GetCallID());
        TraceVariablesAndContext(head, "PROCESS_DEVICE_TARGET_CALL_ARRIVAL:", data.peripheralVariables,
                                 data.expandedCallContext);
    }
    // Last on purpose of the order: the copies and the trace above read the pre-routed call up to
    // this point. It leaves the voice list first and is released after that.
    pre_routed_lists::Remove(peripheral, kVoiceMRD, routed);
    Release(routed);
}

void MatchDeviceTargetPreCall(Peripheral& peripheral, Call& call, int32_t deviceTargetID) {
    // Looks up a pre-call by the device target of a call, and not by a pre-routed call already in
    // hand. Only the entered digits, the variables and the ECC go to the call here; times, keys
    // and targets are not touched.
    QVOPreRoutedCall* routed = peripheral_statistics::ManagerOf(peripheral)
                                   .FindPreRoutedCall(deviceTargetID, kDeviceTargetPreRouteType, kVoiceMRD);
    if (routed == nullptr) {
        LNQEventI2(kEventDeviceTargetPreCallMissing, 0, 0, deviceTargetID, call.GetCallID());
        // A translation-route request that still waits for the router's pre-route of the target is
        // given up.
        PeripheralCallLists& lists = peripheral.Calls();
        if (PeripheralPreRoutedCall* waiting = lists.FindPendingPreRoutedCall(deviceTargetID)) {
            // Used only to name the waiting call in the second event; when the request has no
            // call, the event shows -1.
            const auto* adapter = dynamic_cast<PreCallAdapter*>(waiting);
            const auto* waitingCall =
                adapter != nullptr ? dynamic_cast<Call*>(adapter->Underlying().FindCall()) : nullptr;
            LNQEventI2(kEventDeviceTargetPreCallMissing, 0, 0, deviceTargetID,
                       waitingCall != nullptr ? waitingCall->GetCallID() : -1);
            // The request leaves the pending list before it goes back to the pool, so a later
            // search cannot find a released object.
            lists.RemovePendingPreRoutedCall(*waiting);
            waiting->ReleaseToPool();
        }
        return;
    }
    // Digits are taken only when the router sent some; an empty value would wipe what the caller
    // has entered so far.
    if (routed->GetCED()[0] != 0) call.SetCallerEnteredDigits(routed->GetCED());
    Call::PeripheralVariables variables{};
    routed->GetPeripheralVariables(variables);
    call.SetPeripheralVariables(&variables, 2, 1);
    const int32_t eccSize = routed->GetExpandedCallContextDataSize();
    // The context is merged into the call's own rather than put in its place, together with the
    // payload id it belongs to.
    call.MergeECCData(eccSize, routed->GetExpandedCallContextData(), routed->GetECCPayloadID());
    if (RouteTraced()) {
        const int32_t routingClient = peripheral.GetRCServiceRoutingClientID();
        LNQTraceMessage(
            "PROCESS_DEVICE_TARGET_CALL_ARRIVAL (%s) - RCID=%d CID=%d ANI=%s XrefID=%d RouteID=%d "
            "NetworkTargetID=%d PeriphActive=%c ECCSize=%d",
            "MATCH", routingClient, call.GetCallID(), routed->GetANI(), routed->GetRoutingCrossRefID(),
            routed->GetRouteID(), routed->GetPeripheralTargetID(), peripheral.IsQTFActive() ? 'T' : 'F',
            eccSize);
        // The fixed character slots become strings again, because the shared trace function takes
        // the form the messages use.
        pcm::PeripheralVariables texts;
        for (size_t i = 0; i < texts.size(); ++i) texts[i] = variables[i];
        const uint8_t* ecc = routed->GetExpandedCallContextData();
        char head[120];
        std::snprintf(head, sizeof head, "PROCESS_DEVICE_TARGET_CALL_ARRIVAL (%s) - RCID=%d CID=%d", "MATCH",
                      routingClient, call.GetCallID());
        TraceVariablesAndContext(head, "PROCESS_DEVICE_TARGET_CALL_ARRIVAL:", texts,
                                 std::vector<uint8_t>(ecc, ecc + std::max(eccSize, 0)));
    }
    pre_routed_lists::Remove(peripheral, kVoiceMRD, *routed);
    Release(*routed);
}

// ---- the pre-route ----

void ProcessICCallPreRouteInd(const uint8_t* record, size_t length) {
    // The pre-route has two outcomes. When an ACD request already waits for the target, it is
    // answered at once and nothing is filed. Otherwise the pre-route is filed for the whole
    // control block until the request comes, and a direct-agent one is filed as a voice pre-call
    // too.
    pcm::CallPreRoute m;
    if (!pcm::Read(record, length, m, pcm::TraceReporter())) return;
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    if (CTIServersConfigured()) {
        // The DNIS stays empty unless the first member's routing client belongs to a peripheral
        // and the target is in the configuration. An empty text still keeps its place in the CTI
        // body.
        std::string dnis;
        if (!m.members.empty() &&
            FindPeripheralByRoutingClientID(m.members.front().routingClientID) != nullptr)
            if (PeripheralTarget* target = KQConfigTables(*block).FindPeripheralTarget(m.peripheralTargetID))
                dnis = target->GetDNIS();
        bool failed = false;
        for (const PresentCTIServer& server : GetPeripheralCtiServices().PresentCTIServers()) {
            std::optional<std::vector<uint8_t>> body = BuildCallPreRouteInd(server.number, m, dnis);
            if (!body) {
                QVOTraceMessage(
                    FAIL_MESSAGE,
                    "QVOCtrlBlock::ProcessICCallPreRouteInd - CallPreRouteMember VString encoding failed!");
                failed = true;
                continue;
            }
            GetPeripheralOutput().SendToCTIServer(server.xrbHandle, kCTICallPreRouteInd, kCTISubHeader,
                                                  *body);
        }
        (void)failed;  // the notification alone is skipped; the routing goes on
    }
    QVOPreRoutedCallPool* pool = GetPreRoutedCallPool(*block);
    // An ACD request of a member's peripheral waits for this target: answered now.
    for (const pcm::PreRouteMember& member : m.members) {
        // Members are tried in message order. An unknown routing client costs an event but does
        // not stop the search through the others.
        Peripheral* peripheral = FindPeripheralByRoutingClientID(member.routingClientID);
        if (peripheral == nullptr) {
            LNQEventI1(kEventPreRouteUnknownRoutingClient, 0, 0, member.routingClientID);
            continue;
        }
        PeripheralPreRoutedCall* pending = peripheral->Calls().FindPendingPreRoutedCall(m.peripheralTargetID);
        auto* adapter = dynamic_cast<PreCallAdapter*>(pending);
        // No request waits at this peripheral, or one of another kind; the next member may still
        // have it.
        if (adapter == nullptr) continue;
        // Taken off the pending list before the answer is built, so the same request cannot be
        // answered twice. The object itself lives until ReleaseToPool below.
        peripheral->Calls().RemovePendingPreRoutedCall(*pending);
        QVOPreRoutedCall& waiting = adapter->Underlying();
        // The waiting request may no longer have a call. The call's data is then skipped, but the
        // QTF is still answered.
        if (Call* call = dynamic_cast<Call*>(waiting.FindCall())) {
            AddRouterCallKey(m.key, m.sequenceNumber);
            // The router names the call by its key and this sequence number when it aborts it.
            call->SetPreRouteSequenceNumber(m.sequenceNumber);
            call->SetDeviceTargetCallType(2);
            PreCallRouterData data;
            // A pre-route without a route id leaves the call with the route it already has.
            data.routeID = m.routeID != -1 ? m.routeID : call->GetRouteID();
            data.key = m.key;
            data.sequenceNumber = m.sequenceNumber;
            data.ani = m.ani;
            data.dialedDigits = m.dialedNumber;
            data.callerEnteredDigits = m.ced;
            for (size_t i = 0; i < m.variables.size(); ++i) data.peripheralVariables[i] = m.variables[i];
            data.expandedCallContext = m.ecc;
            data.physicalControllerID = m.network.physicalControllerID;
            data.routingClientID = m.network.routingClientID;
            data.remotePhysicalControllerID = m.network.remotePhysicalControllerID;
            data.remoteRoutingClientID = m.network.remoteRoutingClientID;
            data.dialogID = m.network.dialogID;
            data.remoteDialogID = m.network.remoteDialogID;
            data.groupDeliveryKey = m.network.groupDeliveryKey;
            data.data = m.network.data;
            data.routerPrivateData = m.network.routerPrivateData;
            data.ccid = m.network.ccid;
            data.calledPartyNumber = m.calledPartyNumber;
            call->TakeRouterData(data);
            // Set after the router's data is taken; here the message alone decides, without regard
            // to a permission the call had before.
            TakeRequeryFlag(*call, (m.networkCallFlags & 0x1) != 0);
            // The call keeps its own network target id; only the call type and the invoke id are
            // new.
            call->SetPreCallTarget(call->GetNetworkTargetID(), m.callTypeID, m.invokeID);
            call->SetDelayTime(m.delayRouterTime - m.delayQTime);
            call->SetNetworkQueueTime(m.delayQTime);
            call->SetCallQueuedByRouter(m.callQueuedByRouter);
            // Sent last, so the CTI clients see the call with its new key, variables and queue
            // time.
            if (CTIServersConfigured()) call->SendCTICallDataUpdateEvent(0, 0);
        }
        if (peripheral->IsQTFActive()) {
            // The select carries the router's key, variables and ECC in the private data of the client type.
            RouteSelectAnswer answer;
            answer.clientType = peripheral->GetClientType();
            answer.routeRegisterReqID = peripheral->GetPeripheralID();
            // The answer uses the cross-reference id of the waiting request, since that is the one
            // the ACD asked with, and not the id in the router's message.
            answer.routingCrossRefID = waiting.GetRoutingCrossRefID();
            answer.label = member.label;
            answer.dateOfCall = m.key.dateOfCall;
            answer.routerCallID = m.key.callID;
            for (size_t i = 0; i < answer.variables.size() && i < m.variables.size(); ++i)
                answer.variables[i] = m.variables[i];
            answer.ecc = m.ecc;
            // One image is kept between calls and filled again for each answer, so this road must
            // not run on two threads at once, and the image has to be sent before the next one is
            // built.
            static CSTAImage image{};
            const RouteSelectBuild built =
                BuildRouteSelectImage(peripheral->GetPeripheralID(), answer, image);
            if (built == RouteSelectBuild::kUnsupportedClientType) {
                QVOTraceMessage(2, "CallPreRouteResponse - Request from non supported ClientType %d.",
                                answer.clientType);
                adapter->ReleaseToPool();
                return;
            }
            // Sent only when the image was really built; other results leave the QTF without an
            // answer but let the rest go on.
            if (built == RouteSelectBuild::kBuilt) peripheral->SendCSTAToQTF(image, image.Area2());
        }
        if (RouteTraced()) {
            const std::string jvn = NetworkCallIDText(m.network, "DID", "RemDID");
            LNQTraceMessage(
                "PRE_ROUTE_IND(ACD-RESP): RCID=%d RouteID=%d XrefID=%d PeriphTargetID=%d RouteSelect=%s "
                "PeriphActive=%d RtrCK=(%d-%d) RtrSeq#=%d DelayQTime=%d DelayRouterTime=%d ANI=%s Dialed#=%s "
                "CED=%s %s JVN_CalledPartyNumber=%s InvokeID=%d CallTypeID=%d ECCPayloadID=%d",
                member.routingClientID, m.routeID, waiting.GetRoutingCrossRefID(), m.peripheralTargetID,
                member.label.c_str(), peripheral->IsQTFActive() ? 1 : 0, m.key.dateOfCall, m.key.callID,
                m.sequenceNumber, m.delayQTime, m.delayRouterTime, m.ani.c_str(), m.dialedNumber.c_str(),
                m.ced.c_str(), jvn.c_str(), m.calledPartyNumber.c_str(), m.invokeID, m.callTypeID,
                m.eccPayloadID);
            TraceVariablesAndContext(
                VariablesHead("PRE_ROUTE_IND(%s): RCID=%d RouteID=%d XrefID=%d", "ACD-RESP",
                              member.routingClientID, m.routeID, waiting.GetRoutingCrossRefID()),
                "PRE_ROUTE_IND(ACD-RESP):", m.variables, m.ecc);
        }
        // These steps still read the waiting request, so its release comes last. The return then
        // skips the other members and the filing below: one pre-route answers one request.
        waiting.SetDirectAgent(m.directAgent);
        ReleaseTranslationRouteInd(m.peripheralTargetID, kReleaseArrived, m.key);
        adapter->ReleaseToPool();
        return;
    }
    // No request waits: the pre-route is kept for the ACD request to come.
    if (QVOPreRoutedCall* old = kq_pre_routed::Find(*block, m.peripheralTargetID, 0)) {
        LNQEventI1(kEventPreRouteReplaced, 0, 0, m.peripheralTargetID);
        // Taken out of the list before it is released, so only the newer pre-route can be found
        // for this target.
        kq_pre_routed::Remove(*block, old);
        Release(*old);
    }
    QVOPreRoutedCall* call = pool != nullptr ? pool->GetPreRoutedCall(m.peripheralTargetID) : nullptr;
    if (call == nullptr) {
        LNQEventI1S1(kEventPreRoutePoolEmpty, 0, 0, m.peripheralTargetID, "ProcessICCallPreRouteInd");
        return;
    }
    // A direct-agent pre-route under a KQ with a WBXR-type peripheral is also a voice pre-call of the agent.
    const bool directAgent = GetGlobalInformation()->IsWBXREnabled() != 0 && m.directAgent == 1;
    // Type 0 marks a plain pre-route. It changes to 1 below only when the direct agent is found on
    // a peripheral.
    call->SetPreRouteType(0);
    if (directAgent) {
        std::string instrument;
        if (PeripheralOfAgent(m.agentSkillTargetID, &instrument) != nullptr) {
            call->SetInstrument(instrument.c_str());
            // The peripheral comes from the last member, not from the search for the agent, and
            // may be null when the message has no members or its routing client is unknown.
            Peripheral* last = m.members.empty()
                                   ? nullptr
                                   : FindPeripheralByRoutingClientID(m.members.back().routingClientID);
            int32_t serviceSkillTargetID = -1;
            if (last != nullptr && m.routeID != -1)
                if (RoutePeriph* route = last->GetTables().FindRoute(m.routeID))
                    serviceSkillTargetID = route->GetServiceSkillTargetID();
            call->SetServiceSkillTargetID(serviceSkillTargetID);
            call->SetMRDomainID(kVoiceMRD);
            call->SetPeripheral(last);
            call->SetPreRouteType(1);
        } else {
            LNQTraceMessage(
                "ProcessICCallPreRouteInd.1 - !ERROR! - Could not find Agent for STID:%d, RouteID: %d",
                m.agentSkillTargetID, m.routeID);
        }
    }
    call->SetAgentSkillTargetID(m.agentSkillTargetID);
    call->SetSkillGroupSkillTargetID(m.skillGroupSkillTargetID);
    call->SetRoutedServiceSkillTargetID(m.routedServiceSkillTargetID);
    call->SetSkillGroupDelayQTime(m.skillGroupDelayQTime);
    call->SetRouterCallKey(m.key.dateOfCall, m.key.callID, m.sequenceNumber);
    call->SetRouteID(m.routeID);
    call->SetANI(m.ani.c_str());
    call->SetDialedNumber(m.dialedNumber.c_str());
    call->SetCED(m.ced.c_str());
    call->SetDBString(m.dbString.c_str());
    FillVariables(*call, m.variables);
    call->SetExpandedCallContextData(static_cast<int32_t>(m.ecc.size()), m.ecc.data());
    call->SetECCPayloadID(m.eccPayloadID);
    // Keeps one label for each routing client, so the request to come can be answered with the
    // label of its own client.
    for (const pcm::PreRouteMember& member : m.members)
        call->SetRouteSelected(member.routingClientID, member.label.c_str());
    call->SetNetworkIDs(NetworkIDsOf(m.network));
    call->SetJVNCalledPartyNumber(m.calledPartyNumber.c_str());
    call->SetRequeryEnabled(m.networkCallFlags & 0x1);
    call->SetDelayQTime(m.delayQTime);
    call->SetCallQueuedByRouter(m.callQueuedByRouter);
    call->SetCallTypeID(m.callTypeID);
    call->SetInvokeID(m.invokeID);
    call->SetDelayTime(m.delayRouterTime - m.delayQTime);
    call->SetSCTCallGUID(m.callGUID.c_str());
    call->SetSCTLocationParamName(m.locationParamName.c_str());
    call->SetSCTLocationParamPKID(m.locationParamPKID.c_str());
    call->SetSCTSIPHeader(m.sipHeader.c_str());
    call->SetDirectAgent(m.directAgent);
    // Filed only after all its fields are set, so a search never meets a half-filled pre-route.
    kq_pre_routed::Add(*block, call);
    std::vector<uint8_t> preRoute;
    int32_t periphActive = 0;
    for (const pcm::PreRouteMember& member : m.members) {
        Peripheral* peripheral = FindPeripheralByRoutingClientID(member.routingClientID);
        // Overwritten for each member, so after the loop it tells only about the last one. It is
        // used for the traces alone.
        periphActive = peripheral != nullptr && peripheral->IsQTFActive() ? 1 : 0;
        // A peripheral receives the record only when it has asked for pre-routed calls.
        if (peripheral == nullptr || peripheral->GetNotifyPreRoutedCalls() == 0) continue;
        // Built again for each member because the record carries that member's own label.
        preRoute = BuildPreRouteRecord(m, member.label);
        peripheral->SendCallPreRouteIndToQTF(
            std::span<const uint8_t, kPreRouteRecordSize>(preRoute.data(), kPreRouteRecordSize));
    }
    if (RouteTraced()) {
        std::string members;
        for (const pcm::PreRouteMember& member : m.members)
            members +=
                " RoutingClientID=" + std::to_string(member.routingClientID) + " RouteSelect=" + member.label;
        const std::string jvn = NetworkCallIDText(m.network, "DID", "RemDID");
        LNQTraceMessage(
            "PRE_ROUTE_IND(PENDING ACD REQ): RouteID=%d PeripTargetID=%d PeriphActive=%d RtrCK=(%d-%d) "
            "RtrSeq#=%d DialedNum=%s CED=%s ANI=%s DelayQTime=%d DelayRouterTime=%d %s "
            "JVN_CalledPartyNumber=%s "
            "InvokeID=%d CallTypeID=%d  NetworkCallFlags=0x%x ECCPayloadID=%d CallGUID=%s "
            "LocationParam(PKID=%s,Name=%s) SIPHeader=%s %s",
            m.routeID, m.peripheralTargetID, periphActive, m.key.dateOfCall, m.key.callID, m.sequenceNumber,
            m.dialedNumber.c_str(), m.ced.c_str(), m.ani.c_str(), m.delayQTime, m.delayRouterTime,
            jvn.c_str(), m.calledPartyNumber.c_str(), m.invokeID, m.callTypeID,
            static_cast<unsigned>(m.networkCallFlags), m.eccPayloadID, m.callGUID.c_str(),
            m.locationParamPKID.c_str(), m.locationParamName.c_str(), m.sipHeader.c_str(), members.c_str());
        TraceVariablesAndContext(
            VariablesHead("PRE_ROUTE_IND(%s): RouteID=%d PeripTargetID=%d PeriphActive=%d", "PENDING ACD REQ",
                          m.routeID, m.peripheralTargetID, periphActive),
            "PRE_ROUTE_IND(PENDING ACD REQ):", m.variables, m.ecc);
    }
    // Runs after the plain pre-route is filed and makes its own object under the agent's skill
    // target id. It is reached even when the agent was not found above; the function then reports
    // the missing peripheral and files nothing.
    if (directAgent) ProcessDeviceTargetPreRoutedInd(m);
}

// ---- the legacy pre-call ----

void SendLegacyPreCallInd(const uint8_t* record, size_t length) {
    // Announces a legacy pre-call to the CTI servers, passes it to the QTF when the peripheral
    // wants it, and keeps a copy on the peripheral. That copy serves later get-pre-call requests
    // until it expires.
    pcm::LegacyPreCall m;
    if (!pcm::Read(record, length, m, pcm::TraceReporter())) return;
    Peripheral* peripheral = FindPeripheral(m.peripheralID);
    if (peripheral == nullptr) {
        LNQEventI1S1(kEventPreCallUnknownPeripheral, 0, 0, m.peripheralID, "LegacyPreCallInd");
        return;
    }
    if (CTIServersConfigured())
        SendToCTIServers(
            kCTIAgentLegacyPreCallEvent,
            "QVOCtrlBlock::NotifyCTIServerAboutLegacyPreCallIndMsg - AgentLegacyPreCallEvent VString "
            "encoding failed!",
            [&](int32_t number) { return BuildAgentLegacyPreCallEvent(number, m); });
    // The legacy pre-call is kept (not from the pool) until the monitor ages it out.
    auto* call = new QVOPreRoutedCall(0);
    // Made with new and registered, so it must end in DestroyObject, as in ExpireLegacyPreCalls,
    // and must not be given to the pool.
    call->Register();
    call->SetMRDomainID(m.mrDomainID);
    call->SetPeripheral(peripheral);
    call->SetRouterCallKey(m.key.dateOfCall, m.key.callID, m.sequenceNumber);
    FillVariables(*call, m.variables);
    call->SetExpandedCallContextData(static_cast<int32_t>(m.ecc.size()), m.ecc.data());
    call->SetANI(m.ani.c_str());
    call->SetDialedNumber(m.dialedNumber.c_str());
    call->SetCED(m.ced.c_str());
    call->SetRouteSelectedLabel(m.routeSelected.c_str());
    call->SetInvokeID(m.invokeID);
    call->SetCallTypeID(m.callTypeID);
    const int32_t clientType = peripheral->GetClientType();
    // All conditions must hold for the QTF copy: an active QTF, a notify value of exactly 1, a
    // real agent id above 0, and client type 1 or 12. The call is kept on the peripheral either
    // way.
    if (peripheral->IsQTFActive() && m.notify == 1 && m.agentSkillTargetID > 0 &&
        (clientType == 1 || clientType == 12)) {
        const std::vector<uint8_t> bytes = BuildLegacyRecord(m);
        peripheral->SendLegacyPreCallIndToQTF(
            std::span<const uint8_t, kLegacyRecordSize>(bytes.data(), kLegacyRecordSize));
        LNQTraceMessage(
            "CSTA PRIVATE (QTF_LEGACY_PRECALL_IND) SENT to QTF:  \n\t PeripheralID = %ld MRDID = %ld "
            "InvokeID = %ld "
            "RouteID = %ld  RouteCrossRefID = %ld  PLQCallID_Date = %ld          PLQCallID_ID =%ld\n\t "
            "RtrCallKeySeqNo = %ld  DelayQTime =%ld  SkillGroupSkillTargetID =%ld  AgentSkillTargetID "
            "=%ld\n\t "
            "DialedNumber = %s ANI = %s\tCED =%s CallTypeID = %ld\tThresholdtime = %ld Pad = %ld\n "
            "JVN_PhysCtrlrID = "
            "%ld",
            static_cast<long>(m.peripheralID), static_cast<long>(m.mrDomainID), static_cast<long>(m.invokeID),
            static_cast<long>(m.routeID), static_cast<long>(m.routeCrossRefID),
            static_cast<long>(m.key.dateOfCall), static_cast<long>(m.key.callID),
            static_cast<long>(m.sequenceNumber), static_cast<long>(m.delayQTime),
            static_cast<long>(m.skillGroupSkillTargetID), static_cast<long>(m.agentSkillTargetID),
            m.dialedNumber.c_str(), m.ani.c_str(), m.ced.c_str(), static_cast<long>(m.callTypeID),
            static_cast<long>(m.thresholdTime), static_cast<long>(m.notify),
            static_cast<long>(m.passedShorts[1]));
    }
    // From here on the peripheral's list holds the object; nothing in this function may free it.
    peripheral->AddLegacyPreCallMsg(*call);
}

void ExpireLegacyPreCalls(Peripheral& peripheral) {
    QVOCtrlBlock* block = Block();
    const int32_t timeout = block != nullptr ? block->GetLegacyPreCallMsgTimeout() : 0;
    // A timeout of 0 or less, or no control block, switches the ageing off, and the kept calls
    // stay.
    if (timeout <= 0) return;
    const uint64_t now = Now();
    std::vector<QVOPreRoutedCall*>& calls = peripheral.LegacyPreCalls();
    for (size_t i = 0; i < calls.size();) {
        // Age in whole seconds. With a timeout of 60, a call aged 59 stays and one aged 60 goes.
        const uint64_t age = (now - calls[i]->GetDateTime()) / kTicksPerSecond;
        if (age < static_cast<uint64_t>(timeout)) {
            // The index moves only past a call that stays; after an erase the next call has
            // already moved into this place.
            ++i;
            continue;
        }
        // The pointer is saved first because the erase overwrites its place in the vector; the
        // object is destroyed once the list no longer refers to it.
        QVOPreRoutedCall* old = calls[i];
        calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(i));
        DestroyObject(old);
    }
}

// ---- the call information indication ----

namespace {

// The traces for calls not found by a ring-no-answer abort hang on this one bit of the trace mask,
// apart from the route trace flag.
bool RNATraced() {
    return (LNQGetTraceMask() & 0x40) != 0;
}

// A call the router may requery takes the abort's InfoCode as its ring-no-answer reason, unless the code
// is one of `except` (2: the requery is not supported; 11: it was answered); a call that may not be
// requeried loses the flag when the router says requery is not supported.
void MarkRNAAbort(Call& call, int32_t infoCode, bool exceptAnswered) {
    // With requery allowed, code 5 is stored as the reason and code 2 takes the permission away.
    // Code 11 is stored only when `exceptAnswered` is false. A call without the permission stores
    // nothing.
    if (call.IsRequeryEnabled() && infoCode != 2 && !(exceptAnswered && infoCode == 11))
        call.SetRNAAbortReceived(infoCode);
    else if (infoCode == 2)
        call.ClearRequeryEnabled();
}

void TraceNoPendingRNACall(const char* operation, int32_t peripheralID, const pcm::CallInformation& m) {
    if (!RNATraced()) return;
    LNQTraceMessage(
        "%s - Could not find pending RNA Calls: PID=%d InfoCode=%d RtrCallKey=(%d-%d) MRDomainID=%d",
        operation, peripheralID, m.infoCode, m.key.dateOfCall, m.key.callID, m.mrDomainID);
}
void TraceNoActiveCall(const char* operation, int32_t peripheralID, const pcm::CallInformation& m) {
    if (!RNATraced()) return;
    LNQTraceMessage(
        "%s - Could not find active or pending clear calls: PID=%d InfoCode=%d RtrCallKey=(%d-%d) "
        "MRDomainID=%d",
        operation, peripheralID, m.infoCode, m.key.dateOfCall, m.key.callID, m.mrDomainID);
}

// The peripheral's active call of the router call key, else its pending cleared one.
Call* ActiveOrClearedCall(Peripheral& peripheral, const RouterCallKey& key) {
    // An active call is preferred; the cleared ones are searched only when there is none. The cast
    // gives null for a found object that is not a Call.
    PeripheralCall* found = peripheral.Calls().FindCallByRouterCallKey(key, -1);
    if (found == nullptr) found = peripheral.Calls().FindClearedCallByRouterCallKey(key, -1);
    return dynamic_cast<Call*>(found);
}

// The requery result to the QTF: the call id (-1 none) and the target the abort concerns.
void AnswerRequery(Peripheral& peripheral, const pcm::CallInformation& m, int32_t callID, int32_t target) {
    // The result repeats the router's own info code and key, so the QTF can match it to the abort
    // it asked about.
    qtf_notify::RequeryResult result;
    result.routerCallKeyDay = m.key.dateOfCall;
    result.routerCallKeyCallID = m.key.callID;
    result.requeryResult = m.infoCode;
    result.peripheralCallKey = callID;
    result.targetID = target;
    peripheral.SendDeviceTargetRequeryResultInd(result);
}

// Searches in the order in which a call develops: a filed pre-call, a pre-call already aborted, a
// pending call, an active or cleared call. Once the peripheral is known, each way out sends
// exactly one requery result, also when nothing is found.
void CallInformationIndPreCallAbort(const pcm::CallInformation& m) {
    Peripheral* peripheral = FindPeripheral(m.peripheralID);
    if (peripheral == nullptr) {
        LNQEventI1S1(kEventPreCallUnknownPeripheral, 0, 0, m.peripheralID, "CallInformationInd");
        return;
    }
    if (QVOPreRoutedCall* pending =
            pre_routed_lists::FindByRouterCallKey(*peripheral, m.mrDomainID, m.key, m.sequenceNumber)) {
        const int32_t agent = pending->GetAgentSkillTargetID();
        // No call exists yet, so the call id is -1. The agent's skill target id is preferred as
        // target; the router's peripheral target stands in when there is no agent.
        AnswerRequery(*peripheral, m, -1, agent != -1 ? agent : m.peripheralTargetID);
        if (m.infoCode == 2) pending->ClearRequeryEnabled();
        return;
    }
    PeripheralCallLists& calls = peripheral->Calls();
    // A pre-call the peripheral already aborted for its ring-no-answer ends with its dummy record.
    if (PeripheralPreRoutedCall* aborted =
            calls.FindPendingRNAAbortPreRoutedCallByRouterCallKey(m.key, m.sequenceNumber)) {
        // This step does not return: after the aborted pre-call is cleared away, the search goes
        // on, because a call of the same key may still need its mark and the QTF its answer.
        if (auto* adapter = dynamic_cast<PreCallAdapter*>(aborted))
            GetPreRoutedCallPeripherals().SendDummyTerminationCallDetail(*peripheral, adapter->Underlying(),
                                                                         m.peripheralTargetID, m.infoCode);
        calls.RemovePendingRNAAbortPreRoutedCall(*aborted);
        aborted->ReleaseToPool();
    }
    if (auto* call = dynamic_cast<Call*>(calls.FindPendingCallByRouterCallKey(m.key, m.sequenceNumber))) {
        // Marked before RNACallHandler runs, so the handler finds the reason on the call. Codes 2
        // and 11 leave no mark.
        if (call->IsRequeryEnabled() && m.infoCode != 2 && m.infoCode != 11)
            call->SetRNAAbortReceived(m.infoCode);
        // The call id and the agent are read before the handler runs, so the answer does not
        // depend on what the handler does to the call.
        const int32_t callID = call->GetCallID();
        const int32_t agent = pre_routing::GetCallAgentSkillTargetID(*call, *peripheral);
        call->RNACallHandler(static_cast<int16_t>(m.infoCode), 0);
        AnswerRequery(*peripheral, m, callID, agent != -1 ? agent : m.peripheralTargetID);
        return;
    }
    TraceNoPendingRNACall("CallInformationIndPreCallAbort", m.peripheralID, m);
    // The last place to look. The call is marked but no handler is run, unlike for a pending call.
    if (Call* call = ActiveOrClearedCall(*peripheral, m.key)) {
        MarkRNAAbort(*call, m.infoCode, false);
        const int32_t agent = pre_routing::GetCallAgentSkillTargetID(*call, *peripheral);
        AnswerRequery(*peripheral, m, call->GetCallID(), agent != -1 ? agent : m.peripheralTargetID);
        return;
    }
    TraceNoActiveCall("CallInformationIndPreCallAbort", m.peripheralID, m);
    AnswerRequery(*peripheral, m, -1, m.peripheralTargetID);
}

// No reply goes to a QTF; only while the peripheral array is consistent and not empty.
void CallInformationIndPreRouteAbort(const pcm::CallInformation& m) {
    QVOCtrlBlock* block = Block();
    // The two counts must agree; with gaps in the array, or no peripherals at all, the abort is
    // dropped without a trace.
    if (block == nullptr || block->GetNumPeripherals() <= 0 ||
        block->GetNumPeripherals() != block->GetPeripheralSlotCount())
        return;
    std::vector<Peripheral*> peripherals;
    for (int32_t i = 0; i < block->GetNumPeripherals(); ++i)
        if (auto* peripheral = dynamic_cast<Peripheral*>(block->GetPeripheral(i)))
            peripherals.push_back(peripheral);
    // First round, over all peripherals: an active call that may be requeried ends the search.
    // With code 2 it ends as well, but without a mark.
    for (Peripheral* peripheral : peripherals) {
        auto* call = dynamic_cast<Call*>(peripheral->Calls().FindCallByRouterCallKey(m.key, -1));
        if (call == nullptr || !call->IsRequeryEnabled()) continue;
        if (m.infoCode != 2) call->SetRNAAbortReceived(m.infoCode);
        return;
    }
    // Second round, reached only when no such active call exists: each peripheral is asked for a
    // pending call, and then for an active or cleared one.
    for (Peripheral* peripheral : peripherals) {
        PeripheralCall* pending = peripheral->Calls().FindPendingCallByRouterCallKey(m.key, m.sequenceNumber);
        if (pending != nullptr) {
            auto* call = dynamic_cast<Call*>(pending);
            // A pending call that may not be requeried is passed over, and the search goes on at
            // the next peripheral.
            if (call == nullptr || !call->IsRequeryEnabled()) continue;
            if (m.infoCode != 2 && m.infoCode != 11) call->SetRNAAbortReceived(m.infoCode);
            call->RNACallHandler(static_cast<int16_t>(m.infoCode), 0);
            return;
        }
        TraceNoPendingRNACall("CallInformationIndPreRouteAbort", peripheral->GetPeripheralID(), m);
        // Marking a call here does not end the loop; the remaining peripherals are still searched
        // for a pending call.
        if (Call* call = ActiveOrClearedCall(*peripheral, m.key))
            MarkRNAAbort(*call, m.infoCode, false);
        else
            TraceNoActiveCall("CallInformationIndPreRouteAbort", peripheral->GetPeripheralID(), m);
    }
}

}  // namespace

int32_t GetCallAgentSkillTargetID(const Call& call, Peripheral& peripheral) {
    // While the call rings, the agent is the alerting one; in other states it is the destination
    // agent. A missing or empty agent id, or one the peripheral cannot resolve, gives -1, and the
    // callers then use the router's target.
    const char* agent =
        call.GetState() == CS_ALERTING ? call.GetAlertingAgentID() : call.GetDestinationAgentID();
    if (agent == nullptr || agent[0] == 0) return -1;
    int32_t skillTargetID = -1;
    if (!GetCallListServices().FindAgentSkillTargetID(peripheral, agent, &skillTargetID)) return -1;
    return skillTargetID;
}

// Decodes the indication and picks the road by the abort type. The route trace comes first, so
// even an abort that finds no call leaves a line.
void CallInformationInd(const uint8_t* record, size_t length) {
    pcm::CallInformation m;
    if (!pcm::Read(record, length, m, pcm::TraceReporter())) return;
    if (RouteTraced())
        LNQTraceMessage(
            "CallInformationInd(PID=%d): PhysicalControllerID=%d PeriphTargetID=%d MRDomainID=%d "
            "RtrCallKey=(%d-%d)RouterCallKeySequenceNumber=%d InfoCode=%d(%s) AbortType=%d",
            m.peripheralID, m.physicalControllerID, m.peripheralTargetID, m.mrDomainID, m.key.dateOfCall,
            m.key.callID, m.sequenceNumber, m.infoCode, GetCallInformationCodeName(m.infoCode), m.abortType);
    // Only type 1 is a pre-route abort; each other value, including the default 0, is handled as a
    // pre-call abort.
    if (m.abortType == 1)
        CallInformationIndPreRouteAbort(m);
    else
        CallInformationIndPreCallAbort(m);
}

void ReleasePreRoutedCallOfTarget(int32_t peripheralTargetID, int32_t resultCode) {
    if (RouteTraced())
        LNQTraceMessage("CSTA_PRIVATE::RELEASE_PRE_ROUTED_CALL - PeripheralTargetID=%d, ResultCode=%d",
                        peripheralTargetID, resultCode);
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    QVOPreRoutedCall* call = kq_pre_routed::Find(*block, peripheralTargetID, 0);
    if (call == nullptr) return;
    // Copied by value before the release, because the key is still needed for the translation
    // route after the call has gone back to the pool.
    const RouterCallKey key = static_cast<const PreRoutedCall&>(*call).GetRouterCallKey();
    kq_pre_routed::Remove(*block, call);
    Release(*call);
    // A result of 0 releases the translation route as arrived and any other result as timed out.
    ReleaseTranslationRouteInd(peripheralTargetID, resultCode != 0 ? kReleaseTimedOut : kReleaseArrived, key);
}

// Releases the first filed pre-route with this router call id. The day of the key is not compared,
// and no translation route is released. Returns false when there is none.
bool ReleasePreRoutedCall(uint32_t routerCallKey) {
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return false;
    QVOPreRoutedCall* found = nullptr;
    const ObjectList& list = block->GetPreRoutedCallList();
    for (StdObjectBase* at = list.first; at != nullptr && found == nullptr; at = list.Next(at)) {
        // The unchecked cast relies on the list holding nothing but pre-routed calls of this
        // class.
        auto* call = static_cast<QVOPreRoutedCall*>(at);
        if (static_cast<const PreRoutedCall&>(*call).GetRouterCallKey().callID ==
            static_cast<int32_t>(routerCallKey))
            found = call;
    }
    if (found == nullptr) return false;
    // Removed only after the loop has ended, so the walk never steps on from an entry that has
    // left the list.
    kq_pre_routed::Remove(*block, found);
    Release(*found);
    return true;
}

}  // namespace pre_routing

namespace {

// Connects the arrival interface to the functions above. The CSTA event itself is not needed: the
// call and the pre-routed call or target id carry enough.
class Arrivals final : public PreRoutedCallArrivals {
  public:
    void ProcessDeviceTargetCallArrival(Peripheral& peripheral, Call& call, const CSTAImage& /*event*/,
                                        PeripheralPreRoutedCall& pre) override {
        pre_routing::ProcessDeviceTargetCallArrival(peripheral, call, pre);
    }
    void MatchDeviceTargetPreCall(Peripheral& peripheral, Call& call, const CSTAImage& /*event*/,
                                  int32_t deviceTargetID) override {
        pre_routing::MatchDeviceTargetPreCall(peripheral, call, deviceTargetID);
    }
};

// The peripheral's periodic monitor ages its per-MRD pending pre-routed calls and its legacy pre-calls.
class CallServices final : public PeripheralCallServices {
  public:
    void ExpireLegacyPreCallMessages(Peripheral& peripheral) override {
        pre_routing::ExpireLegacyPreCalls(peripheral);
    }
    void MonitorPreRoutedCalls(Peripheral& peripheral) override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr) return;
        // Pending pre-routed calls age by the translation route timeout, while the legacy ones
        // have a timeout of their own.
        peripheral_statistics::ManagerOf(peripheral)
            .MonitorPreRoutedCalls(block->GetTranslationRouteTimeout());
    }
};

const platform::MessageText kPreRouteEventTexts[] = {
    {kEventPreRouteUnknownRoutingClient, "A pre-route names routing client %1, which no peripheral has."},
    {kEventPreRouteReplaced, "A second pre-route for peripheral target %1 replaces the first."},
    {kEventPreRoutePoolEmpty, "No pre-routed call could be made for target %1: the %2 message is dropped."},
    {kEventDeviceTargetPreCallMissing,
     "A call (%2) started at device target %1 without the router's pre-call for that target."},
};

// The QTF's private release of a pre-routed call (private type 11: peripheral target id, result code): the
// KQ-wide pre-route of the target leaves its list and goes back to the pool, and its translation route is
// released (1 when the QTF's result is not 0, else 0). Every other event goes on.
class PreRoutedCallRelease final : public CstaEventHandlers {
  public:
    // Keeps a reference to the next handler, which must live at least as long as this one.
    explicit PreRoutedCallRelease(CstaEventHandlers& next) : m_Next(next) {}
    void Handle(CstaEventContext& event) override {
        int32_t type = 0;
        // An event that is not private, or is of another private type, goes on unchanged; a
        // release event is used up here and not passed on.
        if (!PrivateEventType(event, &type) || type != kCSTAPrivatePreRoutedCallRelease) {
            m_Next.Handle(event);
            return;
        }
        int32_t target = -1;
        int32_t result = 0;
        // The target is read at 0 and the result at 4, so 8 bytes must be present. With fewer
        // nothing is released, and the defaults above are not used.
        if (!ReadPrivateInt32(event.area2, 0, &target) || !ReadPrivateInt32(event.area2, 4, &result)) {
            QVOTraceMessage(FAIL_CSTA, "CSTA_PRIVATE::RELEASE_PRE_ROUTED_CALL - record shorter than 8 bytes");
            return;
        }
        pre_routing::ReleasePreRoutedCallOfTarget(target, result);
    }

  private:
    CstaEventHandlers& m_Next;
};

// The install function hands out the addresses of these objects, so they have to live as long as
// the program and not in a function's scope.
Arrivals g_Arrivals;
CallServices g_CallServices;

}  // namespace

namespace {

// The legacy pre-call message a kept legacy pre-call was made of, as far as the CTI event carries it.
pcm::LegacyPreCall LegacyMessageOf(const Peripheral& peripheral, const QVOPreRoutedCall& call) {
    // Fields the CTI event does not carry, such as the route id and the notify value, keep their
    // defaults, so this message must not be used to build the QTF record.
    pcm::LegacyPreCall m;
    m.peripheralID = static_cast<uint16_t>(peripheral.GetPeripheralID());
    call.GetRouterCallKey(&m.key.dateOfCall, &m.key.callID, &m.sequenceNumber);
    m.invokeID = call.GetInvokeID();
    m.callTypeID = call.GetCallTypeID();
    m.mrDomainID = call.GetMRDomainID();
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    m.routeSelected = text(call.GetRouteSelectedLabel());
    m.ani = text(call.GetANI());
    m.dialedNumber = text(call.GetDialedNumber());
    m.ced = text(call.GetCED());
    for (size_t i = 0; i < m.variables.size(); ++i)
        m.variables[i] = text(call.GetPeripheralVariable(static_cast<int32_t>(i)));
    // Assigned only for a size above 0, so no pointer arithmetic is done on a context that is not
    // there.
    if (call.GetExpandedCallContextDataSize() > 0)
        m.ecc.assign(call.GetExpandedCallContextData(),
                     call.GetExpandedCallContextData() + call.GetExpandedCallContextDataSize());
    return m;
}

// A CTI client's get-pre-call request: the peripheral's waiting pre-routed calls of the MRD (-1: every MRD)
// and then its legacy pre-calls of the MRD are announced to the CTI clients again.
class WaitingPreCallAnnouncer : public CtiPreCallAnnouncer {
  public:
    bool AnnounceWaitingPreCalls(Peripheral& peripheral, int32_t mrdID) override {
        QVOCtrlBlock* block = Block();
        // An unknown domain gives false before anything is announced. For -1 no domain is looked
        // up, so the request also works without a control block up to this point.
        if (mrdID != -1 &&
            (block == nullptr || media_domains::FindMediaRoutingDomain(*block, mrdID) == nullptr))
            return false;
        // The pre-routed calls stay filed; they are only announced again, in the same form as when
        // they came in.
        pre_routed_lists::ForEachWaiting(peripheral, mrdID, [&peripheral](QVOPreRoutedCall& call) {
            // The services the router enabled came with the pre-call and stay with it.
            std::vector<uint16_t> services;
            const StdLongArray& enabled = call.GetAgentServices();
            for (int32_t i = 0; i < enabled.GetSize(); ++i)
                services.push_back(static_cast<uint16_t>(enabled.GetAt(i)));
            NotifyCTIServerAboutPreCallMsg(peripheral, call, services);
        });
        // True means the request was valid, not that something was sent; without CTI servers there
        // is simply nobody to tell.
        if (!CTIServersConfigured()) return true;
        for (const QVOPreRoutedCall* call : peripheral.LegacyPreCalls()) {
            // Skips empty entries and, unless all domains were asked for, calls of another domain.
            if (call == nullptr || (mrdID != -1 && call->GetMRDomainID() != mrdID)) continue;
            const pcm::LegacyPreCall m = LegacyMessageOf(peripheral, *call);
            SendToCTIServers(
                pre_routing::kCTIAgentLegacyPreCallEvent,
                "QVOCtrlBlock::NotifyCTIServerAboutLegacyPreCallIndMsg - AgentLegacyPreCallEvent "
                "VString encoding failed!",
                [&](int32_t number) { return pre_routing::BuildAgentLegacyPreCallEvent(number, m); });
        }
        return true;
    }
};

WaitingPreCallAnnouncer g_WaitingPreCallAnnouncer;

}  // namespace

void InstallPreRouting() {
    // The initializer of a static local runs once, so repeated installs do not add the message
    // texts again.
    static const bool textsAdded = [] {
        platform::BuiltInMessageTable().Add(kPreRouteEventTexts, std::size(kPreRouteEventTexts));
        return true;
    }();
    (void)textsAdded;
    SetPreRoutedCallArrivals(&g_Arrivals);
    // Built on the first call, when it takes the handlers installed at that moment as its next
    // link.
    static PreRoutedCallRelease release(GetCstaEventHandlers());
    // When the release handler is already in front, nothing is set, so a second install does not
    // put it in again.
    if (&GetCstaEventHandlers() != &release) SetCstaEventHandlers(&release);
    SetPeripheralCallServices(&g_CallServices);
    InstallPreRoutedCallLists();
    InstallPreCallAnnouncer();
}

// Kept apart from InstallPreRouting, which also calls it, so the announcer can be installed on its
// own.
void InstallPreCallAnnouncer() {
    SetCtiPreCallAnnouncer(&g_WaitingPreCallAnnouncer);
}
