// Fuzz target for the CTI clients' agent, statistics and call requests on a configured peripheral with an
// agent (1001, skill target id 5001, ready) and an active call (100 at device 4001): the first byte picks the
// request type among 12, 16, 18, 20, 29, 32, 37, 41, 47, 45, 30 and 86 (its value modulo twelve), bit 7 of
// the second byte replaces the body's peripheral id (its second word) by the configured peripheral's; the
// rest is the body after the CTI number, as the CTI server sends it. Every answer goes to a present CTI
// control block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "cti/requests/cti_requests_install.h"
#include "foundation/object/timer_master.h"
#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/call/call.h"
#include "model/call/call_model.h"
#include "model/call/call_pool.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace {

constexpr uint8_t kTypes[] = {12, 16, 18, 20, 29, 32, 37, 41, 47, 45, 30, 86};

struct Model {
    Model() {
        info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        info->SetXRBHandle(20);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        static const bool registered = RegisterPeripheralMaker(&MakeModelPeripheral);
        (void)registered;
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        info->SetCurrentTime(133000000000000000ull, 0);
        InstallCallModel();
        peripheral_agents::InstallPeripheralAgents();
        InstallCtiRequests(dispatcher);
        CtiSendSink() = [](uint8_t, uint8_t, const uint8_t* body, size_t length) {
            volatile uint32_t sum = 0;
            for (size_t i = 0; i < length; ++i) sum = sum + body[i];
        };
        CtiTraceSink() = [](uint32_t, const std::string&) {};
        QVOCtrlBlock* block = info->GetQVOCB();
        peripheral = dynamic_cast<Peripheral*>(block->AddPeripheral(5, "p", 30));
        Agent* agent = PeripheralAgents::Of(*peripheral).AddAgent("1001", 5001, true);
        agent->GetOrAddMRDListEntry(1)->SetStateAndInitTime(3);
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(100);
        CSTAConnectionRecord destination;
        destination.callID = 100;
        std::snprintf(destination.deviceID, sizeof destination.deviceID, "4001");
        call->GetDestinationConnection().SetConnectionID(&destination);
        peripheral->Calls().AddActiveCall(call);
        cti = new CTICtrlBlock(1, 40, "tlqsrv");
        cti->Register();
        CTICtrlBlock::AddBlock(cti);
        cti->SetActiveSide(kCtiSideB);
        cti->SetState(CTI_IDLE);
        cti->SetState(CTI_ACTIVE);
    }
    GlobalInformation* info = nullptr;
    Peripheral* peripheral = nullptr;
    CTICtrlBlock* cti = nullptr;
    CTIDispatcher dispatcher;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model* model = new Model;
    if (size < 2 || size - 2 > 4008) return 0;
    std::vector<uint8_t> body(4, 0);
    platform::StoreU32(body.data(), 1);
    body.insert(body.end(), data + 2, data + size);
    if ((data[1] & 0x80) != 0 && body.size() >= 12) platform::StoreU32(body.data() + 8, 5);
    XrbHeader header;
    header.messageClass = 17;
    header.messageType = kTypes[data[0] % sizeof kTypes];
    header.bodyLength = static_cast<uint16_t>(body.size());
    header.source = 40;
    model->dispatcher.ProcessCTIMsgs(header, body.data());
    return 0;
}
