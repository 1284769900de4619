// Fuzz target for the intake of a running process: a fresh model (the GlobalObject, the controller's control
// block with two peripherals, timers, the registry instance, the CTI blocks) takes a sequence of messages
// through QVOInput::Dispatch, as the XRB receive loop hands them over. The first input byte sets the side
// (bit 0: A), playback (bit 1) and whether the model is marked synchronised with its partner (bit 2); the
// rest is a sequence of messages [class pick, type, flags, 16-bit length, body]: the pick chooses among the
// classes the intake handles itself (the process's own class 6 with its client status, checksum comparison,
// maintenance-mode request, interval records, registry values, QEX end point details and forwards, class 0,
// class 3, class 78 snapshot requests, the admin class, side weights) and those of later subsystems or of
// nobody. The harness registry has the generic key of QTF 1 (tied to peripheral 1), so registry values of
// QTF 1 and 2 reach the per-QTF values and the QTF control blocks 1 and 2. Output to other processes is freed
// at once; a message that ends the process ends the input through an exit handler, and the model is destroyed
// after every input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "config/ic_messages/ic_messages.h"
#include "controller/autocheck/auto_checksum.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "designed_exit.h"
#include "destroy_registered.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "foundation/object/timer_master.h"
#include "foundation/registry/registry_key.h"
#include "intake/input/qvo_input.h"
#include "kqwide/registry/qvo_registry.h"
#include "kqwide/registry/registry_values.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "scratch_dir.h"
#include "transport/xrb/xrb_send_sink.h"

namespace {

constexpr uint64_t kStart = 133000000000000000ull;
constexpr uint8_t kOwnHandle = 20;
constexpr uint8_t kAgentHandle = 30;
// The classes a pick chooses from: the intake's own, those of later subsystems and one of nobody.
constexpr uint8_t kClasses[] = {ic::kClassQVO,      ic::kClassQVO,
                                ic::kClassQVO,      ic::kClassXRB,
                                ic::kClassVKT,      ic::kClassQEX,
                                ic::kClassIC,       1,
                                ic::kClassQVOAdmin, ic::kClassQTF,
                                ic::kClassPD,       ic::kClassCTI,
                                ic::kClassVXRT,     99};

// Frees whatever the process would send.
struct FreeingSink : XRBSendSink {
    uint8_t* AllocBuffer(uint32_t length) override {
        return new uint8_t[length + kXRBBufferHeaderRoom]() + kXRBBufferHeaderRoom;
    }
    void FreeBuffer(uint8_t* body) override { delete[](body - kXRBBufferHeaderRoom); }
    int SendCheckpoint(uint8_t, uint8_t, int, uint8_t* body, uint32_t) override { return Drop(body); }
    int SendInput(uint8_t, uint8_t, int, uint8_t* body, uint32_t) override { return Drop(body); }
    int SendOutput(uint8_t, uint8_t, uint8_t, uint8_t* body, uint32_t) override { return Drop(body); }
    int Drop(uint8_t* body) {
        FreeBuffer(body);
        return 1;
    }
};

std::string g_dir;
FreeingSink g_sink;
// The QTF control blocks of one input (made before the model reads the registry, destroyed with the model).
std::unique_ptr<QTFCtrlBlocks> g_qtfBlocks;

void MakeQtfBlocks() {
    g_qtfBlocks = std::make_unique<QTFCtrlBlocks>();
    g_qtfBlocks->Add(std::make_unique<QTFCtrlBlock>(1, 41, "qtf1"));
    g_qtfBlocks->Add(std::make_unique<QTFCtrlBlock>(2, 42, "qtf2"));
    g_qtfBlocks->SetPeripheralFinder([](int32_t id) -> PeripheralBase* {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? block->FindPeripheral(id) : nullptr;
    });
    registry_values::SetQtfBlocks(g_qtfBlocks.get());
}

// The generic key of QTF 1 in the harness registry, so that the registry follows QTF 1's values.
void WriteQtfKeys() {
    const std::string root = "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\KQ\\CurrentVersion\\";
    RegistryKey generic;
    if (generic.Create((root + "QTFS\\qtf1\\GenericData").c_str(), platform::kKeyAllAccess) == 1)
        generic.SetDWORD("PeripheralID", 1);
    RegistryKey callControl;
    if (callControl.Create((root + "QVO\\CallControl\\qtf1").c_str(), platform::kKeyAllAccess) == 1)
        callControl.SetDWORD("MaxConnectedTimeAllowedForCall", 200);
}

void StartSide(uint8_t setup) {
    GlobalInformation* info = GetGlobalInformation();
    InitTimers(0, 64, kStart, kStart);  // few buckets: a fresh timer service per input stays cheap
    info->SetXRBIn(0);                  // no XRB client: no handler registration
    info->SetXRBOut(1);
    info->SetSideA(setup & 1);
    info->SetPlaybackMode(setup & 2);
    info->SetVKTSystemID(3);
    info->SetLogicalControllerID(5);
    info->SetRegBase("HZX\\kq1");
    info->SetXRBHandle(kOwnHandle);
    info->SetKQAgentXRBHandle(kAgentHandle);
    info->SetQTFHeartBeat(-1);
    info->SetProfileTimeout(0);
    info->SetClientType(GlobalInformation::kDefaultClientType);
}

// Destroys the model, the timers, the registry instance and whatever else the input left registered.
void Cleanup() {
    GlobalInformation* info = GetGlobalInformation();
    autocheck::CancelCurrentTest();
    QVORegistry::Destroy();
    info->DestroyQVOCtrlBlock();
    info->DestroyGlobalObject();
    registry_values::SetQtfBlocks(nullptr);
    g_qtfBlocks.reset();
    DeleteTimers();
    fuzz_support::DestroyRegisteredOneByOne();
    LNQ::DeleteTable(1);
    LNQ::ResetSettings();
    info->SetPlaybackMode(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    g_dir = fuzz_support::ScratchDir("qvo-message-fuzz");
    platform::SetRuntimeDir(g_dir);
    RegisterPeripheralMaker(&MakeModelPeripheral);
    SetXRBSendSink(&g_sink);
    WriteQtfKeys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t setup = data[0];
    StartSide(setup);
    MakeQtfBlocks();
    LnqResetExitForTest();
    LNQAddExitHandler(&fuzz_support::EndInputOnDesignedExit, nullptr, 0, 0);
    GlobalInformation* info = GetGlobalInformation();
    try {
        QVOInput input(*info);
        QVOInput::SetCurrent(&input);
        input.InitComplete(QVOInput::kFreshModel, kStart, 0);
        if (QVOCtrlBlock* block = info->PeekQVOCtrlBlock()) {
            block->AddPeripheral(1, "switch", 47);
            block->AddPeripheral(2, "vru", 13);
        }
        if ((setup & 4) != 0 && info->PeekGlobalObject() != nullptr)
            info->PeekGlobalObject()->MarkSynchronized('B');
        size_t position = 1;
        for (int count = 0; count < 64 && size - position >= 5; ++count) {
            const uint8_t* m = data + position;
            XrbHeader header;
            header.messageClass = kClasses[m[0] % sizeof kClasses];
            header.messageType = m[1];
            header.flags = m[2];
            header.source = m[2] & 0x80 ? kAgentHandle : kOwnHandle;
            const size_t length = std::min<size_t>(platform::LoadU16(m + 3), size - position - 5);
            header.bodyLength = static_cast<uint16_t>(length);
            // A copy, so that reading past the body is seen by the sanitizer (also of an empty body).
            const std::unique_ptr<uint8_t[]> body(new uint8_t[length]);
            std::copy(m + 5, m + 5 + length, body.get());
            input.Dispatch(header, body.get());
            position += 5 + length;
        }
        QVOInput::SetCurrent(nullptr);
    } catch (const fuzz_support::ProcessEnded&) {
        QVOInput::SetCurrent(nullptr);
    }
    Cleanup();
    return 0;
}
