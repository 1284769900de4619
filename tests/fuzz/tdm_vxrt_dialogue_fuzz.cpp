// Fuzz target for the VXRT dialogue messages of qvo-tdm, with its dialogue form installed: byte 0 holds
// switches (bit 0 the message comes from the router, else from the peripheral's QTF; bit 1 the QTF is
// out of service; bit 2 the maintenance mode runs and the routing client supports graceful shutdown; bit 3
// the routing-client service inactive); the rest is, from the QTF, the body after the peripheral id (the
// message in its internal form), from the router, the XRB body (the 8-byte sub-header, then the VXRT wire
// form). Peripheral 5000 (a VRU, client type 13) has routing client 44 run by its QTF, and call 21 of
// dialogue 77 holds a pending get-queued-task request of invoke id 900 and the graceful-shutdown mark before
// each input, so the get-queued-task exchange, the mark and the graceful acceptance all run. Answers go
// nowhere. The body is a copy of exactly the input, so that reading past it is seen by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/vxrt/tdm_queued_tasks.h"
#include "flavour/tdm/vxrt/tdm_vxrt_dialogue.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/call/call.h"
#include "model/call/call_model.h"
#include "model/call/call_pool.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_vxrt/qtf_vxrt_messages.h"
#include "routing/peripheral_routing.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct DroppingSink : QtfMessageSink {
    void SendToQTF(PeripheralBase&, uint8_t, const uint8_t*, size_t) override {}
};

struct GracefulRoutingClients : CallListServices {
    bool RoutingClientSupportsGracefulShutdown(PeripheralBase&) override { return graceful; }
    bool graceful = false;
};

struct Node {
    Node() {
        LNQSetOutputs(&outputs);
        info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        static const bool registered = RegisterPeripheralMaker(&MakeModelPeripheral);
        (void)registered;
        Call::SetTVLForm(false);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        block->SetPhysicalControllerID(9);
        InstallCallModel();
        InstallPeripheralRouting();
        tdm_vxrt::InstallTdmVxrtDialogue();
        SetCallListServices(&routingClients);
        tdm_vxrt::SetQueuedTaskRecordSink([](Peripheral&, const uint8_t*, size_t) {});
        Peripheral::SetQtfSink(&sink);
        QtfTraceSink() = [](uint32_t, const std::string&) {};
        SetVXRTRouterSink([](int32_t, const std::vector<uint8_t>&) {});
        vru = dynamic_cast<Peripheral*>(block->AddPeripheral(5000, "vru", 13));
        qtf = std::make_unique<QTFCtrlBlock>(5000, static_cast<uint8_t>(11), "qtf");
        vru->SetQTFCtrlBlock(qtf.get());
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = 44;
        vru->ConfigureRCService(row);
        vru->RCState().m_RCServiceQVOActivate = false;
        vru->RCState().m_RCServiceQTFRevision = 0x1261;
    }
    void Prepare(uint8_t switches) {
        vru->SetStateValue((switches & 2) != 0 ? 0 : 3);
        // The maintenance mode maintains the other side: the router's answer to the graceful-shutdown
        // notice may carry the course to its end, which ends only the maintained side's process.
        info->GetGlobalObject()->SetMaintenanceModeSide(info->IsSideA() ? 0 : 1);
        info->GetGlobalObject()->SetMaintenanceModeState((switches & 4) != 0 ? 2 : 0);
        routingClients.graceful = (switches & 4) != 0;
        if ((switches & 8) != 0)
            vru->RCState().m_RCServiceStatus &= ~kRCActive;
        else
            vru->RCState().m_RCServiceStatus |= kRCActive;
        auto* call = dynamic_cast<Call*>(vru->Calls().FindCall(21));
        if (call == nullptr) {
            call = CallPool::FindOrCreate(*vru)->Allocate(21);
            vru->Calls().AddActiveCall(call);
        }
        call->SetVRURouterDID(77);
        call->SetMarkedForGracefulShutdown();
        while (call->GetNumPendingGetQueuedTaskRequests() > 0) {
            const GetQTaskReqMsg* first = call->GetPendingGetQueuedTaskRequest(0);
            if (first == nullptr) break;
            call->RemovePendingGetQueuedTaskRequest(first->m_InvokeID);
        }
        auto* request = new GetQTaskReqMsg(900, 5555);
        request->Register();
        call->AddPendingGetQueuedTaskRequest(request);
    }
    SilentOutputs outputs;
    DroppingSink sink;
    GracefulRoutingClients routingClients;
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    Peripheral* vru = nullptr;
    IVRLinks links;
    std::unique_ptr<QTFCtrlBlock> qtf;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Node* node = new Node;
    if (size < 1 || size > 0xFFFF) return 0;
    const uint8_t switches = data[0];
    node->Prepare(switches);
    const std::vector<uint8_t> body(data + 1, data + size);  // exactly the input: overreads are caught
    if ((switches & 1) == 0) {
        IVRLinkContext context{*node->block, node->links, [](PeripheralBase&) { return nullptr; },
                               kMatchByVRUComponent, 42};
        ProcessVXRTQTFMessage(context, *node->vru, body.data(), body.size());
        return 0;
    }
    XrbHeader header;
    header.messageClass = 136;
    header.messageType = body.size() > 8 ? body[8] : 0;
    header.bodyLength = static_cast<uint16_t>(body.size());
    ProcessVXRTMsgs(header, body.data());
    return 0;
}
