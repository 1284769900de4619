// Fuzz target for the readers of the QTF's agent batches: UPDATE_AGENT_STATE_TABLE (type 4) and
// UPDATE_AGENT_DEVICE_DATA_TABLE (type 31). The first byte picks the batch (even: agent states, odd:
// device data), the rest is the body after the peripheral id. The bytes are read first by the bare reader,
// then applied to a fresh peripheral with one configured agent (skill groups 12 and 13). The same bytes
// then go, as they come, to the real-time skill-group records (type 1; the count claims one record more
// than the bytes hold when bit 1 of the first byte is set) and to the KVQ media login at the peripheral's
// login limits. The readers run on
// a copy of exactly those bytes so that reading past them is seen by the sanitizer; nothing may crash,
// hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral_agents/agent_state_batch.h"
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
        GetGlobalInformation()->CreateGlobalObject(), GetGlobalInformation()->CreateQVOCtrlBlock(),
        SetQtfLinkEnvironment(&environment), InstallPeripheralModel(),
        agent_states::InstallAgentStateMachine(), peripheral_agents::InstallPeripheralAgents(),
        QtfTraceSink() = [](uint32_t, const std::string&) {}, true);
    (void)initialised;
    if (size == 0) return 0;
    const bool states = (data[0] & 1) == 0;
    const std::vector<uint8_t> body(data + 1, data + size);
    {
        agent_batch::BatchReader reader(body.data(), body.size());
        int32_t count = 0;
        if (reader.ReadCount(&count)) {
            for (int32_t i = 0; i < count; ++i) {
                if (states) {
                    agent_batch::AgentStateRecord record;
                    if (!reader.Next(&record)) break;
                } else {
                    agent_batch::AgentDeviceRecord record;
                    if (!reader.Next(&record)) break;
                }
            }
        }
    }
    auto* peripheral = new Peripheral(5000, "PR", 30);
    peripheral->Register();
    PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
    if (Agent* agent = agents.AddAgent("1001", 5001, true)) {
        agent->AddSkillGroup(7001, kVoiceMRD, 12, true);
        agent->AddSkillGroup(7002, kVoiceMRD, 13, true);
    }
    if (states) {
        agents.UpdateAgentStateTable(body.data(), body.size());
    } else {
        agents.UpdateAgentDeviceDataTable(body.data(), body.size());
    }
    const int32_t records = static_cast<int32_t>(body.size() / PeripheralAgents::kRTAgentGroupRecordBytes) +
                            ((data[0] & 2) != 0 ? 1 : 0);
    agents.ProcessRTAgentGroupRecords(body.data(), body.size(), records);
    peripheral->SetAgentLoginLimits(1, 1);
    agents.ProcessKVQMediaLoginReq(body.data(), body.size());
    agents.DiscardAgentStates();
    agents.DeleteAllAgents();
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    return 0;
}
