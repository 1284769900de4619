// Test fixture of the multichannel task model (tests only): the CTI fixture's model and sinks, the task
// model installed, one peripheral (id 5000) with agent 77 ("1001") logged in to MRD 5 (READY), a service
// 300 of MRD 5 with a 20-second service level, and records of the service elements and the peripheral's
// service level counts that the tasks move.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "config/rows/central_rows.h"
#include "cti/cti_task_install.h"
#include "cti/cti_test_fixture.h"
#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral/tables/service_statistics_hooks.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "model/tasks/task_pool.h"

namespace cti_task_test {

inline constexpr int32_t kMRD = 5;
inline constexpr int32_t kAgentID = 77;
inline constexpr int32_t kServiceID = 300;
inline constexpr int32_t kPeripheralID = 5000;

// Service elements moved: (service skill target id, element, delta).
struct ServiceElements : ServiceStatisticsHooks {
    std::vector<std::pair<uint32_t, int32_t>> added;
    StdObjectBase* Create(ServicePerform&) override {
        auto* half = new StdObject();
        half->Register();
        return half;
    }
    void AddToElement(ServicePerform&, uint32_t element, int32_t delta) override {
        added.emplace_back(element, delta);
    }
    int32_t Sum(uint32_t element) const {
        int32_t sum = 0;
        for (const auto& a : added) sum += a.first == element ? a.second : 0;
        return sum;
    }
};

// The peripheral's day counts of an MRD.
struct PeripheralCounts : CallStatistics {
    int32_t offered = 0, serviceLevelOffered = 0, serviceLevelAnswered = 0;
    void AddToCallsOfferedToday(Peripheral&, int32_t delta, int32_t) override { offered += delta; }
    void AddToServiceLevelCallsOfferedToday(Peripheral&, int32_t delta, int32_t) override {
        serviceLevelOffered += delta;
    }
    void AddToServiceLevelCallsToday(Peripheral&, int32_t delta, int32_t) override {
        serviceLevelAnswered += delta;
    }
};

class TaskModelTest : public cti_test::CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        // Records of ended tasks are not kept in history files here.
        info->GetQVOCB()->SetEnableTCDHistFile(0);
        peripheral_agents::InstallPeripheralAgents();
        InstallMultichannelTasks();
        SetServiceStatisticsHooks(&elements);
        SetCallStatistics(&counts);
        peripheral = new Peripheral(kPeripheralID, "PR1", 1);
        peripheral->Register();
        agents = &PeripheralAgents::Of(*peripheral);
        agent = agents->AddAgent("1001", kAgentID, true);
        entry = agent->GetOrAddMRDListEntry(kMRD);
        entry->SetStateAndInitTime(agent_state::READY);
        config_rows::ServiceConfigRecord record;
        record.SetSkillTargetID(kServiceID);
        record.SetPeripheralNumber(1);
        record.SetMRDomainID(kMRD);
        record.SetServiceLevelThreshold(20);
        service = new ServicePerform(record, peripheral);
        service->Register();
        peripheral->GetTables().HashInService(service);
    }
    void TearDown() override {
        RemovePeripheral();
        SetCallStatistics(nullptr);
        SetServiceStatisticsHooks(nullptr);
        SetAgentTaskActions(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        CtiTest::TearDown();
    }
    // The peripheral goes as its configuration deletes it: its service, its objects (agents), then itself.
    void RemovePeripheral() {
        if (peripheral == nullptr) return;
        peripheral->GetTables().UnhashService(service);
        DestroyObject(service);
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        peripheral = nullptr;
        agents = nullptr;
        agent = nullptr;
        entry = nullptr;
        service = nullptr;
    }
    // A task of the peripheral's pool, filed like an offered one (id 9.key.0, agent 77, MRD 5, service 300).
    TaskObj* FileTask(int32_t key) {
        TaskObj* task = TaskPool::Of(*peripheral).Allocate();
        task->SetTaskID({9, key, 0});
        task->SetMRDomainID(kMRD);
        task->SetAgentSkillTargetID(kAgentID);
        task->SetServiceSTID(kServiceID);
        task->SetServicePerfObj(service);
        entry->AddTask(task);
        return task;
    }

    ServiceElements elements;
    PeripheralCounts counts;
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    Agent* agent = nullptr;
    MRDListEntry* entry = nullptr;
    ServicePerform* service = nullptr;
};

}  // namespace cti_task_test
