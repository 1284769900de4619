// Fuzz target for the router's class-136 messages as they reach a configured peripheral: byte 0 holds
// switches (bit 0 the peripheral's QTF active; bit 1 the QTF serves the routing client; bit 2 a VRU of client
// type 13, else client type 30; bit 3 the message's routing client id forced to 44, the peripheral's), the
// rest is the XRB body (the 8-byte sub-header, then the VXRT wire form). Peripheral 5000 has routing client
// 44 and, before each input, a pending route request of dialogue 901 for its call 21, so the dispatch rows,
// the CONNECT, VRU_CONNECT and blind-transfer answers and the refusals all run. Answers go nowhere. The body
// is a copy of exactly the input, so that reading past it is seen by the sanitizer.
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
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/call/call.h"
#include "model/call/call_model.h"
#include "model/call/call_pool.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/routing/routing_client.h"
#include "routing/peripheral_routing.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct DroppingSink : QtfMessageSink {
    void SendToQTF(PeripheralBase&, uint8_t, const uint8_t*, size_t) override {}
};

struct Node {
    Node() {
        LNQSetOutputs(&outputs);
        GlobalInformation* info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        static const bool registered = RegisterPeripheralMaker(&MakeModelPeripheral);
        (void)registered;
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        block->SetPhysicalControllerID(9);
        InstallCallModel();
        InstallPeripheralRouting();
        Peripheral::SetQtfSink(&sink);
        QtfTraceSink() = [](uint32_t, const std::string&) {};
        SetVXRTRouterSink([](int32_t, const std::vector<uint8_t>&) {});
        for (int32_t clientType : {30, 13}) {
            auto* peripheral = dynamic_cast<Peripheral*>(block->AddPeripheral(
                clientType == 30 ? 5000 : 5002, clientType == 30 ? "pr" : "vru", clientType));
            qtfs.push_back(std::make_unique<QTFCtrlBlock>(peripheral->GetPeripheralID(),
                                                          static_cast<uint8_t>(11 + qtfs.size()), "qtf"));
            peripheral->SetQTFCtrlBlock(qtfs.back().get());
            Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(21);
            peripheral->Calls().AddActiveCall(call);
            peripherals.push_back(peripheral);
        }
    }
    // The peripheral of the switches, with routing client 44 (the other has none), its pending request.
    Peripheral& Prepare(uint8_t switches) {
        Peripheral& chosen = *peripherals[(switches & 4) != 0 ? 1 : 0];
        for (Peripheral* p : peripherals) {
            config_rows_kq::PeripheralConfigRecord row;
            row.Operation = 1;
            row.RoutingClientID = p == &chosen ? 44 : 45;
            p->ConfigureRCService(row);
        }
        chosen.SetStateValue((switches & 1) != 0 ? 3 : 0);
        chosen.RCState().m_RCServiceQVOActivate = (switches & 2) == 0;
        chosen.RCState().m_RCServiceQTFRevision = (switches & 2) != 0 ? 0x1261 : 0;
        RoutingClient& client = RoutingOf(chosen).Client();
        client.RemoveAllRoutedCalls();
        RoutedConnection connection;
        connection.callID = 21;
        client.AddRoutedCall(901, &connection, 21, true);
        return chosen;
    }
    SilentOutputs outputs;
    DroppingSink sink;
    QVOCtrlBlock* block = nullptr;
    std::vector<Peripheral*> peripherals;
    std::vector<std::unique_ptr<QTFCtrlBlock>> qtfs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Node* node = new Node;
    if (size < 1 || size > 0xFFFF) return 0;
    const uint8_t switches = data[0];
    node->Prepare(switches);
    std::vector<uint8_t> body(data + 1, data + size);
    if ((switches & 8) != 0 && body.size() >= 12) {
        body[10] = 44;
        body[11] = 0;
    }
    XrbHeader header;
    header.messageClass = 136;
    header.messageType = body.size() > 8 ? body[8] : 0;
    header.bodyLength = static_cast<uint16_t>(body.size());
    ProcessVXRTMsgs(header, body.data());
    return 0;
}
