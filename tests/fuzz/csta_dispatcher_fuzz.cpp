// Fuzz target for the CSTA event dispatcher on a configured peripheral: the input is a first byte of
// switches (bit 0 the event trace on, bit 1 DisableTrunkReuseCheck, bit 2 every record's peripheral id
// replaced by the configured peripheral's) and then CSTA_EVENT bodies back to back (int32 peripheral id, the
// CSTA record), each read as the QTF intake reads it and handed to CSTAEvent. The model is peripheral 5
// (client type 5, with a QTF block and a trunk of number 18) with one CTI server configured, so the call
// handlers run their relays and CTI call events; the calls an input makes are ended after it. The recording,
// agent greeting and all-calls-cleared handlers stand in front of the call handlers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_periphery/csta_device_events.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/dispatch/csta_dispatcher.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/timer_master.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/call/call_model.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/services/peripheral_call_services.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "scratch_dir.h"

namespace {

struct Model {
    Model() {
        // The history files of the calls' records go to the run's own directory, not the current one.
        platform::SetRuntimeDir(fuzz_support::ScratchDir("qvo-csta-dispatcher-fuzz"));
        info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        static const bool registered = RegisterPeripheralMaker(&MakeModelPeripheral);
        (void)registered;
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        InstallCallModel();
        InstallCstaCallHandlers();
        InstallCallDeviceEvents(true);
        block->SetNumCTIServers(1);
        peripheral = dynamic_cast<Peripheral*>(block->AddPeripheral(5, "p", 5));
        qtf = std::make_unique<QTFCtrlBlock>(5, static_cast<uint8_t>(5), "qtf");
        peripheral->SetQTFCtrlBlock(qtf.get());
    }
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    Peripheral* peripheral = nullptr;
    std::unique_ptr<QTFCtrlBlock> qtf;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model* model = new Model;
    static CSTAImage* image = new CSTAImage;
    if (size < 1) return 0;
    const uint8_t switches = data[0];
    model->info->GetGlobalObject()->SetDisplayCSTACallEventMsg((switches & 1) != 0);
    model->qtf->SetDisableTrunkReuseCheck((switches & 2) != 0);
    const uint8_t* cursor = data + 1;
    const uint8_t* end = data + size;
    while (cursor + 4 + kCSTARecordHeaderSize <= end) {
        const int32_t fixedLength = static_cast<int32_t>(platform::LoadU32(cursor + 4));
        const int32_t area1 = static_cast<int32_t>(platform::LoadU32(cursor + 8));
        const int32_t area2 = static_cast<int32_t>(platform::LoadU32(cursor + 12));
        std::memset(image->bytes + kCSTAImageInvokeID, 0, kCSTAImageArea1 - kCSTAImageInvokeID);
        int32_t peripheralID = 0;
        if (!ReadCSTAEventBody(cursor, end, &peripheralID, image, nullptr)) break;
        if ((switches & 4) != 0) image->SetHeader(5, image->EventClass(), image->EventType());
        CSTAEvent(*image, image->Area2());
        cursor += 4 + kCSTARecordHeaderSize + static_cast<size_t>(fixedLength) + static_cast<size_t>(area1) +
                  static_cast<size_t>(area2);
    }
    model->peripheral->TerminateAllCalls(0);
    return 0;
}
