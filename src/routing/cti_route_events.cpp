/*
 * Handles three route messages from a CTI server: registering for a dialed number, selecting a
 * route and ending a route request. Each handler checks the body's length, reads fields at fixed
 * offsets and passes the work to the route interface. Select and end find their pending request by
 * cross reference ID among the routing clients of the peripherals that take route events. A
 * well-formed registration gets a reply, a select is answered here only when its request is no
 * longer held, and an end gets no answer here.
 */
#include "routing/cti_route_events.h"

#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "cti/cti_support.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"
#include "routing/peripheral_routing.h"

QVO_SEAM_DEFINE(CtiRouteInterface)

namespace cti_route_events {

namespace {

// Offsets in the body (the CTI number at 0).
constexpr size_t kInvokeID = 4;
// The layouts differ after the invoke ID: offset 12 is the peripheral ID in a registration but the
// status in a route end.
constexpr size_t kRegisterPeripheralID = 12;
constexpr size_t kRegisterValue = 16;
constexpr size_t kRegisterDN = 20;
constexpr size_t kCrossReferenceID = 8;
constexpr size_t kEndStatus = 12;
constexpr size_t kMaxDN = 64;

using cti_support::Info;
using cti_support::Word;

bool SimplifiedKQ() {
    const int32_t type = Info().GetClientType();
    return type == 51 || type == 52;
}

// Whether the route traces are written (without DisplayRouteMsg: the route-end answer of a route select).
bool TraceRoutes(bool withDisplayRouteMsg = true) {
    GlobalObject* global = Info().PeekGlobalObject();
    // Without a global object there are no settings to ask, so nothing is traced.
    if (global == nullptr) return false;
    // Any one of the settings is enough; the simplified setting counts only for client types 51
    // and 52.
    return (SimplifiedKQ() && global->GetTraceSimplified() != 0) || global->GetTraceCTIMsg() != 0 ||
           (withDisplayRouteMsg && global->GetDisplayRouteMsg() != 0);
}

// IVR peripherals of a simplified KQ are served through their call manager: they take no route events.
bool TakesRouteEvents(const Peripheral& peripheral) {
    const int32_t kq = Info().GetClientType();
    return !(peripheral.GetClientType() == 13 && (kq == 51 || kq == 54));
}

// The list is built anew for each search, so it follows changes in the configuration. It is empty
// when there is no control block.
std::vector<Peripheral*> Peripherals() {
    std::vector<Peripheral*> peripherals;
    QVOCtrlBlock* block = Info().PeekQVOCtrlBlock();
    if (block == nullptr) return peripherals;
    for (int32_t id : block->GetPeripheralIDs()) {
        // The cast gives null both for an ID that is not found and for an object that is not a
        // Peripheral; either is left out.
        auto* peripheral = dynamic_cast<Peripheral*>(block->FindPeripheral(id));
        if (peripheral != nullptr && TakesRouteEvents(*peripheral)) peripherals.push_back(peripheral);
    }
    return peripherals;
}

// The peripheral whose routing client holds the request that was offered to applications under
// `crossReferenceID`; none when no peripheral holds it.
Peripheral* FindRoutedCall(int32_t crossReferenceID, RoutedCallObj*& route, bool& anyPeripheral) {
    // The first peripheral holding the request wins, and the route is written only then, so
    // callers may use it only when the returned pointer is not null. The flag lets them tell "no
    // peripheral to ask" from "asked, but none holds it".
    const std::vector<Peripheral*> peripherals = Peripherals();
    anyPeripheral = !peripherals.empty();
    for (Peripheral* peripheral : peripherals) {
        if (RoutedCallObj* found =
                peripheral->RoutingClientOf().FindRoutedCallByCTICrossReferenceID(crossReferenceID)) {
            route = found;
            return peripheral;
        }
    }
    return nullptr;
}

// Must return true before a handler reads the body. The header's type only picks the name for the
// trace, and a type other than register or select is named as a route end.
bool Long(const XrbHeader& header, size_t length, size_t needed) {
    if (length >= needed) return true;
    CtiTrace(0, "ProcessCTIMsgs: %s of %u bytes is shorter than its %u bytes: dropped",
             header.messageType == kHBFORouteRegisterEvent     ? "HBFO_ROUTE_REGISTER_EVENT"
             : header.messageType == kHBFORouteSelectEventType ? "HBFO_ROUTE_SELECT_EVENT"
                                                               : "HBFO_ROUTE_END_EVENT",
             static_cast<unsigned>(length), static_cast<unsigned>(needed));
    return false;
}

// Each value takes four bytes, so the four words of a reply make a body of 16 bytes.
void SendWords(CTICtrlBlock& block, uint8_t type, const std::vector<int32_t>& words) {
    std::vector<uint8_t> body(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        platform::StoreU32(body.data() + 4 * i, static_cast<uint32_t>(words[i]));
    CtiSendSink()(block.GetXRBHandle(), type, body.data(), body.size());
}

}  // namespace

void ProcessHBFORouteRegisterEvent(CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body,
                                   size_t length) {
    // Asks for 22 bytes, just enough to read the dialed number's length; whether the characters
    // are there is checked next.
    if (!Long(header, length, kRegisterDN + 2)) return;
    // The dialed number as a floating string {u16 length, characters}; it must lie within the body.
    const size_t dnLength = platform::LoadU16(body + kRegisterDN);
    // The length comes from the message, so it is checked against the body and the limit before
    // characters are copied. A body of 30 bytes has room for 8 characters after offset 22, and a
    // length of 9 is dropped.
    if (kRegisterDN + 2 + dnLength > length || dnLength > kMaxDN) {
        CtiTrace(0,
                 "ProcessCTIMsgs: HBFO_ROUTE_REGISTER_EVENT from CTIServer %d with a dialed number of %u "
                 "characters in %u bytes: dropped",
                 block.GetCTINumber(), static_cast<unsigned>(dnLength), static_cast<unsigned>(length));
        return;
    }
    // Built from pointer and length, because the characters in the message need not end with a
    // zero.
    const std::string dn(reinterpret_cast<const char*>(body + kRegisterDN + 2), dnLength);
    const int32_t invokeID = Word(body, kInvokeID);
    const int32_t pid = Word(body, kRegisterPeripheralID);
    const uint32_t value = platform::LoadU16(body + kRegisterValue);
    QVOCtrlBlock* model = Info().PeekQVOCtrlBlock();
    auto* peripheral = model != nullptr ? dynamic_cast<Peripheral*>(model->FindPeripheral(pid)) : nullptr;
    // An unknown peripheral and one that takes no route events get the same cause. The reply keeps
    // only the low 16 bits of it, so its upper half stays 0 even for a negative value.
    const int32_t cause =
        peripheral != nullptr && TakesRouteEvents(*peripheral)
            ? GetCtiRouteInterface().PermissibleForApplicationControl(*peripheral, dn, value)
            : kHBFORegisterNoPeripheral;
    if (TraceRoutes())
        CtiTrace(0, "HBFO_ROUTE_REGISTER_REPLY_EVENT InvokeID=0x%0x CauseCode=%d\n",
                 static_cast<unsigned>(invokeID), cause);
    // {CTI number, invoke id, 0, u16 cause, u16 0}
    SendWords(block, kHBFORouteRegisterReply, {block.GetCTINumber(), invokeID, 0, cause & 0xFFFF});
}

void ProcessHBFORouteSelectEvent(CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body,
                                 size_t length) {
    if (!Long(header, length, kCrossReferenceID + 4)) return;
    const int32_t invokeID = Word(body, kInvokeID);
    const int32_t xref = Word(body, kCrossReferenceID);
    RoutedCallObj* route = nullptr;
    bool anyPeripheral = false;
    Peripheral* peripheral = FindRoutedCall(xref, route, anyPeripheral);
    CtiRoutedConnection connection;
    if (peripheral != nullptr) {
        // Read before the selection is processed, so that the trace at the end works from this
        // copy and does not need the route again.
        connection = GetCtiRouteInterface().RoutedConnection(*peripheral, route->GetCallID());
        // The span starts at the invoke ID, leaving out the CTI number, so offsets in it are 4
        // lower: the cross reference ID is at 4, not 8.
        GetCtiRouteInterface().ProcessRouteSelect(
            *peripheral, xref, route->GetCallID(),
            std::span<const uint8_t>(body + kInvokeID, length - kInvokeID));
    } else if (anyPeripheral) {
        // The request is no longer pending (answered, ended or timed out): the application is told so.
        const int32_t answerID = Info().GetNextCTIXRefID();
        SendWords(block, kHBFORouteEndEventType,
                  {block.GetCTINumber(), answerID, xref, kHBFORequestTimeoutRejection});
        // Passing false leaves out the DisplayRouteMsg setting, so that setting alone does not
        // trace this answer.
        if (TraceRoutes(false))
            CtiTrace(0, "HBFO_ROUTE_END_EVENT InvokeID=0x%x XRefID=0x%x Status=%d(%s).",
                     static_cast<unsigned>(answerID), static_cast<unsigned>(xref),
                     kHBFORequestTimeoutRejection, "REQUEST_TIMEOUT_REJECTION");
    }
    // Written whether or not the request was found; without one it shows -1 and dashes in place of
    // the connection.
    if (TraceRoutes()) {
        const bool found = peripheral != nullptr;
        CtiTrace(0,
                 "ProcessHBFORouteSelectEvent(PID=%d): Conn(CID=%d,DevID=%s,DevIDType=%s) InvokeID=0x%0x "
                 "XRefID=%d",
                 found ? peripheral->GetPeripheralID() : -1, found ? connection.callID : -1,
                 found ? connection.deviceID.c_str() : "-",
                 found ? DeviceIDTypeName(connection.deviceIDType) : "-", static_cast<unsigned>(invokeID),
                 xref);
    }
}

void ProcessHBFORouteEndEvent(CTICtrlBlock&, const XrbHeader& header, const uint8_t* body, size_t length) {
    // Asks for 14 bytes, since the status at offset 12 is only two bytes long.
    if (!Long(header, length, kEndStatus + 2)) return;
    const int32_t invokeID = Word(body, kInvokeID);
    const int32_t xref = Word(body, kCrossReferenceID);
    const int32_t status = platform::LoadU16(body + kEndStatus);
    RoutedCallObj* route = nullptr;
    bool anyPeripheral = false;
    Peripheral* peripheral = FindRoutedCall(xref, route, anyPeripheral);
    CtiRoutedConnection connection;
    if (peripheral != nullptr)
        connection = GetCtiRouteInterface().RoutedConnection(*peripheral, route->GetCallID());
    if (TraceRoutes()) {
        const bool found = peripheral != nullptr;
        CtiTrace(0,
                 "ProcessHBFORouteEndEvent - !INFORM! - Route-End for Call (callID:%d deviceID:%s "
                 "deviceIDType:%s) InvokeID:0x%0x.",
                 found ? connection.callID : -1, found ? connection.deviceID.c_str() : "\"\"",
                 found ? DeviceIDTypeName(connection.deviceIDType) : "\"\"", static_cast<unsigned>(invokeID));
    }
    // An end for a request that nobody holds is only traced, since there is nothing left to
    // finish.
    if (peripheral != nullptr)
        GetCtiRouteInterface().ProcessRouteEnd(*peripheral, xref, route->GetCallID(), status);
}

// Links the message types to their handlers, so it has to run before the dispatcher can deliver
// them. A further handler that uses Long needs its own name there, or its short messages are
// traced as route ends.
void Register(CTIDispatcher& dispatcher) {
    dispatcher.Register(kHBFORouteRegisterEvent, &ProcessHBFORouteRegisterEvent);
    dispatcher.Register(kHBFORouteSelectEventType, &ProcessHBFORouteSelectEvent);
    dispatcher.Register(kHBFORouteEndEventType, &ProcessHBFORouteEndEvent);
}

}  // namespace cti_route_events
