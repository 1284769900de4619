// Fuzz target for the KVQ task messages as a CTI server sends them: the first byte is the message type (taken
// modulo the handled types: offer, start, pause, resume, wrap-up, end, update context, and the queries that
// answer with the tasks' snapshots: snapshot task, agent tasks request), the
// rest is the class-17 body (the CTI number, then the KVQ image). The model keeps one peripheral with agent
// 77 logged in to MRD 5 and a service 300; tasks the inputs make live on from one input to the next.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "cti/cti_task_install.h"
#include "foundation/object/timer_master.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/kvq_input/kvq_input_install.h"

namespace {

constexpr uint8_t kCtiHandle = 40;
constexpr uint8_t kTypes[] = {
    KVQ_OFFER_TASK_IND,          KVQ_START_TASK_IND,    KVQ_PAUSE_TASK_IND,
    KVQ_RESUME_TASK_IND,         KVQ_WRAPUP_TASK_IND,   KVQ_END_TASK_IND,
    KVQ_UPDATE_TASK_CONTEXT_IND, KVQ_SNAPSHOT_TASK_REQ, KVQ_AGENT_TASKS_REQUEST_EVENT};

struct Fixture {
    Fixture() {
        CtiTraceSink() = [](uint32_t, const std::string&) {};
        CtiEventSink() = [](uint32_t, const std::vector<int32_t>&, const char*) {};
        CtiSendSink() = [](uint8_t, uint8_t, const uint8_t* body, size_t length) {
            volatile uint32_t sum = 0;
            for (size_t i = 0; i < length; ++i) sum = sum + body[i];
        };
        info = GetGlobalInformation();
        info->SetVKTSystemID(-1);
        info->SetLogicalControllerID(-1);
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        info->SetXRBHandle(20);
        InitTimers(0, 0, kStart, kStart);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        info->SetCurrentTime(kStart, 0);
        info->GetQVOCB()->SetNumCTIServers(1);
        peripheral_agents::InstallPeripheralAgents();
        InstallMultichannelTasks();
        InstallKVQInput(dispatcher);
        block = new CTICtrlBlock(1, kCtiHandle, "tlqsrv");
        block->Register();
        CTICtrlBlock::AddBlock(block);
        block->SetActiveSide(kCtiSideB);
        block->SetState(CTI_IDLE);
        block->SetState(CTI_ACTIVE);
        peripheral = new Peripheral(5000, "PR1", 1);
        peripheral->Register();
        Agent* agent = PeripheralAgents::Of(*peripheral).AddAgent("1001", 77, true);
        agent->GetOrAddMRDListEntry(5)->SetStateAndInitTime(agent_state::READY);
        config_rows::ServiceConfigRecord record;
        record.SetSkillTargetID(300);
        record.SetMRDomainID(5);
        record.SetServiceLevelThreshold(20);
        auto* service = new ServicePerform(record, peripheral);
        service->Register();
        peripheral->GetTables().HashInService(service);
    }
    static constexpr uint64_t kStart = 133000000000000000ull;
    GlobalInformation* info = nullptr;
    CTICtrlBlock* block = nullptr;
    Peripheral* peripheral = nullptr;
    CTIDispatcher dispatcher;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size < 1 || size - 1 > 4012) return 0;
    std::vector<uint8_t> body(data + 1, data + size);
    XrbHeader header;
    header.messageClass = 17;
    header.messageType = kTypes[data[0] % sizeof kTypes];
    header.bodyLength = static_cast<uint16_t>(body.size());
    header.source = kCtiHandle;
    fixture.dispatcher.ProcessCTIMsgs(header, body.empty() ? nullptr : body.data());
    return 0;
}
