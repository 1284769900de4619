// Fuzz target for the reader of the router's calls-in-queue message: the input is the message. Every
// entry the reader applies must lie inside the message; a refused message applies nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "model/peripheral/routing/router_notifications.h"

namespace {

// Traces are formatted but go nowhere.
struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

// Every skill group is configured; counts the entries applied.
struct CountingTargets : RouterQueueTargets {
    size_t applied = 0;
    bool Find(int32_t skillTargetID, int32_t& previous) override {
        previous = skillTargetID & 1;
        return (skillTargetID & 2) == 0;
    }
    void Store(int32_t, int32_t, int64_t) override { ++applied; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static SilentOutputs outputs;
    LNQSetOutputs(&outputs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // the exact bytes, so that a read past the end is seen
    std::vector<uint8_t> message(data, data + size);
    CountingTargets targets;
    const CallsInQueueResult result =
        ProcessRouterCallsInQueue(message.data(), message.size(), 1000000000, targets, true);
    if (result != CallsInQueueResult::kApplied && targets.applied != 0) std::abort();
    if (size >= 8 && targets.applied > (size - 8) / 12) std::abort();
    return 0;
}
