// Fuzz target for the VXRT messages that an IVR peripheral's QTF sends (QTF message type 24): byte 0 holds
// switches (bit 0 a KQ of client type 51, else 3; bit 1 call-matrix matching; bit 2 the routing-client
// service inactive); the rest is the body after the peripheral id (the message in its internal form) of the
// IVR peripheral 5001's QTF, which serves its routing client. The IVR is linked with call manager 5000 and
// holds call 21 of dialogue 33, so diversion, refusal and the local answers all run. A message whose
// lengths do not hold is dropped; one that does goes to the router (here: nowhere) or back to the QTF (here:
// nowhere). The reader is run on a copy of exactly those bytes so that reading past them is seen by the
// sanitizer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/call/call.h"
#include "model/call/call_model.h"
#include "model/call/call_pool.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "routing/call_source/vru_component.h"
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

struct Model {
    Model() {
        LNQSetOutputs(&outputs);
        info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        static const bool registered = RegisterPeripheralMaker(&MakeModelPeripheral);
        (void)registered;
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        block->SetPhysicalControllerID(9);
        VRUComponent::SetUpTables(*block);
        InstallCallModel();
        Peripheral::SetQtfSink(&sink);
        QtfTraceSink() = [](uint32_t, const std::string&) {};
        SetVXRTRouterSink([](int32_t, const std::vector<uint8_t>&) {});
        wlk = dynamic_cast<Peripheral*>(block->AddPeripheral(5000, "wlk", 51));
        ivr = dynamic_cast<Peripheral*>(block->AddPeripheral(5001, "ivr", 13));
        links.Link(*wlk, *ivr);
        qtf = std::make_unique<QTFCtrlBlock>(5001, static_cast<uint8_t>(11), "qtf2");
        ivr->SetQTFCtrlBlock(qtf.get());
        ivr->RCState().m_RCServiceQVOActivate = false;
        ivr->RCState().m_RCServiceQTFRevision = 0x1261;
        Call* call = CallPool::FindOrCreate(*ivr)->Allocate(21);
        ivr->Calls().AddActiveCall(call);
        call->SetVRURouterDID(33);
        call->SetRCPeripheral(wlk);
    }
    SilentOutputs outputs;
    DroppingSink sink;
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    Peripheral* wlk = nullptr;
    Peripheral* ivr = nullptr;
    IVRLinks links;
    std::unique_ptr<QTFCtrlBlock> qtf;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model* model = new Model;
    if (size < 1) return 0;
    const uint8_t switches = data[0];
    if ((switches & 4) != 0)
        model->ivr->RCState().m_RCServiceStatus &= ~kRCActive;
    else
        model->ivr->RCState().m_RCServiceStatus |= kRCActive;
    IVRLinkContext context{*model->block, model->links, [](PeripheralBase&) { return nullptr; },
                           (switches & 2) != 0 ? kMatchByCallMatrix : kMatchByVRUComponent,
                           (switches & 1) != 0 ? 51 : 3};
    const std::vector<uint8_t> body(data + 1, data + size);  // exactly the input: overreads are caught
    ProcessVXRTQTFMessage(context, *model->ivr, body.data(), body.size());
    return 0;
}
