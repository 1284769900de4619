// Fuzz target for the control block's processing of the router's time change: the first 12 bytes are the
// controller's clock (u64, 100 ns units) and its zone delta (i32, minutes), the next byte the trace mask
// bit 0x80, the rest the record as received (at least 10 bytes). A model with two peripherals (15- and
// 30-minute intervals, with QTF blocks) takes it; the acknowledgement goes nowhere.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/timer_master.h"
#include "kqwide/router_time/interval_reporting.h"
#include "kqwide/router_time/router_time_change.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"

namespace {

struct FuzzReporting : IntervalReporting {
    int32_t GetCurHistIntervalTime(PeripheralBase& p) override { return p.GetPeripheralID() == 1 ? 15 : 30; }
    int32_t GetCurrentIntervalBucket(PeripheralBase& p) override { return p.GetPeripheralID(); }
};

struct Model {
    Model() {
        info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        static const bool registered = RegisterPeripheralMaker(&MakeModelPeripheral);
        (void)registered;
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        block->SetPhysicalControllerID(7);
        for (int32_t id : {1, 2}) {
            PeripheralBase* peripheral = block->AddPeripheral(id, "p", 5);
            qtfs[id - 1] = std::make_unique<QTFCtrlBlock>(id, static_cast<uint8_t>(id), "qtf");
            peripheral->SetQTFCtrlBlock(qtfs[id - 1].get());
        }
        SetIntervalReporting(&reporting);
        SetRouterTimeICSender([](uint8_t, uint8_t, const uint8_t*, uint32_t) {});
    }
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    std::unique_ptr<QTFCtrlBlock> qtfs[2];
    FuzzReporting reporting;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model* model = new Model;
    if (size < 13) return 0;
    model->info->SetCurrentTime(platform::LoadU64(data),
                                static_cast<int32_t>(platform::LoadU32(data + 8)) % 1440);
    LnqSetTraceMask((data[12] & 1) != 0 ? 0x80 : 0);
    RouterTimeChangeInd message;
    if (!ReadRouterTimeChangeInd(data + 13, data + size, &message)) return 0;
    message.ackValue = message.ackValue == -1 ? -1 : 0;
    ProcessRouterTimeChangeInd(*model->block, &message);
    return 0;
}
