// Fuzz target: a received state. The input is a sequence of state-transfer records back to back (the
// state-file form); it is fed record by record to a receiving TransferBuilder as a partner's state would
// be, and the same bytes are loaded and rebuilt as a state file. Nothing may crash, hang or leak; whatever
// a receive accepts is destroyed again before the next input.
//
// The receiving side runs a timer service of its own with a pending and an idle timer, as a standby side
// does: a received service takes over from it in TransferComplete, and a refusal at any step must hand it
// back intact (the next input starts from a fresh one).
//
// With TRANSFER_FUZZ_WRITE_SEEDS=<dir> the program first writes its seeds there: states of the state-transfer
// unit tests' model (nodes of every member kind, a singleton service, a timer service with a pending timer,
// and an owner of arrays whose destructor destroys their elements, as the controller's control block does,
// together with a timer service).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "destroy_registered.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/transfer_builder.h"
// The unit tests' model: the seeds are states of it, so mutations reach every member kind.
#ifdef QVO_FUZZ_CORPUS_PROGRAM
#include "foundation/transfer/transfer_builder_test_model.h"  // the corpus program links the unit tests' model
#else
#include "foundation/transfer/transfer_builder_test_model_test_support.cpp"
#endif

namespace {

class QuietReporter : public TransferReporter {
  public:
    void Refused(const char*) override {}
};

std::string g_stateFile;

// Destroys what an accepted state left, one object at a time (a destructor may destroy others it owns).
void Cleanup() {
    DeleteTimers();
    fuzz_support::DestroyRegisteredOneByOne();
    DestroyRegisteredObjects();  // resets the test model's statics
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

void WriteSeeds(const std::string& dir) {
    BuildTransferTestModel(3);
    WriteSeed(dir, "model-3-nodes.trb");
    Cleanup();
    BuildTransferTestModel(5);
    TransferTestService::Install(4);
    WriteSeed(dir, "model-5-nodes-service.trb");
    Cleanup();
    InitTimers(0, 4, 0x01DA000000000000ull, 0x01DA000000000000ull);
    RegisterTimers();
    auto* timer = new Timer();
    timer->Register();
    timer->SetSeconds(5);
    WriteSeed(dir, "timer-service.trb");
    Cleanup();
    WriteSeed(dir, "empty-model.trb");
    // An owner of arrays beside a timer service with two pending timers.
    InitTimers(0, 4, 0x01DA000000000000ull, 0x01DA000000000000ull);
    RegisterTimers();
    auto* owner = new TransferTestOwner();
    owner->Register();
    for (int i = 0; i < 3; ++i) {
        auto* node = new TransferTestNode();
        node->Register();
        node->m_Value = i;
        owner->m_Owned.Add(node);
        owner->m_Numbers.Add(i * 3);
    }
    for (uint32_t seconds : {5u, 3600u}) {
        auto* pending = new Timer();
        pending->Register();
        pending->SetSeconds(seconds);
    }
    WriteSeed(dir, "owner-and-timer-service.trb");
    Cleanup();
}

// The receiving side's own timer service: a pending timer and an idle registered one.
void StartOwnTimers() {
    InitTimers(0, 4, 0x01DA000000000000ull, 0x01DA000000000000ull);
    RegisterTimers();
    auto* pending = new Timer();
    pending->Register();
    pending->SetSeconds(7);
    auto* idle = new Timer();
    idle->Register();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    if (const char* dir = std::getenv("TRANSFER_FUZZ_WRITE_SEEDS")) WriteSeeds(dir);
    char name[] = "/tmp/transfer-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    g_stateFile = name;
    std::atexit([] { ::unlink(g_stateFile.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietReporter reporter;
    StartOwnTimers();
    {
        // Inputs of even size have their checksum record made to agree with the records before it, so
        // that damaged states get past the record checksum to the rebuild, TransferComplete and the
        // judgement of the rebuilt model.
        const bool agree = size % 2 == 0;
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
        receiver.EndReceive();
    }
    Cleanup();

    std::FILE* file = std::fopen(g_stateFile.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    {
        TransferBuilder loader;
        loader.SetReporter(&reporter);
        if (loader.LoadFile(g_stateFile.c_str())) loader.BuildObjects(1);
    }
    Cleanup();
    return 0;
}
