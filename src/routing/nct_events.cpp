/*
 * Turns the network consult, hold, transfer and conference messages that arrive in VXRT form into
 * CSTA events, which the node's ordinary CSTA processing then handles. Most handlers follow one
 * path: take a call-id set from the message, find the call by dialogue id and CCID, work out which
 * side is the agent's, fill an event image and hand it to ProcessNCT_CSTAEvent.
 * ProcessConsultConnectConf comes first in a consultation, because it creates the network leg that
 * the originated, established and failed handlers reach through the original call's consultation
 * link. The handlers share state on the Call objects, chiefly the other CCID, the dialogue ids and
 * the mark for a pending retrieve. ReconnectNCTCall works the other way: it sends a reconnect
 * request to the router and makes up the retrieved event itself.
 */
#include "routing/nct_events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_steps.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "events/third_party/tp_invocations.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/call/call.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/new_call_request.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/agent_state_table_form.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "routing/dialogue_endings.h"
#include "routing/peripheral_routing.h"
#include "routing/routed_call_answers.h"
#include "routing/routing_support.h"

namespace {

using routing_support::Block;
using routing_support::Flags;

// Bytes into a call-id set.
constexpr size_t kNctSetPCID = 0;
// The first four fields of a set are 16-bit words and the next five are 32-bit words, so a field
// must be read and written at its own width: a 32-bit store at offset 0 would also overwrite the
// word at 2.
constexpr size_t kNctSetRCID = 2;
constexpr size_t kNctSetRemotePCID = 4;
constexpr size_t kNctSetRemoteRCID = 6;
constexpr size_t kNctSetDID = 8;
constexpr size_t kNctSetRemDID = 12;
constexpr size_t kNctSetGrp = 16;
constexpr size_t kNctSetData = 20;
constexpr size_t kNctSetRtrData = 24;
// Eight bytes long. Some lookups compare the whole field, while FindCallByCallIDAndCCID and the
// party name of an established event use just its first 32-bit word.
constexpr size_t kNctSetCCID = 28;
// The CCID starts at 28 and takes 8 bytes, so a set is 28 + 8 = 36 bytes. NetworkCallIDSet returns
// an array of this size, and ReconnectNCTCall copies and clears whole sets by it.
constexpr size_t kNctSetSize = 36;

constexpr int32_t kNctCSTAConferenced = 55;
constexpr int32_t kNctCSTAConnectionCleared = 56;
constexpr int32_t kNctCSTAEstablished = 59;
constexpr int32_t kNctCSTAFailed = 60;
constexpr int32_t kNctCSTAHeld = 61;
constexpr int32_t kNctCSTAOriginated = 63;
constexpr int32_t kNctCSTARetrieved = 65;
constexpr int32_t kNctCSTAServiceInitiated = 66;
constexpr int32_t kNctCSTATransferred = 67;
// Not made up as an event here; it is the event type under which the new leg's consultation
// context is updated.
constexpr int32_t kNctCSTARouteRequest = 83;

constexpr int32_t kNctStateNull = 0;
constexpr int32_t kNctStateInitiate = 1;
constexpr int32_t kNctStateConnect = 3;
constexpr int32_t kNctStateHold = 4;
constexpr int32_t kNctStateFail = 6;
// Written into the cause word of events that have no particular cause; the cleared, failed and
// transferred events carry a cause of their own.
constexpr int32_t kNctCauseNone = -1;

constexpr int32_t kNctAgentTalking = 4;
constexpr int32_t kNctLineTalking = 1;
constexpr int32_t kNctLineIdle = 3;
// The made-up outbound line of a consultation leg. It equals kNctFirstNetworkLine, so the "at or
// above 10" test in the clear and transfer handlers includes this line and sets it idle again.
constexpr int32_t kNctOutboundLine = 10;
constexpr int32_t kNctLineTypeOutbound = 7;
constexpr int32_t kNctLineTypeUnknownNCT = 3;
constexpr int32_t kNctFirstNetworkLine = 10;
constexpr int32_t kNctConsultCallType = 12;
// Bounds the search in NctFirstListedParty. Entries that turn out not to be a Call count towards
// the ten as well.
constexpr int32_t kNctMaxListedParties = 10;
// Ages are whole seconds and the comparison is strict: a consultation aged 4 keeps the mark, one
// aged 5 does not.
constexpr int32_t kNctRetrieveMarkSeconds = 5;
constexpr size_t kNctEventPrivateCapacity = 2906;
constexpr uint32_t kNctCategoryClientType = 2;
constexpr uint32_t kNctCategoryRouting = 0x10;
constexpr uint32_t kNctCategoryCalls = 0x40;

bool NctTraceNCT() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTraceNCT() != 0;
}

// A missing set reads as zero, so the handlers can pass an absent message field straight in. The
// price is that an absent field and a field holding zero look the same to the caller.
int32_t NctWord(const uint8_t* set, size_t offset) {
    return set != nullptr ? static_cast<int32_t>(platform::LoadU32(set + offset)) : 0;
}

// A missing set gives eight zero bytes, which NctIsSet reports as not set.
std::array<uint8_t, 8> NctCCIDOf(const uint8_t* set) {
    std::array<uint8_t, 8> ccid{};
    if (set != nullptr) std::memcpy(ccid.data(), set + kNctSetCCID, ccid.size());
    return ccid;
}

// All zeros stands for no CCID. The transfer and reconnect code clears a CCID by storing zeros,
// and the held and cleared handlers use this test to tell whether a network leg is already known.
bool NctIsSet(const std::array<uint8_t, 8>& ccid) {
    return std::any_of(ccid.begin(), ccid.end(), [](uint8_t b) { return b != 0; });
}

// The client types whose events carry private data.
bool NctHasPrivateData(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// A record that carries a call id and nothing else; the other fields keep the record's defaults.
CSTAConnectionRecord NctNoConnectionRecord(int32_t callID) {
    CSTAConnectionRecord record;
    record.callID = callID;
    return record;
}

// Works on a copy, so a handler can put another call id into the record without touching the call,
// and the record keeps its values while the event is processed.
CSTAConnectionRecord NctCopy(const ConnectionIDObj& connection) {
    CSTAConnectionRecord record;
    connection.GetConnectionID(&record);
    return record;
}

// Side 0 means that the agent is the call's source; otherwise the agent is taken to be the
// destination. NctFarConnection must stay the exact mirror of this choice.
const CallConnection& NctAgentConnection(const Call& call, const CallAgentSide& side) {
    return side.side == 0 ? call.GetSourceConnection() : call.GetDestinationConnection();
}
const CallConnection& NctFarConnection(const Call& call, const CallAgentSide& side) {
    return side.side == 0 ? call.GetDestinationConnection() : call.GetSourceConnection();
}

// An id too long for the field is cut and still ends in a zero byte. NctSetConnectionList depends
// on that ending when it takes the length of the id.
CSTAExtendedDevice NctDevice(const std::string& id, int32_t status = kDeviceIDProvided) {
    CSTAExtendedDevice device;
    std::snprintf(device.deviceID, sizeof device.deviceID, "%s", id.c_str());
    device.deviceIDStatus = status;
    return device;
}
// An empty id with status 1, in place of the default status that marks an id as provided.
CSTAExtendedDevice NctNotKnown() {
    return NctDevice("", 1);
}
// The static device of a list entry: the device id, or not known when it is empty.
CSTAExtendedDevice NctStaticDevice(const char* id) {
    return id[0] != '\0' ? NctDevice(id) : NctNotKnown();
}

// A zeroed unsolicited event of the type for the peripheral. Each event has an image of its own: the CSTA
// processing of one made-up event may make up another.
void NctNewEvent(CSTAImage& image, const Peripheral& peripheral, int32_t eventType) {
    std::memset(image.bytes, 0, sizeof image.bytes);
    image.SetHeader(static_cast<uint16_t>(peripheral.GetPeripheralID()), kCSTAClassUnsolicited,
                    static_cast<uint16_t>(eventType));
    InitPrivateData(image.Area2());
}

// The type must have a body layout, because the lookup result is dereferenced at once. The callers
// here pass the event constants above, not a type taken from a message.
const CSTAEventBodyLayout& NctLayout(int32_t eventType) {
    return *FindBodyLayout(static_cast<uint16_t>(eventType));
}

// Both offsets depend on the event type, so the type passed must be the one the image was created
// with; another type's offsets could land on unrelated body fields.
void NctSetStateAndCause(CSTAImage& image, int32_t eventType, int32_t state, int32_t cause) {
    WriteBodyInt32(image, LocalConnectionInfoOffset(NctLayout(eventType)), state);
    WriteBodyInt32(image, CauseOffset(NctLayout(eventType)), cause);
}

// The connection list of a conferenced or transferred event: one entry behind the event's private data, or
// none.
void NctSetConnectionList(CSTAImage& image, int32_t eventType, const CSTAConnectionRecord* connection,
                          const CSTAExtendedDevice& device) {
    // The body holds two words for the list: the entry count here and, four bytes on, the place of
    // the entry within the private data area.
    const size_t at = ListCountOffset(NctLayout(eventType));
    // Leaving now keeps the zero count of the freshly cleared image, which reads as an empty list.
    if (connection == nullptr) return;
    uint8_t entry[kConnectionListEntrySize] = {};
    WriteConnectionRecord(*connection, entry);
    // Copies the id without its ending zero; the entry was cleared beforehand, so the rest of the
    // field is zero already.
    std::memcpy(entry + kCSTAConnectionSize, device.deviceID, std::strlen(device.deviceID));
    platform::StoreU32(entry + kCSTAConnectionSize + kCSTADeviceIDType,
                       static_cast<uint32_t>(device.deviceIDType));
    platform::StoreU32(entry + kCSTAConnectionSize + kCSTADeviceIDStatus,
                       static_cast<uint32_t>(device.deviceIDStatus));
    // The entry goes behind whatever private data is in area 2, so the event's own record must be
    // in place first. NctPutPrivateData copies over the whole area and would wipe an entry added
    // earlier.
    const int32_t offset = AppendPrivateData(image.Area2(), entry, sizeof entry, kNctEventPrivateCapacity);
    // A negative offset means the entry was not added. The count is still zero, so the event goes
    // out with an empty list and not with a count that points at nothing.
    if (offset < 0) return;
    WriteBodyInt32(image, at, 1);
    WriteBodyInt32(image, at + 4, offset);
}

// Whether the peripheral's client type carries the event's private data; else the event's invalid-client-
// type trace (no event).
bool NctClientTypeCarriesEvent(const Peripheral& peripheral, const char* eventName) {
    if (NctHasPrivateData(peripheral.GetClientType())) return true;
    QVOTraceMessage(kNctCategoryClientType, "%s - Invalid ClientType %d specified", eventName,
                    peripheral.GetClientType());
    return false;
}

// Asks the form object for the peripheral's client type, so the choice between common record,
// vendor record and no event is made in one place for each event kind.
NCTPrivateForm NctFormOf(NCTEventKind kind, const Peripheral& peripheral) {
    return GetNCTEventForm().FormOf(kind, peripheral.GetClientType());
}

// Whether the made-up event goes in its form; otherwise the form's trace (`eventName` names the event's
// invalid-client-type trace, `shortName` the unsupported one).
bool NctEventGoes(NCTPrivateForm form, const Peripheral& peripheral, const char* eventName,
                  const char* shortName, int32_t callID) {
    switch (form) {
        // An event in the empty form still goes; NctPutFormData then leaves its private data as
        // NctNewEvent set it.
        case NCTPrivateForm::kGeneric:
        case NCTPrivateForm::kEmpty:
        case NCTPrivateForm::kVendor:
            return true;
        case NCTPrivateForm::kUnsupported:
            LNQTraceMessage("Received NCT %s event for callid:%d unsupported peripheral type:%d", shortName,
                            callID, peripheral.GetClientType());
            return false;
        case NCTPrivateForm::kSilent:
            return false;
        case NCTPrivateForm::kInvalid:
            QVOTraceMessage(kNctCategoryClientType, "%s - Invalid ClientType %d specified", eventName,
                            peripheral.GetClientType());
            return false;
    }
    // Reached just for a value outside the listed forms, and then no event goes.
    return false;
}

void NctReportUnknownCall(Peripheral& peripheral, int32_t callID) {
    // The warning is optional: without a control block, or with the setting at zero, the unknown
    // call leaves no event beyond the caller's trace.
    QVOCtrlBlock* block = Block();
    if (block != nullptr && block->GetReportUnknownHeldCalls() != 0)
        LNQEventI2(kEventUnknownNCTCall, 0, 0, peripheral.GetPeripheralID(), callID);
}

// A routed call matches when call id, device id and device id type all agree. The call id alone
// would not do, since both ends of a call share it. The result is the first match in the client's
// list, or null.
RoutedCallObj* NctFindRoutedCallByConnection(RoutingClient& client, const ConnectionIDObj& connection) {
    for (RoutedCallObj* at = client.NextRoutedCall(nullptr); at != nullptr; at = client.NextRoutedCall(at)) {
        const RoutedConnection& routed = at->GetConnection();
        if (routed.callID == connection.GetCallID() && routed.deviceID == connection.GetDeviceID() &&
            routed.deviceIDType == connection.GetDeviceIDType())
            return at;
    }
    return nullptr;
}

// Seconds since the call's init time (0 when unset).
int32_t NctSecondsSinceInit(const Call& call) {
    GlobalObject* flags = Flags();
    // A clock that stands before the init time also gives 0 instead of a negative age.
    // SendNCTRetrievedEvent therefore treats a consultation without an init time as a young one.
    if (flags == nullptr || call.GetCallInitTime() == 0 || flags->GetCurrentTime() < call.GetCallInitTime())
        return 0;
    // The division drops fractions, so 4.9 seconds counts as 4.
    return static_cast<int32_t>((flags->GetCurrentTime() - call.GetCallInitTime()) /
                                GlobalObject::kTicksPerSecond);
}

// The first present party among the first ten of a conference controller's list.
Call* NctFirstListedParty(const Call& controller) {
    std::vector<PeripheralCall*> parties;
    controller.AppendConferencePartyCalls(parties);
    const size_t count = std::min<size_t>(parties.size(), kNctMaxListedParties);
    for (size_t i = 0; i < count; ++i) {
        // An entry that is null or not a Call is passed over and the search goes on.
        if (auto* call = dynamic_cast<Call*>(parties[i])) return call;
    }
    return nullptr;
}

// The private data record at the start of the event's area 2.
void NctPutPrivateData(CSTAImage& image, CSTABase_PD& data) {
    // When Build returns nothing, area 2 stays as it was. Otherwise all kPrivateArea2Size bytes
    // are replaced, so this has to run before anything is appended to the area.
    if (const uint8_t* built = data.Build()) std::memcpy(image.Area2(), built, kPrivateArea2Size);
}

// The event's private data in its form: the common record `generic` (none: no private data) or the
// flavour's vendor record.
void NctPutFormData(CSTAImage& image, NCTPrivateForm form, NCTEventKind kind, const Peripheral& peripheral,
                    const NCTPrivateValues& values, CSTABase_PD* generic) {
    // The empty form matches neither branch, and neither does the generic form without a record:
    // the event then goes without private data of its own.
    if (form == NCTPrivateForm::kGeneric && generic != nullptr) {
        NctPutPrivateData(image, *generic);
    } else if (form == NCTPrivateForm::kVendor) {
        GetNCTEventForm().WriteVendorRecord(kind, peripheral.GetClientType(), values, image.Area2());
    }
}

// A third-party request of the node for the agent's device, filed so that its confirmation is matched, and
// sent to the QTF.
template <class Request>
void NctSendNodeRequest(Peripheral& peripheral, Request& request) {
    // Filed before it is sent, so that the entry exists by the time a confirmation can come back
    // for its invoke id.
    GetTPInvocationMap().AddInvocationByQVOInvokeID(peripheral, request);
    peripheral.SendCSTAToQTF(request.Image(), request.Area2());
}

// Takes a fresh invoke id from the invocation map. The request must still be filed there, either
// by NctSendNodeRequest or, as ReconnectNCTCall does, by hand.
template <class Request>
Request NctNewNodeRequest(Peripheral& peripheral) {
    return Request(static_cast<uint16_t>(peripheral.GetPeripheralID()),
                   GetTPInvocationMap().NextQVOInvokeID(), 0);
}

// One shared sink, created on first use and empty until SetNCTEventSink fills it. While it is
// empty, ProcessNCT_CSTAEvent passes events to CSTAEvent.
NCTEventSink& NctEventSink() {
    static NCTEventSink sink;
    return sink;
}

}  // namespace

QVO_SEAM_DEFINE(NCTEventForm)

NCTPrivateForm NCTEventForm::FormOf(NCTEventKind kind, int32_t clientType) {
    // This test has to come first. Client type 13 is not among the types with private data, so the
    // next line would call it invalid and a different trace would be written; for the other event
    // kinds type 13 does get the invalid form.
    if (kind == NCTEventKind::kServiceInitiated && clientType == 13) return NCTPrivateForm::kUnsupported;
    return NctHasPrivateData(clientType) ? NCTPrivateForm::kGeneric : NCTPrivateForm::kInvalid;
}

// The sink replaces the normal CSTA processing entirely; it is not called in addition to it.
// Passing an empty sink brings the normal processing back.
void SetNCTEventSink(NCTEventSink sink) {
    NctEventSink() = std::move(sink);
}

// Looks the call up by the set's dialogue id and its full CCID. A result that is not a Call comes
// back as null, as does a missing set, so callers have one failure case to test.
Call* FindCallByVXRTCallID(Peripheral& peripheral, const uint8_t* set, bool consultOnly) {
    if (set == nullptr) return nullptr;
    return dynamic_cast<Call*>(
        peripheral.Calls().FindCallByJVN_CCID(NctWord(set, kNctSetDID), NctCCIDOf(set), consultOnly ? 1 : 0));
}

// Reads just the first four bytes at `ccid`. Callers test the set for null before they add the
// CCID's offset, because a null pointer moved by 28 would no longer be caught here.
Call* FindCallByCallIDAndCCID(Peripheral& peripheral, int32_t callID, const uint8_t* ccid) {
    if (ccid == nullptr) return nullptr;
    return dynamic_cast<Call*>(peripheral.Calls().FindCallByJVN_OtherCCID(callID, platform::LoadU32(ccid)));
}

// Writes the call's network data in the layout of the constants above. The four controller and
// client ids are cut to 16 bits, and the CCID is the call's other CCID, which is zero if it was
// cleared; ReconnectNCTCall therefore builds its sets before it clears that field.
std::array<uint8_t, 36> NetworkCallIDSet(const Call& call) {
    const Call::NetworkCallData data = call.GetNetworkCallData();
    std::array<uint8_t, 36> set{};
    platform::StoreU16(set.data() + kNctSetPCID, static_cast<uint16_t>(data.physicalControllerID));
    platform::StoreU16(set.data() + kNctSetRCID, static_cast<uint16_t>(data.routingClientID));
    platform::StoreU16(set.data() + kNctSetRemotePCID,
                       static_cast<uint16_t>(data.remotePhysicalControllerID));
    platform::StoreU16(set.data() + kNctSetRemoteRCID, static_cast<uint16_t>(data.remoteRoutingClientID));
    platform::StoreU32(set.data() + kNctSetDID, static_cast<uint32_t>(data.dialogID));
    platform::StoreU32(set.data() + kNctSetRemDID, static_cast<uint32_t>(data.remoteDialogID));
    platform::StoreU32(set.data() + kNctSetGrp, static_cast<uint32_t>(data.groupDeliveryKey));
    platform::StoreU32(set.data() + kNctSetData, static_cast<uint32_t>(data.data));
    platform::StoreU32(set.data() + kNctSetRtrData, static_cast<uint32_t>(data.routerPrivateData));
    std::memcpy(set.data() + kNctSetCCID, call.GetJVNOtherCCIDBytes().data(), 8);
    return set;
}

// The single exit for events made up here. `area2` may be null, as it is for a failed event, and
// `image` must stay alive until the call returns, since the event is processed within it.
void ProcessNCT_CSTAEvent(const CSTAImage& image, const uint8_t* area2, Peripheral& peripheral) {
    GlobalObject* flags = Flags();
    const bool trace = flags != nullptr && flags->GetTraceQTFMsg() != 0;
    const CSTAEventBodyLayout* layout = FindBodyLayout(image.EventType());
    // A type without a layout is still processed; it just appears in the trace as CSTA_UNKNOWN.
    const char* name = layout != nullptr ? layout->traceName : "CSTA_UNKNOWN";
    const char* active = peripheral.IsQTFActive() ? "TRUE" : "FALSE";
    GlobalInformation& info = *GetGlobalInformation();
    // While QTF messages are traced the watchdog watches the made-up event as a QTF message; its mark ends
    // with the event whether or not it was set here.
    if (trace) {
        info.TraceStart(kTraceTypeQTF);
        LNQTraceMessage("ProcessNCT_CSTAEvent - BEGIN Msg=%s Peripheral=%d Active=%s", name,
                        peripheral.GetPeripheralID(), active);
    }
    if (NctEventSink())
        NctEventSink()(image, area2);
    else
        CSTAEvent(image, area2);
    if (trace)
        LNQTraceMessage("ProcessNCT_CSTAEvent - END Msg=%s Peripheral=%d Active=%s", name,
                        peripheral.GetPeripheralID(), active);
    info.TraceEnd(kTraceTypeQTF);
}

// Updates the agent's state through the agent state table directly, without a CSTA event. The
// record describes one line, given by its handle, type and line state, and the agent state travels
// beside it, so an agent can be talking while this particular line is idle.
void RaiseNCTAgentState(Peripheral& peripheral, const std::string& extension, int32_t skillGroup,
                        int32_t lineHandle, int32_t lineType, int32_t agentState, int32_t lineState) {
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    Agent* agent = agents.FindAgentByExtension(extension.c_str());
    // An extension with no agent on it changes nothing, and the caller is not told.
    if (agent == nullptr) return;
    agent_batch::AgentStateRecord record;
    record.skillGroupNumber = skillGroup;
    record.state = agentState;
    record.duration = 0;
    record.currentLine = lineHandle;
    record.numLines = 1;
    record.reason = 0;
    // These ids come from the agent just found, so that the record names the same agent as the
    // extension does.
    record.networkTargetID = agent->GetNetworkTargetID();
    record.peripheralNumber = agent->GetPeripheralNumber();
    record.extension = extension;
    record.lines = {lineHandle, lineType, lineState, 0, skillGroup};
    GetAgentStateTableForm().UpdateAgentState(agents, record);
}

// Used for a retrieve reported by the network and also for retrieves the node makes up itself,
// before a conference, after a reconnect or when a consultation is replaced. Callers here pass the
// far party's connection, with the agent's extension and line beside it.
void SendNCTRetrievedEvent(Peripheral& peripheral, Call& call, const CSTAConnectionRecord& connection,
                           const std::string& extension, int32_t lineHandle, int32_t lineType) {
    const NCTPrivateForm form = NctFormOf(NCTEventKind::kRetrieved, peripheral);
    // Returning at this point leaves a pending retrieve mark untouched, since no event went out to
    // use it up.
    if (!NctEventGoes(form, peripheral, "CSTARetrievedEvent", "Retrieved", call.GetCallID())) return;
    CSTAImage image;
    NctNewEvent(image, peripheral, kNctCSTARetrieved);
    WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTARetrieved), 0), connection);
    WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTARetrieved), 1), NctDevice(extension));
    NctSetStateAndCause(image, kNctCSTARetrieved, kNctStateConnect, kNctCauseNone);
    // A retrieve made up here while the consultation is young keeps the call marked, so that the switch's
    // own retrieve of it is discarded.
    bool markAgain = false;
    if (call.IsNCTRetrievePending()) {
        const Call* consult = call.GetConsultationCall();
        // An age of -1 stands for no consultation and serves the trace; the mark is kept just when
        // there is a consultation.
        const int32_t age = consult != nullptr ? NctSecondsSinceInit(*consult) : -1;
        if (NctTraceNCT()) LNQTraceMessage("Call(%d) NCTRetrieve ConsultInitTime:%d", call.GetCallID(), age);
        // Cleared before the event is processed: the mark makes a retrieve be discarded, so the
        // event made up here could otherwise be the one that is dropped.
        call.ClearNCTRetrievePending();
        markAgain = consult != nullptr && age < kNctRetrieveMarkSeconds;
    }
    CSTARetrievedEvent_PD data;
    data.SetInt(CSTARetrievedEvent_PD::kLine, lineHandle);
    data.SetInt(CSTARetrievedEvent_PD::kLineType, lineType);
    NCTPrivateValues values;
    values.extension = extension;
    values.lineHandle = lineHandle;
    values.lineType = lineType;
    NctPutFormData(image, form, NCTEventKind::kRetrieved, peripheral, values, &data);
    ProcessNCT_CSTAEvent(image, image.Area2(), peripheral);
    // Set again after the event has been processed, ready for the switch's own retrieve. Setting
    // it any earlier would expose this event to the mark.
    if (markAgain) call.SetNCTRetrievePending();
}

// Works in three stages: answer and remove the routed call that asked for the consultation, clear
// away an earlier consultation of the same call, then create the network leg and announce it. An
// error in the message stops the work after the first stage.
void ProcessConsultConnectConf(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace cc = vxrt::consult_conf;
    const uint8_t* kq = msg.FieldAddress(cc::KQCallID);
    const int32_t kqDID = NctWord(kq, kNctSetDID);
    // The set's data word holds the cross reference of the routed call, which is how the
    // confirmation finds the request it belongs to.
    const int32_t xref = NctWord(kq, kNctSetData);
    const int32_t error = msg.GetInt(cc::ErrorCode);
    const int32_t pid = peripheral.GetPeripheralID();
    PeripheralRouting& routing = RoutingOf(peripheral);
    Call* call = FindCallByVXRTCallID(peripheral, kq, false);
    // Done before the call itself is checked, so that the requester gets its answer even when the
    // call has gone in the meantime.
    if (RoutedCallObj* routed = routing.Client().FindRoutedCall(xref)) {
        // Starting value for the removal: 0 when the call is known, otherwise a failed route. An
        // invoke id leads to a new value below.
        int32_t removalType = call != nullptr ? 0 : kRemovalRouteFailed;
        const int32_t invokeID = routed->GetTPInvokeID();
        if (invokeID != 0) {
            const int answer = routing.Requests().ConfirmNetworkConsult(error, invokeID);
            // A missing invocation outranks the error in the message. Otherwise error 5 gives 5 +
            // kRouterErrorBase, and error 0 gives 0.
            removalType = answer == kNoInvocation ? kRemovalRouteFailed
                          : error != 0            ? error + kRouterErrorBase
                                                  : 0;
        } else if (!peripheral.IsQTFActive()) {
            // Without an invoke id the answer has to go to the QTF, which is not active. The whole
            // confirmation ends here: the routed call stays in the list and no leg is created.
            QVOTraceMessage(kNctCategoryRouting, "ProcessConsultConnectConf - Peripheral %d inactive!", pid);
            return;
        } else {
            // The route end always carries a code: error 0 is sent as kErrorConsultConfirmed, and
            // error 5 as 5 + kRouterErrorBase.
            SendCSTARouteEndRequest(pid, pid, xref,
                                    error != 0 ? error + kRouterErrorBase : kErrorConsultConfirmed, nullptr);
        }
        // After a refusal the call's link to the failed request is undone. Three fields are zeroed
        // in a copy which is then stored back, so the rest of the network data survives.
        if (error != 0) {
            // This refers to data inside the routed call, so the removal has to come after this
            // block.
            const RoutedConnection& connection = routed->GetConnection();
            ConnectionKey key;
            key.callID = connection.callID;
            key.deviceID = connection.deviceID;
            key.deviceIDType = connection.deviceIDType;
            if (auto* routedCall = dynamic_cast<Call*>(peripheral.Calls().FindCallByConnectionID(key))) {
                Call::NetworkCallData data = routedCall->GetNetworkCallData();
                data.physicalControllerID = 0;
                data.data = 0;
                data.dialogID = 0;
                routedCall->SetNetworkCallData(data);
            }
        }
        routing.Client().RemoveRoutedCall(routed, removalType);
    }
    // The calls stay as they are after an error; just the routed call and the network data were
    // touched.
    if (error != 0) return;
    if (call == nullptr) {
        LNQTraceMessage("Received NCT ConsultConf for unknown callid:%d, discarding", kqDID);
        return;
    }
    CallAgentSide side;
    if (!GetCallAgentSide(*call, &side)) {
        LNQTraceMessage("Received NCT ConsultConf callid:%d but no Agent data", kqDID);
        return;
    }
    // Not const because its call id is replaced further down. Until then it supplies the agent's
    // device for the requests to the switch.
    CSTAConnectionRecord agent = NctCopy(NctAgentConnection(*call, side));
    const CSTAConnectionRecord far = NctCopy(NctFarConnection(*call, side));
    // The previous consultation of the call is cleared (or reconnected) at the switch.
    Call* previous = nullptr;
    const int32_t clientType = peripheral.GetClientType();
    // For these client types one reconnect request names both the held and the active call. The
    // others get a clear for the consultation followed by a retrieve for the held call.
    const bool reconnects = clientType == 30 || clientType == 51 || clientType == 52;
    if (Call* controller = call->GetConferenceControllerCall()) {
        std::vector<PeripheralCall*> parties;
        controller->AppendConferencePartyCalls(parties);
        // A party without a consultation, or one whose controller is this same controller, is
        // passed over. If several parties qualify, a clear is sent for each, and the last of them
        // is the one that `previous` names afterwards.
        for (PeripheralCall* each : parties) {
            auto* party = dynamic_cast<Call*>(each);
            if (party == nullptr || party->GetConsultationCall() == nullptr ||
                party->GetConferenceControllerCall() == controller)
                continue;
            previous = party;
            // Marked before the request goes out, so that the mark is in place when the switch
            // acts on the clear.
            party->SetNCTLocalClear();
            auto clear = NctNewNodeRequest<TPCSTAClearCallMsg>(peripheral);
            clear.SetConnectionID(TPCSTAClearCallMsg::kCall, party->GetConsultationCall()->GetCallID(),
                                  agent.deviceID, agent.deviceIDType);
            NctSendNodeRequest(peripheral, clear);
        }
    } else if (Call* consult = call->GetConsultationCall()) {
        previous = consult;
        consult->SetNCTLocalClear();
        if (reconnects) {
            auto reconnect = NctNewNodeRequest<TPCSTAReconnectCallMsg>(peripheral);
            // The original call is the held one and its consultation the active one, both on the
            // agent's device. Swapping the two would ask for the wrong call to be brought back.
            reconnect.SetConnectionID(TPCSTAReconnectCallMsg::kHeldCall, call->GetCallID(), agent.deviceID,
                                      agent.deviceIDType);
            reconnect.SetConnectionID(TPCSTAReconnectCallMsg::kActiveCall, consult->GetCallID(),
                                      agent.deviceID, agent.deviceIDType);
            NctSendNodeRequest(peripheral, reconnect);
        } else {
            auto clear = NctNewNodeRequest<TPCSTAClearCallMsg>(peripheral);
            clear.SetConnectionID(TPCSTAClearCallMsg::kCall, consult->GetCallID(), agent.deviceID,
                                  agent.deviceIDType);
            NctSendNodeRequest(peripheral, clear);
        }
    }
    if (previous != nullptr) {
        if (!reconnects) {
            auto retrieve = NctNewNodeRequest<TPCSTARetrieveCallMsg>(peripheral);
            retrieve.SetConnectionID(TPCSTARetrieveCallMsg::kHeldCall, call->GetCallID(), agent.deviceID,
                                     agent.deviceIDType);
            NctSendNodeRequest(peripheral, retrieve);
        }
        // The retrieve is made up at once, without waiting for the switch to answer the requests
        // above, so the call is already shown as retrieved when the new leg is created.
        SendNCTRetrievedEvent(peripheral, *call, far, side.extension, side.lineHandle, side.lineType);
        // Must follow the made-up event. SendNCTRetrievedEvent clears this mark and restores it
        // just for a young consultation, so a mark set beforehand could be lost and the switch's
        // own retrieve would count a second time.
        call->SetNCTRetrievePending();
    }
    // The NCT call: the consultation's leg on the agent's connection under a fresh call id.
    agent.callID = peripheral.Calls().GetNewNCTCallID(call->GetCallID());
    // `agent` now carries the new call id on the agent's own device, so the leg is created as a
    // separate call and the original keeps its id.
    Call* leg = CSTAAddActiveCall("ProcessConsultConnectConf", peripheral, agent);
    if (leg == nullptr) {
        LNQTraceMessage(" Catastrophic failure -- running out of memory!!!!!!!!!");
        return;
    }
    // The agent's connection becomes the leg's source and the agent's extension its ANI, so the
    // leg reads as a call placed by the agent.
    leg->SetSourceConnection(&agent, nullptr, -1, -1, kNctLineTypeUnknownNCT, 0, 0, 0);
    leg->SetANI(side.extension.c_str());
    leg->SetCTICall(1);
    const CSTAConnectionRecord destination = NctCopy(call->GetDestinationConnection());
    // Ties the leg to the original call's destination under the route request type. The later
    // handlers find the leg through the original call's consultation link.
    CSTAUpdateConsultativeCallsContext(peripheral, leg, destination, kNctCSTARouteRequest, 0);
    int32_t eccSize = 0;
    const uint8_t* ecc = nullptr;
    auto* context = const_cast<vxrt::VXRTBaseMSG&>(msg).Context();
    // Missing ECC data is not fatal: it is traced, both values are reset and the leg goes on
    // without it.
    if (context == nullptr || context->GetECCBindata(eccSize, ecc) != 0 || eccSize < 0) {
        QVOTraceMessage(kNctCategoryCalls, "ProcessConsultConnectConf - GetECCBindata failed!");
        eccSize = 0;
        ecc = nullptr;
    }
    Call::PeripheralVariables variables;
    // Clears all slots first, so that a shorter or empty text leaves no stray bytes behind and the
    // copy below needs no ending of its own.
    std::memset(variables, 0, sizeof variables);
    for (int32_t i = 0; i < 10; ++i) {
        const std::string text = msg.GetText(cc::PV, i);
        // Copies at most one byte less than the slot holds, so the last byte remains zero. A text
        // that fills or exceeds the slot loses its tail.
        std::memcpy(variables[i], text.data(), std::min<size_t>(text.size(), sizeof variables[i] - 1));
    }
    const std::vector<uint8_t> image =
        eccSize > 0 && ecc != nullptr ? std::vector<uint8_t>(ecc, ecc + eccSize) : std::vector<uint8_t>();
    // The original call and the leg receive the same variables and the same ECC image, so the
    // consulted party starts with the data the agent has.
    for (Call* each : {call, leg}) {
        each->SetPeripheralVariables(&variables, 2, 0);
        if (!image.empty()) each->MergeECCImage(image, "ProcessConsultConnectConf");
    }
    call->SetNCTConsultConnected();
    // ProcessNCT_EstablishedEvent ignores a leg without this mark, and NCTClearedConnection uses
    // it to tell a network consultation from a local one.
    leg->SetNetworkConsult();
    // The leg starts with a copy of the original's network data; the originated event later gives
    // it dialogue ids of its own.
    leg->SetNetworkCallData(call->GetNetworkCallData());
    // With an earlier consultation, its notice refers onward to the new leg's call id and
    // connections. Without one, the leg is announced as a newly created call.
    if (previous != nullptr) {
        const CallConnection& source = leg->GetSourceConnection();
        const CallConnection& dest = leg->GetDestinationConnection();
        previous->SendCTIReclassfiedEvent(0, leg->GetCallID(), source.GetDeviceID(), source.GetDeviceIDType(),
                                          dest.GetDeviceID(), dest.GetDeviceIDType());
    } else {
        GetCallCtiNotices().SendCallCreated(*leg, 0);
    }
}

// A held event can be the first to tell the node the call's CCID in the network. The exact lookup
// by call id and CCID therefore comes first, and a lookup by the KQ set that also records the CCID
// serves as the fallback.
void ProcessNCT_HeldEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace ne = vxrt::network_event;
    const uint8_t* kq = msg.FieldAddress(ne::KQCallID);
    const uint8_t* jvn = msg.FieldAddress(ne::JVNCallID);
    const int32_t kqDID = NctWord(kq, kNctSetDID);
    // The set's dialogue id is used as the call id here.
    Call* call = FindCallByCallIDAndCCID(peripheral, kqDID, jvn != nullptr ? jvn + kNctSetCCID : nullptr);
    if (call == nullptr) {
        call = FindCallByVXRTCallID(peripheral, kq, true);
        if (call == nullptr) {
            LNQTraceMessage("Received NCT Held event for unknown callid:%d", kqDID);
            NctReportUnknownCall(peripheral, kqDID);
            return;
        }
        // The exact lookup has failed, so a CCID already on this call is not the one in the
        // message. Overwriting it would cut the call off from the leg it belongs to.
        if (NctIsSet(call->GetJVNOtherCCIDBytes())) {
            LNQTraceMessage("Received NCT Held event for callid:%d with JVN CCID already set", kqDID);
            return;
        }
        // From now on the exact lookup finds the call, which ProcessNCT_RetrievedEvent relies on
        // because it has no fallback. The CCID and dialogue ids stay stored even if the event is
        // dropped below.
        call->SetJVNOtherCCID(NctCCIDOf(jvn));
        call->SetNetworkDialogIDs(NctWord(jvn, kNctSetDID), NctWord(jvn, kNctSetRemDID));
    }
    CallAgentSide side;
    if (!GetCallAgentSide(*call, &side)) {
        LNQTraceMessage("Received NCT Held event callid:%d but no Agent data", kqDID);
        return;
    }
    if (!NctClientTypeCarriesEvent(peripheral, "CSTAHeldEvent")) {
        LNQTraceMessage("Received NCT Held event for callid:%d unsupported peripheral type:%d", kqDID,
                        peripheral.GetClientType());
        return;
    }
    CSTAImage image;
    NctNewEvent(image, peripheral, kNctCSTAHeld);
    // A held event names the agent's own connection, whereas a retrieved event is given the far
    // party's.
    WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTAHeld), 0),
                        NctCopy(NctAgentConnection(*call, side)));
    WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAHeld), 1), NctDevice(side.extension));
    NctSetStateAndCause(image, kNctCSTAHeld, kNctStateHold, kNctCauseNone);
    CSTAHeldEvent_PD data;
    data.SetInt(CSTAHeldEvent_PD::kLine, side.lineHandle);
    data.SetInt(CSTAHeldEvent_PD::kLineType, side.lineType);
    NctPutPrivateData(image, data);
    ProcessNCT_CSTAEvent(image, image.Area2(), peripheral);
}

// Makes the network leg look like a call the agent dialled: service initiated if that has not
// happened yet, then the agent talking on the outbound line, then originated. Each event depends
// on its form, but the agent state and the call type are set whichever events went.
void ProcessNCT_OriginatedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace ne = vxrt::network_event;
    const uint8_t* kq = msg.FieldAddress(ne::KQCallID);
    const uint8_t* jvn = msg.FieldAddress(ne::JVNCallID);
    const int32_t kqDID = NctWord(kq, kNctSetDID);
    Call* call = FindCallByVXRTCallID(peripheral, kq, true);
    if (call == nullptr) {
        LNQTraceMessage("Received NCT Originated event for unknown original callid:%d", kqDID);
        return;
    }
    Call* leg = call->GetConsultationCall();
    if (leg == nullptr) {
        QVOTraceMessage(kNctCategoryCalls, "ProcessNCT_OriginatedEvent - Consultation call not found!");
        return;
    }
    // Stored before the agent check, so the leg keeps its dialogue ids even if no event can be
    // made for it.
    leg->SetNetworkDialogIDs(NctWord(jvn, kNctSetDID), NctWord(jvn, kNctSetRemDID));
    CallAgentSide side;
    if (!GetCallAgentSide(*call, &side)) {
        LNQTraceMessage("Received NCT Originated event callid:%d but no Agent data", kqDID);
        return;
    }
    // The agent's device with the leg's call id. If the original call is 100 and the leg 101, the
    // events are for 101, while origConn below names 100 on the same device.
    CSTAConnectionRecord originated = NctCopy(NctAgentConnection(*call, side));
    originated.callID = leg->GetCallID();
    NCTPrivateValues values;
    values.extension = side.extension;
    values.skillGroup = side.skillGroup;
    values.lineHandle = kNctOutboundLine;
    values.lineType = kNctLineTypeOutbound;
    values.origConn = originated;
    values.origConn.callID = call->GetCallID();
    // Skipped when the leg has already been through service initiation, so that a repeated message
    // does not start it twice.
    if (!leg->IsServiceInitated()) {
        const NCTPrivateForm form = NctFormOf(NCTEventKind::kServiceInitiated, peripheral);
        if (NctEventGoes(form, peripheral, "CSTAServiceInitiatedEvent", "Originated", kqDID)) {
            CSTAImage image;
            NctNewEvent(image, peripheral, kNctCSTAServiceInitiated);
            WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTAServiceInitiated), 0), originated);
            NctSetStateAndCause(image, kNctCSTAServiceInitiated, kNctStateInitiate, kNctCauseNone);
            CSTAServiceInitiatedEvent_PD data;
            data.SetText(CSTAServiceInitiatedEvent_PD::kAGExt, side.extension.c_str());
            data.SetInt(CSTAServiceInitiatedEvent_PD::kSG, side.skillGroup);
            data.SetInt(CSTAServiceInitiatedEvent_PD::kLine, kNctOutboundLine);
            data.SetInt(CSTAServiceInitiatedEvent_PD::kLineType, kNctLineTypeOutbound);
            data.SetConnection(CSTAServiceInitiatedEvent_PD::kCOC, call->GetCallID(), originated.deviceID,
                               originated.deviceIDType);
            NctPutFormData(image, form, NCTEventKind::kServiceInitiated, peripheral, values, &data);
            ProcessNCT_CSTAEvent(image, image.Area2(), peripheral);
        }
    }
    // Done between the two events, so the agent already has the outbound line when the originated
    // event is processed.
    RaiseNCTAgentState(peripheral, side.extension, side.skillGroup, kNctOutboundLine, kNctLineTypeOutbound,
                       kNctAgentTalking, kNctLineTalking);
    const NCTPrivateForm originatedForm = NctFormOf(NCTEventKind::kOriginated, peripheral);
    if (NctEventGoes(originatedForm, peripheral, "CSTAOriginatedEvent", "Originated", kqDID)) {
        CSTAImage image;
        NctNewEvent(image, peripheral, kNctCSTAOriginated);
        WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTAOriginated), 0), originated);
        WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAOriginated), 1), NctDevice(originated.deviceID));
        // The called device is reported as not known; the message handling here does not work out
        // a dialled number.
        WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAOriginated), 2), NctNotKnown());
        NctSetStateAndCause(image, kNctCSTAOriginated, kNctStateConnect, kNctCauseNone);
        CSTAOriginatedEvent_PD data;
        data.SetInt(CSTAOriginatedEvent_PD::kLine, kNctOutboundLine);
        data.SetInt(CSTAOriginatedEvent_PD::kLineType, kNctLineTypeOutbound);
        NctPutFormData(image, originatedForm, NCTEventKind::kOriginated, peripheral, values, &data);
        ProcessNCT_CSTAEvent(image, image.Area2(), peripheral);
    }
    leg->SetPeripheralCallType(kNctConsultCallType);
}

// Reports the answering party of a network leg. That party has no device on this peripheral, so a
// device name is built from the network ids and used both in the connection and as the answering
// device.
void ProcessNCT_EstablishedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace ne = vxrt::network_event;
    const uint8_t* kq = msg.FieldAddress(ne::KQCallID);
    const uint8_t* jvn = msg.FieldAddress(ne::JVNCallID);
    const int32_t kqDID = NctWord(kq, kNctSetDID);
    Call* call = FindCallByVXRTCallID(peripheral, kq, true);
    Call* leg = call != nullptr ? call->GetConsultationCall() : nullptr;
    // A local consultation is turned away as well: its established event is not this handler's to
    // make up.
    if (leg == nullptr || !leg->IsNetworkConsult()) {
        LNQTraceMessage("Received NCT Established event for unknown callid:%d", kqDID);
        return;
    }
    // Stored ahead of the checks that may drop the event, because NCTClearedConnection takes a
    // CCID on the consultation as the sign that the leg was established.
    leg->SetJVNOtherCCID(NctCCIDOf(jvn));
    CallAgentSide side;
    if (!GetCallAgentSide(*leg, &side)) {
        LNQTraceMessage("Received NCT Established event callid:%d but no Agent data", kqDID);
        return;
    }
    const NCTPrivateForm form = NctFormOf(NCTEventKind::kEstablished, peripheral);
    if (!NctEventGoes(form, peripheral, "CSTAEstablishedEvent", "Established", kqDID)) return;
    // The remote dialogue id stands in when the local one is zero.
    const int32_t did =
        NctWord(jvn, kNctSetDID) != 0 ? NctWord(jvn, kNctSetDID) : NctWord(jvn, kNctSetRemDID);
    char party[kDeviceIDFieldSize + 1];
    // The mask keeps the low 28 bits, so the number is not negative. A dialogue id of 0x10000005
    // with a first CCID word of 7 gives "NCT(5)Leg(7)". The buffer size bounds the name.
    std::snprintf(party, sizeof party, "NCT(%d)Leg(%d)", did & 0x0FFFFFFF, NctWord(jvn, kNctSetCCID));
    CSTAConnectionRecord established;
    MakeConnectionIDRecord(&established, leg->GetCallID(), party);
    established.deviceIDType = 1;
    CSTAImage image;
    NctNewEvent(image, peripheral, kNctCSTAEstablished);
    // This is the far party's connection under the leg's call id; the agent's extension goes in as
    // the other device.
    WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTAEstablished), 0), established);
    WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAEstablished), 1), NctDevice(party));
    WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAEstablished), 2), NctDevice(side.extension));
    NctSetStateAndCause(image, kNctCSTAEstablished, kNctStateConnect, kNctCauseNone);
    CSTAEstablishedEvent_PD data;
    data.SetInt(CSTAEstablishedEvent_PD::kSG, side.skillGroup);
    // The far party has no line on the agent's phone, hence -1 with the unknown line type.
    data.SetInt(CSTAEstablishedEvent_PD::kLine, -1);
    data.SetInt(CSTAEstablishedEvent_PD::kLineType, kNctLineTypeUnknownNCT);
    // The service number is read just when the leg has a service; otherwise -1 is sent. The vendor
    // values below repeat the same choice.
    data.SetInt(CSTAEstablishedEvent_PD::kSvc,
                leg->GetService() != nullptr ? leg->PeekServicePeripheralNumber() : -1);
    NCTPrivateValues values;
    values.extension = side.extension;
    values.skillGroup = side.skillGroup;
    values.lineHandle = -1;
    values.lineType = kNctLineTypeUnknownNCT;
    values.service = leg->GetService() != nullptr ? leg->PeekServicePeripheralNumber() : -1;
    NctPutFormData(image, form, NCTEventKind::kEstablished, peripheral, values, &data);
    ProcessNCT_CSTAEvent(image, image.Area2(), peripheral);
}

void ProcessNCT_RetrievedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace ne = vxrt::network_event;
    const uint8_t* jvn = msg.FieldAddress(ne::JVNCallID);
    const int32_t kqDID = NctWord(msg.FieldAddress(ne::KQCallID), kNctSetDID);
    // There is no fallback here: a call is found just when its CCID was stored earlier, for
    // example by the held event.
    Call* call = FindCallByCallIDAndCCID(peripheral, kqDID, jvn != nullptr ? jvn + kNctSetCCID : nullptr);
    if (call == nullptr) {
        LNQTraceMessage("Received NCT Retrieved event for unknown callid:%d", kqDID);
        return;
    }
    CallAgentSide side;
    if (!GetCallAgentSide(*call, &side)) {
        LNQTraceMessage("Received NCT Retrieved event callid:%d but no Agent data", kqDID);
        return;
    }
    SendNCTRetrievedEvent(peripheral, *call, NctCopy(NctFarConnection(*call, side)), side.extension,
                          side.lineHandle, side.lineType);
}

// Decides which call a network clear refers to, drops that call's routed call and passes it on.
// Besides the exact lookup it must handle a leg cleared before it was answered, which has no CCID
// yet to be found by.
void NCTClearedConnection(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace ne = vxrt::network_event;
    const uint8_t* kq = msg.FieldAddress(ne::KQCallID);
    const uint8_t* jvn = msg.FieldAddress(ne::JVNCallID);
    const int32_t kqDID = NctWord(kq, kNctSetDID);
    Call* call = FindCallByCallIDAndCCID(peripheral, kqDID, jvn != nullptr ? jvn + kNctSetCCID : nullptr);
    if (call == nullptr) {
        call = FindCallByVXRTCallID(peripheral, kq, true);
        if (call != nullptr && call->GetConsultationCall() != nullptr) {
            Call* consult = call->GetConsultationCall();
            // A CCID on the consultation shows that the established event was seen. With a valid
            // CCID the clear applies to the original call, and without one, on a network
            // consultation, to the consultation.
            const bool valid = NctIsSet(consult->GetJVNOtherCCIDBytes());
            if (NctTraceNCT())
                LNQTraceMessage("NCTClearedConnection OriginalCall(%d) with Consult:%s CCID:%s",
                                call->GetCallID(), consult->IsNetworkConsult() ? "Network" : "Local",
                                valid ? "Valid" : "Invalid");
            // The network leg was never established: the consultation call is the one that clears.
            if (consult->IsNetworkConsult() && !valid) call = consult;
        }
        if (call == nullptr) {
            LNQTraceMessage("Received NCT Connection Cleared event for unknown callid:%d", kqDID);
            return;
        }
    }
    RoutingClient& client = RoutingOf(peripheral).Client();
    // The routed call is looked up by the source connection and removed before the event, while
    // the call still has that connection.
    if (RoutedCallObj* routed = NctFindRoutedCallByConnection(client, call->GetSourceConnection()))
        client.RemoveRoutedCall(routed, 0);
    ProcessNCT_ConnectionClearedEvent(peripheral, *call);
}

// Callable with a call already in hand, without a message. It reports the far party as dropped,
// then sets a made-up line idle.
void ProcessNCT_ConnectionClearedEvent(Peripheral& peripheral, Call& call) {
    CallAgentSide side;
    if (!GetCallAgentSide(call, &side)) {
        LNQTraceMessage("Received NCT Connection Cleared event callid:%d but no Agent data",
                        call.GetCallID());
        return;
    }
    if (NctTraceNCT()) LNQTraceMessage("ProcessNCT_ConnectionClearedEvent for Call(%d)", call.GetCallID());
    CSTAConnectionRecord dropped = NctCopy(NctFarConnection(call, side));
    // A call id of -1 means the far connection was never filled in, as for a leg that nobody
    // answered. The agent's connection is used then, so that the event still names a real
    // connection.
    if (dropped.callID == -1) {
        if (NctTraceNCT())
            LNQTraceMessage(
                "ProcessNCT_ConnectionClearedEvent(%d) %s connection not initialized, use agent connection",
                call.GetCallID(), side.side == 1 ? "Source" : "Destination");
        dropped = NctCopy(NctAgentConnection(call, side));
    }
    const NCTPrivateForm form = NctFormOf(NCTEventKind::kConnectionCleared, peripheral);
    if (NctEventGoes(form, peripheral, "CSTAConnectionClearedEvent", "ConnectionCleared", call.GetCallID())) {
        CSTAImage image;
        NctNewEvent(image, peripheral, kNctCSTAConnectionCleared);
        WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTAConnectionCleared), 0), dropped);
        WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAConnectionCleared), 1),
                        NctDevice(dropped.deviceID));
        NctSetStateAndCause(image, kNctCSTAConnectionCleared, kNctStateNull, kCauseNCTConnectionCleared);
        // No private data record is written for this event in any form.
        ProcessNCT_CSTAEvent(image, image.Area2(), peripheral);
    }
    if (side.lineHandle >= kNctFirstNetworkLine)
        RaiseNCTAgentState(peripheral, side.extension, side.skillGroup, side.lineHandle, side.lineType,
                           kNctAgentTalking, kNctLineIdle);
}

// Joins two calls into one conferenced event. The primary is the agent's part of the call the
// message names, the secondary is the other call's party, and the listed connection is that party
// under the call id that survives.
void ProcessNCT_ConferencedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace ne = vxrt::network_event;
    const int32_t kqDID = NctWord(msg.FieldAddress(ne::KQCallID), kNctSetDID);
    // Looked up by call id alone, without a CCID, unlike the other handlers.
    auto* call = dynamic_cast<Call*>(peripheral.Calls().FindCall(kqDID));
    if (call == nullptr) {
        LNQTraceMessage("Received NCT Conferenced event for unknown callid:%d", kqDID);
        return;
    }
    Call* other = call->GetConsultationCall();
    if (other == nullptr) {
        LNQTraceMessage("Received NCT Conferenced event for callid:%d with undefined Consult/Original call",
                        kqDID);
        return;
    }
    // When the other call already sits in a conference, its controller stands in for it, so that
    // the whole conference is joined and not one party's call.
    if (Call* controller = other->GetConferenceControllerCall()) other = controller;
    CallAgentSide primary;
    CSTAConnectionRecord primaryOld;
    Call* primaryCall = nullptr;
    // For a controller the agent's side is sought among its party calls, and the first that has
    // one becomes the primary.
    if (call->IsConferenceController()) {
        std::vector<PeripheralCall*> parties;
        call->AppendConferencePartyCalls(parties);
        for (PeripheralCall* each : parties) {
            auto* party = dynamic_cast<Call*>(each);
            if (party == nullptr || !GetCallAgentSide(*party, &primary)) continue;
            primaryOld = NctCopy(NctAgentConnection(*party, primary));
            primaryCall = party;
            break;
        }
    } else if (GetCallAgentSide(*call, &primary)) {
        primaryOld = NctCopy(NctAgentConnection(*call, primary));
        primaryCall = call;
    }
    const bool found = primaryCall != nullptr;
    if (!found) {
        LNQTraceMessage("Received NCT Conferenced event callid:%d but no Agent data", kqDID);
        return;
    }
    int32_t skillGroup = primary.skillGroup;
    Call* party = other->IsConferenceController() ? NctFirstListedParty(*other) : other;
    CallAgentSide secondary;
    // Used if no party is found: the secondary connection then carries just the other call's id.
    CSTAConnectionRecord entry = NctNoConnectionRecord(other->GetCallID());
    CSTAExtendedDevice added;
    if (party != nullptr) {
        GetCallAgentSide(*party, &secondary);
        skillGroup = secondary.skillGroup;
        entry = NctCopy(NctFarConnection(*party, secondary));
        // The party moves to the surviving call. With call 100 and other call 101, the old
        // secondary connection written below names 101, while the list entry names 100.
        entry.callID = call->GetCallID();
        added = NctStaticDevice(entry.deviceID);
    } else {
        secondary.lineHandle = -1;
        secondary.lineType = kNctLineTypeUnknownNCT;
    }
    const NCTPrivateForm form = NctFormOf(NCTEventKind::kConferenced, peripheral);
    if (form == NCTPrivateForm::kUnsupported || form == NCTPrivateForm::kSilent) {
        // Neither the event nor the agent's lines.
        NctEventGoes(form, peripheral, "CSTAConferencedEvent_t", "Conferenced", kqDID);
        return;
    }
    // The invalid form gets this far too: it sends no event, yet the agent's lines are still
    // updated at the end. That is why the two forms above had to return earlier.
    if (NctEventGoes(form, peripheral, "CSTAConferencedEvent_t", "Conferenced", kqDID)) {
        // For client types whose form asks for it, the primary call is first brought back to
        // talking by a made-up retrieve, so that the conference does not start from a held call.
        if (GetNCTEventForm().RetrieveBeforeConference(peripheral.GetClientType())) {
            SendNCTRetrievedEvent(peripheral, *primaryCall, NctCopy(NctFarConnection(*primaryCall, primary)),
                                  primary.extension, primary.lineHandle, primary.lineType);
            RaiseNCTAgentState(peripheral, primary.extension, skillGroup, primary.lineHandle,
                               primary.lineType, kNctAgentTalking, kNctLineTalking);
        }
        CSTAImage image;
        NctNewEvent(image, peripheral, kNctCSTAConferenced);
        CSTAConferencedEvent_PD data;
        data.SetInt(CSTAConferencedEvent_PD::kSG, skillGroup);
        data.SetInt(CSTAConferencedEvent_PD::kLine, primary.lineHandle);
        data.SetInt(CSTAConferencedEvent_PD::kLineType, primary.lineType);
        NCTPrivateValues values;
        values.extension = primary.extension;
        values.skillGroup = skillGroup;
        values.lineHandle = primary.lineHandle;
        values.lineType = primary.lineType;
        // Placed before the connection list, since that list is appended behind this record.
        NctPutFormData(image, form, NCTEventKind::kConferenced, peripheral, values, &data);
        CSTAConnectionRecord secondaryOld = entry;
        secondaryOld.callID = other->GetCallID();
        WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTAConferenced), 0), primaryOld);
        WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTAConferenced), 1), secondaryOld);
        WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAConferenced), 2), NctDevice(primary.extension));
        WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAConferenced), 3), added);
        NctSetConnectionList(image, kNctCSTAConferenced, party != nullptr ? &entry : nullptr, added);
        NctSetStateAndCause(image, kNctCSTAConferenced, kNctStateConnect, kNctCauseNone);
        ProcessNCT_CSTAEvent(image, image.Area2(), peripheral);
    }
    // The second line goes idle first and the primary line is set to talking last, so the final
    // update for the agent is the line that carries the conference.
    RaiseNCTAgentState(peripheral, primary.extension, skillGroup, secondary.lineHandle, secondary.lineType,
                       kNctAgentTalking, kNctLineIdle);
    RaiseNCTAgentState(peripheral, primary.extension, skillGroup, primary.lineHandle, primary.lineType,
                       kNctAgentTalking, kNctLineTalking);
}

// Reports that the consultation leg could not be completed. It makes no check of the client type
// and carries no private data, so no form is asked for.
void ProcessNCT_FailedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    const uint8_t* kq = msg.FieldAddress(vxrt::call_failed_event::KQCallID);
    const int32_t kqDID = NctWord(kq, kNctSetDID);
    Call* call = FindCallByVXRTCallID(peripheral, kq, true);
    Call* leg = call != nullptr ? call->GetConsultationCall() : nullptr;
    if (leg == nullptr) {
        LNQTraceMessage("Received NCT Failed event for unknown callid:%d", kqDID);
        NctReportUnknownCall(peripheral, kqDID);
        return;
    }
    CallAgentSide side;
    if (!GetCallAgentSide(*leg, &side)) {
        LNQTraceMessage("Received NCT Failed event callid:%d but no Agent data", kqDID);
        return;
    }
    CSTAImage image;
    NctNewEvent(image, peripheral, kNctCSTAFailed);
    // The failure is reported on the agent's end of the leg; both device fields keep their default
    // values.
    WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTAFailed), 0),
                        NctCopy(NctAgentConnection(*leg, side)));
    WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAFailed), 1), CSTAExtendedDevice{});
    WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTAFailed), 2), CSTAExtendedDevice{});
    NctSetStateAndCause(image, kNctCSTAFailed, kNctStateFail, kCauseNCTFailed);
    // A null area tells the processing that there is no private data.
    ProcessNCT_CSTAEvent(image, nullptr, peripheral);
}

// Ends both calls' part in the network operation and reports the transfer. The two agent sides and
// the old connections are gathered first, because processing the event may change or end the
// calls.
void ProcessNCT_TransferredEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace te = vxrt::transfer_event;
    const int32_t activeDID = NctWord(msg.FieldAddress(te::KQActiveCallID), kNctSetDID);
    const uint8_t* held = msg.FieldAddress(te::KQHeldCallID);
    // The key is mixed: the dialogue id comes from the active set, the CCID from the held set.
    Call* call =
        FindCallByCallIDAndCCID(peripheral, activeDID, held != nullptr ? held + kNctSetCCID : nullptr);
    if (call == nullptr) {
        LNQTraceMessage("Received NCT Transfer event for unknown callid:%d", activeDID);
        return;
    }
    Call* other = call->GetConsultationCall();
    if (other == nullptr) {
        LNQTraceMessage("Received NCT Transfer event for callid:%d with undefined Consult/Original call",
                        activeDID);
        return;
    }
    // Done for both calls before the agent check, so the network marks are gone even if no event
    // follows. A later lookup by the old CCID no longer finds these calls.
    for (Call* each : {call, other}) {
        each->SetNetworkOpInProgress(0);
        each->SetJVNOtherCCID({});
    }
    RoutingClient& client = RoutingOf(peripheral).Client();
    // Remembered now for the comparison after the event; these pointers must not be followed once
    // the event has run without finding them again.
    RoutedCallObj* first = NctFindRoutedCallByConnection(client, call->GetSourceConnection());
    RoutedCallObj* second = NctFindRoutedCallByConnection(client, other->GetSourceConnection());
    CallAgentSide one, two;
    const bool hasOne = GetCallAgentSide(*call, &one);
    const bool hasTwo = GetCallAgentSide(*other, &two);
    if (!hasOne || !hasTwo) {
        LNQTraceMessage("Received NCT Transfer event callid:%d but no Agent data", activeDID);
        return;
    }
    int32_t skillGroup = two.skillGroup;
    // Copied before `one` may be refilled for a conference party below; computed later, it could
    // be the wrong side of the call.
    const CSTAConnectionRecord primaryOld = NctCopy(NctFarConnection(*call, one));
    const CSTAConnectionRecord secondaryOld = NctCopy(NctFarConnection(*other, two));
    // If the call belongs to a conference, its controller decides what goes into the connection
    // list.
    Call* z = call->GetConferenceControllerCall() != nullptr ? call->GetConferenceControllerCall() : call;
    CSTAConnectionRecord entry;
    bool listed = false;
    if (z->IsConferenceController()) {
        if (Call* party = NctFirstListedParty(*z)) {
            // From here `one` describes the listed party, so its line and extension are the ones
            // the event reports.
            GetCallAgentSide(*party, &one);
            skillGroup = one.skillGroup;
            entry = NctCopy(NctFarConnection(*party, one));
            listed = true;
        }
    } else {
        entry = NctCopy(NctFarConnection(*z, one));
        listed = true;
    }
    // Tested ahead of the general check so that this client type gets its own trace; both ways no
    // event goes and the routed calls stay.
    if (peripheral.GetClientType() == 13) {
        LNQTraceMessage("Received Transfer event for callid:%d unsupported peripheral type:%d", activeDID,
                        13);
        return;
    }
    if (!NctClientTypeCarriesEvent(peripheral, "CSTATransferredEvent")) return;
    CSTAImage image;
    NctNewEvent(image, peripheral, kNctCSTATransferred);
    CSTATransferredEvent_PD data;
    data.SetInt(CSTATransferredEvent_PD::kSG, skillGroup);
    data.SetInt(CSTATransferredEvent_PD::kLine, one.lineHandle);
    data.SetInt(CSTATransferredEvent_PD::kLineType, one.lineType);
    // Must precede the connection list, which is appended to the same area.
    NctPutPrivateData(image, data);
    WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTATransferred), 0), primaryOld);
    WriteBodyConnection(image, PartOffset(NctLayout(kNctCSTATransferred), 1), secondaryOld);
    WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTATransferred), 2), NctDevice(one.extension));
    WriteBodyDevice(image, PartOffset(NctLayout(kNctCSTATransferred), 3), NctNotKnown());
    NctSetConnectionList(image, kNctCSTATransferred, listed ? &entry : nullptr,
                         NctStaticDevice(entry.deviceID));
    NctSetStateAndCause(image, kNctCSTATransferred, kNctStateNull, kCauseTransfer);
    const std::string extension = one.extension;
    ProcessNCT_CSTAEvent(image, image.Area2(), peripheral);
    // Uses the second call's line, saved before the event. A made-up line from 10 up goes idle,
    // while a lower line is left to the switch's own events.
    if (two.lineHandle >= kNctFirstNetworkLine)
        RaiseNCTAgentState(peripheral, extension, skillGroup, two.lineHandle, two.lineType, kNctAgentTalking,
                           kNctLineIdle);
    // The routed calls were looked up before the event: the event may have ended them meanwhile.
    if (first != nullptr && first == NctFindRoutedCallByConnection(client, call->GetSourceConnection()))
        client.RemoveRoutedCall(first, 0);
    // When both calls share one routed call, it was dealt with above and must not be removed
    // twice. The new lookup compares addresses, so a routed call that has already ended is left
    // alone.
    if (second != nullptr && second != first)
        if (RoutedCallObj* still = NctFindRoutedCallByConnection(client, other->GetSourceConnection());
            still == second)
            client.RemoveRoutedCall(second, 0);
}

// Brings the held call back by way of the router: files a reconnect request, sends its VXRT form
// with the request's invoke id inside, then reports the held call as retrieved without waiting for
// the answer.
void ReconnectNCTCall(Peripheral& peripheral, Call& held, Call& active) {
    CallAgentSide side;
    if (!GetCallAgentSide(held, &side)) {
        LNQTraceMessage("ReconnectNCTCall callid:%d but no Agent data", held.GetCallID());
        return;
    }
    LNQTraceMessage("ReconnectNCTCall:%d", active.GetCallID());
    const CSTAConnectionRecord far = NctCopy(NctFarConnection(held, side));
    auto request = NctNewNodeRequest<TPCSTAReconnectCallMsg>(peripheral);
    // Kept to go into the KQ set's data word, which ties the router's confirmation to the request
    // filed below.
    const int32_t invokeID = request.GetInvokeID();
    request.SetConnectionID(TPCSTAReconnectCallMsg::kHeldCall, held.GetCallID(), far.deviceID,
                            far.deviceIDType);
    // Not sent to the QTF: the router's confirmation answers it through the invoke id.
    GetTPInvocationMap().AddInvocationByQVOInvokeID(peripheral, request);
    const int32_t rcid = peripheral.GetRCServiceRoutingClientID();
    const int32_t pcid = NodePhysicalControllerID();
    vxrt::VXRTMSGReconnectCallReq reconnect;
    reconnect.SetRoutingClientAndPeripheralID(rcid, pcid);
    namespace rr = vxrt::reconnect_request;
    // These copies rely on the other CCIDs still being on the calls, so they come before the clear
    // at the end.
    std::memcpy(reconnect.FieldAddress(rr::JVNHeldCallID), NetworkCallIDSet(held).data(), kNctSetSize);
    std::memcpy(reconnect.FieldAddress(rr::JVNActiveCallID), NetworkCallIDSet(active).data(), kNctSetSize);
    uint8_t* kq = reconnect.FieldAddress(rr::KQCallID);
    // Fields not set below, such as the remote ids, go out as zero.
    std::memset(kq, 0, kNctSetSize);
    platform::StoreU16(kq + kNctSetPCID, static_cast<uint16_t>(pcid));
    platform::StoreU16(kq + kNctSetRCID, static_cast<uint16_t>(rcid));
    // The held call's own call id serves as the dialogue id, matching how the handlers above read
    // a KQ set.
    platform::StoreU32(kq + kNctSetDID, static_cast<uint32_t>(held.GetCallID()));
    platform::StoreU32(kq + kNctSetGrp, static_cast<uint32_t>(rcid));
    platform::StoreU32(kq + kNctSetData, static_cast<uint32_t>(invokeID));
    // This set carries the call's JVN CCID, not the other CCID that NetworkCallIDSet puts into the
    // two JVN sets.
    std::memcpy(kq + kNctSetCCID, held.GetJVNCCID().data(), 8);
    reconnect.SetInt(rr::OperationFlags, 0);
    SendCountedVXRTMessageFrom(reconnect, nullptr);
    GlobalObject* flags = Flags();
    if (flags != nullptr && (flags->GetDisplayCSTACallEventMsg() != 0 || flags->GetDisplayRouteMsg() != 0)) {
        std::string text;
        reconnect.Print(text);
        LNQTraceMessage("%s", text.c_str());
    }
    SendNCTRetrievedEvent(peripheral, held, far, side.extension, side.lineHandle, side.lineType);
    // Last, because the request above was built with this CCID. Once it is cleared, a later held
    // event can give the call a new one.
    held.SetJVNOtherCCID({});
}
