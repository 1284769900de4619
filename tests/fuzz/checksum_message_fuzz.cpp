// Fuzz target for the checksum comparison's message (class 6, type 2) as the synchronised input hands it to
// the current test: a model (the GlobalObject, the controller's control block with two peripherals) runs a
// test of a duplex, synchronised side, and the messages reach it. The first input byte: bit 0 missing data
// in progress (this side's checksum is not available), bit 1 no test runs, bits 2-3 the test number; the rest
// is a sequence of messages [8-bit length, body] (at most 8). In a body of at least 12 bytes a checksum of 0
// stands for this side's checksum and a test number of 0 for the current test's, so that answers can agree.
// Every decoded computer name is at most 32 characters; a failed comparison writes its dump into the run's
// scratch directory. The clock moves 16 s after every input, so a test's time-out runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "controller/autocheck/auto_checksum.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/peripheral_model.h"
#include "platform/byte_order.h"
#include "scratch_dir.h"

namespace {

constexpr uint64_t kStart = 133000000000000000ull;
constexpr uint64_t kSixteenSeconds = 160000000ull;

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

// One side of a duplex pair, synchronised with its partner.
struct SideEnvironment : autocheck::Environment {
    bool IsDuplex() override { return true; }
    bool IsSynchronized() override { return true; }
    bool MissingDataInProgress() override { return missingData; }
    uint32_t ProcessId() override { return 10; }
    std::string ComputerName() override { return "NODEA"; }
    uint32_t NextTestNumber() override { return testNumber; }
    void NewRandomSample() override {}
    void Send(const autocheck::ChecksumMessage&) override {}
    void Reply(uint32_t, uint32_t, const std::string& text) override {
        volatile size_t n = text.size();
        (void)n;
    }
    std::string DumpDirectory() override { return fuzz_support::ScratchDir("qvo-checksum-fuzz"); }
    bool missingData = false;
    uint32_t testNumber = 1;
};

struct Model {
    Model() {
        LNQSetOutputs(&outputs);
        GlobalInformation* info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 64, now, now);
        RegisterPeripheralMaker(&MakeModelPeripheral);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        QVOCtrlBlock* block = info->GetQVOCB();
        block->AddPeripheral(1, "switch", 47);
        block->AddPeripheral(2, "vru", 13);
    }
    SilentOutputs outputs;
    SideEnvironment environment;
    uint64_t now = kStart;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model* model = new Model;
    if (size < 1) return 0;
    const uint8_t setup = data[0];
    model->environment.missingData = (setup & 1) != 0;
    model->environment.testNumber = 1 + ((setup >> 2) & 3);
    if ((setup & 2) == 0) autocheck::StartAutoChecksum(1, 2, model->environment);
    size_t at = 1;
    for (int count = 0; count < 8 && at < size; ++count) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        // A copy of exactly the body's bytes, so that reading past it is seen by the sanitizer.
        const std::unique_ptr<uint8_t[]> body(new uint8_t[length + 1]);
        std::copy(data + at + 1, data + at + 1 + length, body.get());
        at += 1 + length;
        autocheck::ChecksumMessage decoded;
        const bool read = autocheck::DecodeMessage(body.get(), length, &decoded);
        if (read != (length >= autocheck::kMessageSize) || decoded.computer.size() > 32) __builtin_trap();
        if (AutoChecksum* test = autocheck::CurrentTest(); test != nullptr && length >= 12) {
            if (platform::LoadU32(body.get()) == 0) platform::StoreU32(body.get(), test->GetMyChecksum());
            if (platform::LoadU32(body.get() + 4) == 0)
                platform::StoreU32(body.get() + 4, test->GetTestNumber());
        }
        const bool taken = autocheck::ReceiveMessageAutoCheck(body.get(), length);
        if (taken && !read) __builtin_trap();
    }
    autocheck::CancelCurrentTest();
    // The time-out of a test ends it and deletes its timer.
    model->now += kSixteenSeconds;
    ProcessTimerTick(model->now, model->now);
    return 0;
}
