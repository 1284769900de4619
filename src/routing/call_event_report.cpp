/*
 * Builds one report on the stack, fills it field by field, lets the peripheral's routing client
 * count it, prints it to the trace when asked, and sends it. Counting and tracing come before the
 * send, so both work on the report as filled here.
 */
#include "routing/call_event_report.h"

#include <string>

#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/routing/routing_client.h"
#include "routing/peripheral_routing.h"
#include "routing/routing_support.h"

namespace {

// Replaces an event of 0 and nothing else: 0 goes out as 6, while 8 stays 8.
constexpr int32_t kDefaultEvent = 6;

bool TraceReport() {
    GlobalObject* flags = routing_support::Flags();
    if (flags == nullptr) return false;
    if (flags->GetTraceRCMessages() != 0) return true;
    const int32_t kqType = flags->GetClientType();
    return (kqType == 51 || kqType == 52) && flags->GetTraceSimplified() != 0;
}

// The control block's id wins; the environment's settings supply it while there is no block.
int32_t PhysicalControllerID() {
    QVOCtrlBlock* block = routing_support::Block();
    return block != nullptr ? block->GetPhysicalControllerID()
                            : GetQtfLinkEnvironment().Settings().PhysicalControllerID;
}

}  // namespace

void SendCallEventReport(Peripheral& peripheral, int32_t dialogID, int32_t secondValue, int32_t event,
                         int32_t dialogEnds) {
    vxrt::VXRTMSGCallEventReport report;
    report.SetRoutingClientAndPeripheralID(peripheral.GetRCServiceRoutingClientID(), PhysicalControllerID());
    report.SetDialogID(dialogID, secondValue);
    report.SetInt(vxrt::call_event_report::LabelIndex, 0);
    report.SetInt(vxrt::call_event_report::Event, event == 0 ? kDefaultEvent : event);
    report.SetInt(vxrt::call_event_report::DialogEnds, dialogEnds);
    report.SetInt(vxrt::call_event_report::Cause, 0);
    // A peripheral without a routing client still sends its report; only the counting is left out.
    if (RoutingClient* client = peripheral.GetRoutingClient()) client->UpdateVXRTMeters(report);
    if (TraceReport()) {
        std::string text;
        report.Print(text);
        LNQTraceMessage("Peripheral::SendCallEventReport: %s", text.c_str());
    }
    SendVXRTMessageFrom(report, &peripheral);
}
