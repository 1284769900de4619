/*
 * Keeps the multichannel tasks of one peripheral and hands them out for reuse. TaskPool::Of makes
 * the pool on the first call and stores it in the peripheral's part slot; the AllocateFrom
 * functions then take a task through Allocate and fill it, and Free returns it. Two counters
 * follow the list: m_NumAvailable counts free tasks, m_NumAllocated counts free and handed-out
 * tasks together, so a change to the list needs its matching counter change. Init must come before
 * the first allocation, and destruction unhooks the peripheral's tasks from agents, task table and
 * control block before destroying them.
 */
#include "model/tasks/task_pool.h"

#include <unordered_set>
#include <vector>

#include "controller/control_block_part.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

IMPLEMENT_STD_CLASS(TaskPool, StdObject)

namespace {

// The offset is worked out on the first call and kept, since it is the same for each TaskObj.
int32_t FreeListOffset() {
    static const int32_t offset = MemberOffsetOf(&TaskObj::m_FreeList);
    return offset;
}

bool TraceCalls() {
    return (LNQGetTraceMask() & 0x40) != 0;
}

}  // namespace

void InstallTaskPoolPart() {
    InstallPart<TaskPool>();
}

TaskPool::TaskPool() {
    m_PoolList.linkOffset = FreeListOffset();
}

TaskPool::~TaskPool() {
    DestroyTasks();
    // The slot is emptied only while it still names this pool, so destroying another pool that
    // refers to the same peripheral leaves the current one in place.
    if (m_Peripheral_p != nullptr && m_Peripheral_p->GetTaskPoolPart().Get() == this)
        m_Peripheral_p->GetTaskPoolPart().Clear();
}

void TaskPool::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral_p, FT_OBJECT_REF);
    STD_FIELD(m_MaxNumPoolObjects, FT_LONG);
    STD_FIELD(m_NumToGrowBy, FT_LONG);
    STD_FIELD(m_NumAvailable, FT_LONG);
    STD_FIELD(m_NumAllocated, FT_LONG);
    STD_FIELD(m_PoolList, FT_OBJECT_LIST);
    (void)withStatics;
}

TaskPool& TaskPool::Of(Peripheral& peripheral) {
    if (TaskPool* pool = peripheral.GetTaskPoolPart().Get()) return *pool;
    InstallTaskPoolPart();
    auto* pool = new TaskPool();
    // Without Init m_NumToGrowBy stays 0, ExpandPool would add nothing and each allocation would
    // return null.
    pool->Init(kPeripheralMaxNumPoolObjects, kPeripheralNumToGrowBy, &peripheral);
    pool->Register();
    *peripheral.GetTaskPoolPart().Slot() = pool;
    return *pool;
}

void TaskPool::Init(int32_t maxNumPoolObjects, int32_t numToGrowBy, Peripheral* peripheral) {
    m_MaxNumPoolObjects = maxNumPoolObjects;
    m_NumToGrowBy = numToGrowBy;
    m_Peripheral_p = peripheral;
    m_NumAvailable = m_NumAllocated = 0;
}

void TaskPool::DestroyTasks() {
    // Every task of the peripheral, free or in use (a pool of a refused received state has lost its
    // peripheral: its tasks in use go with the receive).
    std::unordered_set<const StdObjectBase*> ours;
    if (m_Peripheral_p != nullptr) {
        ObjectList* all = GetObjectList();
        for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
            if (object->IsKindOf(&TaskObj::StaticClassInfo()) &&
                static_cast<TaskObj*>(object)->GetPeripheral() == m_Peripheral_p)
                ours.insert(object);
    }
    // Unhooking comes before any destruction: the agents' entries, the task table and the waiting
    // list would otherwise keep pointers to destroyed tasks.
    if (!ours.empty()) {
        if (PeripheralAgents* agents = m_Peripheral_p->GetAgentsPart().Get()) {
            for (Agent* agent : agents->ListAgents()) {
                for (int32_t i = 0; i < agent->GetNumMRDListEntries(); ++i) {
                    MRDListEntry* entry = agent->GetMRDListEntryByIndex(i);
                    if (entry == nullptr) continue;
                    for (TaskRecord* task : entry->ListTasks())
                        if (ours.count(task) != 0) entry->RemoveTask(task);
                }
            }
            PeripheralTasks table(*agents);
            for (const StdObjectBase* object : ours) {
                auto* task = static_cast<TaskObj*>(const_cast<StdObjectBase*>(object));
                const TaskID id = task->GetTaskID();
                // The table is searched by id, and the entry is removed only if it is this very
                // task; another task found under the same id stays.
                if (table.FindTaskObj(id.day, id.routerCallKey, id.sequenceNumber) == task)
                    table.RemoveTaskObj(task);
            }
        }
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock()) {
            const ObjectList& waiting = block->GetTasksWithNoIDList();
            // Tasks to remove are gathered first, because removing one during the walk could
            // disturb the link that Next follows.
            std::vector<StdObjectBase*> leaving;
            if (waiting.linkOffset >= 0)
                for (StdObjectBase* task = waiting.first; task != nullptr; task = waiting.Next(task))
                    if (ours.count(task) != 0) leaving.push_back(task);
            for (StdObjectBase* task : leaving) block->RemoveTaskWithNoID(task);
        }
    }
    while (StdObjectBase* task = m_PoolList.RemoveHead()) {
        // Leaving the set here keeps a free task from being destroyed a second time in the loop
        // over the tasks in use.
        ours.erase(task);
        DestroyObject(task);
    }
    m_NumAvailable = 0;
    const std::vector<const StdObjectBase*> inUse(ours.begin(), ours.end());
    for (const StdObjectBase* task : inUse) DestroyObject(const_cast<StdObjectBase*>(task));
}

int32_t TaskPool::PeripheralID() const {
    return m_Peripheral_p != nullptr ? m_Peripheral_p->GetPeripheralID() : -1;
}

void TaskPool::ExpandPool() {
    // The configured maximum is a trace threshold only: a task the agent works on is never refused for it.
    if (m_MaxNumPoolObjects < m_NumToGrowBy + m_NumAllocated && TraceCalls())
        LNQTraceMessage(
            "TaskPool::ExpandPool - Expanding beyound configured limits Max %d NumAlloc %d on peripheral "
            "%d.",
            m_MaxNumPoolObjects, m_NumToGrowBy + m_NumAllocated, PeripheralID());
    // Each new task counts as free and as allocated at once: with a step of 50, a new pool goes to
    // 50 and 50, and the first Allocate then leaves 49 free and 1 in use.
    for (int32_t i = 0; i < m_NumToGrowBy; ++i) {
        auto* task = new TaskObj(m_Peripheral_p);
        task->Register();
        m_PoolList.AddTail(task);
        ++m_NumAvailable;
        ++m_NumAllocated;
    }
}

// Lowers m_NumAvailable only after a task really came off the list; m_NumAllocated stays, as it
// covers tasks in use too.
TaskObj* TaskPool::RemoveFromPool() {
    StdObjectBase* task = m_PoolList.RemoveHead();
    if (task == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "TaskPool::RemoveFromPool - Pool list invalid!");
        return nullptr;
    }
    --m_NumAvailable;
    return static_cast<TaskObj*>(task);
}

TaskObj* TaskPool::Allocate() {
    if (m_PoolList.IsEmpty()) ExpandPool();
    TaskObj* task = nullptr;
    if (!m_PoolList.IsEmpty()) {
        task = RemoveFromPool();
    } else if (TraceCalls()) {
        LNQTraceMessage("Failure expanding expanding TaskPool for Peripheral %d.", PeripheralID());
    }
    if (task == nullptr) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "TaskPool::Allocate:: Failed to allocate task from Peripheral %d TaskPool.",
                        PeripheralID());
        return nullptr;
    }
    task->Reset(false);
    return task;
}

// The task joins the tail and the trim takes the head, so the one free longest goes. With a step
// of 50, a 51st free task causes one deletion, back to 50 free. Callers must not free a task
// twice, since it would be counted twice, nor use the pointer afterwards, as the pool may reissue
// or destroy the task.
void TaskPool::Free(TaskObj* task) {
    if (task == nullptr) return;
    task->Clear();
    m_PoolList.AddTail(task);
    ++m_NumAvailable;
    if (m_NumAvailable <= m_NumToGrowBy) return;
    StdObjectBase* oldest = m_PoolList.RemoveHead();
    if (oldest == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "TaskPool::Free - Pool list invalid!");
        return;
    }
    DestroyObject(oldest);
    --m_NumAvailable;
    --m_NumAllocated;
}

TaskObj* TaskPool::AllocateFromOfferTask(const KVQMsg& message) {
    TaskObj* task = Allocate();
    if (task != nullptr) task->InitFromOfferTask(message);
    return task;
}

TaskObj* TaskPool::AllocateFromStartTask(const KVQMsg& message) {
    TaskObj* task = Allocate();
    if (task != nullptr) task->InitFromStartTask(message);
    return task;
}

TaskObj* TaskPool::AllocateFromOfferApplicationTask(const KVQMsg& message, const TaskID& id) {
    TaskObj* task = Allocate();
    if (task != nullptr) task->InitFromOfferApplicationTask(message, id);
    return task;
}

TaskObj* TaskPool::AllocateFromStartApplicationTask(const KVQMsg& message, const TaskID& id) {
    TaskObj* task = Allocate();
    if (task != nullptr) task->InitFromStartApplicationTask(message, id);
    return task;
}

// The task is returned whatever Initialize reports, so a caller that needs the result must pass
// context; it stays unwritten when no task could be allocated.
TaskObj* TaskPool::AllocateFromTaskInit(const KVQTaskInitRecord& record, int32_t* context) {
    TaskObj* task = Allocate();
    if (task == nullptr) return nullptr;
    const int32_t result = task->Initialize(record, true);
    if (context != nullptr) *context = result;
    return task;
}
