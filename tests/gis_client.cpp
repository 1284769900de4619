// gis-client: a duplex side for the get-in-sync end-to-end tests. It registers with the XRB node named in
// its runtime directory's registry, runs the get-in-sync handshake in its receive loop and reports on
// standard output (lines beginning "@ "):
//   "@ registered <status> <handle>", "@ init <result> <checksum> <objects>" (1 fresh: it then builds a model
//   of --model objects; 2 received), "@ state-built".
// Options: --runtime-dir DIR --name CLIENT --base REGISTRYBASE --side A|B --gis-client N [--model N]
//          [--simplex]
// The end of its standard input ends it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "foundation/lnq/lnq.h"
#include "foundation/object/std_object.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temporary_file.h"
#include "platform/thread.h"
#include "test_client_support.h"
#include "transport/get_in_sync.h"
#include "transport/xrb/xrb_client.h"
#include "xrb_test_model.h"

namespace {

using test_client::RegisteredObjects;
using test_client::Say;

int g_model = 0;

void Quiet(const uint8_t*, uint8_t*) {}

void InitComplete(int result, uint64_t, int32_t) {
    if (result == gis::kFreshModel && g_model > 0) BuildXrbTestModel(g_model);
    XRBSetMessageHandler(0, &Quiet);
    XRBSetDefaultMessageHandler(&Quiet);
    TransferBuilder check;
    Say("init %d %u %d", result, check.ComputeChecksum(1), RegisteredObjects());
}

void StateBuilt() {
    Say("state-built");
}

// Ends the process at the end of standard input.
void WatchInput() {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    test_client::RemoveQuotaTable();
    // A state still being sent from its temporary file when the input ends goes with the process.
    platform::RemoveTemporaryFiles();
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string name, base;
    int sideA = 1, gisClient = 0, duplexed = 1;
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
        else if (arg == "--gis-client")
            gisClient = std::stoi(value());
        else if (arg == "--model")
            g_model = std::stoi(value());
        else if (arg == "--simplex")
            duplexed = 0;
        else {
            std::fprintf(stderr, "gis-client: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    LNQSetDisplayToScreen(0);
    test_client::UseQuickTiming();
    test_client::RegisterAndSay(name, base, sideA, GetInSyncMessageHandler);
    if (!KWVGetInSynchSetup(sideA, duplexed, static_cast<uint8_t>(gisClient), 1, &InitComplete, nullptr,
                            &StateBuilt, nullptr, 0, nullptr))
        return 3;
    std::thread input;
    if (!platform::LaunchThread(&input, WatchInput)) return 3;
    input.detach();
    XRBStartClient();
    return 0;
}
