// TextIndex: objects found by a text key, several objects per key allowed. Open addressing over one flat
// array of (hash, object) slots, so that filing or finding an object touches one or two cache lines
// whatever the size; the objects themselves are not moved or owned. The key is read through `Key` when
// an object is filed, removed or compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

template <class T, const std::string& (T::*Key)() const>
class TextIndex {
  public:
    size_t Size() const { return m_Used; }

    void Insert(T* object) {
        if ((m_Used + m_Removed + 1) * 4 > m_Slots.size() * 3) Rebuild(m_Used + 1);
        const uint64_t hash = Hash((object->*Key)());
        size_t i = hash & m_Mask;
        while (m_Slots[i].object != nullptr) i = (i + 1) & m_Mask;
        if (m_Slots[i].hash == kRemoved) --m_Removed;  // a removed slot reused
        m_Slots[i] = {hash, object};
        ++m_Used;
    }

    // Removes `object` (filed under its current key; under any key when its key changed since) → false
    // when it is not filed.
    bool Erase(const T* object) {
        if (m_Used == 0) return false;
        const uint64_t hash = Hash((object->*Key)());
        for (size_t i = hash & m_Mask; !Empty(m_Slots[i]); i = (i + 1) & m_Mask) {
            if (m_Slots[i].object == object) return EraseAt(i);
        }
        for (size_t i = 0; i < m_Slots.size(); ++i)
            if (m_Slots[i].object == object) return EraseAt(i);
        return false;
    }

    // The object filed under `key`, none when there is none; *several = true when more than one is.
    T* Find(std::string_view key, bool* several) const {
        *several = false;
        if (m_Used == 0) return nullptr;
        const uint64_t hash = Hash(key);
        T* found = nullptr;
        for (size_t i = hash & m_Mask; !Empty(m_Slots[i]); i = (i + 1) & m_Mask) {
            const Slot& slot = m_Slots[i];
            if (slot.object == nullptr || slot.hash != hash || (slot.object->*Key)() != key) continue;
            if (found != nullptr) {
                *several = true;
                break;
            }
            found = slot.object;
        }
        return found;
    }

  private:
    struct Slot {
        uint64_t hash = 0;
        T* object = nullptr;  // none: empty (hash 0) or removed (hash kRemoved)
    };
    static constexpr uint64_t kRemoved = 1;

    static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }
    static bool Empty(const Slot& slot) { return slot.object == nullptr && slot.hash != kRemoved; }

    bool EraseAt(size_t i) {
        m_Slots[i] = {kRemoved, nullptr};
        --m_Used;
        ++m_Removed;
        return true;
    }

    // Room for `count` objects at most half full, removed slots dropped (the table grows again at three
    // quarters).
    void Rebuild(size_t count) {
        size_t size = 16;
        while (size < count * 2) size <<= 1;
        std::vector<Slot> old;
        old.swap(m_Slots);
        m_Slots.assign(size, Slot());
        m_Mask = size - 1;
        m_Removed = 0;
        for (const Slot& slot : old) {
            if (slot.object == nullptr) continue;
            size_t i = slot.hash & m_Mask;
            while (m_Slots[i].object != nullptr) i = (i + 1) & m_Mask;
            m_Slots[i] = slot;
        }
    }

    std::vector<Slot> m_Slots;
    size_t m_Mask = 0;
    size_t m_Used = 0;
    size_t m_Removed = 0;
};
