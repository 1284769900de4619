// Fuzz target for the KVQ messages of a CTI server as qvo-tdm takes them: the first byte is the message type
// (taken modulo the types below: the agent requests whose TDM form differs (media login and logout,
// routable, not routable, ready, not ready, agent initialisation) and the task messages in the TDM task
// form), the rest is the class-17 body (the CTI number, then the KVQ image). The model keeps one peripheral
// with agent 77 logged in to MRD 5 (and an MRD 7 entry logged out) and a service 300; tasks and states the
// inputs make live on from one input to the next.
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
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/kvq/tdm_kvq_install.h"
#include "foundation/object/timer_master.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/kvq_input/kvq_input_install.h"
#include "platform/machine/runtime_dir.h"
#include "scratch_dir.h"

namespace {

constexpr uint8_t kCtiHandle = 40;
constexpr uint8_t kTypes[] = {KVQ_MEDIA_LOGIN_REQ,
                              KVQ_MEDIA_LOGOUT_IND,
                              KVQ_MAKE_AGENT_ROUTABLE_IND,
                              KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ,
                              KVQ_MAKE_AGENT_READY_IND,
                              KVQ_MAKE_AGENT_NOT_READY_REQ,
                              KVQ_AGENT_INIT_REQ,
                              KVQ_OFFER_TASK_IND,
                              KVQ_START_TASK_IND,
                              KVQ_PAUSE_TASK_IND,
                              KVQ_WRAPUP_TASK_IND,
                              KVQ_END_TASK_IND,
                              KVQ_UPDATE_TASK_CONTEXT_IND,
                              KVQ_OFFER_APPLICATION_TASK_REQ,
                              KVQ_START_APPLICATION_TASK_REQ};

struct Fixture {
    Fixture() {
        // The agents' history records go to the run's own directory, not the current one.
        platform::SetRuntimeDir(fuzz_support::ScratchDir("qvo-tdm-kvq-input-fuzz"));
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
        PeripheralAgents::SetTVLFlavour(false);
        SetKVQSendFlavour(KVQSendFlavour::TDM);
        tdm_agent::InstallPriorityGroups();
        InstallMultichannelTasks();
        InstallKVQInput(dispatcher);
        InstallTdmKvqForms(dispatcher);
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
        agent->GetOrAddMRDListEntry(7)->SetStateAndInitTime(agent_state::LOGOUT);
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
void WriteSeed(const std::string& directory, const char* name, const KVQMsg& msg) {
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

// One seed per type, for agent 77 in MRD 5 (the agent initialisation in MRD 7, the media login in MRD 7 too).
void WriteSeeds(const std::string& directory) {
    for (uint8_t type : kTypes) {
        KVQMsg m(type);
        m.SetInt(KVQField::InvokeID, 5);
        m.SetInt(KVQField::ClientInvokeID, 6);
        m.SetInt(KVQField::MRDID, type == KVQ_AGENT_INIT_REQ || type == KVQ_MEDIA_LOGIN_REQ ? 7 : 5);
        m.SetInt(KVQField::HZXAgentID, 77);
        m.SetInt(KVQField::AgentID, 77);
        m.SetInt(KVQField::SkillGroupID, -1);
        m.SetInt(KVQField::ServiceID, 300);
        m.SetInt(KVQField::SessionID, 31);
        m.SetInt(KVQField::AgentMode, 1);
        m.SetInt(KVQField::MaxTaskLimit, 2);
        m.SetInt(KVQField::MaxTasks, 2);
        m.SetInt(KVQField::Reason, 4);
        m.SetTaskID(KVQField::TaskID, KVQTaskID{9, 1, 0});
        m.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{-1, -1, -1});
        m.SetUniqueInstanceID("seed");
        m.SetText(KVQField::CallVariable1, "var");
        const uint8_t ecc[7] = {1, 2, 3, 4, 5, 6, 7};
        m.SetECC(sizeof ecc, ecc);
        WriteSeed(directory, ("kvq-" + std::to_string(type)).c_str(), m);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* directory = std::getenv("TDM_KVQ_INPUT_FUZZ_WRITE_SEEDS")) WriteSeeds(directory);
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
    return 0;
}
