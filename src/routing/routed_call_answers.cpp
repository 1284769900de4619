/*
 * Answers a peripheral's route dialogue by filling CSTA request images at fixed offsets, or by
 * sending VXRT messages, towards the peripheral's QTF. The exported senders look the peripheral up
 * by its id. The congestion path first picks a label by treatment mode and falls back from a route
 * select or connect to a route end or dialogue failure when the label is empty. Both paths build
 * CSTA requests in one static image, so a request has to be sent before the next one is built.
 * When a congested request has both a VXRT message and a CSTA event, the VXRT message decides the
 * answer.
 */
#include "routing/routed_call_answers.h"

#include <cstring>

#include "config/model_objects/dialed_number.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/routing/routing_client.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "platform/byte_order.h"
#include "routing/peripheral_routing.h"
#include "routing/route_answers.h"
#include "routing/routing_support.h"
#include "routing/translation_routes.h"

QVO_SEAM_DEFINE(CongestionVXRTConnect)

namespace {

using routing_support::Block;
using routing_support::Flags;

// The route text fills bytes 16 to 79 of the request, right up to the retries at 80, so 63
// characters and the closing NUL fit.
constexpr size_t kSelectedRouteSize = 64;

// Without a global object there is no flag to read, and tracing stays off.
bool TraceRouteAnswers() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetDisplayRouteMsg() != 0;
}

// Writes the 16 bytes both requests share; the builders add their own fields from byte 16 on.
void StartRequest(CSTAImage& image, int32_t peripheralID, uint16_t eventType, int32_t routeRegisterReqID,
                  int32_t routingCrossRefID) {
    // The image is reused, so clearing it first keeps an earlier route text or set-up word out of
    // this request. The builders also rely on these zeros for the text's closing NUL and for
    // fields they skip.
    std::memset(image.bytes, 0, sizeof image.bytes);
    // The header holds the peripheral id in 16 bits, so only ids up to 65535 arrive unchanged.
    image.SetHeader(static_cast<uint16_t>(peripheralID), kCSTAClassRouteAnswer, eventType);
    InitPrivateData(image.Area1());
    InitPrivateData(image.Area2());
    platform::StoreU32(image.bytes + 8, static_cast<uint32_t>(routeRegisterReqID));
    platform::StoreU32(image.bytes + 12, static_cast<uint32_t>(routingCrossRefID));
}

// Gives null without a control block, for an unknown id and for an object that is not a
// Peripheral; SendRequest then drops the request quietly.
Peripheral* FindPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = Block();
    return block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID)) : nullptr;
}

// The CSTA request the peripheral's process keeps for its route answers.
CSTAImage& RequestRecord() {
    // One image serves route ends and route selects alike, and each build overwrites the last.
    // This relies on the main thread being the only user.
    static CSTAImage image{};
    return image;
}

// Private data given by the caller replaces the image's own area 2, which StartRequest has
// initialised; the image itself is not changed.
void SendRequest(Peripheral* peripheral, const CSTAImage& image, const uint8_t* area2) {
    if (peripheral == nullptr) return;
    peripheral->SendCSTAToQTF(image, area2 != nullptr ? area2 : image.Area2());
}

// The peripheral a congested request is answered through: the one handling it when the ids agree.
Peripheral* RequestPeripheral(Peripheral& peripheral, const CSTAImage& request) {
    // The id comes from the request, not from the handling peripheral, so an event that names
    // another peripheral is answered through that one, or not at all if the lookup finds none.
    const auto pid = static_cast<int32_t>(CSTAPeripheralID(request));
    return pid == peripheral.GetPeripheralID() ? &peripheral : FindPeripheral(pid);
}

// The target is passed as a pointer beside the id, so the congestion path can use a peripheral it
// already holds. A null target still builds and traces the request, and the result is 0 all the
// same.
int32_t SendRouteEndTo(Peripheral* to, int32_t peripheralID, int32_t routeRegisterReqID,
                       int32_t routingCrossRefID, int32_t errorValue, const uint8_t* area2) {
    CSTAImage& image = RequestRecord();
    BuildCSTARouteEndRequest(image, peripheralID, routeRegisterReqID, routingCrossRefID, errorValue);
    if (TraceRouteAnswers())
        LNQTraceMessage("CSTA_ROUTE_END (PID=%d) -  routingCrossRefID=%d errorValue(%d)=%s", peripheralID,
                        routingCrossRefID, errorValue, CSTAErrorName(errorValue));
    SendRequest(to, image, area2);
    return 0;
}

int32_t SendRouteSelectTo(Peripheral* to, int32_t peripheralID, int32_t routeRegisterReqID,
                          int32_t routingCrossRefID, const char* selectedRoute, uint16_t remainingRetries,
                          const std::array<int32_t, 2>* setupInformation, uint8_t routeUsedRequest,
                          const uint8_t* area2) {
    CSTAImage& image = RequestRecord();
    BuildCSTARouteSelectRequest(image, peripheralID, routeRegisterReqID, routingCrossRefID, selectedRoute,
                                remainingRetries, setupInformation, routeUsedRequest);
    SendRequest(to, image, area2);
    return 0;
}

}  // namespace

void QTFVXRTLink::SendVXRTToQTF(const vxrt::VXRTBaseMSG& msg) {
    // The length is the header plus the fixed and variable parts, because GetBuffer is sent from
    // the header on; leaving out a part would cut the message short.
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength()) +
                          static_cast<size_t>(msg.GetVariableLength());
    m_Peripheral.SendQTFVXRTMessage(msg.GetType(), msg.GetBuffer(), length);
}

void BuildCSTARouteEndRequest(CSTAImage& image, int32_t peripheralID, int32_t routeRegisterReqID,
                              int32_t routingCrossRefID, int32_t errorValue) {
    StartRequest(image, peripheralID, kCSTARouteEndRequestType, routeRegisterReqID, routingCrossRefID);
    platform::StoreU32(image.bytes + 16, static_cast<uint32_t>(errorValue));
}

void BuildCSTARouteSelectRequest(CSTAImage& image, int32_t peripheralID, int32_t routeRegisterReqID,
                                 int32_t routingCrossRefID, const char* selectedRoute,
                                 uint16_t remainingRetries, const std::array<int32_t, 2>* setupInformation,
                                 uint8_t routeUsedRequest) {
    StartRequest(image, peripheralID, kCSTARouteSelectRequestType, routeRegisterReqID, routingCrossRefID);
    // Copies at most 63 bytes into the zeroed field, so a longer route is cut and still ends in a
    // NUL. A null route leaves the text empty.
    if (selectedRoute != nullptr)
        std::memcpy(image.bytes + 16, selectedRoute, strnlen(selectedRoute, kSelectedRouteSize - 1));
    platform::StoreU16(image.bytes + 80, remainingRetries);
    // Without set-up information both words, at 84 and 88, stay 0.
    if (setupInformation != nullptr) {
        platform::StoreU32(image.bytes + 84, static_cast<uint32_t>((*setupInformation)[0]));
        platform::StoreU32(image.bytes + 88, static_cast<uint32_t>((*setupInformation)[1]));
    }
    image.bytes[92] = routeUsedRequest;
}

int32_t SendCSTARouteEndRequest(int32_t peripheralID, int32_t routeRegisterReqID, int32_t routingCrossRefID,
                                int32_t errorValue, const uint8_t* area2) {
    return SendRouteEndTo(FindPeripheral(peripheralID), peripheralID, routeRegisterReqID, routingCrossRefID,
                          errorValue, area2);
}

int32_t SendCSTARouteSelectRequest(int32_t peripheralID, int32_t routeRegisterReqID,
                                   int32_t routingCrossRefID, const char* selectedRoute,
                                   uint16_t remainingRetries, const std::array<int32_t, 2>* setupInformation,
                                   uint8_t routeUsedRequest, const uint8_t* area2) {
    return SendRouteSelectTo(FindPeripheral(peripheralID), peripheralID, routeRegisterReqID,
                             routingCrossRefID, selectedRoute, remainingRetries, setupInformation,
                             routeUsedRequest, area2);
}

// The cross-reference id serves the traces only. The key is used only when a translation route has
// to be given back without a routed call.
void HandleRouteCallResponse(Peripheral& peripheral, RoutedCallObj* routedCall, int32_t crossReferenceID,
                             int32_t removalType, const RouterCallKey& key, int32_t peripheralTargetID) {
    RoutingClient& client = peripheral.RoutingClientOf();
    if (removalType != kRemovalRouterAnswered) {
        // The call id is read before the removal, so the trace below does not touch the routed
        // call afterwards; -1 stands for no routed call.
        const int32_t callID = routedCall != nullptr ? routedCall->GetCallID() : -1;
        client.RemoveRoutedCall(routedCall, removalType);
        if (TraceRouteAnswers())
            LNQTraceMessage("HandleRouteCallResponse(1) - RemoveRoutedCall=%d CrossRefID=%d RemovalType=%d",
                            callID, crossReferenceID, removalType);
        return;
    }
    if (routedCall != nullptr) {
        // Stored even when it is -1, which records that the router chose no translation route.
        routedCall->SetTRPeripheralTargetID(peripheralTargetID);
        return;
    }
    // With no routed call left and no target chosen, nothing is held and nothing needs releasing.
    if (peripheralTargetID == -1) return;
    if (TraceRouteAnswers())
        LNQTraceMessage(
            "HandleRouteCallResponse:: No pending RoutedCallObject for CrossReferenceID %d on Peripheral %d, "
            "releasing PT %d RemovalType=%d.",
            crossReferenceID, peripheral.GetPeripheralID(), peripheralTargetID, 0);
    ReleaseHeldTranslationRoute(peripheral, peripheralTargetID, key);
    if (TraceRouteAnswers())
        LNQTraceMessage("HandleRouteCallResponse(2) - CrossRefID=%d RemovalType=%d", crossReferenceID, 0);
}

// ---- congestion treatment ----

void HandleCongestedRequest(Peripheral& peripheral, const CSTAImage* routeRequest,
                            const vxrt::VXRTBaseMSG* newCall) {
    RoutingClient& client = peripheral.RoutingClientOf();
    int32_t mode = client.GetCongestionTreatmentMode();
    QVOCtrlBlock* block = Block();
    // A client mode of 0 defers to the control block's mode. Without a block the mode becomes -1,
    // which ends in the default branch.
    if (mode == 0) mode = block != nullptr ? block->GetCongestionTreatmentMode() : -1;
    // Only the low 16 bits count, read as signed: 65537 becomes mode 1, and -1 stays -1.
    mode = static_cast<int16_t>(mode & 0xFFFF);
    switch (mode) {
        case 1: {
            std::string dialed;
            if (newCall != nullptr)
                dialed = newCall->GetText(vxrt::new_call::CalledParty);
            else if (routeRequest != nullptr)
                dialed = ReadRouteRequestEvent(*routeRequest).currentRoute;
            const DialedNumber* number = peripheral.GetTables().FindDialedNumber(dialed);
            // An unknown dialed number and a number without a label both end as an empty text,
            // since a std::string must not be built from null. The empty text then leads to the
            // route end or dialogue failure.
            const char* label = number != nullptr ? number->GetDefaultLabel() : nullptr;
            SendRouteSelectOrVXRTConnect(peripheral, routeRequest, newCall, label != nullptr ? label : "");
            break;
        }
        case 2:
            SendRouteSelectOrVXRTConnect(peripheral, routeRequest, newCall, client.GetDefaultLabel());
            break;
        case 3: {
            const char* label = block != nullptr ? block->GetLabelString() : nullptr;
            SendRouteSelectOrVXRTConnect(peripheral, routeRequest, newCall, label != nullptr ? label : "");
            break;
        }
        default:
            SendRouteEndOrDailogFailure(peripheral, routeRequest, newCall);
            break;
    }
    // Counted once per request, after the answer and whatever the mode or outcome.
    client.CountCongestedRequest();
}

void SendRouteSelectOrVXRTConnect(Peripheral& peripheral, const CSTAImage* routeRequest,
                                  const vxrt::VXRTBaseMSG* newCall, const std::string& label) {
    // qvo-tvl's traces name the route end's sender; qvo-tdm's name this one.
    const char* const name = GetQtfLinkEnvironment().Settings().TVLFlavour
                                 ? "RoutingClient::SendRouteEndOrDailogFailure"
                                 : "RoutingClient::SendRouteSelectOrVXRTConnect";
    if (routeRequest == nullptr && newCall == nullptr) {
        LNQTraceMessage("%s- Invalid Message pointer", name);
        return;
    }
    // Checked before either kind of answer, so an empty label never reaches the QTF or the connect
    // seam.
    if (label.empty()) {
        LNQTraceMessage("RoutingClient::SendRouteSelectOrVXRTConnect- No valid Label.");
        SendRouteEndOrDailogFailure(peripheral, routeRequest, newCall);
        return;
    }
    // The message must be a VXRT dialogue message, because the cast for the trace is unchecked.
    if (newCall != nullptr) {
        GetCongestionVXRTConnect().SendCongestionVXRTConnect(peripheral, *newCall, label);
        LNQTraceMessage(
            "%s- Router Congested. Sent VXRTConnect. DialogID %ld, RouteSelected %s", name,
            static_cast<long>(static_cast<const vxrt::VXRTBaseDialogMSG*>(newCall)->GetDialogID()),
            label.c_str());
        return;
    }
    const RouteRequestEvent event = ReadRouteRequestEvent(*routeRequest);
    // The register and cross-reference ids are taken from the event, so the answer matches the
    // dialogue the QTF opened. Retries, set-up information and the route-used request stay 0.
    SendRouteSelectTo(RequestPeripheral(peripheral, *routeRequest),
                      static_cast<int32_t>(CSTAPeripheralID(*routeRequest)), event.routeRegisterReqID,
                      event.routingCrossRefID, label.c_str(), 0, nullptr, 0, nullptr);
    LNQTraceMessage("%s- Router Congested. Sent RouteSelect. CallID %ld, RouteSelected %s", name,
                    static_cast<long>(event.routedCallID), label.c_str());
}

void SendRouteEndOrDailogFailure(Peripheral& peripheral, const CSTAImage* routeRequest,
                                 const vxrt::VXRTBaseMSG* newCall) {
    if (routeRequest == nullptr && newCall == nullptr) {
        LNQTraceMessage("RoutingClient::SendRouteEndOrDailogFailure- Invalid Message pointer");
        return;
    }
    if (newCall != nullptr) {
        const auto* dialogue = static_cast<const vxrt::VXRTBaseDialogMSG*>(newCall);
        const int32_t did = dialogue->GetDialogID();
        RoutingClient& client = peripheral.RoutingClientOf();
        // The dialogue id serves as the routed call's cross-reference id. Only a dialogue without
        // a routed call gets a DIALOG_FAIL; a routed call with third-party invoke id 0 has nobody
        // to notify here.
        if (RoutedCallObj* routedCall = client.FindRoutedCall(did)) {
            // The third-party request the routed call answers fails as congested (24 + 1000); the QTF hears
            // nothing.
            if (routedCall->GetTPInvokeID() != 0)
                RoutingOf(peripheral)
                    .Requests()
                    .FailCTIRouteRequest(kReasonCongested, routedCall->GetTPInvokeID());
        } else {
            // The link only wraps the peripheral for this one send, so it can live on the stack.
            QTFVXRTLink qtf(peripheral);
            vxrt::SendVXRTDialogFail(qtf, newCall->GetRoutingClientID(), newCall->GetPeripheralID(), did,
                                     dialogue->GetDIDRelSeqNo(), kReasonCongested);
        }
        LNQTraceMessage(
            "RoutingClient::SendRouteEndOrDailogFailure- Router Congested. Sent DialogFailure. DialogID %ld",
            static_cast<long>(did));
        return;
    }
    const RouteRequestEvent event = ReadRouteRequestEvent(*routeRequest);
    // A CSTA request is refused with error value 1024, where the dialogue failure above has reason
    // 24.
    SendRouteEndTo(RequestPeripheral(peripheral, *routeRequest),
                   static_cast<int32_t>(CSTAPeripheralID(*routeRequest)), event.routeRegisterReqID,
                   event.routingCrossRefID, kErrorCongested, nullptr);
    LNQTraceMessage(
        "RoutingClient::SendRouteEndOrDailogFailure-  Router Congested. Sent RouteEnd. CallID %ld",
        static_cast<long>(event.routedCallID));
}
