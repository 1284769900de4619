// registry-sync-client: a QVO-side process for the end-to-end registry synchronisation tests. It registers
// with the XRB node named in its runtime directory's registry, subscribes to the DWORD values Sub\Count and
// Sub\Marker of the branch SOFTWARE\Test\Sync through a RegistrySync connected to its own synchronised
// input (class 6 type 7, destination 1) and applies every class 6 type 7 message it receives. Lines for the
// test (standard output): "@ registered <status> <handle>", "@ in-service", "@ changed <subkey> <name>
// <value>" for every callback. The end of standard input ends the process.
//
// Options: --runtime-dir DIR --name CLIENT --base REGISTRYBASE [--side A|B]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "foundation/lnq/lnq.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/thread.h"
#include "test_client_support.h"
#include "transport/registry_sync.h"
#include "transport/xrb/xrb_client.h"

namespace {

using test_client::RemoveQuotaTable;
using test_client::Say;

class TestSync : public RegistrySync {
  public:
    std::string GetSubKeyName() override { return "SOFTWARE\\Test\\Sync"; }
    std::string GetPipePrefixName() override { return "test"; }
};

TestSync* g_sync = nullptr;

void Changed(const char* subkey, const char* name, uint32_t value, uintptr_t) {
    Say("changed %s %s %u", subkey, name, value);
}

void Handler(const uint8_t* rawHeader, uint8_t* body) {
    const XrbHeader header = DecodeXrbHeader(rawHeader);
    if (header.messageClass == 0 && header.messageType == 0) Say("in-service");
    if (header.messageClass == 6 && header.messageType == 7 && g_sync != nullptr) {
        g_sync->ProcessMessage(body, header.bodyLength);
    }
}

// Ends the process at the end of standard input.
void WatchInput() {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    RemoveQuotaTable();
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string name, base;
    int sideA = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--runtime-dir") {
            platform::SetRuntimeDir(value());
        } else if (arg == "--name") {
            name = value();
        } else if (arg == "--base") {
            base = value();
        } else if (arg == "--side") {
            sideA = value() == "A";
        } else {
            std::fprintf(stderr, "registry-sync-client: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    LNQSetDisplayToScreen(0);
    LNQAddExitHandler(RemoveQuotaTable, nullptr, 0, 0);
    test_client::UseQuickTiming(300);

    test_client::RegisterAndSay(name, base, sideA, Handler);

    // The receive loop runs on this thread, so the subscriptions and callbacks live here too.
    g_sync = new TestSync();
    if (g_sync->ConnectXRB(6, 7, 1, 1) == 0) Say("connect failed");
    g_sync->GetDWORD("Sub", "Count", &Changed, 0);
    g_sync->GetDWORD("Sub", "Marker", &Changed, 0);

    std::thread input;
    if (!platform::LaunchThread(&input, WatchInput)) return 3;
    input.detach();
    XRBStartClient();
    return 0;
}
