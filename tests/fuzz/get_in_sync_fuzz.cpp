// Fuzz target: the get-in-sync handshake and the class-6 state request, as a partner's (or a forger's)
// messages reach them. The first input byte sets the side (bit 0: A), duplexing (bit 1) and the input kind
// of the state request (bit 2: XRB); the rest is a sequence of messages, each [kind, type, flags, 16-bit
// length, body]: kind 0 a service message (clock tick, in/out of service), 1 a class-11 handshake message
// (GIS, GISR, GISU), otherwise a class-6 GetInSync state request from client `kind`. The port records what
// the handshake asks for; state transfers fail at once and run on the calling thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/lnq/lnq.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "transport/get_in_sync.h"
#include "transport/state_sender.h"
#include "transport/xrb/xrb_message.h"

namespace {

class FuzzPort : public GetInSyncPort {
  public:
    int SendCheckpoint(uint8_t, const uint8_t*, uint32_t) override { return 1; }
    int Forward(uint8_t, uint8_t, uint8_t, const uint8_t*, uint32_t) override { return 1; }
    uint32_t TickCount() override { return ++tick; }
    int32_t CurrentVtime() override { return 1; }
    bool LastClockTick(uint64_t* time, int32_t* delta) override {
        *time = 0x01DA000000000000ull + tick;
        *delta = 0;
        return true;
    }
    bool TryLockSerialization() override { return (tick & 1) == 0; }
    void UnlockSerialization() override {}
    int ReceiveState(TransferBuilder*) override { return 0; }
    int SendState(TransferBuilder*) override { return 0; }
    void AbandonStateSend() override {}
    void InitComplete(int, uint64_t, int32_t) override {}
    void Fatal(const char*) override { ++fatal; }
    void Exit(uint32_t) override { ++exits; }
    void Event(uint32_t, int32_t, int32_t) override {}
    void SystemErrorEvent(uint32_t, uint32_t) override {}
    bool StartWorker(void (*fn)(void*), void* arg) override {
        fn(arg);
        return true;
    }
    uint32_t tick = 0;
    int fatal = 0, exits = 0;
};

class FuzzHooks : public StateSenderHooks {
  public:
    bool InputIsXrb() override { return viaXrb; }
    void Reseed() override {}
    int DeliverState(TransferBuilder*) override { return 0; }
    int DeliverPipe(TransferBuilder*, const std::string&) override { return 0; }
    bool StartSendThread(void (*fn)(void*), void* arg) override {
        fn(arg);
        return true;
    }
    bool viaXrb = true;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzPort port;
    GetInSync handshake(&port);
    GetInSyncSettings settings;
    settings.sideA = data[0] & 1;
    settings.duplexed = (data[0] >> 1) & 1;
    settings.client = 9;
    settings.serialization = 1;
    if (!handshake.Setup(settings)) return 0;
    FuzzHooks hooks;
    hooks.viaXrb = (data[0] & 4) != 0;
    StateSender sender(&hooks, 9, settings.sideA != 0, 20);
    size_t at = 1;
    while (size - at >= 5) {
        const uint8_t kind = data[at], type = data[at + 1], flags = data[at + 2];
        const size_t announced = platform::LoadU16(data + at + 3);
        at += 5;
        const size_t length = announced < size - at ? announced : size - at;
        // The body in a block of its own length, so a read past it is seen.
        std::string body(reinterpret_cast<const char*>(data + at), length);
        const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
        at += length;
        if (kind == 0) {
            handshake.Handle(flags, static_cast<int32_t>(at), kXrbClassService, type, bytes,
                             static_cast<uint32_t>(length));
        } else if (kind == 1) {
            handshake.Handle(flags, static_cast<int32_t>(at), gis::kClass, type, bytes,
                             static_cast<uint32_t>(length));
        } else {
            sender.HandleGetInSync(kind, flags, bytes, static_cast<uint32_t>(length));
        }
    }
    return 0;
}
