// What the agent model needs of the subsystems above it, one small interface per provider, each with a
// do-nothing default (controller/seams/installed.h); the program installs the built providers:
// - AgentGroupStatistics: the skill-group statistics object (`AgentGroupPerform`) of a membership;
// - AgentTasks: the multichannel tasks (`TaskObj`) an MRD entry lists and gives slots to;
// - AgentCalls: the few call getters an MRD entry copies into its event context (`Call`);
// - PeripheralAgentTables: the peripheral's agent tables and interval services;
// - AgentIntervalDiskWriter: the disk writer of the interval temporary records.
// The classes named here are only declared: a provider knows them, the agent model holds pointers.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class AgentGroupPerform;
class Call;
class MediaLoginBase;
class PeripheralBase;
class SlotObj;
class TaskObj;

// The skill group's statistics object as a membership uses it.
class AgentGroupStatistics {
  public:
    virtual ~AgentGroupStatistics() = default;
    // Adds delta to one skill-group statistics element.
    virtual void AddToElement(AgentGroupPerform& /*group*/, int32_t /*element*/, int32_t /*delta*/) {}
    virtual int32_t GetPeripheralNumber(const AgentGroupPerform& /*group*/) { return -1; }
    virtual int32_t GetSkillTargetID(const AgentGroupPerform& /*group*/) { return -1; }
    virtual int32_t GetMRDomainID(const AgentGroupPerform& /*group*/) { return -1; }
    // The skill group's tracing flag.
    virtual int32_t IsTraced(const AgentGroupPerform& /*group*/) { return 0; }
    // The number of calls in the skill group's call queue.
    virtual int32_t QueuedCallCount(const AgentGroupPerform& /*group*/) { return 0; }
};

QVO_SEAM(AgentGroupStatistics)

// A multichannel task as its MRD entry uses it. The entry threads its task list through one link member
// of the task (TaskListLinkOffset) and keeps a slot in the task's slot member.
class AgentTasks {
  public:
    struct TaskID {
        int32_t day = -1;
        int32_t routerCallKey = -1;
        int32_t sequenceNumber = -1;
    };
    virtual ~AgentTasks() = default;
    // Byte offset of the ObjectLink member of TaskObj that MRD entries thread their task lists through.
    virtual int32_t TaskListLinkOffset() { return -1; }
    virtual int32_t GetState(const TaskObj& /*task*/) { return 0; }
    virtual int32_t GetAgentSkillTargetID(const TaskObj& /*task*/) { return -1; }
    virtual int32_t GetSkillGroupSkillTargetID(const TaskObj& /*task*/) { return -1; }
    // The skill target id of the task's service object, -1 without one.
    virtual int32_t GetServiceSkillTargetID(const TaskObj& /*task*/) { return -1; }
    virtual TaskID GetTaskID(const TaskObj& /*task*/) { return {}; }
    virtual SlotObj* GetSlot(const TaskObj& /*task*/) { return nullptr; }
    virtual void SetSlot(TaskObj& /*task*/, SlotObj* /*slot*/) {}
    virtual std::string GetScriptSelector(const TaskObj& /*task*/) { return {}; }
    virtual std::string GetWrapupData(const TaskObj& /*task*/) { return {}; }
    virtual void SetHZXDisposition(TaskObj& /*task*/, int32_t /*disposition*/) {}
    // Appends the task's line of the task list.
    virtual void Dump(const TaskObj& /*task*/, std::string& /*text*/) {}
};

QVO_SEAM(AgentTasks)

// The call getters an MRD entry's event context reads.
class AgentCalls {
  public:
    struct EventContextValues {
        int32_t callID = -1;
        int32_t routerCallKeyDay = -1;
        int32_t routerCallKey = -1;
        int32_t sequenceNumber = -1;
        int32_t routedSkillGroupSkillTargetID = 0;
        int32_t alertingLineHandle = -1;
        std::string dnis;
        std::string wrapupData;
    };
    virtual ~AgentCalls() = default;
    virtual EventContextValues GetEventContextValues(const Call& /*call*/) { return {}; }
};

QVO_SEAM(AgentCalls)

// The peripheral's agent tables and interval services that the agent model reaches through its peripheral.
class PeripheralAgentTables {
  public:
    virtual ~PeripheralAgentTables() = default;
    // The skill group statistics object of a skill target id on the peripheral, or none.
    virtual AgentGroupPerform* FindAgentGroupPerformBySkillTargetID(PeripheralBase& /*peripheral*/,
                                                                    int32_t /*skillTargetID*/) {
        return nullptr;
    }
    // The packed date-time of the peripheral's current interval; -1 none.
    virtual uint32_t GetIntervalDateTime(PeripheralBase& /*peripheral*/) { return 0xFFFFFFFFu; }
    // The CallControl setting CountOutboundAgentCallsHandled of the peripheral's QTF control block.
    virtual int32_t GetCountOutboundAgentCallsHandled(PeripheralBase& /*peripheral*/) { return 0; }
    // Files a pending KVQ request in the peripheral's pending-request table (521 buckets by agent).
    virtual void AddPendingMediaLogin(PeripheralBase& /*peripheral*/, MediaLoginBase& /*request*/) {}
};

QVO_SEAM(PeripheralAgentTables)

// The disk writer of the agent and agent skill-group interval temporary records.
class AgentIntervalDiskWriter {
  public:
    virtual ~AgentIntervalDiskWriter() = default;
    // Queues a copy of `length` bytes of `record` for the writer thread.
    virtual void WriteDiskIOData(int32_t /*file*/, const uint8_t* /*record*/, int32_t /*length*/,
                                 int32_t /*argument*/) {}
};

QVO_SEAM(AgentIntervalDiskWriter)
