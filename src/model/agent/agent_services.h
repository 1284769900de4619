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

class Agent;
class AgentConnectionID;
class AgentGroupPerform;
class AgentInstrument;
class AgentLine;
class AgentSkillGroup;
class Call;
class MediaLoginBase;
class MRDListEntry;
class PeripheralBase;
class SlotObj;
class TaskObj;

// The times of a membership at its logout, by index.
struct MembershipLogoutTimes {
    enum : int {
        kLoggedOn = 0,
        kAvailable,
        kNotReady,
        kWorkReady,
        kWorkNotReady,
        kReserved,
        kHold,
        kTalkIn,
        kTalkOut,
        kTalkOther,
        kTalkAutoOut,
        kTalkPreview,
        kTalkReserve,
        kInterrupted,
        kBusyOther,
        kCount
    };
    int32_t values[kCount] = {};
};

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
    // Unlinks a membership from the skill group's list of logged-on memberships (its count - 1).
    virtual void UnlinkActiveMember(AgentGroupPerform& /*group*/, AgentSkillGroup& /*membership*/) {}
    // Appends a membership to the skill group's list of logged-on memberships (its count + 1).
    virtual void AppendActiveMember(AgentGroupPerform& /*group*/, AgentSkillGroup& /*membership*/) {}
    // Whether the skill group is the default entry of its MRD.
    virtual int32_t IsDefaultEntry(const AgentGroupPerform& /*group*/) { return 0; }
    // A membership logs out: the skill group takes its times at logout (seconds and milliseconds) and its
    // login time into its buckets and unlinks it from its logged-on memberships.
    virtual void TakeLogoutTimes(AgentGroupPerform& /*group*/, AgentSkillGroup& /*membership*/,
                                 uint64_t /*loginTime*/, const MembershipLogoutTimes& /*seconds*/,
                                 const MembershipLogoutTimes& /*milliseconds*/) {}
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

// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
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
    // The peripheral's active call of a connection, or none.
    virtual Call* FindActiveCall(PeripheralBase& /*peripheral*/, const AgentConnectionID& /*connection*/) {
        return nullptr;
    }
    // Clears the call as a whole (cause 0).
    virtual void ClearCall(Call& /*call*/) {}
    // The peripheral's cleared call of a connection and agent peripheral number, or none.
    virtual Call* FindClearedCall(PeripheralBase& /*peripheral*/, const AgentConnectionID& /*connection*/,
                                  const std::string& /*agentPeripheralNumber*/) {
        return nullptr;
    }
    // Stores the call's wrap-up time (100 ns units).
    virtual void SetWrapupTime(Call& /*call*/, uint64_t /*time*/) {}
    // Stores the time at which wrap-up began on the call of the connection (the active call, else the
    // cleared call of the connection and the agent's peripheral number).
    virtual void SetCallWrapupStart(PeripheralBase& /*peripheral*/, const AgentConnectionID& /*connection*/,
                                    const std::string& /*agentPeripheralNumber*/, uint64_t /*time*/) {}
    // The call's digits dialed (empty when not set) and its destination connection's call id.
    virtual std::string GetDigitsDialed(const Call& /*call*/) { return {}; }
    virtual int32_t GetDestinationCallID(const Call& /*call*/) { return -1; }
    // The call of a line's connection: the peripheral's active call, else its cleared call with the device
    // text, else the call of its remaining call table by connection and device text; none when none.
    virtual Call* FindCallOfLine(PeripheralBase& /*peripheral*/, const AgentConnectionID& /*connection*/,
                                 const std::string& /*deviceText*/) {
        return nullptr;
    }
    // The call's peripheral call type, -1 when unknown.
    virtual int32_t GetPeripheralCallType(const Call& /*call*/) { return -1; }
    // The completion of the call on an agent's line: the call records the agent's skill target id, the
    // skill-group number, the line type and the flag → true when it keeps the completion counting for itself.
    virtual bool RecordAgentCompletion(Call& /*call*/, int32_t /*agentSkillTargetID*/,
                                       int32_t /*skillGroupNumber*/, int32_t /*lineType*/, bool /*flag*/) {
        return false;
    }
    // The agent leaves the call with its wrap-up time (100 ns units).
    virtual void DeassignAgent(Call& /*call*/, Agent& /*agent*/, uint64_t /*wrapupTime*/) {}
    // Adds a CTI client signature to the call's CTI client history → true when it was not there yet.
    virtual bool AddCTIClientHistory(Call& /*call*/, const std::string& /*signature*/) { return false; }
    // Sends the call's CTI call data update event.
    virtual void SendCTICallDataUpdateEvent(Call& /*call*/) {}
    // Marks the call handled for Zelvo.
    virtual void MarkHandledForQex(Call& /*call*/) {}
    // 1 when the connection is the call's destination connection, 2 its source connection, 0 otherwise.
    virtual int32_t GetConnectionRole(const Call& /*call*/, const AgentConnectionID& /*connection*/) {
        return 0;
    }
};

// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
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
    // The skill group statistics object of a skill-group peripheral number on the peripheral, or none.
    virtual AgentGroupPerform* FindAgentGroupPerformByPeripheralNumber(PeripheralBase& /*peripheral*/,
                                                                       int32_t /*number*/) {
        return nullptr;
    }
    // The peripheral's answered-short-calls threshold in seconds, -1 when none.
    virtual int32_t GetAnsweredShortCalls(PeripheralBase& /*peripheral*/) { return -1; }
    // The CallControl setting IgnoreNotConfigSG of the peripheral's QTF control block.
    virtual int32_t GetIgnoreNotConfigSG(PeripheralBase& /*peripheral*/) { return 0; }
    // The packed date-time of the peripheral's current interval; -1 none.
    virtual uint32_t GetIntervalDateTime(PeripheralBase& /*peripheral*/) { return 0xFFFFFFFFu; }
    // The CallControl setting CountOutboundAgentCallsHandled of the peripheral's QTF control block.
    virtual int32_t GetCountOutboundAgentCallsHandled(PeripheralBase& /*peripheral*/) { return 0; }
    // Files a pending KVQ request in the peripheral's pending-request table (521 buckets by agent).
    virtual void AddPendingMediaLogin(PeripheralBase& /*peripheral*/, MediaLoginBase& /*request*/) {}
    // The start of the peripheral's current interval (100 ns units), 0 before the first.
    virtual uint64_t GetBaseIntervalCurrentTime(PeripheralBase& /*peripheral*/) { return 0; }
    // The packed date-time of the agent interval temporary file's last record; -1 none.
    virtual uint32_t GetAgentIntervalTempFileTime(PeripheralBase& /*peripheral*/) { return 0xFFFFFFFFu; }
    // The peripheral's agent that holds an extension, or none.
    virtual Agent* FindAgentByExtension(PeripheralBase& /*peripheral*/, const std::string& /*extension*/) {
        return nullptr;
    }
    // Files an agent in the peripheral's tables by peripheral number and skill target id (its indices are
    // computed) and in the controller's agent table by skill target id.
    virtual void HashInAgent(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // Enters and removes an agent in the peripheral's extension table.
    virtual void HashInExtension(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    virtual void HashOutExtension(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // Enters and removes an instrument in the peripheral's instrument table (by its table index).
    virtual void HashInAgentInstrument(PeripheralBase& /*peripheral*/, AgentInstrument& /*instrument*/) {}
    virtual void HashOutAgentInstrument(PeripheralBase& /*peripheral*/, AgentInstrument& /*instrument*/) {}
    // Queues the agent for a Zelvo real-time update.
    virtual void SendTPARealTimeUpdate(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // The controller's agent of a skill target id (its 2039-bucket table), or none.
    virtual Agent* FindAgent(int32_t /*agentSkillTargetID*/) { return nullptr; }
    // Ends an agent's task (agent state table update, task state TS_LOGGED_OUT, statistics, CTI, end of an
    // interrupt when due).
    virtual void TerminateAgentTask(PeripheralBase& /*peripheral*/, Agent& /*agent*/, MRDListEntry& /*entry*/,
                                    TaskObj& /*task*/) {}
    virtual void EndTask(PeripheralBase& /*peripheral*/, TaskObj& /*task*/) {}
    // Closes the agent's real-time state record (element 46 with value 0 and the end-of-record mark).
    virtual void CloseAgentStateRecord(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // Aborts the pending pre-routed call (type 1) of a device target through the peripheral's device-target
    // abort.
    virtual void AbortDeviceTargetPreCall(PeripheralBase& /*peripheral*/, int32_t /*networkTargetID*/,
                                          int32_t /*agentSkillTargetID*/) {}
};

// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(PeripheralAgentTables)

// The disk writer of the agent and agent skill-group interval temporary records.
class AgentIntervalDiskWriter {
  public:
    virtual ~AgentIntervalDiskWriter() = default;
    // Queues a copy of `length` bytes of `record` for the writer thread.
    virtual void WriteDiskIOData(int32_t /*file*/, const uint8_t* /*record*/, int32_t /*length*/,
                                 int32_t /*argument*/) {}
};

// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(AgentIntervalDiskWriter)

// The record streams of the peripheral that an MRD entry reports into.
class PeripheralAgentRecords {
  public:
    // One agent logout record: the agent's skill target id, the logout time, the login duration in seconds,
    // the reason code, the network target id, the MRD id and the phone type.
    struct AgentLogout {
        int32_t agentSkillTargetID = -1;
        uint64_t logoutTime = 0;
        int32_t loginDuration = 0;
        int32_t reasonCode = 0;
        int32_t networkTargetID = -1;
        int32_t mrdID = 0;
        int32_t phoneType = 0;
    };
    virtual ~PeripheralAgentRecords() = default;
    virtual void SendAgentLogout(PeripheralBase& /*peripheral*/, Agent& /*agent*/,
                                 const AgentLogout& /*record*/) {}
    // One agent event detail record (event 1 login, 2 logout, 3 not ready) with the entry's event context.
    virtual void SendAgentEventDetail(PeripheralBase& /*peripheral*/, Agent& /*agent*/, int32_t /*mrdID*/,
                                      int32_t /*event*/, int32_t /*reason*/, int32_t /*seconds*/,
                                      uint64_t /*startTime*/) {}
};

// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(PeripheralAgentRecords)

// What the agent's state machine and its statistics contributions do when the model below them needs it:
// the agent's state changes, the completion of a call on a line and the wrap-up of a line.
class AgentStateMachine {
  public:
    virtual ~AgentStateMachine() = default;
    // Sets the agent's state in an MRD (LOGOUT, skill group -1, line -1 logs it out of the MRD).
    virtual void SetAgentState(Agent& /*agent*/, int32_t /*state*/, int32_t /*skillGroup*/, int32_t /*line*/,
                               int32_t /*reason*/, int32_t /*mrdID*/, bool /*notify*/) {}
    // Logs the agent out of every active membership of every MRD (the agent is being deleted).
    virtual void LogOutAllMemberships(Agent& /*agent*/, int32_t /*reason*/) {}
    // The agent completes the call of a line that ends (talk, wrap-up and hold times in 100 ns units).
    virtual void TerminateCall(Agent& /*agent*/, AgentLine& /*line*/) {}
    // The agent moves its talking membership to a line's new line type.
    virtual void ReWorkTalkingMode(Agent& /*agent*/, int32_t /*lineHandle*/, int32_t /*oldLineType*/,
                                   int32_t /*newLineType*/) {}
    // The agent accounts the handled call of a line in its membership (talk, talk plus wrap-up plus hold,
    // and hold seconds).
    virtual void AccountHandledCall(Agent& /*agent*/, AgentSkillGroup& /*membership*/, AgentLine& /*line*/,
                                    Call& /*call*/, int32_t /*talkSeconds*/, int32_t /*handledSeconds*/,
                                    int32_t /*holdSeconds*/) {}
};

QVO_SEAM(AgentStateMachine)
