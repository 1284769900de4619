// Fuzz target for the KVQ task messages as a CTI server sends them: the first byte is the message type (taken
// modulo the handled types: offer, start, pause, resume, wrap-up, end, update context, offer and start
// application task, task init indication and request, and the queries that answer with the tasks' snapshots:
// snapshot task, agent tasks request), the rest is the class-17 body (the CTI number, then the KVQ image). A
// task initialisation that reads goes on as the agent initialisation hands it over: its record is stored and
// processed (the flag is the CTI number's first byte). The model keeps one peripheral with agent 77 logged in
// to MRD 5 and a service 300; tasks the inputs make live on from one input to the next.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "messages/peripheral/kvq/kvq_task_init.h"
#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/kvq_input/kvq_input.h"
#include "operations/kvq_input/kvq_input_install.h"
#include "operations/kvq_input/kvq_task_input.h"

namespace {

constexpr uint8_t kCtiHandle = 40;
constexpr uint8_t kTypes[] = {KVQ_OFFER_TASK_IND,
                              KVQ_START_TASK_IND,
                              KVQ_PAUSE_TASK_IND,
                              KVQ_RESUME_TASK_IND,
                              KVQ_WRAPUP_TASK_IND,
                              KVQ_END_TASK_IND,
                              KVQ_UPDATE_TASK_CONTEXT_IND,
                              KVQ_OFFER_APPLICATION_TASK_REQ,
                              KVQ_START_APPLICATION_TASK_REQ,
                              KVQ_TASK_INIT_IND,
                              KVQ_TASK_INIT_REQ,
                              KVQ_SNAPSHOT_TASK_REQ,
                              KVQ_AGENT_TASKS_REQUEST_EVENT};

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

// One seed: the index of the type, CTI number 1, the image.
void WriteTaskInputSeed(const std::string& directory, const char* name, const KVQMsg& msg) {
    uint8_t which = 0;
    for (uint8_t i = 0; i < sizeof kTypes; ++i)
        if (kTypes[i] == msg.GetMsgType()) which = i;
    std::vector<uint8_t> seed(5 + static_cast<size_t>(msg.GetLength()), 0);
    seed[0] = which;
    seed[1] = 1;
    msg.Serialize(seed.data() + 5);
    std::FILE* file = std::fopen((directory + "/" + name).c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(seed.data(), 1, seed.size(), file);
    std::fclose(file);
}

// The seeds of the application tasks and task initialisations (agent 77, MRD 5, service 300).
void WriteTaskInputSeeds(const std::string& directory) {
    const auto message = [](int32_t type) {
        KVQMsg m(type);
        m.SetInt(KVQField::InvokeID, 5);
        m.SetInt(KVQField::ClientInvokeID, 6);
        m.SetInt(KVQField::MRDID, 5);
        m.SetInt(KVQField::HZXAgentID, 77);
        m.SetInt(KVQField::AgentID, 77);
        m.SetInt(KVQField::SkillGroupID, -1);
        m.SetInt(KVQField::ServiceID, 300);
        m.SetInt(KVQField::SessionID, 31);
        m.SetUniqueInstanceID("seed");
        m.SetText(KVQField::ApplicationString1, "app");
        m.SetText(KVQField::CallVariable1, "var");
        return m;
    };
    KVQMsg offer = message(KVQ_OFFER_APPLICATION_TASK_REQ);
    offer.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{9, 1, 0});
    WriteTaskInputSeed(directory, "offer-application", offer);
    KVQMsg start = message(KVQ_START_APPLICATION_TASK_REQ);
    start.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{-1, -1, -1});
    start.SetInt(KVQField::XferInWhileLoggedOut, 1);
    const uint8_t ecc[7] = {1, 2, 3, 4, 5, 6, 7};
    start.SetECC(sizeof ecc, ecc);
    WriteTaskInputSeed(directory, "start-application", start);
    KVQMsg indication = message(KVQ_TASK_INIT_IND);
    indication.SetTaskID(KVQField::TaskID, KVQTaskID{9, 2, 0});
    indication.SetInt(KVQField::TaskState, 1);
    indication.SetInt(KVQField::OfferDuration, 3);
    indication.SetInt(KVQField::BeginDuration, 4);
    WriteTaskInputSeed(directory, "task-init-ind", indication);
    KVQMsg request = message(KVQ_TASK_INIT_REQ);
    request.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{9, 2, 0});
    request.SetInt(KVQField::Paused, 1);
    request.SetInt(KVQField::TaskState, 2);
    request.SetInt(KVQField::PauseDuration, 5);
    WriteTaskInputSeed(directory, "task-init-req", request);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* directory = std::getenv("KVQ_TASK_INPUT_FUZZ_WRITE_SEEDS"))
        WriteTaskInputSeeds(directory);
    return 0;
}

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
    if (header.messageType == KVQ_TASK_INIT_IND || header.messageType == KVQ_TASK_INIT_REQ) {
        KVQMsg message(header.messageType);
        if (kvq_input::Decode(header.messageType, body.data(), body.size(), &message)) {
            const KVQTaskInitMsg stored(KVQTaskInitRecord::FromMessage(message));
            KVQTaskInitRecord record;
            if (KVQTaskInitRecord::Read(stored, &record))
                kvq_task_input::ProcessKVQTaskInitIndOrReq(record, body[0] & 1);
        }
    }
    return 0;
}
