// Fuzz target: the node-manager pipe as the node manager's (or a forger's) messages reach the responder.
// The input is a sequence of messages, each [length byte, that many bytes], written one message at a time
// on a connection to a live responder (its own thread, its own pipe in a runtime directory of the target's
// own); after each the target waits for the answer or for the responder to end the process. Then it closes
// its end. The responder must answer each whole request, end the process (recorded here) on a short
// message, a lost connection or after the shutdown dialog, and never hang. The handler is the process's own
// (ping, maintenance mode, unknown requests), but for the shutdown, whose stop of the process's services
// is answered here without running them.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "controller/process/node_manager.h"
#include "foundation/lnq/lnq.h"
#include "platform/machine/runtime_dir.h"
#include "scratch_dir.h"

namespace {

std::string g_dir;
std::atomic<int> g_exits{0};

int32_t Handler(int32_t request) {
    if (request == kTvxShutdown) return kTvxShutdownReplyOK;
    return TolvaneHandler(request);
}

bool WaitForExit() {
    for (int i = 0; i < 2000 && g_exits.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    return g_exits.load() != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    g_dir = fuzz_support::ScratchDir("nm-pipe-fuzz");
    platform::SetRuntimeDir(g_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_exits.store(0);
    NodeManagerResponder responder;
    responder.SetPipeNameForTest("fuzz");
    responder.SetExitFunction([](uint32_t) { g_exits.fetch_add(1); });
    if (!responder.Start(&Handler, "HZX\\kq1", "qvo", "CLEAN")) std::abort();
    const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, responder.GetPipePath().c_str(), sizeof(address.sun_path) - 1);
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        std::abort();
    size_t at = 0;
    while (at < size && g_exits.load() == 0) {
        const size_t announced = data[at++];
        const size_t length = announced < size - at ? announced : size - at;
        if (::send(client, data + at, length, MSG_NOSIGNAL) < 0) break;
        at += length;
        // An answer or the end of the process, within a bound: a responder that does neither hangs.
        bool answered = false;
        for (int i = 0; i < 200 && !answered && g_exits.load() == 0; ++i) {
            pollfd entry = {client, POLLIN, 0};
            if (::poll(&entry, 1, 10) == 1) {
                uint8_t answer[16];
                if (::recv(client, answer, sizeof answer, 0) != 4) std::abort();
                answered = true;
            }
        }
        if (!answered && g_exits.load() == 0) {
            std::fprintf(stderr, "the responder neither answered nor ended the process\n");
            std::abort();
        }
    }
    ::close(client);
    if (!WaitForExit()) {
        std::fprintf(stderr, "the responder did not end the process after its connection was closed\n");
        std::abort();
    }
    responder.Stop();
    if (g_exits.load() != 1) std::abort();
    return 0;
}
