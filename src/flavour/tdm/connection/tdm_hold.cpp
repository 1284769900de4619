#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "flavour/tdm/connection/tdm_connection_events.h"
#include "flavour/tdm/connection/tdm_connection_support.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"
#include "platform/field_text.h"

namespace tdm_hold_local {

using csta_handlers::CTIServersConfigured;

constexpr uint16_t kHeld = 61;
constexpr uint16_t kRetrieved = 65;
constexpr int32_t kTraceEventRetrieved = 11;
constexpr int32_t kTraceStateTalking = 4;

// The holding (retrieving) device: the event's device text when it is known and a plain device (id type
// 0), taken as it stands; else none (an empty text). The text lives in `device`, a new (zeroed) one: its
// type and status are read first, and the text is copied into it only when it is taken.
const char* HoldingDevice(const CstaEventContext& event, uint16_t type, CSTAExtendedDevice* device) {
    const CSTAEventBodyLayout& layout = *FindBodyLayout(type);
    const uint8_t* at = event.image->Fixed() + PartOffset(layout, 1);
    device->deviceIDType = static_cast<int32_t>(platform::LoadU32(at + kDeviceIDFieldSize));
    device->deviceIDStatus = static_cast<int32_t>(platform::LoadU32(at + kDeviceIDFieldSize + 4));
    if (IsDeviceIDProvided(*device) && device->deviceIDType == 0)
        platform::CopyFieldText(device->deviceID, at, kDeviceIDFieldSize);
    return device->deviceID;
}

// The skill group of the call's party at the device: the source's (party 1), else the destination's
// (party 2), else -1 (party 0).
int32_t PartySkillGroup(const Call& call, const char* device, int* party) {
    *party = 0;
    if (device[0] == '\0') return -1;
    const char* source = call.GetSourceAgentExtension();
    if (source != nullptr && std::strcmp(device, source) == 0) {
        *party = 1;
        return call.GetSourceConnection().GetSkillGroupPeripheralNumber();
    }
    const char* destination = call.GetDestinationAgentExtension();
    if (destination != nullptr && std::strcmp(device, destination) == 0) {
        *party = 2;
        return call.GetDestinationConnection().GetSkillGroupPeripheralNumber();
    }
    return -1;
}

bool Setting(int32_t (QVOCtrlBlock::*getter)() const) {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && (block->*getter)() != 0;
}

// The relay to the CTI clients (out of line: most processes have no CTI servers, asked inline below).
[[gnu::noinline]] void RelayToServers(const CstaEventContext& event, const Call& call, int32_t clientType) {
    if (!CSTAIsCTIRelayCall(call) && clientType != 47) return;
    SendCTICSTAMessage(&event.connection, 0, nullptr, *event.image, &call, nullptr, nullptr);
}

inline void RelayToCTI(const CstaEventContext& event, const Call& call, int32_t clientType) {
    if (CTIServersConfigured()) RelayToServers(event, call, clientType);
}

}  // namespace tdm_hold_local

using namespace tdm_hold_local;

void TdmHeldEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr || tdm_connection::KeepsCommonHandling(tdm.clientType)) {
        common.Handle(event);
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    Call* call = tdm_connection::CallOfConnection(event, peripheral, kHeld);
    if (call == nullptr) {
        if (Setting(&QVOCtrlBlock::GetReportUnknownHeldCalls))
            CSTAReportUnknownCall(kEventUnknownHeldCall, peripheral.GetPeripheralID(),
                                  event.connection.callID, -1, nullptr, -1);
        return;
    }
    event.call = call;
    CSTAExtendedDevice holding;
    const char* device = HoldingDevice(event, kHeld, &holding);
    int party = 0;
    const int32_t skillGroup = PartySkillGroup(*call, device, &party);
    if (party == 1)
        call->SetHeldBySourceConnection();
    else if (party == 2)
        call->ClearHeldBySourceConnection();
    // The TDM vendors' held events carry no line: handle -1, type 3.
    call->SetHeld(&event.connection, device[0] == '\0' ? nullptr : device, skillGroup, -1, LT_UNKNOWN, 0);
    RelayToCTI(event, *call, tdm.clientType);
}

void TdmRetrievedEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr || tdm_connection::KeepsCommonHandling(tdm.clientType)) {
        common.Handle(event);
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    Call* call = tdm_connection::CallOfConnection(event, peripheral, kRetrieved);
    if (call == nullptr) {
        if (Setting(&QVOCtrlBlock::GetReportUnknownRetrievedCalls))
            CSTAReportUnknownCall(kEventUnknownRetrievedCall, peripheral.GetPeripheralID(),
                                  event.connection.callID, -1, nullptr, -1);
        return;
    }
    event.call = call;
    // A network consult retrieves its original call itself: the switch's own retrieve is dropped once.
    const Call* consultation = call->GetConsultationCall();
    const bool networkConsult = consultation != nullptr && consultation->IsNetworkConsult();
    if (tdm_connection::TraceNCT())
        LNQTraceMessage("Call(%d) Consult:%s NCTLocalRetrieveInProgress:%s", call->GetCallID(),
                        networkConsult ? "Yes(Network)" : "NULL",
                        call->IsNCTRetrievePending() ? "TRUE" : "FALSE");
    if (networkConsult && call->IsNCTRetrievePending()) {
        if (tdm_connection::TraceNCT())
            LNQTraceMessage("Discard CSTARetrieveEvent from ACD for Call (%d) with Network Consult",
                            call->GetCallID());
        call->ClearNCTRetrievePending();
        return;
    }
    CSTAExtendedDevice retrieving;
    const char* device = HoldingDevice(event, kRetrieved, &retrieving);
    int party = 0;
    const int32_t skillGroup = PartySkillGroup(*call, device, &party);
    call->SetRetrieved(&event.connection, device[0] == '\0' ? nullptr : device, skillGroup, -1, LT_UNKNOWN);
    CSTASendAgentStateTraceByExtension(peripheral, device, skillGroup, kTraceEventRetrieved, 0,
                                       kTraceStateTalking, call);
    RelayToCTI(event, *call, tdm.clientType);
}
