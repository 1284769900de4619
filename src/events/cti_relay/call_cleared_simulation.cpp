/*
 * Makes up a call-cleared event for a call and sends it down the same display and relay path an
 * event image takes. The image is built from a template, filled with the call's id and cause,
 * displayed, and then relayed if CTI servers are configured.
 */
#include "events/cti_relay/call_cleared_simulation.h"

#include <memory>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_dispatcher.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call.h"
#include "platform/byte_order.h"

// Returns false, with the body fields unwritten, when the template cannot be prepared; the caller
// then sends nothing.
bool BuildCallClearedImage(uint16_t peripheralID, int32_t callID, int32_t cause, CSTAImage* image) {
    if (!PrepareCSTAEventTemplate(*image, peripheralID, CSTA_CALL_CLEARED)) return false;
    InitPrivateData(image->Area2());
    uint8_t* body = image->Fixed();
    platform::StoreU32(body + kCSTACallClearedConnection + kCSTAConnectionCallID,
                       static_cast<uint32_t>(callID));
    platform::StoreU32(body + kCSTACallClearedCause, static_cast<uint32_t>(cause));
    return true;
}

void CstaCallClearedEvents::SimulateCallClearedEvent(const Call& call, int32_t cause) {
    const int32_t peripheralID = call.GetPeripheralID();
    auto image = std::make_unique<CSTAImage>();
    if (!BuildCallClearedImage(static_cast<uint16_t>(peripheralID), call.GetCallID(), cause, image.get()))
        return;
    // Displayed before the server check, so the event shows up even when there is no CTI server to
    // tell.
    CSTADisplayCallEventReports(*image, CSTA_CALL_CLEARED);
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr || block->GetNumCTIServers() <= 0) return;
    CSTAConnectionRecord connection;
    // The connection carries the call id with an empty device id, since the whole call is cleared.
    MakeConnectionIDRecord(&connection, call.GetCallID(), "");
    SendCTICSTAMessage(&connection, 0, nullptr, *image, &call, nullptr, nullptr);
}

void InstallCallClearedEvents() {
    // Static because its address is handed over and must stay valid after this function returns.
    static CstaCallClearedEvents events;
    SetCallClearedEvents(&events);
}
