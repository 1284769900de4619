// Fuzz target for the reader of the QTF's terminal records (message type 32): the input is one record
// body, applied to a fresh peripheral's terminal addresses twice (an add of a name already stored takes
// the replacing path). The reader runs on a copy of exactly those bytes so that reading past them is seen
// by the sanitizer; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct FixedEnvironment : QtfLinkEnvironment {
    uint64_t Now() override { return 133000000000000000ull; }
    QtfLinkSettings Settings() override { return QtfLinkSettings(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static FixedEnvironment environment;
    static bool initialised = (
        LNQSetOutputs(&outputs), InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull),
        SetQtfLinkEnvironment(&environment), InstallPeripheralModel(),
        peripheral_agents::InstallPeripheralAgents(), QtfTraceSink() = [](uint32_t, const std::string&) {},
        true);
    (void)initialised;
    auto* peripheral = new Peripheral(5000, "PR", 30);
    peripheral->Register();
    const std::vector<uint8_t> record(data, data + size);
    PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
    agents.UpdateTerminalExtension(record.data(), record.size());
    agents.UpdateTerminalExtension(record.data(), record.size());
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    return 0;
}
