// Fuzz target: a state stream as it reaches the receiving side on the XRB state connection. The input is a
// stream of raw packets, each with its own 4-byte packet header (16-bit body length, class, subtype), handed
// over by a stand-in for the FWZ receive as FWZ does (a buffer too small gets the header and "buffer too
// small", the end of the stream is a lost connection). The client reads frames until the end packet,
// reassembles the records (32-bit length words, possibly split across frames, compressed records among
// them) and puts each into a receiving TransferBuilder, which rebuilds the state-transfer unit tests' model
// and ends the receive. Whatever a receive accepts is destroyed again before the next input.
//
// With STATE_CHANNEL_FUZZ_WRITE_SEEDS=<dir> the program first writes its seeds there: states of that model
// sent as the sending side sends them (records compressed, cut into frames, then the end packet).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "destroy_registered.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "transport/fwz/fwz.h"
#include "transport/xrb/xrb_client_private.h"
#include "transport/xrb/xrb_message.h"
// The unit tests' model: the seeds are states of it.
#ifdef QVO_FUZZ_CORPUS_PROGRAM
#include "foundation/transfer/transfer_builder_test_model.h"  // the corpus program links the unit tests' model
#else
#include "foundation/transfer/transfer_builder_test_model_test_support.cpp"
#endif

namespace {

const uint8_t* g_at = nullptr;
const uint8_t* g_end = nullptr;

class QuietReporter : public TransferReporter {
  public:
    void Refused(const char*) override {}
};

uint32_t FuzzReceive(uint32_t, void* buffer, uint32_t size) {
    if (g_end - g_at < static_cast<std::ptrdiff_t>(kXrbPacketHeaderSize)) return FWZ_E_DISCONNECTED;
    const size_t whole = kXrbPacketHeaderSize + platform::LoadU16(g_at);
    auto* out = static_cast<uint8_t*>(buffer);
    if (whole > size) {
        std::memcpy(out, g_at, kXrbPacketHeaderSize);
        return FWZ_E_BUFFER_TOO_SMALL;
    }
    if (whole > static_cast<size_t>(g_end - g_at)) return FWZ_E_DISCONNECTED;
    std::memcpy(out, g_at, whole);
    g_at += whole;
    return 0;
}

// Destroys what an accepted state left, one object at a time (a destructor may destroy others it owns).
void Cleanup() {
    DeleteTimers();
    fuzz_support::DestroyRegisteredOneByOne();
    DestroyRegisteredObjects();
}

void AppendPacket(std::vector<uint8_t>* out, uint8_t subtype, const uint8_t* body, uint32_t length) {
    uint8_t header[kXrbPacketHeaderSize];
    EncodeXrbPacketHeader(static_cast<uint16_t>(length), subtype, header);
    out->insert(out->end(), header, header + sizeof header);
    out->insert(out->end(), body, body + length);
}

// The state of the registered objects as the sending side puts it on the state connection.
void WriteSeed(const std::string& dir, const char* name) {
    TransferBuilder sender;
    if (!sender.BuildState(1) || !sender.EnableCompression()) return;
    std::vector<uint8_t> stream;
    XrbFrameWriter writer([&stream](const uint8_t* frame, uint32_t length) {
        AppendPacket(&stream, kXrbStateData, frame, length);
        return true;
    });
    const uint8_t* record = nullptr;
    uint32_t length = 0;
    if (!sender.GetFirstRecord(&record, &length)) return;
    while (record != nullptr) {
        writer.PutRecord(record, length);
        if (!sender.GetNextRecord(&record, &length)) return;
    }
    writer.Flush();
    AppendPacket(&stream, kXrbStateEnd, nullptr, 0);
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(stream.data(), 1, stream.size(), file);
    std::fclose(file);
}

void WriteSeeds(const std::string& dir) {
    BuildTransferTestModel(3);
    WriteSeed(dir, "model-3-nodes");
    Cleanup();
    BuildTransferTestModel(400);
    TransferTestService::Install(4);
    WriteSeed(dir, "model-400-nodes-service");
    Cleanup();
    InitTimers(0, 4, 0x01DA000000000000ull, 0x01DA000000000000ull);
    RegisterTimers();
    auto* timer = new Timer();
    timer->Register();
    timer->SetSeconds(5);
    WriteSeed(dir, "timer-service");
    Cleanup();
    WriteSeed(dir, "empty-model");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    XrbSetReceiveFunction(&FuzzReceive);
    if (const char* dir = std::getenv("STATE_CHANNEL_FUZZ_WRITE_SEEDS")) WriteSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_at = data;
    g_end = data + size;
    {
        XrbClientBlock block;
        block.clientName = "fuzz";
        block.handle = 20;
        block.pool = std::make_unique<BufferPool>(BufferPool::kUnlimitedPages);
        QuietReporter reporter;
        TransferBuilder receiver;
        receiver.SetReporter(&reporter);
        receiver.SetVersion(1);
        XrbReceiveStateFrames(&block, 8, &receiver);
    }
    Cleanup();
    return 0;
}
