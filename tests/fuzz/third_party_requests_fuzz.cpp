// Fuzz target for the third-party requests and their confirmations on a configured peripheral: the input is
// a first byte of switches (bit 0: every image's peripheral id replaced by the configured peripheral's,
// bits 1 to 7: the services the peripheral offers among 1, 13, 39, 132, 137, 201, 202), then records back to
// back, each a kind byte (even: a CTI client's request, odd: a QTF's confirmation) and a CSTA record (int32
// L, int32 A1, int32 A2, the header words, L image bytes from the invoke id, then the areas). A request goes
// to the dispatcher and its handler, a confirmation to the CSTA dispatcher; a pending-invocation map of the
// tests keeps what the handlers file, so compound sequences run. Invocations and calls are dropped after
// each input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/third_party/tp_install.h"
#include "events/third_party/tp_test_support.h"
#include "foundation/object/timer_master.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/call/call_model.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"

namespace {

constexpr int kServices[] = {1, 13, 39, 132, 137, 201, 202};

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
        InstallCallModel();
        InstallCstaCallHandlers();
        InstallThirdPartyRequests();
        SetTPInvocationMap(&map);
        block->SetNumCTIServers(1);
        block->SetNumActiveCTIServers(1);
        peripheral = dynamic_cast<Peripheral*>(block->AddPeripheral(5, "p", 5));
        peripheral->SetStateValue(3);  // its QTF active
        qtf = std::make_unique<QTFCtrlBlock>(5, static_cast<uint8_t>(5), "qtf");
        peripheral->SetQTFCtrlBlock(qtf.get());
    }
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    Peripheral* peripheral = nullptr;
    std::unique_ptr<QTFCtrlBlock> qtf;
    tp_test::FakeInvocationMap map;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model* model = new Model;
    static CSTAImage* image = new CSTAImage;
    if (size < 1) return 0;
    const uint8_t switches = data[0];
    model->map.counter = 0;  // each input's invocations are numbered from 0xF0000000
    for (size_t i = 0; i < sizeof kServices / sizeof kServices[0]; ++i)
        model->peripheral->SetThirdPartyServiceSupported(kServices[i], (switches >> (i + 1)) & 1);
    const uint8_t* cursor = data + 1;
    const uint8_t* end = data + size;
    while (cursor + 1 + kCSTARecordHeaderSize <= end) {
        const bool confirmation = (*cursor++ & 1) != 0;
        const size_t fixedLength = platform::LoadU32(cursor);
        const size_t area1 = platform::LoadU32(cursor + 4);
        const size_t area2 = platform::LoadU32(cursor + 8);
        std::memset(image->bytes + kCSTAImageInvokeID, 0, kCSTAImageArea1 - kCSTAImageInvokeID);
        if (!ReadCSTARecord(cursor, end, image, nullptr)) break;
        if ((switches & 1) != 0) image->SetHeader(5, image->EventClass(), image->EventType());
        if (confirmation) {
            CSTAEvent(*image, image->Area2());
        } else {
            CTIApplication::ProcessCTIThirdPartyServiceReq(image->PeripheralID(), "", "fuzz", *image,
                                                           image->Area2(), TPInvokeSource::kCTIClient);
        }
        cursor += kCSTARecordHeaderSize + fixedLength + area1 + area2;
    }
    model->map.invocations.clear();
    model->peripheral->TerminateAllCalls(0);
    return 0;
}
