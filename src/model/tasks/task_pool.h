// TaskPool: the per-peripheral store of multichannel task objects. Free tasks wait on a list linked through
// their m_FreeList; an empty list grows by m_NumToGrowBy tasks, and a list that passes m_NumToGrowBy free
// tasks deletes the one free longest. The pool never holds more than m_MaxNumPoolObjects tasks (free and in
// use): past it an allocation is refused (traced), and the KVQ handler answers the message with a failure.
// Each peripheral owns one pool (20000 tasks, growing by 50), made on its first use. The pool goes with its
// peripheral and takes every task of the peripheral with it, free or still in use. Main thread only;
// transferred with the model.
#pragma once

#include <cstdint>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "model/tasks/task_obj.h"

class KVQMsg;
struct KVQTaskInitRecord;
class Peripheral;

class TaskPool : public StdObject {
    DECLARE_STD_CLASS(TaskPool)
  public:
    static constexpr int32_t kPeripheralMaxNumPoolObjects = 20000;
    static constexpr int32_t kPeripheralNumToGrowBy = 50;

    TaskPool();
    ~TaskPool() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The peripheral's pool, made on first use.
    static TaskPool& Of(Peripheral& peripheral);

    void Init(int32_t maxNumPoolObjects, int32_t numToGrowBy, Peripheral* peripheral);
    // A reset task, or none when the pool is at its maximum (traced).
    TaskObj* Allocate();
    // Clears the task and puts it back at the tail of the free list.
    void Free(TaskObj* task);
    void ExpandPool();
    TaskObj* RemoveFromPool();

    TaskObj* AllocateFromOfferTask(const KVQMsg& message);
    TaskObj* AllocateFromStartTask(const KVQMsg& message);
    TaskObj* AllocateFromOfferApplicationTask(const KVQMsg& message, const TaskID& id = {});
    TaskObj* AllocateFromStartApplicationTask(const KVQMsg& message, const TaskID& id = {});
    // A task initialised in full from a task-init record; `context` (when given) receives the result of its
    // context (a context that does not read leaves the task without one).
    TaskObj* AllocateFromTaskInit(const KVQTaskInitRecord& record, int32_t* context = nullptr);

    int32_t GetMaxNumPoolObjects() const { return m_MaxNumPoolObjects; }
    int32_t GetNumToGrowBy() const { return m_NumToGrowBy; }
    int32_t GetNumAvailable() const { return m_NumAvailable; }
    int32_t GetNumAllocated() const { return m_NumAllocated; }
    // Tasks handed out and not yet freed.
    int32_t GetNumInUse() const { return m_NumAllocated - m_NumAvailable; }

  private:
    int32_t PeripheralID() const;
    // The pool goes with every task of its peripheral, free or still in use: each leaves its agent's MRD
    // entry, the peripheral's task table and the control block's list of tasks waiting for an id, and is
    // destroyed with its timer.
    void DestroyTasks();

    Peripheral* m_Peripheral_p = nullptr;
    int32_t m_MaxNumPoolObjects = 0;
    int32_t m_NumToGrowBy = 0;
    int32_t m_NumAvailable = 0;
    int32_t m_NumAllocated = 0;
    ObjectList m_PoolList;
};

// Installs the pool as a part of the peripheral (its creation and its class for state transfer).
void InstallTaskPoolPart();
