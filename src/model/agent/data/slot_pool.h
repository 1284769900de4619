// SlotPool and SlotObj: the numbered task slots of one agent in one MRD. The pool is embedded in the
// agent's MRDListEntry, which takes a slot for each task it lists and gives it back when the task leaves;
// the slot's index (1 upward) is the task's small, reused number. The limit is the entry's maximum task
// limit plus its beyond-limit allowance; past it the pool still grows (traced with mask bit 0x40), and the
// slots above the limit are deleted together once all of them are back. Main thread only.
//
// Invariant: slots in use = m_numAllocated - m_numAvailable - m_numRemoved; no index in use or free is above
// m_lastIndex.
#pragma once

#include <cstdint>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class SlotObj : public StdObject {
    DECLARE_STD_CLASS(SlotObj)
  public:
    SlotObj() = default;
    explicit SlotObj(int32_t index) : m_index(index) {}
    void DefineFields(int16_t version, int32_t withStatics) override;
    int32_t GetIndex() const { return m_index; }

    int32_t m_index = 0;
    ObjectLink m_freeSlotList;
    ObjectLink m_removedSlotList;
};

class SlotPool : public StdObject {
    DECLARE_STD_CLASS(SlotPool)
  public:
    SlotPool();
    ~SlotPool() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Nothing to re-link: both lists travel with their slots.
    void TransferComplete(int16_t /*version*/) override {}

    void SetOwner(int32_t agentSkillTargetID, int32_t mrdID) {
        m_agentSTID = agentSkillTargetID;
        m_mrdID = mrdID;
    }
    // A negative limit is ignored.
    void SetLimit(int32_t limit) {
        if (limit >= 0) m_maxSlotCount = limit;
    }
    // A free slot (oldest returned first), else a returned slot above the limit, else a new one.
    SlotObj* GetAvailableSlot();
    void ReturnSlot(SlotObj* slot);

    int32_t GetNumAvailable() const { return m_numAvailable; }
    int32_t GetNumAllocated() const { return m_numAllocated; }
    int32_t GetMaxSlotCount() const { return m_maxSlotCount; }
    int32_t GetLastIndex() const { return m_lastIndex; }
    int32_t GetNumRemoved() const { return m_numRemoved; }
    int32_t GetNumInUse() const { return m_numAllocated - m_numAvailable - m_numRemoved; }

  private:
    int32_t RemovedAboveLimit() const;
    void PurgeRemoved();

    int32_t m_numAvailable = 0;
    int32_t m_numAllocated = 0;
    int32_t m_maxSlotCount = 0;
    int32_t m_lastIndex = 0;
    int32_t m_numRemoved = 0;
    int32_t m_agentSTID = 0;
    int32_t m_mrdID = 0;
    ObjectList m_poolList;
    ObjectList m_removedList;
};
