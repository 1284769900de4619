// Fuzz target: a partner's state received by a starting side of the program, with the program's own model:
// the GlobalObject, the controller's control block with its peripherals, task ids and timers, the timer
// service, and the QTF control blocks the peripherals hold. The input is a sequence of state-transfer
// records back to back; they are fed record by record to a receiving TransferBuilder as the get-in-sync
// receive does. Inputs of even size have their checksum record made to agree with the records before it, so
// that damaged states reach the rebuild, TransferComplete and the judgement of the rebuilt model. Nothing
// may crash, hang or leak; whatever a receive accepts is destroyed again before the next input, and a
// refused receive leaves no model object behind. A received GlobalObject of another system or logical
// controller ends the process through its exit path, as it should: an exit handler ends the input there
// instead, and the model is destroyed as after any other input. A refused receive leaves the side with
// exactly the objects it had before. The side's QTF blocks are the process's, as in the program, so that a
// sound state is taken; for inputs whose size is a multiple of 3 the side also keeps an idle timer of its
// own that no state holds, so that the rebuilt model never matches its checksum and the state is refused
// after its objects have completed.
//
// With MODEL_STATE_FUZZ_WRITE_SEEDS=<dir> the program first writes its seeds there: states of that model
// (fresh, fresh with peripherals and their running timers, with or without the timer service, with
// peripherals, task ids, settings and running timers, and with every part a peripheral holds: its calls in
// their pool (active with running call timers, pending cleared, freed), its agents with their lines and
// skill groups, a terminal address, a QTF block linked to it and a timer it makes on demand).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/qtf_control_blocks.h"
#include "designed_exit.h"
#include "destroy_registered.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/object/object_list.h"
#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"
#include "foundation/state_records/transfer_record.h"
#include "foundation/transfer/transfer_builder.h"
#include "foundation/transfer/transfer_receiver.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call.h"
#include "model/call/call_model.h"
#include "model/call/call_pool.h"
#include "model/call/call_timer.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/terminal_address.h"
#include "platform/byte_order.h"

namespace {

constexpr uint64_t kStart = 133000000000000000ull;

class QuietReporter : public TransferReporter {
  public:
    void Refused(const char* reason) override { last = reason != nullptr ? reason : ""; }
    std::string last;
};

std::unique_ptr<QTFCtrlBlocks> g_qtfBlocks;

// A starting side: its settings, the timer service its start-up made, and the QTF blocks of the test output.
void StartSide() {
    GlobalInformation* info = GetGlobalInformation();
    info->SetVKTSystemID(-1);
    info->SetLogicalControllerID(-1);
    info->SetQTFHeartBeat(-1);
    info->SetProfileTimeout(0);
    info->SetZEPT(0);
    info->SetClientType(GlobalInformation::kDefaultClientType);
    InitTimers(0, 0, kStart, kStart);
    g_qtfBlocks = std::make_unique<QTFCtrlBlocks>();
    g_qtfBlocks->InitTestBlocks(1);
    g_qtfBlocks->SetPeripheralFinder([](int32_t peripheralID) -> PeripheralBase* {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    });
    SetQtfControlBlocks(g_qtfBlocks.get());
    g_qtfBlocks->SetAsProcessBlocks();
}

// Destroys the model, the timers and whatever else a receive left registered.
void Cleanup() {
    GlobalInformation* info = GetGlobalInformation();
    info->DestroyQVOCtrlBlock();
    info->DestroyGlobalObject();
    DeleteTimers();
    // The QTF blocks are registered objects their owner destroys: before the sweep of what is left.
    SetQtfControlBlocks(nullptr);
    g_qtfBlocks.reset();
    fuzz_support::DestroyRegisteredOneByOne();
    LNQ::DeleteTable(1);
    LNQ::ResetSettings();
}

std::set<const StdObjectBase*> RegisteredObjects() {
    std::set<const StdObjectBase*> objects;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        objects.insert(object);
    return objects;
}

void WriteSeed(const std::string& dir, const char* name) {
    TransferBuilder sender;
    if (!sender.BuildState(1)) return;
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (file == nullptr) return;
    const transfer::RecordQueue& queue = sender.GetQueue();
    for (size_t i = 0; i < queue.Count(); ++i) std::fwrite(queue.Record(i), 1, queue.RecordLength(i), file);
    std::fclose(file);
}

// Calls (active with running call timers, pending cleared, freed back to the pool), agents with a line
// and skill groups, a terminal address, a QTF block linked to the peripheral and its snapshot timer.
void WritePeripheralParts(Peripheral& owner) {
    CallPool* pool = CallPool::FindOrCreate(owner);
    if (pool == nullptr) return;
    Call* active = pool->Allocate(500);
    owner.Calls().AddActiveCall(active);
    active->SetANI("5551212");
    active->GetWrapupDataTimer()->Start(30);
    active->GetServiceLevelTimer()->Start(20);
    Call* cleared = pool->Allocate(502);
    owner.Calls().AddActiveCall(cleared);
    owner.Calls().RemoveActiveCall(cleared);
    owner.Calls().AddPendingClearedCall(cleared, Call::KeyOf(cleared->GetDestinationConnection()), nullptr);
    Call* freed = pool->Allocate(501);
    pool->Free(freed);
    for (const char* number : {"4711", "4712"}) {
        auto* agent = new Agent(number, &owner);
        agent->Register();
        agent->SetSkillTargetID(number[3] == '1' ? 5000 : 5001);
        agent->SetExtensionNumber(number[3] == '1' ? "2001" : "2002", nullptr);
        agent->GetInstrument()->DefineLineType(0, 1);
        agent->AddSkillGroup(7001, 1, 12, true);
    }
    auto* address = new TerminalAddress(&owner, "term1", "phone", 1);
    address->Register();
    owner.AddTerminalAddress(address);
    auto made = std::make_unique<QTFCtrlBlock>(6, 6, "qtf6");
    QTFCtrlBlock* qtf = made.get();
    g_qtfBlocks->Add(std::move(made));
    qtf->SetPeripheralIDValue(owner.GetPeripheralID());
    qtf->SetQTFIdentifierAllocated(1);
    owner.SetQTFCtrlBlock(qtf);
    owner.TriggerQexSnapshot("snap1");
}

void WriteSeeds(const std::string& dir) {
    GlobalInformation* info = GetGlobalInformation();
    StartSide();
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    RegisterTimers();
    WriteSeed(dir, "fresh-model.trb");
    Cleanup();

    // A fresh model holding peripherals, whose timers run (the media login request timer of each): with
    // the timer service part of the state, and without it (the timers in the state, their service not).
    for (const bool withService : {true, false}) {
        StartSide();
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        if (withService) RegisterTimers();
        info->GetQVOCB()->AddPeripheral(1, "switch", 47);
        info->GetQVOCB()->AddPeripheral(2, "vru", 13);
        WriteSeed(dir, withService ? "fresh-model-peripherals.trb"
                                   : "fresh-model-peripherals-no-service-refused.trb");
        Cleanup();
    }

    // The model of another system: the receiving side ends.
    StartSide();
    info->CreateGlobalObject();
    info->GetGlobalObject()->SetVKTSystemID(5);
    info->CreateQVOCtrlBlock();
    WriteSeed(dir, "other-system.trb");
    Cleanup();

    StartSide();
    info->SetQTFHeartBeat(20);
    info->SetProfileTimeout(1);
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    block->SetopControllerQEXEnabled(1);
    info->GetGlobalObject()->SetLastGoodConfigSequenceNumber(12.0);
    block->SetQTFIdleTimeout(44);
    block->SetMaxNumTCDBuffered(3);
    block->SetCaptureCompressionCmd("gzip %s");
    block->SetTolvanePingTimeChecks(4);
    block->SetConfigured(1);
    block->AddPeripheral(1, "switch", 47);
    block->AddPeripheral(2, "vru", 13);
    block->AddPeripheral(7, "other", 47);
    block->AddTaskID(3, 1000, 1);
    block->AddTaskID(3, 2000, 2);
    RegisterTimers();
    block->GetTimer(4)->Start(30);
    block->GetTimer(3)->Start(20);
    WriteSeed(dir, "model-peripherals-tasks-timers.trb");
    Cleanup();

    // Every part a peripheral holds, with the timer service.
    StartSide();
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    RegisterTimers();
    block = info->GetQVOCB();
    auto* owner = dynamic_cast<Peripheral*>(block->AddPeripheral(1, "PR1", 47));
    block->AddPeripheral(2, "PR2", 13);
    if (owner != nullptr) WritePeripheralParts(*owner);
    WriteSeed(dir, "model-peripheral-parts.trb");
    Cleanup();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    RegisterPeripheralMaker(&MakeModelPeripheral);
    // As the program: a received call pool is deleted with its peripheral.
    InstallCallModel();
    // As the program: a state starts the model from its GlobalObject, then its control block.
    SetRequiredTransferClasses({&GlobalObject::StaticClassInfo(), &QVOCtrlBlock::StaticClassInfo()});
    if (const char* dir = std::getenv("MODEL_STATE_FUZZ_WRITE_SEEDS")) WriteSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietReporter reporter;
    StartSide();
    // Checking the seeds: each is received as written (its checksum kept, no idle timer of the side's own)
    // and must be taken, or end the process by design (the state of another system); the test leaves out
    // the seeds named "-refused", which a receiver refuses by design.
    const bool checkSeeds = std::getenv("MODEL_STATE_FUZZ_CHECK_SEEDS") != nullptr;
    if (!checkSeeds && size % 3 == 0) (new Timer())->Register();
    // The side's own objects: a refused state leaves exactly these.
    const std::set<const StdObjectBase*> before = RegisteredObjects();
    LnqResetExitForTest();
    LNQAddExitHandler(&fuzz_support::EndInputOnDesignedExit, nullptr, 0, 0);
    try {
        const bool agree = !checkSeeds && size % 2 == 0;
        uint32_t running = 0;
        std::vector<uint8_t> checksum;
        TransferBuilder receiver;
        receiver.SetReporter(&reporter);
        receiver.SetVersion(1);
        size_t position = 0;
        while (position < size && !receiver.IsComplete() && !receiver.HasFailed()) {
            uint32_t length = transfer::kRecordHeaderSize;
            if (size - position >= transfer::kRecordHeaderSize) {
                const uint64_t whole =
                    uint64_t{platform::LoadU32(data + position)} + transfer::kRecordHeaderSize;
                length = static_cast<uint32_t>(std::min<uint64_t>(whole, size - position));
            } else {
                length = static_cast<uint32_t>(size - position);
            }
            const uint8_t* record = data + position;
            if (length >= transfer::kRecordHeaderSize) {
                const uint16_t type = platform::LoadU16(record + 4);
                if (type == transfer::kStartRecord) {
                    running = transfer::RecordChecksum(record, length);
                } else if (type != transfer::kChecksumRecord) {
                    running += transfer::RecordChecksum(record, length);
                } else if (agree && length >= transfer::kChecksumRecordSize) {
                    checksum.assign(record, record + length);
                    platform::StoreU32(checksum.data() + transfer::kRecordHeaderSize, running);
                    record = checksum.data();
                }
            }
            receiver.PutRecord(record, length);
            position += length;
        }
        const int taken = receiver.EndReceive();
        if (checkSeeds && !taken) {
            std::fprintf(stderr,
                         "the current receiver refuses a seed (%s): write the seeds again "
                         "(MODEL_STATE_FUZZ_WRITE_SEEDS)\n",
                         reporter.last.c_str());
            std::abort();
        }
        if (!taken && GetGlobalInformation()->PeekQVOCtrlBlock() != nullptr) {
            std::fprintf(stderr, "a refused state left a control block\n");
            std::abort();
        }
        if (!taken && RegisteredObjects() != before) {
            std::fprintf(stderr, "a refused state left objects of its own or took the side's\n");
            std::abort();
        }
    } catch (const fuzz_support::ProcessEnded&) {
    }
    Cleanup();  // the side's idle timer too
    return 0;
}
