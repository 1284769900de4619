// TaskBucket: one bucket of a peripheral's task table, its tasks in insertion order; the first two are held
// in the bucket itself (a bucket seldom holds more), more move the bucket's tasks into a vector.
// TaskIDIndex: the direct index of a peripheral's tasks by task id, beside its 2039 buckets (which keep the
// order the dead-task scan walks). An open-addressing table of (id, task) slots with linear probing: a
// look-up compares ids in the table itself and touches the task only once it is found. Erasing shifts the
// following slots of the run back, so the table holds no tombstones. It grows (doubling) past half full and
// never shrinks. Not transferred: a received task files itself again. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TaskRecord;

class TaskBucket {
  public:
    TaskRecord* const* begin() const { return m_More.empty() ? m_Inline : m_More.data(); }
    TaskRecord* const* end() const { return begin() + size(); }
    size_t size() const { return m_More.empty() ? m_Count : m_More.size(); }
    bool empty() const { return size() == 0; }
    void push_back(TaskRecord* task) {
        if (m_More.empty() && m_Count < kInline) {
            m_Inline[m_Count++] = task;
            return;
        }
        if (m_More.empty()) m_More.assign(m_Inline, m_Inline + m_Count);
        m_More.push_back(task);
    }
    // Takes the task out, the others keeping their order → false when it was not in the bucket.
    bool erase(TaskRecord* task) {
        if (m_More.empty()) {
            for (uint32_t i = 0; i < m_Count; ++i) {
                if (m_Inline[i] != task) continue;
                for (uint32_t j = i + 1; j < m_Count; ++j) m_Inline[j - 1] = m_Inline[j];
                m_Inline[--m_Count] = nullptr;
                return true;
            }
            return false;
        }
        for (auto it = m_More.begin(); it != m_More.end(); ++it) {
            if (*it != task) continue;
            m_More.erase(it);
            if (m_More.size() <= kInline) {
                m_Count = static_cast<uint32_t>(m_More.size());
                for (uint32_t i = 0; i < kInline; ++i) m_Inline[i] = i < m_Count ? m_More[i] : nullptr;
                m_More.clear();
            }
            return true;
        }
        return false;
    }

  private:
    static constexpr uint32_t kInline = 2;
    TaskRecord* m_Inline[kInline] = {};
    uint32_t m_Count = 0;
    // Every task of the bucket while it holds more than kInline.
    std::vector<TaskRecord*> m_More;
};

class TaskIDIndex {
  public:
    // A task id: day, router call key, sequence number.
    struct ID {
        int32_t day = -1;
        int32_t routerCallKey = -1;
        int32_t sequenceNumber = -1;
        bool operator==(const ID&) const = default;
    };

    // The task filed under the id, or null.
    TaskRecord* Find(const ID& id) const {
        if (m_Slots.empty()) return nullptr;
        for (size_t i = Home(id);; i = Next(i)) {
            const Slot& slot = m_Slots[i];
            if (slot.task == nullptr) return nullptr;
            if (slot.id == id) return slot.task;
        }
    }
    // Files the task under the id → false (nothing changed) when the id is filed already.
    bool Insert(const ID& id, TaskRecord* task) {
        if (task == nullptr) return false;
        if (m_Slots.empty() || (m_Used + 1) * 2 > m_Mask + 1) Grow();
        size_t i = Home(id);
        for (; m_Slots[i].task != nullptr; i = Next(i))
            if (m_Slots[i].id == id) return false;
        m_Slots[i] = {id, task};
        ++m_Used;
        return true;
    }
    // Takes the id out → false when it was not filed.
    bool Erase(const ID& id) {
        const size_t hole = SlotOf(id);
        if (hole == kNoSlot) return false;
        EraseSlot(hole);
        return true;
    }
    // Takes the id out only when it is filed for `task`, in one look-up → the task filed under the id
    // (`task` when it was taken out), or null when the id is not filed.
    TaskRecord* EraseIfFiledFor(const ID& id, const TaskRecord* task) {
        const size_t hole = SlotOf(id);
        if (hole == kNoSlot) return nullptr;
        TaskRecord* filed = m_Slots[hole].task;
        if (filed == task) EraseSlot(hole);
        return filed;
    }
    size_t Size() const { return m_Used; }
    void Clear() {
        m_Slots.clear();
        m_Mask = 0;
        m_Used = 0;
    }

  private:
    struct Slot {
        ID id;
        TaskRecord* task = nullptr;
    };
    static constexpr size_t kFirstSize = 64;
    static constexpr size_t kNoSlot = ~size_t{0};

    // The slot holding the id, kNoSlot when it is not filed.
    size_t SlotOf(const ID& id) const {
        if (m_Slots.empty()) return kNoSlot;
        for (size_t i = Home(id);; i = Next(i)) {
            if (m_Slots[i].task == nullptr) return kNoSlot;
            if (m_Slots[i].id == id) return i;
        }
    }
    // Empties a filled slot.
    void EraseSlot(size_t hole) {
        // Each later slot of the run whose home does not lie (cyclically) after the hole moves into it.
        for (size_t i = Next(hole); m_Slots[i].task != nullptr; i = Next(i)) {
            const size_t home = Home(m_Slots[i].id);
            const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (stays) continue;
            m_Slots[hole] = m_Slots[i];
            hole = i;
        }
        m_Slots[hole] = Slot{};
        --m_Used;
    }

    size_t Home(const ID& id) const {
        uint64_t h = static_cast<uint32_t>(id.day) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint32_t>(id.routerCallKey) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<uint32_t>(id.sequenceNumber) * 0x165667B19E3779F9ull;
        h ^= h >> 29;
        return static_cast<size_t>(h) & m_Mask;
    }
    size_t Next(size_t i) const { return (i + 1) & m_Mask; }
    void Grow() {
        std::vector<Slot> old;
        old.swap(m_Slots);
        m_Slots.assign(old.empty() ? kFirstSize : old.size() * 2, Slot{});
        m_Mask = m_Slots.size() - 1;
        m_Used = 0;
        for (const Slot& slot : old)
            if (slot.task != nullptr) Insert(slot.id, slot.task);
    }

    std::vector<Slot> m_Slots;
    // The table's size - 1 (a power of two), kept beside it so that a probe need not work out the size.
    size_t m_Mask = 0;
    size_t m_Used = 0;
};
