// Fuzz target for the pipe-mode start-up (get-in-sync over the input pipe): the messages before the model
// exists, as the input pipe delivers them, reach PipeStartup::InitXRBHandler until it completes. The input
// is a sequence of [pick, type, 16-bit length, body]: pick bit 0 clear makes a class-0 message (a clock tick
// when the type is 2; its body's first eight bytes, when there are eight, set the time the hooks report),
// set a class-6 message (type 1: a get-in-sync request, which may be this process's own when the body
// names it). The hooks keep their own clock, which every sleep moves on; no state pipe is listened on, so a
// request answered by waiting for the partner's state gives up when the connect wait has passed. The
// start-up completes at most once, and every get-in-sync request it sends must read back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controller/pipe_input/pipe_startup.h"
#include "platform/byte_order.h"
#include "transport/xrb/xrb_pipe.h"

namespace {

constexpr uint64_t kStart = 133000000000000000ull;
constexpr uint32_t kOwnProcess = 4242;
const char kOwnComputer[] = "NODE1";

class Hooks : public pipe_input::PipeStartupHooks {
  public:
    void InitComplete(int result, uint64_t, int32_t) override {
        if (result != 1 && result != 2) std::abort();
        ++completions;
    }
    void ProcessXRBMsgs(const XrbHeader& header, const uint8_t* body) override {
        if (header.messageType == 2 && header.bodyLength >= 8) time = platform::LoadU64(body);
    }
    uint64_t CurrentTime() override { return time; }
    int32_t ZoneDelta() override { return 0; }
    uint32_t TickCount() override { return tick; }
    void Sleep(uint32_t ms) override {
        tick += ms;
        time += uint64_t{ms} * 10000;
    }
    void SendRequest(const uint8_t* body, size_t length) override {
        pipe_input::GetInSyncRequest request;
        if (!pipe_input::DecodeRequest(body, length, &request) || request.computer != kOwnComputer ||
            request.processId != kOwnProcess)
            std::abort();
        sent.assign(body, body + length);
    }
    void Reseed() override {}
    std::unique_ptr<XRBPipe> ListenStatePipe(const std::string&, void*) override { return nullptr; }
    int ReceiveState(XRBPipeConnection*) override { return 0; }
    void Trace(const std::string&) override {}
    void Failure(const std::string&) override {}

    uint64_t time = kStart;
    uint32_t tick = 1000;
    int completions = 0;
    std::vector<uint8_t> sent;  // the last request this process sent
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Hooks hooks;
    pipe_input::PipeStartup startup(&hooks, kOwnComputer, kOwnProcess);
    pipe_input::PipeStartup::Timing timing;
    timing.listenerReadyMs = 0;
    startup.SetTiming(timing);
    size_t at = 0;
    while (size - at >= 4 && !startup.Initialised()) {
        const uint8_t pick = data[at];
        XrbHeader header;
        header.messageClass = (pick & 1) != 0 ? 6 : 0;
        header.messageType = data[at + 1];
        size_t length = platform::LoadU16(data + at + 2);
        at += 4;
        if (length > size - at) length = size - at;
        if (length > kXrbMaxBody) length = kXrbMaxBody;
        header.bodyLength = static_cast<uint16_t>(length);
        std::vector<uint8_t> body(data + at, data + at + length);
        // Pick bit 1 on a request: the body is this process's own last request, as it comes back.
        if (header.messageClass == 6 && (pick & 2) != 0 && !hooks.sent.empty()) body = hooks.sent;
        header.bodyLength = static_cast<uint16_t>(body.size());
        // Exactly the body's bytes (also when empty), so that a read past them is seen by the sanitizer.
        const std::unique_ptr<uint8_t[]> copy(new uint8_t[body.size()]);
        std::copy(body.begin(), body.end(), copy.get());
        startup.InitXRBHandler(header, copy.get());
        at += length;
    }
    if (hooks.completions > 1 || (hooks.completions == 1) != startup.Initialised()) std::abort();
    return 0;
}
