// xrb-test-client: a QVO-side XRB client for the end-to-end tests. It registers with the XRB node named in
// its runtime directory's registry, runs the receive loop on its main thread and obeys control lines on
// standard input from a control thread. Lines for the test begin with "@ ".
//
// Options: --runtime-dir DIR --name CLIENT --base REGISTRYBASE [--side A|B] [--retry-ms N] [--reconnect-ms N]
//          [--stop-ack-ms N] [--state-ack-ms N] [--notify] [--model N] [--display]
// Control lines:
//   input|checkpoint <class> <type> <length> [priority]   XRBSendInput(Priority)/XRBSendCheckpoint(Priority)
//   output <destination> <class> <type> <length>           XRBSendOutput
//   next take|resend <destination> [length]|stop <type>     what the handler does with the next message
//                                                          (resend: its own buffer, at its length or length)
//   count <class> <n>                                      counts that class silently, "@ counted n" at n
//   clear                                                  destroys every registered model object
//   capture <file>   end-capture   stats <class>
//   stats-read <class> <type>                              "@ stats-armed"; the next handler call reads the
//                                                          record on the loop thread: "@ stats ..."
//   release                                                frees the buffer the handler took
//   stop <type>   buffers   vtime   send-state   receive-state   exit
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/xrb_client_stop.h"
#include "foundation/object/std_object.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "platform/host.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/machine/temporary_file.h"
#include "platform/thread.h"
#include "test_client_support.h"
#include "transport/common/buffer_pool.h"
#include "transport/common/message_queue.h"
#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_state_channel.h"
#include "xrb_test_model.h"

namespace {

using test_client::RegisteredObjects;
using test_client::RemoveQuotaTable;
using test_client::Say;

enum class Next { kNone, kTake, kResend, kStop };
std::atomic<Next> g_next{Next::kNone};
std::atomic<int> g_nextArgument{0};
std::atomic<int> g_nextLength{-1};
std::atomic<PoolBuffer*> g_taken{nullptr};
// The thread that runs XRBStartClient, and whether every handler call so far ran on it.
std::atomic<uint32_t> g_loopThread{0};
std::atomic<bool> g_handlersOnLoopThread{true};
// Messages of g_countClass are counted without a line; "@ counted N" once g_countTarget have come.
std::atomic<int> g_countClass{-1};
std::atomic<int> g_countTarget{0};
std::atomic<int> g_counted{0};
// A statistics read for the next handler call: class << 8 | type, or -1.
std::atomic<int> g_statsRead{-1};

// Statistics records change on the loop thread only; they are read there too.
void SayStatistics(int messageClass, int type) {
    const XRBClassStatistics* table = XRBGetClassStatistics(static_cast<uint8_t>(messageClass));
    const XRBStatistics* record = table != nullptr ? table->types[type & 0xFF] : nullptr;
    Say("stats %u %u %d", record ? record->count : 0u, record ? record->totalSize : 0u,
        table ? table->highestType : -2);
}

void Handler(const uint8_t* rawHeader, uint8_t* body) {
    const XrbHeader header = DecodeXrbHeader(rawHeader);
    if (platform::CurrentThreadId() != g_loopThread.load()) g_handlersOnLoopThread.store(false);
    if (const int statsRead = g_statsRead.exchange(-1); statsRead >= 0)
        SayStatistics(statsRead >> 8, statsRead & 0xFF);
    if (header.messageClass == g_countClass.load()) {
        if (g_counted.fetch_add(1) + 1 == g_countTarget.load()) Say("counted %d", g_countTarget.load());
        return;
    }
    // The action is taken before the line goes out: once a test sees the line, this message is done with it.
    const Next next = g_next.exchange(Next::kNone);
    uint32_t tag = header.bodyLength >= 4 ? platform::LoadU32(body) : 0;
    Say("msg %d %d %d %d %d %d %d %d %u", header.messageClass, header.messageType, header.vtime,
        header.sequence, header.flags, header.source, header.destination, header.bodyLength, tag);
    switch (next) {
        case Next::kTake:
            g_taken.store(XRBTakeCurrentMessage());
            Say("took %d", g_taken.load() != nullptr);
            break;
        case Next::kResend: {
            const int length = g_nextLength.exchange(-1);
            Say("resent %d", XRBSendOutput(static_cast<uint8_t>(g_nextArgument.load()), header.messageClass,
                                           header.messageType, body,
                                           length >= 0 ? static_cast<uint32_t>(length) : header.bodyLength));
        } break;
        case Next::kStop:
            Say("stopped %d", XRBStopClient(g_nextArgument.load()));
            break;
        case Next::kNone:
            break;
    }
}

uint8_t* FilledBuffer(uint32_t length, uint32_t tag) {
    uint8_t* body = XRBAllocBuffer(length);
    if (body == nullptr) return nullptr;
    for (uint32_t i = 0; i < length; ++i) body[i] = static_cast<uint8_t>(i);
    if (length >= 4) platform::StoreU32(body, tag);
    return body;
}

[[noreturn]] void Exit() {
    RemoveQuotaTable();
    platform::RemoveTemporaryFiles();  // a state still being sent goes with the process
    std::fflush(stdout);
    std::_Exit(0);
}

void Control() {
    std::string line;
    uint32_t tag = 0;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "input" || verb == "checkpoint") {
            int messageClass = 0, type = 0;
            uint32_t length = 0;
            int priority = -1;
            in >> messageClass >> type >> length >> priority;
            uint8_t* body = FilledBuffer(length, ++tag);
            const auto c = static_cast<uint8_t>(messageClass);
            const auto t = static_cast<uint8_t>(type);
            int result;
            if (verb == "input")
                result = priority < 0
                             ? XRBSendInput(c, t, 0, body, length)
                             : XRBSendInputPriority(c, t, body, length, static_cast<uint32_t>(priority));
            else
                result = priority < 0
                             ? XRBSendCheckpoint(c, t, 0, body, length)
                             : XRBSendCheckpointPriority(c, t, body, length, static_cast<uint32_t>(priority));
            Say("sent %d 0x%08X %u", result, result ? 0u : platform::ThreadLastError(), tag);
        } else if (verb == "output") {
            int destination = 0, messageClass = 0, type = 0;
            uint32_t length = 0;
            in >> destination >> messageClass >> type >> length;
            uint8_t* body = FilledBuffer(length, ++tag);
            const int result =
                XRBSendOutput(static_cast<uint8_t>(destination), static_cast<uint8_t>(messageClass),
                              static_cast<uint8_t>(type), body, length);
            Say("sent %d 0x%08X %u", result, result ? 0u : platform::ThreadLastError(), tag);
        } else if (verb == "next") {
            std::string what;
            int argument = 0;
            in >> what >> argument;
            int length = -1;
            if (what == "resend" && !(in >> length)) length = -1;
            g_nextArgument.store(argument);
            g_nextLength.store(length);
            g_next.store(what == "take" ? Next::kTake : what == "resend" ? Next::kResend : Next::kStop);
            Say("ok");
        } else if (verb == "count") {
            int messageClass = -1, target = 0;
            in >> messageClass >> target;
            g_counted.store(0);
            g_countTarget.store(target);
            g_countClass.store(messageClass);
            Say("ok");
        } else if (verb == "capture") {
            std::string file;
            in >> file;
            const int result = XRBBeginMessageCapture(file.c_str());
            Say("capture %d 0x%08X", result, result ? 0u : platform::ThreadLastError());
        } else if (verb == "end-capture") {
            const int result = XRBEndMessageCapture();
            Say("capture-end %d 0x%08X", result, result ? 0u : platform::ThreadLastError());
        } else if (verb == "stats") {
            int messageClass = 0;
            in >> messageClass;
            XRBEnableClassStatistics(static_cast<uint8_t>(messageClass));
            Say("ok");
        } else if (verb == "stats-read") {
            int messageClass = 0, type = 0;
            in >> messageClass >> type;
            g_statsRead.store((messageClass & 0xFF) << 8 | (type & 0xFF));
            Say("stats-armed");
        } else if (verb == "clear") {
            DestroyRegisteredObjects();
            Say("ok");
        } else if (verb == "release") {
            XRBFreeRawBuffer(g_taken.exchange(nullptr));
            Say("ok");
        } else if (verb == "stop") {
            int type = 0;
            in >> type;
            Say("stopped %d", XRBStopClient(type));
        } else if (verb == "buffers") {
            Say("buffers %lld", static_cast<long long>(XrbOutstandingBuffers()));
        } else if (verb == "handler-thread") {
            Say("handler-thread %s", g_handlersOnLoopThread.load() ? "loop" : "other");
        } else if (verb == "vtime") {
            // The LNQ library's view of the client (installed at registration) tells the same.
            Say("vtime %d %d", XRBGetPeerState(), GetXrbClientForLnq().GetPeerState());
        } else if (verb == "send-state") {
            TransferBuilder check;
            const uint32_t checksum = check.ComputeChecksum(1);
            TransferBuilder builder;
            builder.BuildState(1);
            const int result = XRBSendSynchronousState(&builder);
            Say("state-sent %d 0x%08X %u %d", result, result ? 0u : platform::ThreadLastError(), checksum,
                RegisteredObjects());
        } else if (verb == "receive-state") {
            TransferBuilder builder;
            builder.SetVersion(1);
            const int result = XRBReceiveSynchronousState(&builder);
            const uint32_t error = result ? 0u : platform::ThreadLastError();
            TransferBuilder check;
            Say("state-received %d 0x%08X %u %d", result, error, check.ComputeChecksum(1),
                RegisteredObjects());
        } else if (verb == "exit") {
            Exit();
        } else if (!verb.empty()) {
            Say("error unknown %s", verb.c_str());
        }
    }
    Exit();
}

}  // namespace

int main(int argc, char** argv) {
    std::string name, base;
    int sideA = 1;
    int model = 0;
    bool notify = false;
    bool display = false;  // LNQ traces and events on standard output too
    XrbClientTiming timing;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--runtime-dir")
            platform::SetRuntimeDir(value());
        else if (arg == "--name")
            name = value();
        else if (arg == "--base")
            base = value();
        else if (arg == "--side")
            sideA = value() == "A";
        else if (arg == "--retry-ms")
            timing.registerRetryMs = static_cast<uint32_t>(std::stoul(value()));
        else if (arg == "--reconnect-ms")
            timing.reconnectMs = static_cast<uint32_t>(std::stoul(value()));
        else if (arg == "--stop-ack-ms")
            timing.stopAckMs = static_cast<uint32_t>(std::stoul(value()));
        else if (arg == "--state-ack-ms")
            timing.stateAckMs = static_cast<uint32_t>(std::stoul(value()));
        else if (arg == "--display")
            display = true;
        else if (arg == "--notify")
            notify = true;
        else if (arg == "--model")
            model = std::stoi(value());
        else {
            std::fprintf(stderr, "xrb-test-client: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    LNQSetDisplayToScreen(display ? 1 : 0);
    LNQAddExitHandler(RemoveQuotaTable, nullptr, 0, 0);
    XrbSetClientTiming(timing);
    if (model > 0) BuildXrbTestModel(model);

    // A send before registration leaves the buffer alone and fails.
    uint8_t unregistered[kXrbMessageHeaderRoom + 8] = {};
    const int early = XRBSendInput(6, 1, 0, unregistered + kXrbMessageHeaderRoom, 8);
    Say("unregistered %d 0x%08X", early, platform::ThreadLastError());

    test_client::RegisterAndSay(name, base, sideA, Handler);
    if (notify) XRBSetConnectionNotify(1);

    g_loopThread.store(platform::CurrentThreadId());
    std::thread control;
    if (!platform::LaunchThread(&control, Control)) return 3;
    control.detach();
    XRBStartClient();
    return 0;
}
