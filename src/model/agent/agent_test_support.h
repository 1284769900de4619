// Test doubles of the agent model (tests only): stand-ins for the skill group statistics object and the
// call that the agent model only declares, a task record the tests fill, recording providers of its
// interfaces, and a fixture with a fresh model whose clock the test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controller/model_test_support.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/data/slot_pool.h"
#include "model/agent/media_login.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_interval_records.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_state_records.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/task_record/task_record.h"
#include "platform/byte_order.h"

// The skill group statistics object as the tests see it.
class AgentGroupPerform : public StdObject {
  public:
    int32_t peripheralNumber = -1;
    int32_t skillTargetID = -1;
    int32_t traced = 0;
    int32_t queued = 0;
    int32_t mrdID = -1;
    int32_t isDefault = 0;  // the default skill group of its MRD
};

// A multichannel task as the tests see it: the real task record, with the members the tests put directly.
class TestTask : public TaskRecord {
  public:
    TestTask() = default;
    void PutState(int32_t state) { m_State = state; }
    void PutInitTime(uint64_t time) { m_TaskInitTime = time; }
    void PutStateInitTime(uint64_t time) { m_CurrentStateInitTime = time; }
    void PutStateWhenInterrupted(int32_t state) { m_StateWhenInterrupted = state; }
    int32_t preCalls = 0;  // pre-calls the task took
};

// A call as the agent model sees one: an opaque pointer it only hands back to AgentCalls. The tests' stand-in
// is a class of its own (a second class named Call in a test program that also links the real one would break
// the one-definition rule); AsCall and OfCall convert between the two.
class TestCall : public StdObject {
  public:
    AgentCalls::EventContextValues values;
    std::string digits;
    int32_t destination = -1;
    int32_t callType = -1;
    std::string sourceDevice;
    std::string destinationDevice;
    AgentCalls::AlertingValues alerting;
};

inline Call* AsCall(TestCall* call) {
    return reinterpret_cast<Call*>(call);
}
inline const TestCall& OfCall(const Call& call) {
    return *reinterpret_cast<const TestCall*>(&call);
}

namespace agent_test {

// Time of a clock on the test day: hours, minutes, seconds and milliseconds after midnight.
inline uint64_t At(int h, int m, int s = 0, int ms = 0) {
    constexpr uint64_t kDay = 133500000000000000ull / 864000000000ull * 864000000000ull;
    return kDay + ((uint64_t(h) * 3600 + uint64_t(m) * 60 + uint64_t(s)) * 1000 + uint64_t(ms)) * 10000;
}

struct RecordingStatistics : AgentGroupStatistics {
    std::vector<std::pair<int32_t, int32_t>> added;  // (element, delta)
    void AddToElement(AgentGroupPerform&, int32_t element, int32_t delta) override {
        added.emplace_back(element, delta);
    }
    int32_t GetPeripheralNumber(const AgentGroupPerform& group) override { return group.peripheralNumber; }
    int32_t GetSkillTargetID(const AgentGroupPerform& group) override { return group.skillTargetID; }
    int32_t IsTraced(const AgentGroupPerform& group) override { return group.traced; }
    int32_t QueuedCallCount(const AgentGroupPerform& group) override { return group.queued; }
    int32_t GetMRDomainID(const AgentGroupPerform& group) override { return group.mrdID; }
    int32_t IsDefaultEntry(const AgentGroupPerform& group) override { return group.isDefault; }
    // Real-time records applied: (skill target id of the group, first counter word of the record).
    std::vector<std::pair<int32_t, int32_t>> realTime;
    void ApplyRTAgentGroup(AgentGroupPerform& group, const uint8_t* record) override {
        realTime.emplace_back(
            group.skillTargetID,
            static_cast<int32_t>(record[64] | (record[65] << 8) | (record[66] << 16) | (record[67] << 24)));
    }
};

// The task model's actions on test tasks: states are put as they are, terminations recorded.
struct TestTasks : AgentTaskActions {
    // The task pool: tasks handed out by CreateTask (owned here); empty when `poolEmpty`.
    std::vector<std::unique_ptr<TestTask>> pool;
    bool poolEmpty = false;
    TaskRecord* CreateTask(PeripheralBase&, const TaskID& id, int32_t mrdID, int32_t agent) override {
        if (poolEmpty) return nullptr;
        pool.push_back(std::make_unique<TestTask>());
        pool.back()->SetTaskID(id);
        pool.back()->SetMRDomainID(mrdID);
        pool.back()->SetAgentSkillTargetID(agent);
        return pool.back().get();
    }
    void TakePreCall(TaskRecord& task, const StdObjectBase&) override {
        ++static_cast<TestTask&>(task).preCalls;
    }
    void SetState(TaskRecord& task, int32_t state) override { static_cast<TestTask&>(task).PutState(state); }
    void Terminate(TaskRecord& task) override { terminated.push_back(task.GetTaskID().routerCallKey); }
    std::vector<int32_t> terminated;  // router call keys of the tasks terminated, in order
};

struct TestCalls : AgentCalls {
    std::map<int32_t, TestCall*> active;  // by call id
    std::vector<std::string> log;
    EventContextValues GetEventContextValues(const Call& call) override { return OfCall(call).values; }
    Call* FindActiveCall(PeripheralBase&, const AgentConnectionID& connection) override {
        auto found = active.find(connection.m_CallID);
        return found != active.end() ? AsCall(found->second) : nullptr;
    }
    void ClearCall(Call& call) override {
        log.push_back("clear " + std::to_string(OfCall(call).values.callID));
    }
    void SetCallWrapupStart(PeripheralBase&, const AgentConnectionID& connection, const std::string& agent,
                            uint64_t) override {
        log.push_back("wrapup start " + std::to_string(connection.m_CallID) + " of " + agent);
    }
    std::string GetDigitsDialed(const Call& call) override { return OfCall(call).digits; }
    void SetWrapupTime(Call& call, uint64_t time) override {
        log.push_back("wrapup time " + std::to_string(OfCall(call).values.callID) + " " +
                      std::to_string(time / 10000000));
    }
    Call* FindCallOfLine(PeripheralBase& peripheral, const AgentConnectionID& connection,
                         const std::string&) override {
        return FindActiveCall(peripheral, connection);
    }
    int32_t GetDestinationCallID(const Call& call) override { return OfCall(call).destination; }
    int32_t GetPeripheralCallType(const Call& call) override { return OfCall(call).callType; }
    Call* FindCall(PeripheralBase&, int32_t callID) override {
        auto found = active.find(callID);
        return found != active.end() ? AsCall(found->second) : nullptr;
    }
    AlertingValues GetAlertingValues(const Call& call) override { return OfCall(call).alerting; }
    std::string GetSourceDeviceID(const Call& call) override { return OfCall(call).sourceDevice; }
    std::string GetDestinationDeviceID(const Call& call) override { return OfCall(call).destinationDevice; }
};

// The peripheral as the agent model reaches it through its small interfaces: its tables, its settings and
// interval, its pending KVQ requests, its task handling and its agent state records. Install puts this one
// double behind each of them.
struct TestPeripheralTables : PeripheralAgentTables,
                              AgentPeripheralSettings,
                              AgentIntervalClock,
                              PendingMediaLogins,
                              AgentTaskEnding,
                              AgentStateRecords {
    std::map<int32_t, AgentGroupPerform*> groups;
    uint32_t intervalDateTime = 0xFFFFFFFFu;
    int32_t countOutbound = 0;
    std::vector<MediaLoginBase*> pending;
    std::map<int32_t, Agent*> agents;
    std::vector<std::string> taskLog;
    Agent* FindAgent(int32_t id) override {
        auto found = agents.find(id);
        return found != agents.end() ? found->second : nullptr;
    }
    void TerminateAgentTask(PeripheralBase&, Agent& agent, MRDListEntry&, TaskRecord& task) override {
        taskLog.push_back("terminate " + std::to_string(task.GetTaskID().routerCallKey) + " for " +
                          std::to_string(agent.GetSkillTargetID()));
    }
    void EndTask(PeripheralBase&, TaskRecord& task) override {
        taskLog.push_back("end " + std::to_string(task.GetTaskID().routerCallKey));
    }
    void CloseAgentStateRecord(PeripheralBase&, Agent& agent) override {
        taskLog.push_back("close " + std::to_string(agent.GetSkillTargetID()));
    }
    AgentGroupPerform* FindAgentGroupPerformBySkillTargetID(PeripheralBase&, int32_t id) override {
        auto found = groups.find(id);
        return found != groups.end() ? found->second : nullptr;
    }
    uint32_t GetIntervalDateTime(PeripheralBase&) override { return intervalDateTime; }
    int32_t GetCountOutboundAgentCallsHandled(PeripheralBase&) override { return countOutbound; }
    void AddPendingMediaLogin(PeripheralBase&, MediaLoginBase& request) override {
        pending.push_back(&request);
    }
    void Install() {
        SetPeripheralAgentTables(this);
        SetAgentPeripheralSettings(this);
        SetAgentIntervalClock(this);
        SetPendingMediaLogins(this);
        SetAgentTaskEnding(this);
        SetAgentStateRecords(this);
    }
    static void Uninstall() {
        SetPeripheralAgentTables(nullptr);
        SetAgentPeripheralSettings(nullptr);
        SetAgentIntervalClock(nullptr);
        SetPendingMediaLogins(nullptr);
        SetAgentTaskEnding(nullptr);
        SetAgentStateRecords(nullptr);
    }
};

struct RecordingDiskWriter : AgentIntervalDiskWriter {
    std::vector<std::vector<uint8_t>> written;
    void WriteDiskIOData(int32_t, const uint8_t* record, int32_t length, int32_t) override {
        written.emplace_back(record, record + length);
    }
};

// A fresh model with the agent model's providers replaced by the doubles above; the clock is set with Now.
class AgentModelTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetAgentGroupStatistics(&statistics);
        SetAgentTaskActions(&tasks);
        SetAgentCalls(&calls);
        tables.Install();
        SetAgentIntervalDiskWriter(&disk);
        Now(At(9, 0));
    }
    void TearDown() override {
        SetAgentGroupStatistics(nullptr);
        SetAgentTaskActions(nullptr);
        SetAgentCalls(nullptr);
        TestPeripheralTables::Uninstall();
        SetAgentIntervalDiskWriter(nullptr);
        ModelTest::TearDown();
    }
    void Now(uint64_t time) { info->SetCurrentTime(time, 0); }

    RecordingStatistics statistics;
    TestTasks tasks;
    TestCalls calls;
    TestPeripheralTables tables;
    RecordingDiskWriter disk;
};

// The value of a member of an object by its registered name (the member description), for tests that
// must not name the members the way the code does.
inline int32_t* LongFieldNamed(StdObjectBase& object, const std::string& name) {
    object.MakeFieldTable(1);
    for (const MemberDescription& entry : object.GetClassInfo()->members.entries)
        if (entry.name == name && entry.offset >= 0)
            return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&object) + entry.offset);
    ADD_FAILURE() << "no member " << name;
    static int32_t none = 0;
    return &none;
}

// The 32-bit little-endian field at `offset` of a record.
inline int32_t Field(const uint8_t* record, int32_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

}  // namespace agent_test
