/*
 * Makes up a transferred event for a consultation call whose network transfer is held by a routed
 * call, and sends it to the CTI clients. The routed call supplies the primary connection, the
 * consultation's original call may supply the secondary one, and an agent's instrument the
 * transferring device. After the relay both calls are marked as fired, a waiting transfer request
 * may be confirmed, and the routed calls are removed. The connection must be copied out before
 * that removal. Whether requests are confirmed is a process-wide switch.
 */
#include "events/call_periphery/dummy_transferred.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/call_road/csta_handler_support.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/tp_invocations.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/routed_call.h"
#include "model/peripheral/routing/routing_client.h"

namespace {

constexpr uint16_t kTransferred = 67;
constexpr int16_t kTransferCallRequest = 51;  // CSTA_TRANSFER_CALL
constexpr int32_t kRemovalOrdinary = 0;
// The arguments of a transferred relay: line, line type (LT_UNKNOWN), skill group, its skill target id.
constexpr int32_t kRelayArguments[] = {-1, 3, -1, -1};

// Confirming is on until SetDummyTransferConfirmsInvocations changes it.
bool g_ConfirmInvocations = true;

// Without a global object the trace counts as off, so callers need no check of their own.
bool TraceNCT() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetTraceNCT() != 0;
}

bool NonEmpty(const char* text) {
    return text != nullptr && text[0] != '\0';
}

CSTAExtendedDevice Device(const char* id, int32_t status) {
    CSTAExtendedDevice device;
    // An id too long for the field is cut and still terminated.
    if (id != nullptr) std::snprintf(device.deviceID, sizeof device.deviceID, "%s", id);
    device.deviceIDType = 0;
    device.deviceIDStatus = status;
    return device;
}

// The routed call that kept the network transfer alive: the one of the call's additional data (the router's
// cross-reference id of the transfer), else the one of the call's own cross-reference id.
RoutedCallObj* TransferRoutedCall(RoutingClient& client, const Call& call) {
    // The additional data goes first; the call's own cross-reference id is tried only when that
    // finds nothing, and -1 there means there is none to search.
    if (RoutedCallObj* routed = client.FindRoutedCall(call.GetKQActiveCallAdditionalData())) return routed;
    const int32_t xref = call.GetRoutedCallObjXRefID();
    return xref != -1 ? client.FindRoutedCall(xref) : nullptr;
}

// The instrument of the agent of the call's destination agent id, else of its source agent id; none when
// neither names an agent with an instrument text.
const char* TransferringInstrument(Peripheral& peripheral, const Call& call) {
    AgentConfigPeripheral& agents = GetAgentConfigPeripheral();
    Agent* agent = NonEmpty(call.GetDestinationAgentID())
                       ? agents.FindAgentByPeripheralNumber(peripheral, call.GetDestinationAgentID())
                       : nullptr;
    // The source agent is also tried when a destination agent id is present but matches no agent,
    // not only when it is empty.
    if (agent == nullptr && NonEmpty(call.GetSourceAgentID()))
        agent = agents.FindAgentByPeripheralNumber(peripheral, call.GetSourceAgentID());
    // With no instrument the image builder writes an empty transferring device marked not known.
    if (agent == nullptr || agent->GetInstrument() == nullptr) return nullptr;
    return agent->GetInstrument()->GetInstrumentString();
}

void RemoveRoutedCallOf(RoutingClient& client, const Call& call) {
    const int32_t xref = call.GetRoutedCallObjXRefID();
    // The lookup comes first because the routed call may already be gone: the sender removes the
    // one it used before it comes here.
    if (xref != -1 && client.FindRoutedCall(xref) != nullptr)
        client.RemoveRoutedCallByCrossReferenceID(xref, kRemovalOrdinary);
}

// A CTI client's transfer request of the target call that still waits for the QTF gets its answer.
void ConfirmWaitingTransfer(Peripheral& peripheral, const Call& target) {
    const RouterCallKey key = target.GetRouterCallKey();
    // Without a valid router call key no request can be matched to this call.
    if (!IsValidRouterCallKey(key)) return;
    TPInvocation* invocation = GetTPInvocationMap().FindInvocationByRouterCallKey(key);
    if (invocation == nullptr) return;
    const int32_t invokeID = invocation->GetQVOInvokeID();
    // An invocation of another type under the same key is traced and left unanswered.
    if (invocation->GetEventType() != kTransferCallRequest) {
        LNQTraceMessage("Invalid invocation type %d for the invcation %ld and callid %ld",
                        invocation->GetEventType(), static_cast<long>(invokeID),
                        static_cast<long>(target.GetCallID()));
        return;
    }
    if (TraceNCT())
        LNQTraceMessage("Firing dummy CSTATransferCallConfEvent for the InvokeID=0x%x and CallID=%d",
                        static_cast<unsigned>(invokeID), target.GetCallID());
    // The invoke id of the waiting request goes into the confirmation, which ties the answer to
    // it.
    TPCSTATransferCallConfEventMsg conf(static_cast<uint16_t>(peripheral.GetPeripheralID()), invokeID, 0);
    ConfirmInvocation(conf);
}

}  // namespace

void SetDummyTransferConfirmsInvocations(bool confirm) {
    g_ConfirmInvocations = confirm;
}

// Fills the whole image, overwriting what it held. The result is false only when the
// connection-list entry does not fit into the second private area; the image is then incomplete
// and must not be sent.
bool BuildDummyTransferredImage(uint16_t peripheralID, const CSTAConnectionRecord& primary,
                                const CSTAConnectionRecord* secondary, const char* transferring,
                                CSTAImage* image) {
    std::memset(image->bytes, 0, sizeof image->bytes);
    image->SetHeader(peripheralID, kCSTAClassUnsolicitedEvent, kTransferred);
    InitPrivateData(image->Area1());
    InitPrivateData(image->Area2());
    // The part, list, cause and local-info offsets all come from this layout, so the event type
    // must have one.
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kTransferred);
    // Serves twice: as the secondary connection when there is none, and as the party of the list
    // entry.
    CSTAConnectionRecord none;
    MakeConnectionIDRecord(&none, -1, "");
    none.deviceIDType = 0;
    WriteBodyConnection(*image, PartOffset(layout, 0), primary);
    WriteBodyConnection(*image, PartOffset(layout, 1), secondary != nullptr ? *secondary : none);
    // The status follows the text: an instrument is marked provided, a null or empty one not
    // known.
    WriteBodyDevice(
        *image, PartOffset(layout, 2),
        NonEmpty(transferring) ? Device(transferring, kDeviceIDProvided) : Device("", kDeviceIDNotKnown));
    WriteBodyDevice(*image, PartOffset(layout, 3), Device("", kDeviceIDNotKnown));
    // The one connection-list entry: no party call, an empty static device not known.
    uint8_t entry[kConnectionListEntrySize] = {};
    WriteConnectionRecord(none, entry);
    const CSTAExtendedDevice empty = Device("", kDeviceIDNotKnown);
    // The device follows the connection record in the entry: 64 bytes of id, then the type at 64
    // and the status at 68, 72 bytes in all.
    std::memcpy(entry + kConnectionRecordSize, empty.deviceID, 64);
    platform::StoreU32(entry + kConnectionRecordSize + 64, static_cast<uint32_t>(empty.deviceIDType));
    platform::StoreU32(entry + kConnectionRecordSize + 68, static_cast<uint32_t>(empty.deviceIDStatus));
    // The entry lies in the second private area, and the returned offset is what the body needs to
    // point at it.
    const int32_t offset = AppendPrivateData(image->Area2(), entry, sizeof entry, kPrivateArea2Size);
    if (offset < 0) return false;
    // The list is described by its count, here 1, and four bytes on by the offset of its entries.
    WriteBodyInt32(*image, ListCountOffset(layout), 1);
    WriteBodyInt32(*image, ListCountOffset(layout) + 4, offset);
    WriteBodyInt32(*image, LocalConnectionInfoOffset(layout), -1);
    WriteBodyInt32(*image, CauseOffset(layout), kDummyTransferCause);
    return true;
}

// Each early return lies before the relay, so a call that fails a check is neither marked nor
// confirmed and keeps its routed calls.
void SendDummyTransferredEvent(Peripheral& peripheral, Call* call) {
    const bool nct = TraceNCT();
    if (call == nullptr) {
        if (nct)
            LNQTraceMessage(
                "SendDummyTransferredEvent - !ERROR! No valid call available to fire Dummy CTI Transferred "
                "Event "
                "to CTI Client");
        return;
    }
    RoutingClient& client = peripheral.RoutingClientOf();
    RoutedCallObj* routed = TransferRoutedCall(client, *call);
    if (routed == nullptr) {
        if (nct)
            LNQTraceMessage("SendDummyTransferredEvent - !ERROR! No valid routed CallObj found for Call=%ld",
                            static_cast<long>(call->GetCallID()));
        return;
    }
    const RoutedConnection& routedConnection = routed->GetConnection();
    // A routed call without a call id has no primary connection to report.
    if (routedConnection.callID == -1) {
        if (nct)
            LNQTraceMessage(
                "SendDummyTransferredEvent - !ERROR! No valid Connection found for RoutedCallObj=%ld",
                static_cast<long>(routed->GetCrossReferenceID()));
        return;
    }
    Call* original = call->GetConsultationOriginalCall();
    // The consultation call itself is the target when it has a network RCID or no original call.
    // Otherwise it is the original: for consultation 502 without an RCID and original 501, the
    // target is 501.
    Call* target = call->HasNetworkRCID() || original == nullptr ? call : original;
    // Comes after the lookups, so their errors are traced even when no CTI server is configured.
    if (!csta_handlers::CTIServersConfigured()) return;

    CSTAConnectionRecord primary;
    MakeConnectionIDRecord(&primary, routedConnection.callID, routedConnection.deviceID.c_str());
    primary.deviceIDType = routedConnection.deviceIDType;
    CSTAConnectionRecord secondary;
    // A secondary connection exists only when the target is the original call and its destination
    // has a call id; in the example above it is the destination connection of 501.
    const bool hasSecondary = target != call && target->GetDestinationConnection().GetCallID() != -1;
    if (hasSecondary) target->GetDestinationConnection().GetConnectionID(&secondary);
    auto image = std::make_unique<CSTAImage>();
    if (!BuildDummyTransferredImage(static_cast<uint16_t>(peripheral.GetPeripheralID()), primary,
                                    hasSecondary ? &secondary : nullptr,
                                    TransferringInstrument(peripheral, *target), image.get()))
        return;
    if (nct)
        LNQTraceMessage(
            "SendDummyTransferredEvent - !INFORM! Firing Dummy CTI Transferred Event to CTI Clients for "
            "ConsultCall=%ld, ConsultOrigCall=%ld",
            static_cast<long>(call->GetCallID()),
            static_cast<long>(original != nullptr ? original->GetCallID() : 0));
    CSTADisplayCallEventReports(*image, kTransferred);
    CSTAConnectionRecord noConnection;
    MakeConnectionIDRecord(&noConnection, -1, "");
    // The relay names the consultation call, not the target, and carries a connection with call id
    // -1.
    SendCTICSTAMessage(&noConnection, 4, kRelayArguments, *image, call, nullptr, nullptr);

    // When target and call are the same, the second mark just repeats the first.
    call->SetDummyTransferFired(1);
    target->SetDummyTransferFired(1);
    // Neither the routed call nor the reference to its connection may be used from here on; the
    // image already holds its own copy.
    client.RemoveRoutedCall(routed, kRemovalOrdinary);
    if (g_ConfirmInvocations) ConfirmWaitingTransfer(peripheral, *target);
    // Does nothing if the call's cross-reference id named the routed call just removed. If that
    // one was found through the additional data, another may still be waiting under the call's own
    // id.
    RemoveRoutedCallOf(client, *call);
    call->SetNBTPrimaryLegCleared(1);
    // Only a separate original call needs its own removal, and the cleared primary leg is marked
    // on the consultation call alone.
    if (target != call) RemoveRoutedCallOf(client, *target);
}
