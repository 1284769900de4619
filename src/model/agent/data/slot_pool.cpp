#include "model/agent/data/slot_pool.h"

#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"

IMPLEMENT_STD_CLASS(SlotObj, StdObject)
IMPLEMENT_STD_CLASS(SlotPool, StdObject)

void SlotObj::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_index, FT_LONG);
    STD_FIELD(m_freeSlotList, FT_OBJECT_LINK);
    STD_FIELD(m_removedSlotList, FT_OBJECT_LINK);
    (void)withStatics;
}

SlotPool::SlotPool() {
    m_poolList.linkOffset = MemberOffsetOf(&SlotObj::m_freeSlotList);
    m_removedList.linkOffset = MemberOffsetOf(&SlotObj::m_removedSlotList);
}

SlotPool::~SlotPool() {
    for (ObjectList* list : {&m_poolList, &m_removedList}) {
        while (StdObjectBase* slot = list->RemoveHead()) DestroyObject(slot);
    }
}

void SlotPool::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_numAvailable, FT_LONG);
    STD_FIELD(m_numAllocated, FT_LONG);
    STD_FIELD(m_maxSlotCount, FT_LONG);
    STD_FIELD(m_lastIndex, FT_LONG);
    STD_FIELD(m_numRemoved, FT_LONG);
    STD_FIELD(m_agentSTID, FT_LONG);
    STD_FIELD(m_mrdID, FT_LONG);
    STD_FIELD(m_poolList, FT_OBJECT_LIST);
    STD_FIELD(m_removedList, FT_OBJECT_LIST);
    (void)withStatics;
}

SlotObj* SlotPool::GetAvailableSlot() {
    if (StdObjectBase* free = m_poolList.RemoveHead()) {
        --m_numAvailable;
        return static_cast<SlotObj*>(free);
    }
    if (StdObjectBase* removed = m_removedList.RemoveHead()) {
        --m_numRemoved;
        return static_cast<SlotObj*>(removed);
    }
    auto* slot = new SlotObj(++m_lastIndex);
    slot->Register();
    ++m_numAllocated;
    if (m_numAllocated > m_maxSlotCount && (LNQGetTraceMask() & 0x40) != 0) {
        LNQTraceMessage(
            "SlotPool::GetAvailableSlot - Expanding beyound configured max tasks limit %d NumAlloc %d for "
            "agentSTID:%d MRDID:%d",
            m_maxSlotCount, m_numAllocated, m_agentSTID, m_mrdID);
    }
    return slot;
}

void SlotPool::ReturnSlot(SlotObj* slot) {
    if (slot == nullptr) return;
    if (slot->m_index > m_maxSlotCount) {
        m_removedList.AddTail(slot);
        ++m_numRemoved;
        if (m_lastIndex - m_maxSlotCount == RemovedAboveLimit()) PurgeRemoved();
        return;
    }
    m_poolList.AddTail(slot);
    ++m_numAvailable;
}

// Removed slots whose index is above the limit. A limit raised while slots wait in the removed list leaves
// some of them within it; those do not stand for a slot above the limit that has come back.
int32_t SlotPool::RemovedAboveLimit() const {
    int32_t count = 0;
    for (StdObjectBase* o = m_removedList.first; o != nullptr; o = m_removedList.Next(o))
        count += static_cast<SlotObj*>(o)->m_index > m_maxSlotCount ? 1 : 0;
    return count;
}

// Every slot above the limit is back: they go, and the numbering restarts above the limit. A removed slot
// within the limit (the limit was raised since it came back) joins the free slots instead.
void SlotPool::PurgeRemoved() {
    while (StdObjectBase* o = m_removedList.RemoveHead()) {
        auto* slot = static_cast<SlotObj*>(o);
        if (slot->m_index <= m_maxSlotCount) {
            m_poolList.AddTail(slot);
            ++m_numAvailable;
            continue;
        }
        DestroyObject(slot);
        --m_numAllocated;
    }
    m_numRemoved = 0;
    m_lastIndex = m_maxSlotCount;
}
