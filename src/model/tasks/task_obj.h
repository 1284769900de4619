// TaskObj: one multichannel task of one agent in one non-voice media routing domain, from its offer or start
// (or the router's pre-call) to its end. It keeps the task's id, routing targets, state and the time spent
// in each state, its service level timing, its call variables and expanded call context. Objects come from
// and go back to their peripheral's TaskPool; the peripheral's task table, the agent's MRD entry and the
// control block's list of tasks waiting for an id only link them. TaskTimer is the task's service level
// timer. Main thread only; both are transferred with the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/object/timer.h"
#include "messages/peripheral/texts/agent_names.h"  // TaskStateName
#include "model/agent/task_record/task_record.h"

class KVQMsg;
struct KVQTaskInitRecord;
class QVOPreRoutedCall;
class Peripheral;
class ServicePerform;
class SlotObj;
class TaskObj;

// Service statistics elements a task moves.
namespace task_service_elements {
inline constexpr uint32_t kServiceLevelCallsToday = 13;
inline constexpr uint32_t kAgentsTalkingNow = 15;
inline constexpr uint32_t kServiceLevelCallsOfferedToday = 19;
}  // namespace task_service_elements

// The service level timer of a task (type 1; no other type is made). Pending from SetSeconds until it fires
// or is cancelled.
class TaskTimer : public Timer {
    DECLARE_STD_CLASS(TaskTimer)
  public:
    static constexpr int32_t kServiceLevel = 1;
    static constexpr uint32_t kEventUnknownTaskTimer = 0x61080022;

    TaskTimer() = default;
    TaskTimer(TaskObj* task, int32_t type) : m_TaskObj_p(task), m_Type(type) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    void SetSeconds(uint32_t seconds) override;
    void Cancel() override;
    void Execute() override;
    void WriteName(char* buffer, size_t bufferSize) override;
    int32_t IsPending() const { return m_Pending; }
    int32_t GetType() const { return m_Type; }

  private:
    TaskObj* m_TaskObj_p = nullptr;
    int32_t m_Type = 0;
    int32_t m_Pending = 0;
};

class TaskObj : public TaskRecord {
    DECLARE_STD_CLASS(TaskObj)
  public:
    TaskObj();
    explicit TaskObj(Peripheral* peripheral);
    ~TaskObj() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // qvo-tdm's member list (process-wide, chosen before any task is made or received; the class's member
    // table is built again): none of the routed targets, the client's ids for the returning task id, the
    // Zelvo mark, the script selector, the end-when-interrupted permission, the payload id, the UTC times or
    // the slot; status before priority and the texts under their TDM names. With it a free task holds no
    // times and no call key, and a merged context has no payload id.
    static void SetTDMMembers(bool tdm);
    static bool HasTDMMembers();
    // Recomputes the bucket and files the task again in its peripheral's task table when it has an id.
    void TransferComplete(int16_t version) override;

    // The task a record of the running program belongs to: every record is a TaskObj's.
    static TaskObj* Of(TaskRecord* record) { return static_cast<TaskObj*>(record); }
    static TaskObj& Of(TaskRecord& record) { return static_cast<TaskObj&>(record); }

    // ---- life ----
    // Every member to its initial value. Not constructing (taken from the pool): init and state times are
    // now, the task gets its service level timer (made on its first allocation, kept from then on) and a new
    // call key; the values that Clear left at their initial values are not written again.
    void Reset(bool constructing);
    // Back to the pool: its timer cancelled, every value but its times and call key at its initial value
    // (no id, no variables, no ECC data).
    void Clear();
    void InitFromOfferTask(const KVQMsg& message);
    void InitFromStartTask(const KVQMsg& message);
    // The application's own task; with an unset id the request's invoke ids are kept for the later answer.
    void InitFromOfferApplicationTask(const KVQMsg& message, const TaskID& id);
    void InitFromStartApplicationTask(const KVQMsg& message, const TaskID& id);
    // From a task-init record (the desktop announces a task it works on). Full (a new task): the record's
    // id (unset: its invoke ids are kept for the later answer), routed-by, no delay or queue times. In every
    // case its MRD, agent, skill group and service, the state and the time spent in each state the record
    // gives (negative durations count as 0), application strings 1 and 2, the variables and the context.
    // → the context's result (0, or the code of context data that do not read; the task then has none).
    int32_t Initialize(const KVQTaskInitRecord& record, bool full);

    // ---- state and timing ----
    // Adds the time of the state left to its total (leaving TS_PRE_CALL sets the network time), hands back
    // the service's agents-talking count when the agent works on no other task of the service, and enters
    // the new state. An unknown old state is traced and kept.
    void SetState(int32_t newState);

    // Sets the service level timer to the service's threshold less the time the task has waited (and
    // `extraSeconds`); when nothing is left the timeout runs at once. Nothing without a service.
    void StartServiceLevelTimer(int32_t extraSeconds);
    void ServiceLevelTimeout();
    // The task starts: while the timer is pending it counts as answered within the service level.
    void ServiceLevelAnswered(int32_t mrdID);

    // ---- context ----
    // Ten 41-byte fields; source 1 for KVQ messages, 2 for a pre-call. No values: every variable emptied
    // with the source. A field of the single byte 0xFF, an empty field or the current value leaves the
    // variable. Returns the mask of the variables changed.
    int32_t SetPeripheralVariables(const char (*values)[41], int32_t source);
    // 0, or -1 for more than 2000 bytes (nothing changed).
    int32_t SetECCData(int32_t size, const uint8_t* data);
    // Merges the values of the new context into the task's: a non-zero payload id other than the task's
    // first drops the task's data. → 0 or the context's error code (the task's data then stay as they were).
    int32_t MergeECCData(int32_t size, const uint8_t* data, int32_t payloadID);
    // The variables (source 1) and context of an Offer Application Task request → 0, or the context's code
    // when its data do not read as a context (the task then keeps none).
    int32_t SetECCFromOfferApplicationTask(const KVQMsg& message);
    // Application strings 1 and 2, the script selector, the variables (source 1) and the context of a Start
    // Application Task request → as above.
    int32_t SetContextFromStartApplicationTask(const KVQMsg& message);
    // The variables (source 1) and context of a task-init record → as above.
    int32_t SetContextFromTaskInit(const KVQTaskInitRecord& record);
    // The pre-call's variables (source 2) and its context merged with its payload id → the merge's result.
    int32_t MergeContextFromPreCall(const QVOPreRoutedCall& preCall);
    // A task the router announced with its pre-routed call: its id, MRD, targets, route, routed ids, call
    // type and invoke ids, service (of the route on the task's peripheral), requested service and routed-by
    // type, delay and queue times, then its context.
    void InitFromPreCall(const QVOPreRoutedCall& preCall);
    // The routed-by type of a requested service: 2 or 7 transferred in, 4, 6 or 8 a pick, 5 or 9 a pull,
    // otherwise routed by the router.
    void SetPeripheralCallTypeFromServiceRequested();

    // ---- dumps ----
    void Dump(std::string& text, bool detailed) const;

    // ---- termination record (task_termination_record.h) ----
    class TCDDataPackage;
    // True when the task ended before any Offer or Start took it: its state at the end (or the state its
    // interrupt saved) was TS_PRE_CALL.
    bool WasNeverStarted() const;
    // The bytes of the task's record for its current strings and context.
    int32_t GetTerminationRecordLength() const;
    // Writes the record for the disposition into `at` (`length` bytes of room) → the bytes written (0: too
    // little room, nothing written). A task handled for Zelvo publishes its record (TVL flavour).
    int32_t BuildTerminationRecordMsg(uint8_t* at, int32_t length, int32_t disposition);
    // The task's end: the duration, statistics, record, lists and pool (task_termination.cpp, src/cti).
    void SetDurationTime(int32_t seconds) { m_DurationTime = seconds; }
    void SetTransferredDateTimeUTC(uint64_t time) { m_transferredDateTimeUTC = time; }
    void SetTaskTerminatedDateTimeUTC(uint64_t time) { m_taskTerminatedDateTimeUTC = time; }
    // Accumulated seconds of each state, without the running state.
    int32_t GetOfferSeconds() const { return TaskTimeToSeconds(m_OfferTime); }
    int32_t GetActiveSeconds() const { return TaskTimeToSeconds(m_ActiveTime); }
    int32_t GetWrapupSeconds() const { return TaskTimeToSeconds(m_WrapupTime); }
    int32_t GetPausedSeconds() const { return TaskTimeToSeconds(m_PausedTime); }
    int32_t GetInterruptedSeconds() const { return TaskTimeToSeconds(m_InterruptedTime); }

  private:
    void DefineTDMFields();
    // The record's trace when closed calls are displayed (qvo-tdm's form without the TVL edition's fields).
    void TraceRecord(const uint8_t* at, int32_t disposition, const std::string& agentNumber,
                     const std::string& sessionID) const;
    // Every value to its initial one. m_HoldsInitialValues (in the record) is set here and cleared when the
    // task is handed out or received; the variables (m_VariablesMayBeSet: SetPeripheralVariables ran, or
    // they were received) and the texts (m_TextsMayBeSet: a text was written, or received) are emptied only
    // when they may hold something.
    void ResetValues();
    // Context data from outside are stored only once they read as a context → 0 or the context's code.
    int32_t SetCheckedECCData(int32_t size, const uint8_t* data);
    void CheckAgentsTalking(const char* from);
    void AddToServiceLevelCounts(bool answered);
};
