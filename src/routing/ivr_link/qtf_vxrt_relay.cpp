#include "routing/ivr_link/qtf_vxrt_relay.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "platform/byte_order.h"
#include "routing/ivr_link/dialogue_events.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/ivr_trunks.h"
#include "routing/ivr_link/linked_node.h"
#include "routing/ivr_link/rc_start_halt.h"
#include "routing/peripheral_routing.h"

namespace {

// The body after the peripheral id is the VXRT message in its internal form: its type word, a word the
// QTF need not fill (the revision is set here), then the message's body.
constexpr size_t kRevisionWord = vxrt::kHeaderRevision;

int64_t NowMs() {
    return static_cast<int64_t>(GetGlobalInformation()->GetCurrentTime() / 10000u);
}

// A peripheral of VRU type 10 counts the ports its callers take once their message went to the router: a
// NEW_CALL takes a call-control port; a REQUEST_INSTRUCTION whose correlation id the peripheral holds
// takes a VRU port for the active call of its dialogue id (the call gives it back when it clears), any
// other a call-control port.
void CountPortsInUse(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    if (peripheral.GetVRUType() != 10) return;
    PeripheralPerformServices& statistics = GetPeripheralPerformServices();
    if (msg.GetType() == vxrt::NEW_CALL) {
        statistics.IncrementCallControlPorts(peripheral);
        return;
    }
    if (msg.GetType() != vxrt::REQUEST_INSTRUCTION) return;
    const std::string correlation = msg.GetText(vxrt::request_instruction::CorrID);
    if (correlation.empty() || peripheral.GetCorrelatedCall(correlation) == nullptr) {
        statistics.IncrementCallControlPorts(peripheral);
        return;
    }
    peripheral.RemoveCorrelationID(correlation);
    const auto& dialog = static_cast<const vxrt::VXRTBaseDialogMSG&>(msg);
    auto* call = dynamic_cast<Call*>(peripheral.Calls().FindCall(dialog.GetDialogID()));
    if (call == nullptr) {
        LNQTraceMessage(
            "ProcessVXRTQTFMessage: Could not locate the call object for the dialog ID (%d) received in "
            "Request "
            "Instruction",
            dialog.GetDialogID());
        return;
    }
    statistics.IncrementVRUPorts(peripheral);
    call->SetVRUPortInUse(true);
}

}  // namespace

int32_t ProcessVXRTQTFMessage(Peripheral& peripheral, const uint8_t* data, size_t length) {
    const int32_t pid = peripheral.GetPeripheralID();
    if (data == nullptr || length < vxrt::kHeaderSize) {
        LNQTraceMessage("ProcessVXRTQTFMessage(PID=%d): VXRT message of %u bytes dropped", pid,
                        static_cast<unsigned>(length));
        return 0;
    }
    static std::array<uint8_t, vxrt::kInternalBufferSize> buffer;
    buffer.fill(0);
    const size_t size = std::min(length, buffer.size());  // the rest of a full QTF body is padding
    std::memcpy(buffer.data(), data, size);
    platform::StoreU16(buffer.data() + kRevisionWord, vxrt::kVXRTRevision);
    platform::StoreU16(buffer.data() + vxrt::kHeaderReserved, 0);
    std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::WrapVXRTMessage(buffer.data(), size);
    if (!msg) return 0;  // refused and traced by the reader
    const int32_t kq = NodeKQClientType();
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if ((kq == 51 || kq == 52) && IsVRUClientType(peripheral.GetClientType()) && block != nullptr) {
        switch (msg->GetType()) {
            case vxrt::BEGIN_RC_REQ:
                ProcessVXRTBeginRCReqFromIVR(peripheral, msg->GetRoutingClientID(), msg->GetPeripheralID(),
                                             NowMs());
                return 0;
            case vxrt::HALT_RC_RESP:
                ProcessVXRTHaltRCRespFromIVR(peripheral);
                return 0;
            case vxrt::NEW_CALL:
                LNQTraceMessage("Peripheral::ProcessVXRTNewCallFromIVR - !INFORM! - on PID:%d.", pid);
                break;
            case vxrt::REQUEST_INSTRUCTION:
                if (NodeMatchingMethod() == kMatchByCallMatrix) {
                    IVRLinkContext context = NodeIVRLinkContext(*block);
                    ProcessVXRTRequestInstrFromIVR(context, peripheral,
                                                   std::span<uint8_t>(buffer.data(), size));
                }
                break;
            default:
                break;
        }
    }
    SendVXRTMessageFrom(*msg, &peripheral);
    CountPortsInUse(peripheral, *msg);
    return 1;
}
